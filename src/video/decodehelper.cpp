/*
 * Splits a batch between the caller and one helper thread that is started lazily. The batch is
 * published under the mutex together with a new generation, both threads claim indices from next_,
 * and the caller waits until the helper reports the generation done.
 */
#include "decodehelper.h"

namespace recplay {

DecodeHelper::~DecodeHelper() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so Run's wait cannot miss it between testing its predicate and
        // sleeping.
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void DecodeHelper::Work(PictureDecoder& decoder) {
    for (size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) (*job_)(i, decoder);
}

void DecodeHelper::Run() {
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        lock.unlock();
        Work(decoder_);
        lock.lock();
        helperBusy_ = false;
        changed_.notify_all();
    }
}

void DecodeHelper::ForEach(size_t count, PictureDecoder& own, const Job& job) {
    if (count < 2) {
        for (size_t i = 0; i < count; ++i) job(i, own);
        return;
    }
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        count_ = count;
        next_.store(0);
        helperBusy_ = true;
        ++generation_;
    }
    changed_.notify_all();
    Work(own);
    // The helper may still run its last job, or not have started at all.
    std::unique_lock lock(mutex_);
    // helperBusy_ was set with the batch, so this waits until the helper has taken the generation
    // and left Work, while job, a reference to the caller's object, is still alive.
    changed_.wait(lock, [&] { return !helperBusy_; });
    job_ = nullptr;
}

}  // namespace recplay
