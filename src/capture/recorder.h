#pragma once
// The recorder's capture loop: frames at fixed ticks of the monotonic clock from a capture
// source, their changed tiles, cursor and clicks, and the sound, queued to the encoder
// thread; pauses cut the recording, a frame that comes late is written at its tick.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/capturesource.h"
#include "capture/encoderthread.h"
#include "capture/soundcapture.h"
#include "container/result.h"

namespace recplay {

struct RecorderSettings {
    int32_t frameInterval = 100;  // milliseconds
    int64_t mostFrames = 0;       // the recording ends after this many frames; 0: no limit
    bool cursor = true;
    bool clicks = true;
};

// Where the recording stands, for the progress line.
struct RecorderProgress {
    int64_t frames = 0;
    int64_t late = 0;  // frames written as a repeat of the previous picture
    std::chrono::nanoseconds recorded{0};
    int64_t bytes = 0;
    bool paused = false;
    bool sound = false;
    double soundPeak = 0;  // loudest sample since the last report, 0 … 1
};

// How the person steers the recording and what they are shown; called on the capture
// thread.
class RecorderControl {
public:
    virtual ~RecorderControl() = default;
    enum class Request { None, PauseOrResume, Stop };
    // A descriptor to watch besides the source's (a terminal's keys), or -1.
    virtual int Descriptor() const { return -1; }
    // What the person asks; called when the descriptor is readable and at least every
    // 100 ms otherwise.
    virtual Request Poll(bool readable) = 0;
    // About four times a second.
    virtual void Progress(const RecorderProgress& progress) {}
    // Something the person should know (the sound stopped), one line.
    virtual void Notice(const std::string& text) {}
};

struct RecorderResult {
    int64_t frames = 0;
    int64_t late = 0;
    std::chrono::nanoseconds length{0};  // frames × interval
    std::optional<Error> ended;  // why it ended, when not asked to (the display went away)
};

class Recorder {
public:
    // The source is started; sound may be null.
    Recorder(CaptureSource& source, SoundCapture* sound, EncoderThread& encoder,
             RecorderControl& control, RecorderSettings settings);

    // Records until the control asks to stop, the frame limit is reached, or the source, the
    // sink or the encoder fail. The encoder thread is left running (Finish it with the
    // result's length).
    RecorderResult Run();

private:
    // The time on the recording's timeline of a moment, or nothing inside a pause.
    std::optional<std::chrono::nanoseconds> RecordingTime(CaptureClock::time_point t) const;
    void TakeSound(bool keep);

    CaptureSource& source_;
    SoundCapture* sound_;
    EncoderThread& encoder_;
    RecorderControl& control_;
    RecorderSettings settings_;

    CaptureClock::time_point start_;
    struct Pause {
        CaptureClock::time_point from, to;
    };
    std::vector<Pause> pauses_;
    bool soundFailed_ = false;
    double soundPeak_ = 0;
};

}  // namespace recplay
