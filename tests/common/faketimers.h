#pragma once
// Timers that never fire by themselves: a test calls Tick(id) or ignores them. Lets the
// playback engine and the main window run without real time.

#include <iterator>
#include <map>

#include "platform/timerservice.h"
#include "platform/timerstop.h"

namespace recplay::testing {

class FakeTimers : public TimerApi {
public:
    bool GetDevCaps() const override { return caps; }
    bool BeginPeriod(int) override { return period; }
    bool EndPeriod(int) override { return true; }
    uint32_t SetEvent(int periodMs, TimerCallback callback) override {
        if (refuseTimers) return 0;
        const uint32_t id = next++;
        timers[id] = {periodMs, std::move(callback)};
        return id;
    }
    bool KillEvent(uint32_t id) override { return timers.erase(id) > 0; }

    // The period of the index-th running timer, in the order they were made.
    int PeriodOf(size_t index) const {
        auto it = timers.begin();
        std::advance(it, index);
        return it->second.period;
    }
    // Runs one tick of the index-th running timer on the calling thread.
    void Tick(size_t index) {
        auto it = timers.begin();
        std::advance(it, index);
        TimerStop stop;
        it->second.callback(stop);
    }

    struct Timer {
        int period;
        TimerCallback callback;
    };
    std::map<uint32_t, Timer> timers;
    uint32_t next = 1;
    bool caps = true;
    bool period = true;
    bool refuseTimers = false;
};

}  // namespace recplay::testing
