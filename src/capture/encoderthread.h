#pragma once
// The recorder's worker thread: it codes and writes the frames, the sound and the clicks
// that the capture thread queues, so that capture never waits for coding, and flushes the
// recording every second.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include "capture/framechanges.h"
#include "capture/recordingsink.h"
#include "capture/soundcapture.h"
#include "capture/soundtimeline.h"

namespace recplay {

class EncoderThread {
public:
    // Starts the thread. `sound` is the format of the sound queued (none: no sound). At most
    // `mostPendingBytes` of tile pixels wait at a time.
    EncoderThread(RecordingSink& sink, std::optional<SoundFormat> sound, int64_t mostPendingBytes);
    ~EncoderThread();
    EncoderThread(const EncoderThread&) = delete;
    EncoderThread& operator=(const EncoderThread&) = delete;

    // Whether the tiles waiting have reached the limit: the capture thread then repeats the
    // previous picture instead of taking a new one.
    bool Backlogged() const;
    // Queues the next frame (no tiles: the picture stays).
    void QueueFrame(const CursorSample& cursor, std::vector<Tile> tiles);
    // Queues sound whose first sample belongs `at` after the recording's start.
    void QueueSound(std::chrono::nanoseconds at, std::vector<int16_t> samples);
    void QueueClick(const ClickMark& click);

    // Ends the sound at `end` (silence up to it), writes what is queued and stops the thread.
    // The sink's first error, if any.
    Status Finish(std::chrono::nanoseconds soundEnd);

    // Whether the sink has failed (the recorder then stops).
    bool Failed() const { return failed_.load(); }
    int64_t BytesWritten() const { return bytesWritten_.load(); }

private:
    struct FrameJob {
        CursorSample cursor;
        std::vector<Tile> tiles;
        int64_t bytes;
    };
    struct SoundJob {
        std::chrono::nanoseconds at;
        std::vector<int16_t> samples;
    };
    struct EndJob {
        std::chrono::nanoseconds soundEnd;
    };
    using Job = std::variant<FrameJob, SoundJob, ClickMark, EndJob>;

    void Queue(Job job);
    void Run();
    Status Do(Job& job);

    RecordingSink& sink_;
    std::unique_ptr<SoundTimeline> timeline_;  // on the worker thread only
    const int64_t mostPendingBytes_;

    mutable std::mutex mutex_;  // guards the queue, pendingBytes_ and error_
    std::condition_variable wake_;
    std::deque<Job> queue_;
    int64_t pendingBytes_ = 0;
    Status error_;

    std::atomic<bool> failed_{false};
    std::atomic<int64_t> bytesWritten_{0};
    std::thread thread_;
};

}  // namespace recplay
