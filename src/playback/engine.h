#pragma once
// The playback engine: the frame clock with its two timers, the frame and glide steps,
// the transport commands, the drift correction against the audio clock and the end of a
// recording. It draws nothing itself: the window it runs in (EngineHost) presents frames,
// replays and updates the displays.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/timerservice.h"
#include "playback/audiooutput.h"
#include "playback/timerticks.h"

namespace recplay {

// What the engine asks of the main window.
class EngineHost {
public:
    virtual ~EngineHost() = default;
    // Seek bar marker, control window position text and frame number, window caption for
    // the frame about to be presented.
    virtual void ShowPosition(int32_t frameIndex) = 0;
    // Reads and draws frame frameIndex (false when its record cannot be read).
    virtual bool PresentFrame(int32_t frameIndex) = 0;
    // Moves the drawn cursor one glide step.
    virtual void GlideCursor() = 0;
    // Makes frame t the next one to present (the picture of frame t − 1 replayed from the
    // nearest key frame), showing the replay progress; false when it cannot be reached.
    virtual bool SeekTo(int32_t t) = 0;
    // The pause and fast-forward states or their availability changed.
    virtual void TransportChanged() = 0;
    // Closes the main window, after the current handler has returned.
    virtual void CloseMainWindow() = 0;
    // Several recordings: goes on to recording k.
    virtual void SwitchRecording(int k) = 0;
    // A pause shows the control window when the pop-up menu is not offered but the control
    // window is.
    virtual void ShowControlWindowForPause() = 0;
    // Puts the keyboard focus back into the frame-number box.
    virtual void FocusFrameNumberBox() = 0;
    // The first key frame after frame, or −1 (to go on after a frame that cannot be read).
    virtual int32_t NextKeyFrameAfter(int32_t frame) const = 0;
    // Playing on into frame `frame`: the frame to go on from instead when it begins an idle
    // stretch to be passed over, or −1.
    virtual int32_t IdleSkipTarget(int32_t /*frame*/) { return -1; }
};

// The playback speeds, slowest first; kNormalSpeedStep is the recorded pace.
inline constexpr std::array<double, 9> kSpeeds = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
inline constexpr int kNormalSpeedStep = 3;
// Fast forward plays five times the recorded pace, whatever the speed.
inline constexpr double kFastForwardSpeed = 5.0;

// The recording as the engine sees it.
struct EngineRecording {
    int32_t frameCount = 1;
    int32_t frameInterval = 100;
    bool rangeActive = false;
    int32_t rangeFirst = 0;
    int32_t rangeLast = 0;
    int recordingCount = 1;  // recordings in the player file
    int currentRecording = 0;
};

// The frame clock and the commands.
class PlaybackEngine {
public:
    // Messages go to window (next-frame and glide-step messages, posted or sent from the
    // timer threads); timers come from timers; sound from audio (may be null).
    PlaybackEngine(EngineHost& host, QObject* window, TimerApi& timers);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    void SetAudio(AudioOutput* audio) { audio_ = audio; }

    // A recording was loaded: its facts, the first frame to present next (frameIndex) and
    // whether its sound track can be played.
    void SetRecording(const EngineRecording& recording, int32_t frameIndex, bool hasAudio);
    // Starts the clock after a load: the sound at the start frame, the timer period, the
    // two timers, then playing.
    void StartClock();
    // Stops the clock before another recording is loaded.
    void StopClockForSwitch();
    // Stops the clock for closing; false when closing was already under way.
    bool StopClockForClose();

    // Message handlers.
    void FrameStep();
    void GlideStep();

    // Commands.
    void TogglePause();
    void ToggleFastForward();
    void Restart();
    void StepForward();
    void StepBack();
    void GoToFrame(const QString& text);
    void JumpToFrame(int32_t t);
    // Goes to frame t (held inside the recording) and goes on as before: playing with its
    // sound from there, or paused there.
    void SeekFrame(int32_t t);
    // The speed, as a step of kSpeeds (held inside the table): the frame and glide timers
    // and the sound follow at once. Fast forward stays five times the recorded pace.
    void SetSpeedStep(int step);
    int SpeedStep() const { return speedStep_; }
    double Speed() const { return kSpeeds[static_cast<size_t>(speedStep_)]; }
    // Sound off and on; the sound track stays open, the pictures play on.
    void SetSoundOn(bool on);
    bool SoundOn() const { return soundOn_; }

    // The suspend protocol around changes of the display: false (and nothing suspended)
    // when a frame step runs further up the call stack, another change holds the engine,
    // or the window is closing; the change must then be skipped or deferred.
    bool Suspend();
    void Resume();

    // State, read by the window and the tests.
    EngineShared& Shared() { return shared_; }
    const EngineShared& Shared() const { return shared_; }
    int32_t FrameIndex() const { return frameIndex_; }
    int32_t FrameCount() const { return recording_.frameCount; }
    int32_t FrameInterval() const { return recording_.frameInterval; }
    bool HasAudio() const { return hasAudio_; }
    bool Playing() const { return shared_.playing.load(); }
    bool PauseChecked() const { return shared_.pauseChecked.load(); }
    bool PauseEnabled() const { return pauseEnabled_; }
    bool FastChecked() const { return shared_.fastChecked.load(); }
    bool FastEnabled() const { return fastEnabled_; }
    bool RepeatChecked() const { return repeatChecked_; }
    void SetRepeatChecked(bool on) { repeatChecked_ = on; }
    // Without repeat, the end of the last recording pauses on its last frame instead of
    // closing the window (a range still closes); playing on from there starts it again.
    void SetStopAtEnd(bool on) { stopAtEnd_ = on; }
    // Paused on the last frame by the end of the recording.
    bool AtEnd() const { return frameIndex_ >= recording_.frameCount; }
    int32_t GlideSteps() const { return glideSteps_; }
    void SetGlideSteps(int32_t steps) { glideSteps_ = steps; }
    int32_t SubStepsPerFrame() const { return subStepsPerFrame_; }
    bool InFrameStep() const { return inFrameStep_; }
    const EngineRecording& Recording() const { return recording_; }

    // The frame timer's period at the current speed (not in fast mode), in ms.
    int32_t NormalPeriodMs() const;

    // Enables the transport commands for a freshly loaded recording and resets them to
    // playing, normal speed.
    void ResetTransport();

    // The drift correction: the new frame lag for an audio clock at playedMs when the frame
    // on screen is frameIndex − 1, or nothing when the lag stays.
    static std::optional<int32_t> DriftLag(int64_t playedMs, int32_t frameIndex, int32_t frameInterval);

private:
    void CreateFrameTimer(int periodMs);
    void CreateGlideTimer();
    void KillFrameTimer();
    void KillGlideTimer();
    // Sound from the frame on screen, at the current speed; false when it cannot be opened.
    bool OpenSoundAtFrame();
    // Whether the sound plays now (the track is open, sound is on, playing at a speed).
    bool SoundAudible() const;
    void EndOfRecording();
    // The end without repeat: the window closes, or playback stops on the last frame.
    void CloseOrStop();
    void CorrectDrift();
    void PauseFirst();

    EngineHost& host_;
    QObject* window_;
    TimerApi& timers_;
    AudioOutput* audio_ = nullptr;
    EngineShared shared_;
    EngineRecording recording_;
    int32_t frameIndex_ = 0;
    bool hasAudio_ = false;   // the recording's sound track is open and sound is on
    bool trackOpen_ = false;  // the sound track is open (sound on or off)
    bool soundOn_ = true;
    int speedStep_ = kNormalSpeedStep;
    bool pauseEnabled_ = false;
    bool fastEnabled_ = false;
    bool repeatChecked_ = false;
    bool stopAtEnd_ = false;
    bool periodBegun_ = false;
    bool inFrameStep_ = false;
    bool jumping_ = false;  // a seek presents its frame: no idle stretch is passed over
    int32_t subStepsPerFrame_ = 1;
    int32_t glideSteps_ = 0;
    uint32_t frameTimerId_ = 0;
    uint32_t glideTimerId_ = 0;
};

}  // namespace recplay
