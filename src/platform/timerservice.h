#pragma once
// Periodic timers for the frame clock: the stand-in for the system's multimedia timers
// (device capabilities, the 1 ms timer period, periodic timer events and their kill).
// Each timer runs its callback on a thread of its own at absolute deadlines on the
// monotonic clock, so its ticks never drift.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/timerstop.h"

namespace recplay {

// What a periodic timer calls on every tick, on the timer's own thread. The stop request
// is raised when the timer is killed; a blocking call made inside the callback (a
// synchronous window message) passes it on so that the kill releases it.
using TimerCallback = std::function<void(const TimerStop& stop)>;

// The deadline of the tick after one that was due at due and whose callback returned at
// now: one period later, or, after an overrun, the last deadline of the schedule that has
// passed (so it runs at once and the ones before it are dropped).
std::chrono::steady_clock::time_point NextTickDue(std::chrono::steady_clock::time_point due,
                                                  std::chrono::steady_clock::time_point now,
                                                  std::chrono::milliseconds period);

// The timer calls the playback engine makes; the engine tests fake it and fire ticks by hand.
class TimerApi {
public:
    virtual ~TimerApi() = default;
    // Whether the timer services are there at all.
    virtual bool GetDevCaps() const = 0;
    // Asks for a timer resolution of ms milliseconds; false when it cannot be given.
    virtual bool BeginPeriod(int ms) = 0;
    // Ends a resolution asked for with BeginPeriod(ms); false when none is pending.
    virtual bool EndPeriod(int ms) = 0;
    // Starts a periodic timer that calls callback every periodMs milliseconds, the first
    // time one period from now. Returns the timer's id, or 0 when it cannot be started.
    virtual uint32_t SetEvent(int periodMs, TimerCallback callback) = 0;
    // Stops timer id and returns once its thread has finished, so no tick runs after it.
    // Called from a timer callback, it does not wait: the tick that is running (or just
    // starting) is the timer's last. False for an unknown id.
    virtual bool KillEvent(uint32_t id) = 0;
};

// The real timers: one thread per timer, 1 ms resolution.
//
// Schedule: tick n is due at start + n × period and never runs before that. When a
// callback overruns, the one tick that has fallen due runs at once and any further ticks
// missed meanwhile are dropped, never fired in a burst; later ticks keep the original
// schedule.
//
// Kill: KillEvent raises the timer's stop request, which wakes its sleep and releases a
// synchronous window message its callback is blocked in, then joins the thread. It may be
// called from any thread, the thread the callback is sending to included. Called from a
// timer thread of this service (its own or another timer's callback), it does not join
// there; the finished thread is joined later by another call on a thread of the
// application, or by the destructor.
class TimerService : public TimerApi {
public:
    static constexpr int kMinPeriodMs = 1;
    static constexpr int kMaxPeriodMs = 1000000;

    TimerService() = default;
    // Kills every timer still running.
    ~TimerService() override;
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    bool GetDevCaps() const override { return true; }
    bool BeginPeriod(int ms) override;
    bool EndPeriod(int ms) override;
    uint32_t SetEvent(int periodMs, TimerCallback callback) override;
    bool KillEvent(uint32_t id) override;

    // Timers started and not yet killed.
    int ActiveTimers() const;

private:
    struct Timer;

    static void Run(const std::shared_ptr<Timer>& timer, const TimerService* owner);
    // Takes the killed timers whose threads have finished, to be joined (none when called
    // on a timer thread).
    std::vector<std::shared_ptr<Timer>> TakeFinished();
    bool OnTimerThread() const;

    mutable std::mutex mutex_;
    std::map<uint32_t, std::shared_ptr<Timer>> timers_;
    std::vector<std::shared_ptr<Timer>> killed_;  // killed on a timer thread, not yet joined
    std::map<int, int> periods_;                  // resolution in ms → BeginPeriod calls pending
    uint32_t nextId_ = 1;
};

}  // namespace recplay
