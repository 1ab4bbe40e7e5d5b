/*
 * Runs a worker thread that drains a queue of frame, sound, click and end jobs into a
 * RecordingSink, so callers of the Queue methods only lock a mutex and append. Queue adds a job
 * and wakes the worker. Run takes jobs in order and calls Do for each with the mutex released,
 * then flushes the sink once an end job is taken or a second has passed since the last flush.
 * pendingBytes_ counts the tile bytes of queued frames for Backlogged, and the first sink error is
 * kept in error_ and failed_.
 */
#include "capture/encoderthread.h"

namespace recplay {

namespace {

constexpr std::chrono::seconds kFlushEvery{1};

// The same sum is added to pendingBytes_ when the frame is queued and taken off when the worker
// dequeues it, so the two stay balanced.
int64_t PixelBytes(const std::vector<Tile>& tiles) {
    int64_t bytes = 0;
    for (const Tile& t : tiles) bytes += t.second.sizeInBytes();
    return bytes;
}

}  // namespace

EncoderThread::EncoderThread(RecordingSink& sink, std::optional<SoundFormat> sound,
                             int64_t mostPendingBytes)
    : sink_(sink),
      timeline_(sound ? std::make_unique<SoundTimeline>(*sound) : nullptr),
      mostPendingBytes_(mostPendingBytes) {
    // The thread is started last, in the body, so every member that Run reads is already built.
    thread_ = std::thread([this] { Run(); });
}

EncoderThread::~EncoderThread() {
    // A thread not yet finished is ended with the sound ending at zero, and its error is
    // discarded.
    if (thread_.joinable()) (void)Finish(std::chrono::nanoseconds{0});
}

bool EncoderThread::Backlogged() const {
    std::lock_guard lock(mutex_);
    return pendingBytes_ >= mostPendingBytes_;
}

void EncoderThread::Queue(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (auto* frame = std::get_if<FrameJob>(&job)) pendingBytes_ += frame->bytes;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void EncoderThread::QueueFrame(const CursorSample& cursor, std::vector<Tile> tiles) {
    const int64_t bytes = PixelBytes(tiles);
    Queue(FrameJob{cursor, std::move(tiles), bytes});
}

void EncoderThread::QueueSound(std::chrono::nanoseconds at, std::vector<int16_t> samples) {
    // Without a sound format the samples are dropped, so Do never sees a SoundJob while timeline_
    // is null.
    if (timeline_) Queue(SoundJob{at, std::move(samples)});
}

void EncoderThread::QueueClick(const ClickMark& click) {
    Queue(click);
}

Status EncoderThread::Finish(std::chrono::nanoseconds soundEnd) {
    if (thread_.joinable()) {
        Queue(EndJob{soundEnd});
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    return error_;
}

Status EncoderThread::Do(Job& job) {
    if (auto* frame = std::get_if<FrameJob>(&job)) {
        return sink_.AddFrame(frame->cursor, frame->tiles);
    }
    if (auto* click = std::get_if<ClickMark>(&job)) return sink_.AddClick(*click);
    if (auto* sound = std::get_if<SoundJob>(&job)) {
        timeline_->Add(sound->at, sound->samples);
    } else if (auto* end = std::get_if<EndJob>(&job)) {
        if (timeline_) timeline_->FinishAt(end->soundEnd);
    }
    // Sound and end jobs then hand whatever the timeline has placed so far to the sink; an empty
    // take writes nothing.
    if (!timeline_) return {};
    const std::vector<int16_t> placed = timeline_->Take();
    return placed.empty() ? Status{} : sink_.AddSound(placed);
}

void EncoderThread::Run() {
    auto lastFlush = std::chrono::steady_clock::now();
    for (;;) {
        std::unique_lock lock(mutex_);
        // The wait lasts at most kFlushEvery, so a quiet queue still reaches the flush check
        // below.
        wake_.wait_for(lock, kFlushEvery, [this] { return !queue_.empty(); });
        bool end = false;
        // A writer slower than the capture never empties the queue: the partial file is
        // still put on the disk every kFlushEvery.
        while (!queue_.empty() && std::chrono::steady_clock::now() - lastFlush < kFlushEvery) {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            if (auto* frame = std::get_if<FrameJob>(&job)) pendingBytes_ -= frame->bytes;
            end |= std::holds_alternative<EndJob>(job);
            const bool failed = !error_.ok();
            // The sink is called unlocked so the capture thread can keep queueing while a job is
            // coded.
            lock.unlock();
            // After an error, jobs are only taken off the queue.
            Status s = failed ? Status{} : Do(job);
            lock.lock();
            if (!s && error_.ok()) {
                error_ = s;
                failed_ = true;
            }
        }
        const bool failed = !error_.ok();
        lock.unlock();
        const auto now = std::chrono::steady_clock::now();
        // A flush follows the end job even if less than a second has passed, so Finish returns
        // with everything flushed.
        if (!failed && (end || now - lastFlush >= kFlushEvery)) {
            Status s = sink_.Flush();
            lastFlush = now;
            if (!s) {
                std::lock_guard again(mutex_);
                error_ = s;
                failed_ = true;
            }
        }
        if (!failed) bytesWritten_ = sink_.BytesWritten();
        // If the time limit stopped the inner loop before the end job was reached, the next pass
        // goes on from there.
        if (end) return;
    }
}

}  // namespace recplay
