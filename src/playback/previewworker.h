#pragma once
// Seek previews: small pictures of any frame, made on a worker thread of their own from a
// second frame source over the player file (never the one that plays), and a cache of them
// with a memory cap.
//
// Threads: Request, Cancel, SetRecording and the destructor run on the user-interface
// thread; the worker thread takes the latest request under the object's mutex (with a
// condition variable to wake it) and hands its picture back to the user-interface thread
// through a Handoff. Nothing else is shared: the worker reads through its own stream and
// its own copy of the recording's state.

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/handoff.h"
#include "platform/stream.h"
#include "video/recordingstate.h"

namespace recplay {

// The previews made so far, at most capBytes of pictures; the least recently used go first.
class PreviewCache {
public:
    explicit PreviewCache(int64_t capBytes) : capBytes_(capBytes) {}
    // The preview of a frame, or null.
    const QImage* Find(int32_t frame);
    void Insert(int32_t frame, QImage picture);
    void Clear();
    int64_t Bytes() const { return bytes_; }
    size_t Size() const { return entries_.size(); }

private:
    struct Entry {
        QImage picture;
        uint64_t lastUse = 0;
    };
    int64_t capBytes_;
    int64_t bytes_ = 0;
    uint64_t clock_ = 0;
    std::map<int32_t, Entry> entries_;
};

class AreaScaler;

// The size of a frame's preview: its proportions inside kPreviewBox × kPreviewBox, at least
// one pixel a side (a recording 2 pixels wide and 16384 tall gives 1 × 240).
QSize PreviewSize(QSize frame);
// A frame picture as a preview of PreviewSize.
QImage ScalePreview(const QImage& picture, AreaScaler& scaler);

class PreviewWorker {
public:
    // A preview made: on the user-interface thread, the frame and its picture.
    using Ready = std::function<void(int32_t frame, const QImage& picture)>;
    static constexpr int kPreviewBox = 240;
    static constexpr int64_t kCacheBytes = 32 * 1024 * 1024;

    explicit PreviewWorker(Ready ready);
    // Stops the worker (a picture under way is finished first) and drops the pictures not
    // yet handed over.
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // The recording previews come from: the player file (kept open: the previews come from
    // the file that was loaded whatever is done to its name) and a copy of the state its
    // recording was opened with. Clears the cache and drops any request.
    void SetRecording(std::shared_ptr<const SameFile> file, const RecordingState& state);
    // Asks for the preview of frame; it replaces a request not yet started. A cached one
    // is handed to Ready at once.
    void Request(int32_t frame);
    // Drops a request not yet started (the mouse moved on).
    void Cancel();
    // Another recording loads: the cache, a request and the previews on their way are
    // dropped; no preview comes until SetRecording.
    void Forget();
    PreviewCache& Cache() { return cache_; }
    // Previews made by the worker since the start (tests and benchmarks).
    int64_t Made() const { return made_; }

private:
    // A preview on its way from the worker.
    struct MadePreview {
        uint64_t generation = 0;
        int32_t frame = 0;
        QImage picture;
    };
    void Run();
    void Take(MadePreview made);

    Ready ready_;
    PreviewCache cache_{kCacheBytes};
    int64_t made_ = 0;  // user-interface thread
    Handoff<MadePreview> handoff_{[this](MadePreview made) { Take(std::move(made)); }};

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int32_t pending_ = -1;                   // the frame asked for, −1 none
    uint64_t generation_ = 0;                // the recording the request is for
    std::shared_ptr<const SameFile> file_;   // set with the generation
    std::unique_ptr<RecordingState> state_;  // handed to the worker with the generation
    std::thread thread_;
};

}  // namespace recplay
