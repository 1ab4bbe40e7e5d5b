/*
 * Drives playback from two periodic timers whose callbacks run on timer threads. The frame timer
 * posts next-frame messages and the glide timer sends glide-step messages; the window hands these
 * back to FrameStep and GlideStep. Flags read from both sides live in the atomic EngineShared
 * fields. presentState acts as a small lock: idle, 1 while a frame is presented, and the suspended
 * or closing states, which FrameStep treats as negative. This lets FrameStep, Suspend and
 * StopClockForClose exclude each other. Commands flip these flags, recreate timers at new periods
 * and reopen the sound at the frame on screen, while the host does all drawing and seeking.
 */
#include "engine.h"

#include <algorithm>
#include <cmath>

#include "container/textlines.h"
#include "platform/messages.h"
#include "platform/windowmessages.h"
#include "playback/enginemessages.h"

namespace recplay {

namespace {
// Glide ticks come about every 40 ms.
constexpr int32_t kGlideTickMs = 40;
}  // namespace

PlaybackEngine::PlaybackEngine(EngineHost& host, QObject* window, TimerApi& timers)
    : host_(host), window_(window), timers_(timers) {}

PlaybackEngine::~PlaybackEngine() {
    KillFrameTimer();
    KillGlideTimer();
    // The period is ended only when StartClock's BeginPeriod succeeded, keeping the two calls
    // paired.
    if (periodBegun_) timers_.EndPeriod(1);
}

void PlaybackEngine::SetRecording(const EngineRecording& recording, int32_t frameIndex, bool hasAudio) {
    recording_ = recording;
    frameIndex_ = frameIndex;
    // The track counts as open only with an AudioOutput attached, and hasAudio_ further needs
    // sound switched on.
    trackOpen_ = hasAudio && audio_ != nullptr;
    hasAudio_ = trackOpen_ && soundOn_;
    shared_.subTick = 0;
}

void PlaybackEngine::ResetTransport() {
    pauseEnabled_ = true;
    fastEnabled_ = true;
    shared_.pauseChecked = false;
    shared_.fastChecked = false;
    host_.TransportChanged();
}

void PlaybackEngine::CreateFrameTimer(int periodMs) {
    frameTimerId_ = timers_.SetEvent(periodMs, [this](const TimerStop&) {
        // FrameTimerTick decides from the shared state how many next-frame messages this tick
        // owes, and each is posted to the window.
        for (int n = FrameTimerTick(shared_); n > 0; --n) PostWindowMessage(window_, WM_NEXTFRAME);
    });
}

void PlaybackEngine::CreateGlideTimer() {
    // About every 40 ms of the frame period at this speed, at least once a frame.
    const int32_t period = NormalPeriodMs();
    // For example, 100 ms at speed 1 gives 2 substeps of 50 ms. A 30 ms period gives 30/40 = 0,
    // held at 1 substep of 30 ms.
    subStepsPerFrame_ = std::max(period / kGlideTickMs, 1);
    glideSteps_ = subStepsPerFrame_;
    glideTimerId_ =
        timers_.SetEvent(std::max(period / subStepsPerFrame_, 1), [this](const TimerStop& stop) {
            if (GlideTimerTick(shared_)) SendWindowMessage(window_, WM_GLIDESTEP, stop);
        });
}

int32_t PlaybackEngine::NormalPeriodMs() const {
    // For example, 100 ms frames at 1.5× give lround(66.67) = 67 ms, and the period never drops
    // below 1 ms.
    return std::max(static_cast<int32_t>(std::lround(recording_.frameInterval / Speed())), 1);
}

bool PlaybackEngine::SoundAudible() const {
    return hasAudio_ && shared_.playing && !shared_.pauseChecked && !shared_.fastChecked;
}

bool PlaybackEngine::OpenSoundAtFrame() {
    // frameIndex_ is the next frame to present, so frameIndex_ − 1 is on screen; before the first
    // frame the start time is clamped to 0.
    const int64_t resumeMs =
        std::max<int64_t>(int64_t{frameIndex_ - 1} * recording_.frameInterval, 0);
    audio_->SetSeekMs(resumeMs);
    shared_.frameLag = 0;
    return audio_->Open(resumeMs, Speed());
}

void PlaybackEngine::KillFrameTimer() {
    if (frameTimerId_ != 0) timers_.KillEvent(frameTimerId_);
    frameTimerId_ = 0;
}

void PlaybackEngine::KillGlideTimer() {
    if (glideTimerId_ != 0) timers_.KillEvent(glideTimerId_);
    glideTimerId_ = 0;
}

void PlaybackEngine::StartClock() {
    const int32_t interval = recording_.frameInterval;
    shared_.playing = false;
    if (hasAudio_) {
        // With a range active the sound starts at the range's first frame; for example, rangeFirst
        // 50 with 40 ms frames gives 2000 ms.
        const int64_t startMs = int64_t{interval} * (recording_.rangeActive ? recording_.rangeFirst : 0);
        audio_->SetSeekMs(startMs);
        if (!audio_->Open(startMs, Speed())) {
            ShowMessage(messages::kAudioOpenFailed);
            hasAudio_ = trackOpen_ = false;
        }
    }
    // Timers are created only after a 1 ms resolution was granted; otherwise a message is shown
    // and playback is still marked playing, without timers.
    if (!timers_.GetDevCaps()) {
        ShowMessage(messages::kTimerUnavailable);
    } else if (!timers_.BeginPeriod(1)) {
        ShowMessage(messages::kTimerResolutionRefused);
    } else {
        periodBegun_ = true;
        CreateFrameTimer(NormalPeriodMs());
        if (frameTimerId_ == 0) ShowMessage(messages::kFrameTimerFailed);
        CreateGlideTimer();
        if (glideTimerId_ == 0) ShowMessage(messages::kGlideTimerFailed);
    }
    shared_.playing = true;
    shared_.presentState = kPresentIdle;
    if (hasAudio_) {
        shared_.frameLag = 0;
        if (!audio_->Start()) {
            ShowMessage(messages::kAudioStartFailed);
            hasAudio_ = trackOpen_ = false;
        }
    }
}

void PlaybackEngine::StopClockForSwitch() {
    if (trackOpen_) {
        audio_->Close();
        audio_->CloseTrack();
    }
    hasAudio_ = trackOpen_ = false;
    shared_.playing = false;
    KillFrameTimer();
    KillGlideTimer();
    if (periodBegun_) timers_.EndPeriod(1);
    periodBegun_ = false;
    shared_.presentState = kPresentIdle;
}

bool PlaybackEngine::StopClockForClose() {
    // exchange marks closing at once, so a second call returns false without touching the timers,
    // and later FrameStep and Suspend calls refuse.
    if (shared_.presentState.exchange(kPresentClosing) == kPresentClosing) return false;
    shared_.playing = false;
    if (frameTimerId_ != 0 && !timers_.KillEvent(frameTimerId_)) ShowMessage(messages::kFrameTimerKillFailed);
    frameTimerId_ = 0;
    if (glideTimerId_ != 0 && !timers_.KillEvent(glideTimerId_)) ShowMessage(messages::kGlideTimerKillFailed);
    glideTimerId_ = 0;
    if (periodBegun_ && !timers_.EndPeriod(1)) ShowMessage(messages::kTimerPeriodEndFailed);
    periodBegun_ = false;
    return true;
}

void PlaybackEngine::GlideStep() {
    if (!shared_.playing) return;
    // fetch_add returns the old value, so subTick counts this step too. The cursor glides only
    // while nothing is being presented and fewer than glideSteps_ steps have run.
    const int32_t subTick = shared_.subTick.fetch_add(1) + 1;
    if (shared_.presentState == kPresentIdle && subTick < glideSteps_) host_.GlideCursor();
}

void PlaybackEngine::FrameStep() {
    // A frame step never runs inside another one (a nested event loop under it).
    if (inFrameStep_) return;
    int32_t state = shared_.presentState.load();
    // Claims the presenting state unless it is suspended or closing. compare_exchange_weak reloads
    // state on failure, so a concurrent change is checked again rather than overwritten.
    while (state >= 0 && !shared_.presentState.compare_exchange_weak(state, 1)) {
    }
    if (state < 0) return;  // suspended or closing

    // Frame rangeLast itself is never presented: reaching it ends the range.
    if (frameIndex_ >= recording_.frameCount || (recording_.rangeActive && frameIndex_ >= recording_.rangeLast)) {
        shared_.presentState = kPresentIdle;
        EndOfRecording();
        return;
    }
    inFrameStep_ = true;
    // Playing into an idle stretch: on from near its end (a seek into one plays it).
    bool skipped = false;
    // No skip during a seek, while stopped or while paused; the target must also stay below the
    // recording's or range's end.
    if (!jumping_ && shared_.playing && !shared_.pauseChecked) {
        const int32_t limit = recording_.rangeActive ? recording_.rangeLast : recording_.frameCount;
        const int32_t to = host_.IdleSkipTarget(frameIndex_);
        if (to > frameIndex_ && to < limit && host_.SeekTo(to)) {
            frameIndex_ = to;
            skipped = true;
        }
    }
    host_.ShowPosition(frameIndex_);
    shared_.subTick = 0;
    glideSteps_ = 0;
    const bool presented = host_.PresentFrame(frameIndex_);
    // From here frameIndex_ names the next frame, and the one just presented is frameIndex_ − 1.
    ++frameIndex_;
    if (!presented) {
        // The rest of this stretch cannot be read in order: go on at the next key frame.
        const int32_t next = host_.NextKeyFrameAfter(frameIndex_ - 1);
        if (next > 0 && host_.SeekTo(next)) {
            frameIndex_ = next;
        } else {
            // With no reachable key frame, frameIndex_ becomes frameCount so the next step ends
            // the recording.
            frameIndex_ = recording_.frameCount;
        }
    }
    // Glide steps left for this frame are the substeps not used by ticks that came during
    // presenting. For example, 4 substeps with 1 tick meanwhile leave 4 − 1 − 1 = 2.
    glideSteps_ = subStepsPerFrame_ - shared_.subTick.load() - 1;
    shared_.subTick = 0;
    inFrameStep_ = false;
    shared_.presentState = kPresentIdle;
    if (skipped && SoundAudible()) {
        // The sound goes on from the frame on screen.
        audio_->Close();
        if (OpenSoundAtFrame()) audio_->Start();
    } else if (hasAudio_) {
        CorrectDrift();
    }
}

void PlaybackEngine::EndOfRecording() {
    // With one recording, repeat restarts it unless a range is active. With several, play goes on
    // to the next, or from the last back to the first under repeat.
    if (recording_.recordingCount <= 1) {
        if (!repeatChecked_ || recording_.rangeActive)
            CloseOrStop();
        else
            Restart();
        return;
    }
    if (recording_.currentRecording >= recording_.recordingCount - 1) {
        if (!repeatChecked_)
            CloseOrStop();
        else
            host_.SwitchRecording(0);
    } else {
        host_.SwitchRecording(recording_.currentRecording + 1);
    }
}

void PlaybackEngine::CloseOrStop() {
    // A range always closes the window; otherwise stopAtEnd_ leaves fast mode and pauses on the
    // last frame.
    if (!stopAtEnd_ || recording_.rangeActive) {
        host_.CloseMainWindow();
        return;
    }
    if (shared_.fastChecked) ToggleFastForward();
    PauseFirst();
}

std::optional<int32_t> PlaybackEngine::DriftLag(int64_t playedMs, int32_t frameIndex, int32_t frameInterval) {
    // A positive drift means the sound is ahead of the frame on screen. For example, interval 40
    // with frameIndex 101 puts frame 100 at 4000 ms; played 4200 gives drift 200 > 80 and lag 5.
    // Drifts within two frames or beyond five seconds keep the lag.
    const int64_t drift = playedMs - int64_t{frameIndex - 1} * frameInterval;
    const int64_t twoFrames = 2 * int64_t{frameInterval};
    if ((twoFrames < drift && drift < 5000) || (-5000 < drift && drift < -twoFrames))
        return static_cast<int32_t>(drift / frameInterval);
    return std::nullopt;
}

void PlaybackEngine::CorrectDrift() {
    const int32_t interval = recording_.frameInterval;
    // About ten seconds of frames; frame intervals above a second check no drift.
    const int32_t period = 10 * (1000 / interval);
    if (period == 0 || frameIndex_ % period != 1) return;
    if (const auto lag = DriftLag(audio_->PlayedMs(), frameIndex_, interval)) shared_.frameLag = *lag;
}

void PlaybackEngine::TogglePause() {
    if (!pauseEnabled_) return;
    // In fast mode only the flag flips; ToggleFastForward makes it a real pause when fast mode
    // ends.
    if (shared_.fastChecked) {
        shared_.pauseChecked = !shared_.pauseChecked;
        host_.TransportChanged();
        return;
    }
    if (frameIndex_ > recording_.frameCount) return;
    if (shared_.playing) {
        shared_.playing = false;
        shared_.pauseChecked = true;
        // Fast forward cannot be started while paused.
        fastEnabled_ = false;
        if (hasAudio_) audio_->Close();
        host_.TransportChanged();
        host_.ShowControlWindowForPause();
        return;
    }
    // Played on from the end it stopped at, the recording starts again.
    if (stopAtEnd_ && AtEnd() && !recording_.rangeActive) JumpToFrame(0);
    // The frame timer is recreated only after playing is set again, so frames and the reopened
    // sound start together.
    if (hasAudio_) {
        KillFrameTimer();
        OpenSoundAtFrame();
    }
    shared_.pauseChecked = false;
    fastEnabled_ = true;
    shared_.playing = true;
    host_.TransportChanged();
    if (hasAudio_) {
        CreateFrameTimer(NormalPeriodMs());
        audio_->Start();
    }
}

void PlaybackEngine::ToggleFastForward() {
    if (!fastEnabled_) return;
    const int32_t interval = recording_.frameInterval;
    if (!shared_.fastChecked) {
        KillFrameTimer();
        // The fast period ignores the speed step; for example, 100 ms frames give 20 ms.
        CreateFrameTimer(std::max(interval / static_cast<int32_t>(kFastForwardSpeed), 1));
        if (hasAudio_) audio_->Close();
        shared_.fastChecked = true;
        host_.TransportChanged();
        return;
    }
    KillFrameTimer();
    // The sound comes back only if no pause was requested during fast mode.
    const bool resumeSound = hasAudio_ && !shared_.pauseChecked;
    if (resumeSound) OpenSoundAtFrame();
    CreateFrameTimer(NormalPeriodMs());
    shared_.fastChecked = false;
    host_.TransportChanged();
    if (resumeSound) audio_->Start();
    if (shared_.pauseChecked) {
        // Paused during fast mode: pause for real, now in normal mode.
        shared_.pauseChecked = false;
        host_.TransportChanged();
        // With fastChecked cleared, TogglePause takes the normal path and pauses, closing the
        // sound.
        TogglePause();
    }
}

void PlaybackEngine::PauseFirst() {
    if (!shared_.pauseChecked) TogglePause();
}

void PlaybackEngine::Restart() {
    // Restart pauses, presents frame 0, and plays on only if it was playing before.
    const bool wasPaused = shared_.pauseChecked;
    if (!wasPaused) TogglePause();
    host_.SeekTo(0);
    frameIndex_ = 0;
    FrameStep();
    if (!wasPaused) TogglePause();
}

void PlaybackEngine::JumpToFrame(int32_t t) {
    if (t < 0 || t >= recording_.frameCount) return;
    host_.SeekTo(t);
    frameIndex_ = t;
    jumping_ = true;
    FrameStep();
    jumping_ = false;
}

void PlaybackEngine::SeekFrame(int32_t t) {
    if (!pauseEnabled_) return;
    // The frame is clamped to 0 … frameCount − 1; an empty recording gives 0.
    t = std::clamp(t, 0, std::max(recording_.frameCount - 1, 0));
    // As the seek bar does: paused for the jump, so that the sound starts again from the
    // new place.
    const bool wasPaused = shared_.pauseChecked;
    if (!wasPaused) TogglePause();
    JumpToFrame(t);
    if (!wasPaused) TogglePause();
}

void PlaybackEngine::SetSpeedStep(int step) {
    step = std::clamp(step, 0, static_cast<int>(kSpeeds.size()) - 1);
    if (step == speedStep_) return;
    // Audibility is read before the change, so the sound reopens at the new speed only if it was
    // playing.
    const bool audible = SoundAudible();
    if (audible) audio_->Close();
    speedStep_ = step;
    // Running timers take the new period now; fast forward keeps its own until it ends.
    if (frameTimerId_ != 0 && !shared_.fastChecked) {
        KillFrameTimer();
        CreateFrameTimer(NormalPeriodMs());
    }
    if (glideTimerId_ != 0) {
        KillGlideTimer();
        CreateGlideTimer();
    }
    if (audible && OpenSoundAtFrame()) audio_->Start();
    host_.TransportChanged();
}

void PlaybackEngine::SetSoundOn(bool on) {
    if (on == soundOn_) return;
    soundOn_ = on;
    // With no track open only the choice is stored; SetRecording applies it at the next load.
    if (!trackOpen_) return;
    if (!on) {
        if (SoundAudible()) audio_->Close();
        hasAudio_ = false;
    } else {
        hasAudio_ = true;
        if (SoundAudible() && OpenSoundAtFrame()) audio_->Start();
    }
    host_.TransportChanged();
}

void PlaybackEngine::StepForward() {
    PauseFirst();
    if (frameIndex_ < recording_.frameCount) FrameStep();
}

void PlaybackEngine::StepBack() {
    PauseFirst();
    // Frame frameIndex_ − 1 is on screen, so frameIndex_ − 2 is the previous one; nothing happens
    // on the first frame.
    const int32_t t = frameIndex_ - 2;
    if (t >= 0) JumpToFrame(t);
}

void PlaybackEngine::GoToFrame(const QString& text) {
    PauseFirst();
    const auto n = ParseDecimal(text.trimmed().toStdString());
    if (!n) {
        ShowAnswer(messages::kFrameNumberNotANumber);
        host_.FocusFrameNumberBox();
        return;
    }
    // Frame numbers in the box start at 1, so 1 means frame 0.
    if (*n < 1 || *n > recording_.frameCount) {
        ShowAnswer(messages::kFrameNumberOutOfRange);
        host_.FocusFrameNumberBox();
        return;
    }
    const int32_t t = *n - 1;
    // A frame already on screen is left alone, and the next frame is shown by a plain step instead
    // of a seek.
    if (t == frameIndex_ - 1) return;
    if (t == frameIndex_)
        FrameStep();
    else
        JumpToFrame(t);
}

bool PlaybackEngine::Suspend() {
    // Only an idle state becomes suspended, so presenting, closing or already suspended states
    // refuse too.
    if (inFrameStep_) return false;
    int32_t idle = kPresentIdle;
    return shared_.presentState.compare_exchange_strong(idle, kPresentSuspended);
}

void PlaybackEngine::Resume() {
    int32_t suspended = kPresentSuspended;
    // Only a suspended state returns to idle, so Resume never undoes closing.
    shared_.presentState.compare_exchange_strong(suspended, kPresentIdle);
}

}  // namespace recplay
