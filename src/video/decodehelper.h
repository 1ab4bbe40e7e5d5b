#pragma once
// A second thread for decoding the pictures of a seek: the caller hands over a batch of
// pictures and decodes from the same batch itself, both taking the next picture by an
// atomic counter, so that a replay of many pictures uses two cores. The pictures are drawn
// afterwards, in order, by the caller.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "video/picturedecoder.h"

namespace recplay {

class DecodeHelper {
public:
    // Decodes picture i of a batch with the decoder of the thread that runs it.
    using Job = std::function<void(size_t i, PictureDecoder& decoder)>;

    DecodeHelper() = default;
    ~DecodeHelper();
    DecodeHelper(const DecodeHelper&) = delete;
    DecodeHelper& operator=(const DecodeHelper&) = delete;

    // Runs job(i) for every i in [0, count), on the calling thread (with own, the caller's
    // decoder) and on the helper thread; returns when all have run. The helper thread
    // starts at the first batch of two or more pictures.
    void ForEach(size_t count, PictureDecoder& own, const Job& job);
    // Pictures the helper thread has decoded; read between batches.
    int64_t DecodedCount() const { return decoder_.DecodedCount(); }

private:
    void Run();
    // Takes and runs jobs of the current batch until none is left.
    void Work(PictureDecoder& decoder);

    std::thread thread_;
    PictureDecoder decoder_;  // the helper thread's own
    std::mutex mutex_;
    std::condition_variable changed_;
    // The batch: set under the mutex before the generation changes; read by the helper
    // only between taking a generation and reporting it done.
    const Job* job_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    uint64_t generation_ = 0;  // counts batches handed to the helper
    bool helperBusy_ = false;
    bool stopping_ = false;
};

}  // namespace recplay
