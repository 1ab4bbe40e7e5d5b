/*
 * Makes small seek previews on a worker thread and caches them by frame under a
 * least-recently-used byte cap. The user-interface thread sets pending_ and generation_ under the
 * mutex and wakes the worker. The worker rebuilds its own stream, state copy and frame source when
 * the generation changes, then decodes and scales the frame and posts it through the handoff. Take
 * drops results of an older generation before caching and reporting them.
 */
#include "previewworker.h"

#include "platform/stream.h"
#include "video/framesource.h"
#include "video/presenter.h"

namespace recplay {

const QImage* PreviewCache::Find(int32_t frame) {
    const auto it = entries_.find(frame);
    if (it == entries_.end()) return nullptr;
    // Each hit takes a fresh clock value, so the smallest stamp marks the least recently used
    // entry.
    it->second.lastUse = ++clock_;
    return &it->second.picture;
}

void PreviewCache::Insert(int32_t frame, QImage picture) {
    if (entries_.contains(frame)) return;
    const int64_t size = picture.sizeInBytes();
    // A picture larger than the whole cap is not stored, so eviction never empties the cache for
    // nothing.
    if (size > capBytes_) return;
    while (bytes_ + size > capBytes_ && !entries_.empty()) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        bytes_ -= oldest->second.picture.sizeInBytes();
        entries_.erase(oldest);
    }
    bytes_ += size;
    entries_[frame] = Entry{std::move(picture), ++clock_};
}

void PreviewCache::Clear() {
    entries_.clear();
    bytes_ = 0;
}

QSize PreviewSize(QSize frame) {
    const int64_t w = std::max(frame.width(), 1), h = std::max(frame.height(), 1);
    const int64_t box = PreviewWorker::kPreviewBox;
    // Zero sides become 1 before dividing; 1920 × 1080 gives 240 × 135, and 100 × 400 gives 60 ×
    // 240.
    if (w >= h) return {int(box), int(std::max<int64_t>(1, h * box / w))};
    return {int(std::max<int64_t>(1, w * box / h)), int(box)};
}

QImage ScalePreview(const QImage& picture, AreaScaler& scaler) {
    QImage preview(PreviewSize(picture.size()), QImage::Format_RGB32);
    // Area averaging for the usual shrinking; Qt's smooth scaling for a small recording.
    if (scaler.Scale(picture, preview)) return preview;
    return picture.scaled(preview.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

PreviewWorker::PreviewWorker(Ready ready)
    : ready_(std::move(ready)), thread_([this] { Run(); }) {}

PreviewWorker::~PreviewWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void PreviewWorker::SetRecording(std::shared_ptr<const SameFile> file, const RecordingState& state) {
    cache_.Clear();
    std::lock_guard lock(mutex_);
    // The new generation makes the worker rebuild its reader and makes Take drop previews of the
    // previous recording.
    ++generation_;
    file_ = std::move(file);
    state_ = std::make_unique<RecordingState>(state);
    pending_ = -1;
}

void PreviewWorker::Request(int32_t frame) {
    if (const QImage* cached = cache_.Find(frame)) {
        // Cancelling stops a queued request from delivering another frame after this cached one.
        Cancel();
        ready_(frame, *cached);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        pending_ = frame;
    }
    wake_.notify_all();
}

void PreviewWorker::Cancel() {
    std::lock_guard lock(mutex_);
    pending_ = -1;
}

void PreviewWorker::Forget() {
    cache_.Clear();
    std::lock_guard lock(mutex_);
    ++generation_;
    file_.reset();
    state_.reset();
    pending_ = -1;
}

void PreviewWorker::Run() {
    // The worker's own reader: its stream, its copy of the state, its frame source.
    uint64_t generation = 0;
    FileStream stream;
    std::unique_ptr<RecordingState> state;
    std::unique_ptr<FrameSource> source;
    AreaScaler scaler;
    for (;;) {
        int32_t frame = -1;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || pending_ >= 0; });
            if (stop_) return;
            frame = pending_;
            // Only the latest request is taken; requests made before the worker woke were
            // overwritten.
            pending_ = -1;
            if (generation_ != generation) {
                generation = generation_;
                source.reset();
                stream.Close();
                // The state is copied under the lock, so decoding later runs without holding the
                // mutex.
                state = state_ ? std::make_unique<RecordingState>(*state_) : nullptr;
                if (state && file_ && stream.Open(file_->Path()))
                    source = std::make_unique<FrameSource>(stream, *state);
            }
        }
        // A missing source or a frame past the end drops the request without a reply.
        if (!source || frame >= state->FrameCount()) continue;
        if (!source->JumpTo(frame)) continue;
        QImage preview = ScalePreview(state->frameBitmap, scaler);
        handoff_.Put({generation, frame, std::move(preview)});
    }
}

void PreviewWorker::Take(MadePreview made) {
    {
        std::lock_guard lock(mutex_);
        if (made.generation != generation_) return;  // of a recording before
    }
    ++made_;
    cache_.Insert(made.frame, made.picture);
    ready_(made.frame, made.picture);
}

}  // namespace recplay
