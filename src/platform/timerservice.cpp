#include "timerservice.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

namespace recplay {

namespace {
// The service whose timer runs on this thread, if any.
thread_local const TimerService* timerThreadOwner = nullptr;

void JoinOrDetach(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}
}  // namespace

// One running timer; shared by the service and the timer's thread, so that a thread that
// is detached or joined late still owns what it uses.
struct TimerService::Timer {
    Timer(std::chrono::milliseconds period, TimerCallback callback)
        : period(period), callback(std::move(callback)) {}

    const std::chrono::milliseconds period;
    const TimerCallback callback;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    TimerStop stop;
    std::atomic<bool> exited{false};
    std::thread thread;  // touched only by the service, under its lock or after removal
};

std::chrono::steady_clock::time_point NextTickDue(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds period) {
    due += period;
    if (due < now) due += ((now - due) / period) * period;
    return due;
}

TimerService::~TimerService() {
    std::vector<std::shared_ptr<Timer>> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, timer] : timers_) all.push_back(std::move(timer));
        timers_.clear();
        for (auto& timer : killed_) all.push_back(std::move(timer));
        killed_.clear();
    }
    // Stop them all first, so that they wind down together.
    for (auto& timer : all) timer->stop.RequestStop();
    for (auto& timer : all) JoinOrDetach(timer->thread);
}

bool TimerService::BeginPeriod(int ms) {
    if (ms < kMinPeriodMs || ms > kMaxPeriodMs) return false;
    std::lock_guard lock(mutex_);
    ++periods_[ms];
    return true;
}

bool TimerService::EndPeriod(int ms) {
    std::lock_guard lock(mutex_);
    const auto it = periods_.find(ms);
    if (it == periods_.end()) return false;
    if (--it->second == 0) periods_.erase(it);
    return true;
}

uint32_t TimerService::SetEvent(int periodMs, TimerCallback callback) {
    if (periodMs < kMinPeriodMs || periodMs > kMaxPeriodMs || !callback) return 0;
    std::vector<std::shared_ptr<Timer>> finished = TakeFinished();
    for (auto& timer : finished) timer->thread.join();

    auto timer = std::make_shared<Timer>(std::chrono::milliseconds(periodMs), std::move(callback));
    std::lock_guard lock(mutex_);
    while (nextId_ == 0 || timers_.count(nextId_) != 0) ++nextId_;
    const uint32_t id = nextId_++;
    try {
        // Started under the lock: nobody can kill the timer before its thread is recorded.
        timer->thread = std::thread(Run, timer, this);
    } catch (const std::system_error&) {
        return 0;
    }
    timers_.emplace(id, std::move(timer));
    return id;
}

bool TimerService::KillEvent(uint32_t id) {
    const bool onTimerThread = OnTimerThread();
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard lock(mutex_);
        const auto it = timers_.find(id);
        if (it == timers_.end()) return false;
        timer = std::move(it->second);
        timers_.erase(it);
        if (onTimerThread) killed_.push_back(timer);
    }
    timer->stop.RequestStop();
    if (onTimerThread) return true;

    // The stop request has woken the thread's sleep and released any synchronous message
    // its callback was sending; what remains is the rest of the current callback.
    timer->thread.join();
    for (auto& done : TakeFinished()) done->thread.join();
    return true;
}

int TimerService::ActiveTimers() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(timers_.size());
}

std::vector<std::shared_ptr<TimerService::Timer>> TimerService::TakeFinished() {
    std::vector<std::shared_ptr<Timer>> taken;
    if (OnTimerThread()) return taken;
    std::lock_guard lock(mutex_);
    for (auto it = killed_.begin(); it != killed_.end();) {
        if ((*it)->exited.load(std::memory_order_acquire)) {
            taken.push_back(std::move(*it));
            it = killed_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

bool TimerService::OnTimerThread() const {
    return timerThreadOwner == this;
}

void TimerService::Run(const std::shared_ptr<Timer>& timer, const TimerService* owner) {
    timerThreadOwner = owner;
    auto due = timer->start + timer->period;
    while (timer->stop.SleepUntil(due)) {
        timer->callback(timer->stop);
        due = NextTickDue(due, std::chrono::steady_clock::now(), timer->period);
    }
    timer->exited.store(true, std::memory_order_release);
}

}  // namespace recplay
