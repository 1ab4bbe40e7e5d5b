// The playback engine without real time: timer decisions for each state, the drift
// correction, the end of a recording, the transport commands and their edges.

#include "playback/engine.h"

#include <gtest/gtest.h>

#include <sstream>

#include <QCoreApplication>
#include <map>
#include <vector>

#include "platform/messages.h"
#include "tests/common/faketimers.h"
#include "playback/enginemessages.h"

namespace recplay {
namespace {

// A window that records what the engine asked of it.
class FakeHost : public EngineHost {
public:
    void ShowPosition(int32_t frameIndex) override { positions.push_back(frameIndex); }
    bool PresentFrame(int32_t frameIndex) override {
        presented.push_back(frameIndex);
        // Reading fails only for the frame stored in unreadableFrame, so the default of -1 lets
        // every frame be shown.
        return frameIndex != unreadableFrame;
    }
    void GlideCursor() override { ++glides; }
    bool SeekTo(int32_t t) override {
        seeks.push_back(t);
        return true;
    }
    void TransportChanged() override { ++transportChanges; }
    void CloseMainWindow() override { ++closes; }
    void SwitchRecording(int k) override { switches.push_back(k); }
    void ShowControlWindowForPause() override { ++controlShows; }
    void FocusFrameNumberBox() override { ++focuses; }
    // Any frame before 50 resumes at key frame 50; from 50 on there is no later key frame and the
    // answer is -1.
    int32_t NextKeyFrameAfter(int32_t frame) const override { return frame < 50 ? 50 : -1; }

    std::vector<int32_t> positions, presented, seeks;
    std::vector<int> switches;
    int32_t unreadableFrame = -1;
    int glides = 0, transportChanges = 0, closes = 0, controlShows = 0, focuses = 0;
};

// A sound output that records the calls and plays an adjustable clock.
class FakeAudio : public AudioOutput {
public:
    void SetSeekMs(int64_t ms) override { calls.push_back("seek " + std::to_string(ms)); }
    // Open logs the start time and, when the speed is not 1, the speed too, so a single string
    // checks both values the engine passes.
    bool Open(int64_t startMs, double speed) override {
        // Other speeds than the recorded pace are named: "open 500 at 2".
        std::ostringstream at;
        if (speed != 1.0) at << " at " << speed;
        calls.push_back("open " + std::to_string(startMs) + at.str());
        return openOk;
    }
    bool Start() override {
        calls.push_back("start");
        return startOk;
    }
    void Close() override { calls.push_back("close"); }
    // The engine compares this played time against the time of the frame on screen to measure
    // drift, so tests set played to put the sound ahead or behind.
    int64_t PlayedMs() const override { return played; }
    void CloseTrack() override { calls.push_back("closetrack"); }
    std::vector<std::string> calls;
    bool openOk = true, startOk = true;
    int64_t played = 0;
};

using testing::FakeTimers;

// Members are built in declaration order, so the timers and the host exist before the engine that
// is given them.
struct Fixture {
    FakeTimers timers;
    FakeHost host;
    FakeAudio audio;
    PlaybackEngine engine{host, nullptr, timers};
    std::vector<std::string> messages;
    // The handler that was installed before is kept here and put back by the destructor, so
    // messages from one fixture do not reach later tests; messages is declared first, so it exists
    // before the lambda can write to it.
    MessageHandler previous = SetMessageHandler([this](const std::string& t) { messages.push_back(t); });
    ~Fixture() { SetMessageHandler(previous); }

    // A recording loaded and its clock started, as the loader leaves it.
    void Load(int32_t frames, int32_t interval = 100, bool withAudio = false, EngineRecording r = {}) {
        r.frameCount = frames;
        r.frameInterval = interval;
        // Passing nullptr as the audio output runs the engine silent, and the same flag goes to
        // SetRecording below.
        engine.SetAudio(withAudio ? &audio : nullptr);
        engine.ResetTransport();
        // The frame index is one past the frame on screen: the loader has shown the first frame
        // (frame 0, or rangeFirst in a range), so playback continues at the next one.
        engine.SetRecording(r, r.rangeActive ? r.rangeFirst + 1 : 1, withAudio);
        engine.StartClock();
    }
};

TEST(FrameTimerTick, DecidesForEveryState) {
    struct Case {
        bool fast, paused, playing;
        int32_t state, lag;
        int posts;
        // posts is the number of frame steps the tick asks for; stateAfter and lagAfter are the
        // shared values after the tick.
        int32_t stateAfter, lagAfter;
        const char* what;
    };
    const std::vector<Case> cases = {
        {false, false, true, 0, 0, 1, 0, 0, "playing, idle: one frame"},
        {false, false, false, 0, 0, 0, 0, 0, "not playing: nothing"},
        {false, false, true, 0, 3, 2, 0, 2, "behind: two frames, one less to catch up"},
        {false, false, true, 0, -2, 0, 0, -1, "ahead: the tick is held back"},
        {false, false, true, 2, 0, 0, 3, 1, "busy: the tick becomes a frame to catch up"},
        {false, false, false, 2, 0, 0, 2, 0, "busy, not playing: nothing"},
        {false, false, true, kPresentSuspended, 0, 0, kPresentSuspended, 0, "suspended: ignored"},
        {false, false, true, kPresentClosing, 0, 0, kPresentClosing, 0, "closing: ignored"},
        {true, false, true, 0, 5, 1, 0, 5, "fast: one frame, the lag untouched"},
        {true, true, true, 0, 0, 0, 0, 0, "fast, paused: nothing"},
        {true, false, true, 1, 0, 0, 1, 0, "fast, busy: the tick is lost"},
    };
    for (const Case& c : cases) {
        EngineShared s;
        s.fastChecked = c.fast;
        s.pauseChecked = c.paused;
        s.playing = c.playing;
        s.presentState = c.state;
        s.frameLag = c.lag;
        // FrameTimerTick returns the step count and updates presentState and frameLag in place.
        // With a lag of 3 it posts two frames and leaves a lag of 2; with a lag of -2 it posts
        // nothing and raises the lag to -1.
        EXPECT_EQ(FrameTimerTick(s), c.posts) << c.what;
        EXPECT_EQ(s.presentState, c.stateAfter) << c.what;
        EXPECT_EQ(s.frameLag, c.lagAfter) << c.what;
    }
}

// A busy state counts the ticks that arrive while a step runs: in the table, 2 becomes 3 and the
// lag grows by one.
TEST(FrameTimerTick, CountsABusyStepOnlyIfItStillRunsWhenTheTickCountsIt) {
    // The tick reads a busy state (2); before it counts, the user-interface thread changes it.
    struct Case {
        int32_t changedTo;
        int32_t stateAfter, lagAfter;
        const char* what;
    };
    const std::vector<Case> cases = {
        {2, 3, 1, "unchanged: counted"},
        {5, 6, 1, "counted meanwhile by another tick: counted on top"},
        {kPresentIdle, kPresentIdle, 0,
         "the step ended: the engine stays idle, not busy with no step"},
        {kPresentSuspended, kPresentSuspended, 0,
         "the step ended and the engine was suspended: it stays so"},
        {kPresentClosing, kPresentClosing, 0, "closing began: it stays closing"},
    };
    for (const Case& c : cases) {
        EngineShared s;
        s.playing = true;
        s.presentState = 2;
        // The hook runs after the tick has read the busy state and before it counts it, so writing
        // the state here stands in for the user-interface thread changing it in that gap.
        s.busyTickRead = [&] { s.presentState = c.changedTo; };
        EXPECT_EQ(FrameTimerTick(s), 0) << c.what;
        EXPECT_EQ(s.presentState, c.stateAfter) << c.what;
        EXPECT_EQ(s.frameLag, c.lagAfter) << c.what;
    }
}

// Only normal mode in the idle state (0) sends a glide. Busy (1), negative states and fast mode
// send nothing.
TEST(GlideTimerTick, SendsOnlyWhenIdleInNormalMode) {
    struct Case {
        bool fast;
        int32_t state;
        bool sends;
    };
    for (const Case c : {Case{false, 0, true}, Case{false, 1, false}, Case{false, -1, false}, Case{true, 0, false}}) {
        EngineShared s;
        s.fastChecked = c.fast;
        s.presentState = c.state;
        EXPECT_EQ(GlideTimerTick(s), c.sends);
        // From a fresh EngineShared, subTick ends at 0 when a glide is sent and at 1 when it is
        // not.
        EXPECT_EQ(s.subTick, c.sends ? 0 : 1);
    }
}

// DriftLag takes the sound's played time, the frame index and the interval. Drift is the sound's
// time minus the time of the frame on screen, and it is corrected only above two frames (200 ms)
// and below 5000 ms in either direction.
TEST(DriftLag, CorrectsOnlyBetweenTwoFramesAndFiveSeconds) {
    // Frame interval 100 ms, frame index 101 (frame 100 on screen: 10000 ms).
    struct Case {
        int64_t drift;
        std::optional<int32_t> lag;
    };
    // The lag is the drift in whole frames, cut toward zero: 201 ms gives 2, -250 ms gives -2, and
    // 4999 ms gives 49. Exactly 200 ms and exactly 5000 ms give no correction.
    for (const Case c : {Case{4999, 49}, Case{5000, std::nullopt}, Case{200, std::nullopt}, Case{201, 2},
                         Case{-150, std::nullopt}, Case{-250, -2}, Case{-4999, -49}, Case{-5000, std::nullopt}})
        EXPECT_EQ(PlaybackEngine::DriftLag(10000 + c.drift, 101, 100), c.lag) << c.drift;
}

// The check runs when the frame index modulo 100 is 1, which is every 100 frames: about ten
// seconds at 100 ms a frame.
TEST(Engine, DriftIsCheckedAboutEveryTenSecondsWithSound) {
    Fixture f;
    f.Load(500, 100, true);
    f.audio.played = 9700;  // the sound is 300 ms behind the pictures at frame 100
    for (int i = 0; i < 99; ++i) f.engine.FrameStep();
    EXPECT_EQ(f.engine.Shared().frameLag, 0);  // frame index 100: no check yet
    f.engine.FrameStep();                      // frame index 101: 101 mod 100 = 1
    // At frame index 101 the picture time is 100 × 100 = 10000 ms and the sound has played 9700
    // ms. The drift of -300 ms holds the pictures back by three frames.
    EXPECT_EQ(f.engine.Shared().frameLag, -3);
}

TEST(Engine, ClockStartCreatesTheTwoTimersAndReportsEachFailure) {
    {
        Fixture f;
        f.Load(10, 30);  // below 40 ms: one glide tick a frame
        // Timer 0 is the frame timer and timer 1 is the glide timer.
        ASSERT_EQ(f.timers.timers.size(), 2u);
        EXPECT_EQ(f.timers.PeriodOf(0), 30);
        EXPECT_EQ(f.timers.PeriodOf(1), 30);
        EXPECT_EQ(f.engine.SubStepsPerFrame(), 1);
        EXPECT_TRUE(f.engine.Playing());
        f.engine.FrameStep();
        EXPECT_EQ(f.engine.GlideSteps(), 0);  // the cursor jumps
    }
    {
        Fixture f;
        f.Load(10, 250);
        // At 250 ms a frame the glide timer ticks every 250 / 6 = 41 ms in integer division, and
        // one frame step plans five glide steps.
        EXPECT_EQ(f.timers.PeriodOf(1), 250 / 6);
        f.engine.FrameStep();
        EXPECT_EQ(f.engine.GlideSteps(), 5);
    }
    struct Case {
        bool caps, period, timers;
        std::vector<const char*> messages;
    };
    // Each case breaks one stage of the clock start: the timer capabilities, the timer resolution,
    // or creating the timers themselves. The last case reports one message for each of the two
    // timers.
    for (const Case& c : {Case{false, true, true, {messages::kTimerUnavailable}},
                          Case{true, false, true, {messages::kTimerResolutionRefused}},
                          Case{true, true, false, {messages::kFrameTimerFailed, messages::kGlideTimerFailed}}}) {
        Fixture f;
        f.timers.caps = c.caps;
        f.timers.period = c.period;
        f.timers.refuseTimers = !c.timers;
        f.Load(10);
        ASSERT_EQ(f.messages.size(), c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(f.messages[i], c.messages[i]);
        // Whichever stage fails, no timer is left, yet the engine still counts as playing.
        EXPECT_TRUE(f.engine.Playing());  // the picture stays, the clock does not run
        EXPECT_TRUE(f.timers.timers.empty());
    }
}

TEST(Engine, SoundThatCannotOpenOrStartIsDropped) {
    // Start is also set to fail, but when opening fails only the open message is expected first,
    // so opening is checked before starting.
    for (bool openFails : {true, false}) {
        Fixture f;
        f.audio.openOk = !openFails;
        f.audio.startOk = false;
        f.Load(10, 100, true);
        EXPECT_FALSE(f.engine.HasAudio());
        EXPECT_EQ(f.messages.front(), openFails ? messages::kAudioOpenFailed : messages::kAudioStartFailed);
    }
}

// Each case loads a five-frame recording and steps until the engine closes the window, switches
// recordings or seeks. A seek to frame 0 counts as starting the same recording again.
TEST(Engine, EndOfRecording) {
    struct Case {
        int recordings, current;
        bool repeat, range;
        int closes;
        std::vector<int> switches;
        bool restarts;
        const char* what;
    };
    const std::vector<Case> cases = {
        {1, 0, false, false, 1, {}, false, "single, repeat off: close"},
        {1, 0, true, false, 0, {}, true, "single, repeat on: start again"},
        {1, 0, true, true, 1, {}, false, "range: close whatever repeat says"},
        {3, 1, false, false, 0, {2}, false, "middle recording: the next one"},
        {3, 2, false, false, 1, {}, false, "last recording, repeat off: close"},
        {3, 2, true, false, 0, {0}, false, "last recording, repeat on: recording 0"},
    };
    for (const Case& c : cases) {
        Fixture f;
        EngineRecording r;
        r.recordingCount = c.recordings;
        r.currentRecording = c.current;
        r.rangeActive = c.range;
        r.rangeFirst = 0;
        r.rangeLast = 3;
        f.engine.SetRepeatChecked(c.repeat);
        f.Load(5, 100, false, r);
        // Ten steps are more than enough to pass the end of five frames; the loop stops at the
        // first reaction so later steps cannot hide it.
        for (int i = 0; i < 10 && f.host.closes == 0 && f.host.switches.empty() && f.host.seeks.empty(); ++i)
            f.engine.FrameStep();
        EXPECT_EQ(f.host.closes, c.closes) << c.what;
        EXPECT_EQ(f.host.switches, c.switches) << c.what;
        const bool restarted = !f.host.seeks.empty() && f.host.seeks.front() == 0;
        EXPECT_EQ(restarted, c.restarts) << c.what;
        if (c.range) {
            // The range runs from 0 to 3, so playback presents frames 1 and 2 and ends there, and
            // a range closes even with repeat on.
            EXPECT_EQ(f.host.presented, (std::vector<int32_t>{1, 2})) << c.what;  // frames before rangeLast
        }
    }
}

TEST(Engine, FrameStepOrderAndStates) {
    Fixture f;
    f.Load(10);
    f.engine.Shared().presentState = kPresentSuspended;
    // While suspended, a frame step neither shows a position nor presents a frame.
    f.engine.FrameStep();
    EXPECT_TRUE(f.host.presented.empty());
    f.engine.Shared().presentState = 0;
    f.engine.FrameStep();
    EXPECT_EQ(f.host.positions, (std::vector<int32_t>{1}));
    EXPECT_EQ(f.host.presented, (std::vector<int32_t>{1}));
    EXPECT_EQ(f.engine.FrameIndex(), 2);
    // A finished step moves the index on by one and puts the state back to idle (0).
    EXPECT_EQ(f.engine.Shared().presentState, 0);
}

TEST(Engine, AnUnreadableFrameGoesOnAtTheNextKeyFrame) {
    Fixture f;
    f.Load(100);
    f.host.unreadableFrame = 3;
    // Frames 1 and 2 present, then frame 3 fails; the engine seeks to the key frame that
    // NextKeyFrameAfter gives (50), sets the index to it and goes back to idle.
    for (int i = 0; i < 3; ++i) f.engine.FrameStep();
    EXPECT_EQ(f.host.seeks, (std::vector<int32_t>{50}));
    EXPECT_EQ(f.engine.FrameIndex(), 50);
    EXPECT_EQ(f.engine.Shared().presentState, 0);
}

TEST(Engine, PauseAndResume) {
    Fixture f;
    f.Load(100, 100, true);
    f.engine.FrameStep();
    f.engine.FrameStep();  // frame index 3
    f.audio.calls.clear();
    f.engine.TogglePause();
    EXPECT_FALSE(f.engine.Playing());
    EXPECT_TRUE(f.engine.PauseChecked());
    EXPECT_FALSE(f.engine.FastEnabled());
    // Pausing closes only the sound output, shows the control window and disables fast forward.
    EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"close"}));
    EXPECT_EQ(f.host.controlShows, 1);
    f.audio.calls.clear();
    f.engine.TogglePause();
    EXPECT_TRUE(f.engine.Playing());
    // After two steps the index is 3, so frame 2 is on screen and the sound resumes at 2 × 100 =
    // 200 ms, with seek, open and start in that order.
    EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"seek 200", "open 200", "start"}));
    EXPECT_EQ(f.timers.timers.size(), 2u);  // the frame timer was made again
}

TEST(Engine, PauseDuringFastModeThenLeavingFastModePausesForReal) {
    Fixture f;
    f.Load(100, 100, true);
    f.engine.ToggleFastForward();
    EXPECT_TRUE(f.engine.FastChecked());
    // The timer at index 1 runs at 20 ms, a fifth of the 100 ms interval, so fast forward runs at
    // five times the recorded pace.
    EXPECT_EQ(f.timers.PeriodOf(1), 20);  // the frame timer at a fifth
    f.engine.TogglePause();               // in fast mode only the check flips
    EXPECT_TRUE(f.engine.PauseChecked());
    EXPECT_TRUE(f.engine.Playing());
    // With both fast and pause checked, a frame tick posts nothing, so playback stops although the
    // engine still counts as playing.
    EXPECT_EQ(FrameTimerTick(f.engine.Shared()), 0);
    f.audio.calls.clear();
    f.engine.ToggleFastForward();
    EXPECT_FALSE(f.engine.FastChecked());
    EXPECT_TRUE(f.engine.PauseChecked());
    EXPECT_FALSE(f.engine.Playing());
    EXPECT_FALSE(f.engine.FastEnabled());
    // Leaving fast mode with pause checked only closes the sound output, because fast mode never
    // opened it.
    EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"close"}));  // no sound was started
}

// The speed steps: both timers take the period of the new speed at once, the sound starts
// again from the frame on screen at that speed, and fast forward stays five times the
// recorded pace whatever the speed.
TEST(Engine, SpeedStepsSetTheTimersAndTheSound) {
    struct Case {
        int step;
        int framePeriod, glidePeriod, subSteps;
        const char* open;
    };
    // The frame period is the interval divided by the speed: 100 / 0.25 = 400, 100 / 2 = 50, 100 /
    // 4 = 25, and 100 / 1.5 = 66.7, which becomes 67. Only the slowest speed gives a glide period
    // below the frame period: 40 ms, ten glide steps a frame.
    for (const Case& c :
         {Case{0, 400, 40, 10, "open 200 at 0.25"}, Case{6, 50, 50, 1, "open 200 at 2"},
          Case{8, 25, 25, 1, "open 200 at 4"}, Case{5, 67, 67, 1, "open 200 at 1.5"}}) {
        SCOPED_TRACE(c.step);
        Fixture f;
        f.Load(100, 100, true);
        f.engine.FrameStep();
        f.engine.FrameStep();  // frame index 3
        f.audio.calls.clear();
        f.engine.SetSpeedStep(c.step);
        // The step indexes kSpeeds directly, so step 0 is 0.25 and step 8 is 4 in these cases.
        EXPECT_EQ(f.engine.Speed(), kSpeeds[size_t(c.step)]);
        ASSERT_EQ(f.timers.timers.size(), 2u);
        // The glide timer is made after the frame timer.
        EXPECT_EQ(f.timers.PeriodOf(0), c.framePeriod);
        EXPECT_EQ(f.timers.PeriodOf(1), c.glidePeriod);
        EXPECT_EQ(f.engine.SubStepsPerFrame(), c.subSteps);
        EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"close", "seek 200", c.open, "start"}));
        // Paused, the speed changes without sound; resuming plays at it.
        f.engine.TogglePause();
        f.audio.calls.clear();
        // Asking for the step already in force produces no sound calls.
        f.engine.SetSpeedStep(c.step);  // the same step: nothing
        EXPECT_TRUE(f.audio.calls.empty());
        f.engine.TogglePause();
        EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"seek 200", c.open, "start"}));
        // Fast forward: a fifth of the recorded interval, silent; leaving it returns to the speed.
        f.engine.ToggleFastForward();
        EXPECT_EQ(f.timers.PeriodOf(1), 20);
        f.engine.ToggleFastForward();
        // Leaving fast forward restores the period of the chosen speed, not of the recorded pace.
        EXPECT_EQ(f.timers.PeriodOf(1), c.framePeriod);
    }
    Fixture f;
    f.Load(10);
    f.engine.SetSpeedStep(99);
    // Steps outside the table are clamped: 99 gives the fastest speed (4) and -5 gives the slowest
    // (0.25).
    EXPECT_EQ(f.engine.Speed(), 4.0);
    f.engine.SetSpeedStep(-5);
    EXPECT_EQ(f.engine.Speed(), 0.25);
}

// Sound off closes the output and keeps the track; sound on plays again from the frame on
// screen (only while playing), and a switch closes the track that sound off kept open.
TEST(Engine, SoundOffAndOn) {
    Fixture f;
    f.Load(100, 100, true);
    // After one step frame 1 is on screen, so sound restarts at 100 ms.
    f.engine.FrameStep();
    f.audio.calls.clear();
    f.engine.SetSoundOn(false);
    EXPECT_FALSE(f.engine.HasAudio());
    EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"close"}));
    f.audio.calls.clear();
    f.engine.TogglePause();
    f.engine.TogglePause();
    EXPECT_TRUE(f.audio.calls.empty()) << "no sound while it is off";
    f.engine.SetSoundOn(true);
    EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"seek 100", "open 100", "start"}));
    f.engine.TogglePause();
    f.audio.calls.clear();
    f.engine.SetSoundOn(false);
    f.engine.SetSoundOn(true);
    // While paused, turning the sound off and on again makes no call; the sound would start at the
    // next resume.
    EXPECT_TRUE(f.audio.calls.empty()) << "paused: nothing to play yet";
    f.engine.SetSoundOn(false);
    f.engine.StopClockForSwitch();
    // The calls since the last clear are the close and closetrack logged by this sound-off and
    // switch pair, so the switch also releases the track that sound off had kept.
    EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"close", "closetrack"}));
}

// Seeking from the keys: held inside the recording, paused for the jump, and playing on
// with the sound from the new place.
TEST(Engine, SeekFrameKeepsThePlayingState) {
    Fixture f;
    f.Load(50, 100, true);
    f.audio.calls.clear();
    f.engine.SeekFrame(30);
    // Seeking to frame 30 sets the index to 31, the next frame, and restarts the sound at 30 × 100
    // = 3000 ms.
    EXPECT_EQ(f.engine.FrameIndex(), 31);
    EXPECT_TRUE(f.engine.Playing());
    EXPECT_EQ(f.audio.calls,
              (std::vector<std::string>{"close", "seek 3000", "open 3000", "start"}));
    f.engine.TogglePause();
    f.engine.SeekFrame(500);
    // Seeks are clamped to the recording: 500 in a 50-frame recording gives index 50 (frame 49 on
    // screen), and -3 gives index 1 (frame 0).
    EXPECT_EQ(f.engine.FrameIndex(), 50);
    EXPECT_TRUE(f.engine.PauseChecked());
    f.engine.SeekFrame(-3);
    EXPECT_EQ(f.engine.FrameIndex(), 1);
}

TEST(Engine, StepsAndFrameNumbers) {
    Fixture f;
    f.Load(10);
    // Frame 0 on screen: a step back does nothing (but pauses).
    f.engine.StepBack();
    EXPECT_TRUE(f.engine.PauseChecked());
    EXPECT_TRUE(f.host.seeks.empty());
    f.engine.FrameStep();  // frame 1 on screen
    f.engine.StepBack();   // rewinds and shows frame 0
    EXPECT_EQ(f.host.seeks, (std::vector<int32_t>{0}));
    EXPECT_EQ(f.host.presented.back(), 0);
    // Stepping back from frame 1 seeks to 0 and presents 0, leaving the index at 1.
    EXPECT_EQ(f.engine.FrameIndex(), 1);

    f.host.presented.clear();
    // Frame numbers in the box count from 1, so "1" is frame 0, which is already on screen.
    f.engine.GoToFrame("1");  // the frame on screen: nothing
    EXPECT_TRUE(f.host.presented.empty());
    // Spaces are accepted. Frame number 2 is the next frame, so it is presented by a plain step
    // with no seek.
    f.engine.GoToFrame(" 2 ");  // the next frame: a step forward
    EXPECT_EQ(f.host.presented, (std::vector<int32_t>{1}));
    EXPECT_EQ(f.host.seeks.size(), 1u);
    f.engine.GoToFrame("8");
    EXPECT_EQ(f.host.seeks.back(), 7);
    EXPECT_EQ(f.host.presented.back(), 7);
    // Text that is not a number and empty text are reported as not a number; 0, 11 and -3 fall
    // outside 1 to 10 and are reported as out of range. Every refusal puts the focus back in the
    // frame number box.
    for (const char* bad : {"x", "", "0", "11", "-3"}) f.engine.GoToFrame(bad);
    EXPECT_EQ(f.host.focuses, 5);
    EXPECT_EQ(f.messages, (std::vector<std::string>{messages::kFrameNumberNotANumber, messages::kFrameNumberNotANumber,
                                                     messages::kFrameNumberOutOfRange, messages::kFrameNumberOutOfRange,
                                                     messages::kFrameNumberOutOfRange}));
    f.engine.StepForward();
    // Frame 7 is on screen after the jump, so a step forward presents frame 8.
    EXPECT_EQ(f.host.presented.back(), 8);
}

TEST(Engine, RestartShowsFrameZeroAndKeepsThePlayingState) {
    for (bool paused : {false, true}) {
        Fixture f;
        f.Load(10);
        f.engine.FrameStep();
        if (paused) f.engine.TogglePause();
        f.engine.Restart();
        EXPECT_EQ(f.host.seeks.back(), 0);
        EXPECT_EQ(f.host.presented.back(), 0);
        // Restart seeks to 0, presents frame 0 and leaves the index at 1, whether or not playback
        // was paused.
        EXPECT_EQ(f.engine.FrameIndex(), 1);
        EXPECT_EQ(f.engine.PauseChecked(), paused);
    }
}

TEST(Engine, SuspendIsRefusedWhereWaitingWouldNeverEnd) {
    Fixture f;
    f.Load(10);
    // Suspend answers true only when it actually took the engine from a running state; a second
    // call, or any call while closing, is refused so the caller does not wait forever.
    EXPECT_TRUE(f.engine.Suspend());
    EXPECT_FALSE(f.engine.Suspend());  // held further up already
    f.engine.FrameStep();              // does nothing while suspended
    EXPECT_TRUE(f.host.presented.empty());
    f.engine.Resume();
    EXPECT_TRUE(f.engine.StopClockForClose());
    EXPECT_FALSE(f.engine.Suspend());  // closing
    // Closing happens once: the second StopClockForClose answers false, and both timers are gone
    // after the first.
    EXPECT_FALSE(f.engine.StopClockForClose());
    EXPECT_TRUE(f.timers.timers.empty());
}

TEST(Engine, SwitchStopsTheSoundAndBothTimers) {
    Fixture f;
    f.Load(10, 100, true);
    f.audio.calls.clear();
    f.engine.StopClockForSwitch();
    // A switch closes the sound output and then its track, drops the audio and destroys both
    // timers.
    EXPECT_EQ(f.audio.calls, (std::vector<std::string>{"close", "closetrack"}));
    EXPECT_FALSE(f.engine.HasAudio());
    EXPECT_FALSE(f.engine.Playing());
    EXPECT_TRUE(f.timers.timers.empty());
}

}  // namespace
}  // namespace recplay
