/*
 * Records frames on a fixed tick. Run waits for each tick while watching the source's events and
 * the person's requests, grabs a frame, turns its changes into tiles and its cursor and clicks
 * into samples and marks, and queues all of them on the encoder thread. Sound chunks are drained
 * after each frame. A pause moves the tick origin forward and is kept in pauses_, so RecordingTime
 * removes paused time from sound and click stamps, and drops those stamped within a pause.
 */
#include "capture/recorder.h"

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "capture/framechanges.h"
#include "capture/pointertrack.h"

namespace recplay {

namespace {

using std::chrono::nanoseconds;

// No wait lasts longer than this, so stop, pause and encoder failure are checked often while
// paused.
constexpr nanoseconds kLongestWait = std::chrono::milliseconds(100);
// Progress reports come at most this often, unless forced.
constexpr nanoseconds kProgressEvery = std::chrono::milliseconds(250);

// Waits up to `wait` for one of the descriptors (-1: none) to become readable.
void WaitForInput(int first, int second, nanoseconds wait, bool& firstReadable,
                  bool& secondReadable) {
    // Descriptors of -1 are skipped; with none, ppoll only sleeps for the timeout.
    pollfd fds[2];
    nfds_t n = 0;
    int firstAt = -1, secondAt = -1;
    if (first >= 0) {
        firstAt = static_cast<int>(n);
        fds[n++] = {first, POLLIN, 0};
    }
    if (second >= 0) {
        secondAt = static_cast<int>(n);
        fds[n++] = {second, POLLIN, 0};
    }
    // Negative waits become zero.
    wait = std::max(wait, nanoseconds{0});
    const timespec timeout{static_cast<time_t>(wait.count() / 1000000000),
                           static_cast<long>(wait.count() % 1000000000)};
    const int ready = ppoll(n ? fds : nullptr, n, &timeout, nullptr);
    firstReadable = ready > 0 && firstAt >= 0 && fds[firstAt].revents;
    secondReadable = ready > 0 && secondAt >= 0 && fds[secondAt].revents;
}

}  // namespace

Recorder::Recorder(CaptureSource& source, SoundCapture* sound, EncoderThread& encoder,
                   RecorderControl& control, RecorderSettings settings)
    : source_(source), sound_(sound), encoder_(encoder), control_(control), settings_(settings) {}

// Only finished pauses count: with start at 0 and a pause from 2 s to 5 s, 7 s gives 4 s and 3 s
// gives none; a pause still open is not in pauses_.
std::optional<nanoseconds> Recorder::RecordingTime(CaptureClock::time_point t) const {
    nanoseconds paused{0};
    for (const Pause& p : pauses_) {
        if (t >= p.to) {
            paused += p.to - p.from;
        } else if (t >= p.from) {
            return std::nullopt;
        }
    }
    return t - start_ - paused;
}

// Chunks are always drained so they do not pile up; keep false throws them away, as during a
// pause.
void Recorder::TakeSound(bool keep) {
    if (!sound_ || soundFailed_) return;
    for (SoundChunk& chunk : sound_->Take()) {
        if (!keep) continue;
        const std::optional<nanoseconds> at = RecordingTime(chunk.time);
        if (!at) continue;
        for (int16_t s : chunk.samples)
            soundPeak_ = std::max(soundPeak_, std::abs(double(s)) / 32768.0);
        encoder_.QueueSound(*at, std::move(chunk.samples));
    }
    // A failed sound stream is reported once, and sound is taken no more afterwards.
    if (Status health = sound_->Health(); !health) {
        soundFailed_ = true;
        control_.Notice("the sound stopped (" + health.error().detail +
                        "); the recording goes on without it");
    }
}

RecorderResult Recorder::Run() {
    const nanoseconds interval = std::chrono::milliseconds(settings_.frameInterval);
    const QSize size = source_.FrameSize();
    FrameChanges changes(size);
    PointerTrack pointer;
    CursorSample lastCursor;
    RecorderResult result;
    RecorderProgress progress;
    progress.sound = sound_ != nullptr;

    start_ = CaptureClock::now();
    // Tick n falls at origin + n × interval; each resume moves origin on by the pause's length, so
    // paused time produces no frames.
    CaptureClock::time_point origin = start_;  // tick 0, moved on by every pause
    CaptureClock::time_point pausedAt{};
    // Placed one period back so the first report is sent at once.
    CaptureClock::time_point lastProgress = start_ - kProgressEvery;
    bool paused = false;
    int64_t frame = 0;

    auto report = [&](CaptureClock::time_point now, bool always) {
        if (!always && now - lastProgress < kProgressEvery) return;
        lastProgress = now;
        progress.frames = frame;
        progress.late = result.late;
        progress.recorded = frame * interval;
        progress.bytes = encoder_.BytesWritten();
        progress.paused = paused;
        progress.soundPeak = soundPeak_;
        soundPeak_ = 0;
        control_.Progress(progress);
    };
    // A frame that repeats the picture before it, the cursor where it was.
    auto repeat = [&] {
        CursorSample still = lastCursor;
        still.shape = QImage();
        encoder_.QueueFrame(still, {});
        ++result.late;
        ++frame;
    };

    for (;;) {
        // Wait for the tick of `frame`, watching the source's events and the person.
        bool stop = false;
        for (;;) {
            const CaptureClock::time_point now = CaptureClock::now();
            const CaptureClock::time_point tick = origin + frame * interval;
            // While paused, the loop never leaves to grab, however late the tick.
            if (!paused && now >= tick) break;
            report(now, false);
            if (encoder_.Failed()) {
                stop = true;
                break;
            }
            bool sourceReady = false, controlReady = false;
            // The wait ends at the tick or after 100 ms, whichever is sooner.
            WaitForInput(source_.EventDescriptor(), control_.Descriptor(),
                         paused ? kLongestWait : std::min(kLongestWait, tick - now), sourceReady,
                         controlReady);
            // Events may also wait inside the connection, already read: handle them always.
            if (Status s = source_.HandleEvents(); !s) {
                result.ended = s.error();
                stop = true;
                break;
            }
            const RecorderControl::Request request = control_.Poll(controlReady);
            if (request == RecorderControl::Request::Stop) {
                stop = true;
                break;
            }
            if (request == RecorderControl::Request::PauseOrResume) {
                const CaptureClock::time_point at = CaptureClock::now();
                if (!paused) {
                    paused = true;
                    pausedAt = at;
                } else {
                    paused = false;
                    pauses_.push_back({pausedAt, at});
                    // Pausing from 10 s to 13 s moves every later tick 3 s on.
                    origin += at - pausedAt;
                }
                report(at, true);
            }
            // Sound that arrives during a pause is drained and thrown away.
            if (paused) TakeSound(false);
        }
        if (stop) break;
        if (settings_.mostFrames > 0 && frame >= settings_.mostFrames) break;

        // Ticks that passed while the last frame was taken repeat the picture before them.
        const nanoseconds behind = CaptureClock::now() - (origin + frame * interval);
        for (int64_t missed = behind / interval; missed > 0; --missed) {
            if (settings_.mostFrames > 0 && frame >= settings_.mostFrames) break;
            repeat();
        }
        if (settings_.mostFrames > 0 && frame >= settings_.mostFrames) break;
        // A backlogged encoder gets a repeat for this tick instead of a new grab.
        if (encoder_.Backlogged()) {
            repeat();
            continue;
        }

        Result<CapturedFrame> captured = source_.Grab();
        if (!captured) {
            result.ended = captured.error();
            break;
        }
        std::vector<Tile> tiles = changes.Take(*captured);
        CursorSample cursor;
        if (settings_.cursor) {
            cursor = pointer.Sample(captured->cursor);
            lastCursor = cursor;
        }
        encoder_.QueueFrame(cursor, std::move(tiles));
        if (settings_.clicks) {
            for (const CapturedClick& click : captured->clicks) {
                const std::optional<nanoseconds> at = RecordingTime(click.time);
                // Clicks stamped inside a pause or before the start are dropped.
                if (!at || *at < nanoseconds{0}) continue;
                // The first frame taken at or after the press: the pointer is there.
                const int64_t ticks = (at->count() + interval.count() - 1) / interval.count();
                const auto onFrame = static_cast<int32_t>(std::min(ticks, frame));
                if (std::optional<ClickMark> mark = pointer.Mark(click, onFrame, size))
                    encoder_.QueueClick(*mark);
            }
        }
        ++frame;
        TakeSound(true);
    }
    // Sound that came while the recording was paused is dropped.
    TakeSound(!paused);
    result.frames = frame;
    result.length = frame * interval;
    report(CaptureClock::now(), true);
    return result;
}

}  // namespace recplay
