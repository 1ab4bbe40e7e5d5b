/*
 * Set makes set_ true under the mutex, and a Wait returns only once it sees set_ true, clearing it
 * in the same locked step. So one signal releases exactly one waiter.
 */
#include "autoresetevent.h"

#include <chrono>

namespace recplay {

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    // The waiter is notified after the lock is released, so it need not block on the mutex.
    signalled_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

void AutoResetEvent::Wait() {
    std::unique_lock lock(mutex_);
    signalled_.wait(lock, [this] { return set_; });
    set_ = false;
}

bool AutoResetEvent::Wait(int timeoutMs) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::unique_lock lock(mutex_);
    if (!signalled_.wait_until(lock, deadline, [this] { return set_; })) return false;
    set_ = false;
    return true;
}

}  // namespace recplay
