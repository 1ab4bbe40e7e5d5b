#pragma once
// The stop request of one timer thread. The timer service raises it when the timer is
// killed; the timer's sleep and any synchronous window message the callback is sending
// watch it, so that a kill always ends what the timer thread is waiting for.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

namespace recplay {

// A one-way flag "stop now" with wake-ups for whoever waits on behalf of the timer.
class TimerStop {
public:
    TimerStop() = default;
    TimerStop(const TimerStop&) = delete;
    TimerStop& operator=(const TimerStop&) = delete;

    // Raises the flag (once; later calls do nothing) and runs the registered wake-ups.
    void RequestStop();
    bool StopRequested() const;

    // Sleeps until deadline; false as soon as a stop is requested (also when it already was).
    bool SleepUntil(std::chrono::steady_clock::time_point deadline) const;

    // A wake-up that runs once when a stop is requested while it is registered (at once,
    // in the constructor, when the stop was requested already). The destructor waits for a
    // wake-up that is running on another thread, so it must not be destroyed while holding
    // a lock that the wake-up takes; the wake-up itself must not call into the TimerStop.
    class Callback {
    public:
        Callback(const TimerStop& stop, std::function<void()> wake);
        ~Callback();
        Callback(const Callback&) = delete;
        Callback& operator=(const Callback&) = delete;

    private:
        const TimerStop& stop_;
        std::list<std::function<void()>>::iterator entry_;
        bool registered_ = false;
    };

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable wakeSleeper_;
    mutable std::list<std::function<void()>> callbacks_;
    bool stopped_ = false;
};

}  // namespace recplay
