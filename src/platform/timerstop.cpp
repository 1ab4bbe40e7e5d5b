#include "timerstop.h"

namespace recplay {

void TimerStop::RequestStop() {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    // The wake-ups run under the lock: a Callback that is being destroyed on another thread
    // waits here until its wake-up has returned, so none outlives its owner.
    for (auto& wake : callbacks_) wake();
    wakeSleeper_.notify_all();
}

bool TimerStop::StopRequested() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool TimerStop::SleepUntil(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return !wakeSleeper_.wait_until(lock, deadline, [this] { return stopped_; });
}

TimerStop::Callback::Callback(const TimerStop& stop, std::function<void()> wake) : stop_(stop) {
    std::unique_lock lock(stop_.mutex_);
    if (stop_.stopped_) {
        lock.unlock();
        wake();
        return;
    }
    entry_ = stop_.callbacks_.insert(stop_.callbacks_.end(), std::move(wake));
    registered_ = true;
}

TimerStop::Callback::~Callback() {
    if (!registered_) return;
    std::lock_guard lock(stop_.mutex_);
    stop_.callbacks_.erase(entry_);
}

}  // namespace recplay
