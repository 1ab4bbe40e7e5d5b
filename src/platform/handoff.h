#pragma once
// Results a worker thread hands to the user-interface thread. The worker puts each result in
// a list under a mutex and posts a notification that carries nothing; the notification, on
// the user-interface thread, takes the list out under the same mutex and passes each result
// on. The result itself never travels through Qt's event queue, whose locks the thread
// sanitizer cannot see: the mutex orders the worker's writes before the reads that follow.
//
// Threads: Put on any worker thread; Drop, the taker and the destructor on the
// user-interface thread. The destructor must run after the workers that put have ended.

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace recplay {

template <typename T>
class Handoff {
public:
    using Take = std::function<void(T)>;
    explicit Handoff(Take take) : take_(std::move(take)), context_(std::make_unique<QObject>()) {}
    ~Handoff() { context_.reset(); }  // notifications still queued go with their target
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // Worker thread: hands value over.
    void Put(T value) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(value));
        }
        QMetaObject::invokeMethod(
            context_.get(), [this] { Deliver(); }, Qt::QueuedConnection);
    }

    // User-interface thread: drops what was put and not yet taken.
    void Drop() {
        std::lock_guard lock(mutex_);
        pending_.clear();
    }

private:
    void Deliver() {
        std::vector<T> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(pending_);
        }
        for (T& value : taken) take_(std::move(value));
    }

    Take take_;
    std::unique_ptr<QObject> context_;  // the notifications' target
    std::mutex mutex_;
    std::vector<T> pending_;
};

}  // namespace recplay
