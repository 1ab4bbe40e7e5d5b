#include "platform/timerservice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/platform/watchdog.h"

namespace recplay {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The times at which a timer's callback ran.
class TickLog {
public:
    void Add(Clock::time_point t) {
        std::lock_guard lock(mutex_);
        ticks_.push_back(t);
    }
    std::vector<Clock::time_point> Ticks() const {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    size_t Count() const { return Ticks().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> ticks_;
};

// How far each tick lies behind the last deadline of the schedule start + k × period.
std::vector<double> LatenessMs(const std::vector<Clock::time_point>& ticks, Clock::time_point start,
                               milliseconds period) {
    std::vector<double> lateness;
    for (const auto t : ticks) {
        const auto sinceStart = std::chrono::duration_cast<std::chrono::microseconds>(t - start);
        lateness.push_back(static_cast<double>((sinceStart % period).count()) / 1000.0);
    }
    return lateness;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

TEST(TimerService, PeriodicTicksNeverComeEarlyAndStopWithTheKill) {
    TimerService service;
    TickLog log;
    const milliseconds period(10);
    const auto start = Clock::now();
    const uint32_t id = service.SetEvent(10, [&](const TimerStop&) { log.Add(Clock::now()); });
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(service.KillEvent(id));
    const auto end = Clock::now();
    const size_t count = log.Count();

    std::this_thread::sleep_for(milliseconds(60));
    EXPECT_EQ(log.Count(), count) << "a tick after KillEvent returned";

    // About 30 ticks; a loaded machine may lose some, but none may come before its time.
    EXPECT_GE(count, 10u);
    EXPECT_LE(count, static_cast<size_t>((end - start) / period));
    const auto ticks = log.Ticks();
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - start, period * static_cast<int>(i + 1)) << "tick " << i;
    }
}

TEST(TimerService, ScheduleDoesNotDriftWhenTheCallbackTakesTime) {
    // A timer that slept one period after each callback would slide 8 ms a tick and spread
    // its ticks evenly over the period (median lateness about 15 ms); on the absolute
    // schedule they stay close behind its deadlines.
    TimerService service;
    TickLog log;
    const milliseconds period(30);
    const auto start = Clock::now();
    const uint32_t id = service.SetEvent(30, [&](const TimerStop&) {
        log.Add(Clock::now());
        std::this_thread::sleep_for(milliseconds(8));
    });
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(milliseconds(900));
    ASSERT_TRUE(service.KillEvent(id));

    const auto ticks = log.Ticks();
    ASSERT_GE(ticks.size(), 10u);
    EXPECT_LT(Median(LatenessMs(ticks, start, period)), 7.5);
}

TEST(TimerService, NextDeadlineKeepsTheScheduleAndDropsMissedTicks) {
    struct Case {
        int returnedMs;  // when the tick due at 0 returned
        int nextMs;      // the next deadline
        const char* what;
    };
    const Case cases[] = {
        {3, 10, "callback within its period"},
        {0, 10, "callback took no time"},
        {10, 10, "returned right at the next deadline"},
        {15, 10, "overran half a period: the tick due at 10 runs at once"},
        {30, 30, "overran exactly two periods"},
        {57, 50, "overran five periods: ticks 10 to 40 dropped, 50 runs at once"},
    };
    const Clock::time_point due = Clock::time_point{} + std::chrono::hours(1);
    for (const auto& c : cases) {
        const auto next = NextTickDue(due, due + milliseconds(c.returnedMs), milliseconds(10));
        EXPECT_EQ(next - due, milliseconds(c.nextMs)) << c.what;
    }
}

TEST(TimerService, OverrunIsNotCaughtUpInABurst) {
    TimerService service;
    TickLog log;
    std::atomic<bool> first{true};
    Clock::time_point overrunEnd;  // written by the first tick, read after the kill
    const uint32_t id = service.SetEvent(20, [&](const TimerStop&) {
        if (first.exchange(false)) {
            std::this_thread::sleep_for(milliseconds(110));  // misses five deadlines
            overrunEnd = Clock::now();
            return;
        }
        log.Add(Clock::now());
    });
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(milliseconds(450));
    ASSERT_TRUE(service.KillEvent(id));

    // Caught up in a burst, the five missed ticks would all run right after the overrun;
    // dropped, at most the one that is due and the next scheduled one fall in that window.
    const auto ticks = log.Ticks();
    const auto inBurstWindow = std::count_if(ticks.begin(), ticks.end(), [&](auto t) {
        return t >= overrunEnd && t < overrunEnd + milliseconds(5);
    });
    EXPECT_LE(inBurstWindow, 2) << "missed ticks were fired in a burst";
    EXPECT_GE(ticks.size(), 3u) << "ticks go on after the overrun";
}

TEST(TimerService, RefusesWhatItCannotDo) {
    TimerService service;
    const auto tick = [](const TimerStop&) {};
    EXPECT_EQ(service.SetEvent(0, tick), 0u);
    EXPECT_EQ(service.SetEvent(-5, tick), 0u);
    EXPECT_EQ(service.SetEvent(TimerService::kMaxPeriodMs + 1, tick), 0u);
    EXPECT_EQ(service.SetEvent(10, TimerCallback{}), 0u);
    EXPECT_FALSE(service.KillEvent(0));
    EXPECT_FALSE(service.KillEvent(12345));
    EXPECT_EQ(service.ActiveTimers(), 0);

    const uint32_t a = service.SetEvent(1000, tick);
    const uint32_t b = service.SetEvent(1000, tick);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_TRUE(service.KillEvent(a));
    EXPECT_FALSE(service.KillEvent(a)) << "killed twice";
    EXPECT_EQ(service.ActiveTimers(), 1);
    EXPECT_TRUE(service.KillEvent(b));
}

// The timer period calls: B = BeginPeriod, E = EndPeriod, then the result each must give.
struct PeriodCall {
    char call;
    int ms;
    bool ok;
};

TEST(TimerService, TimerPeriodsMustBeAskedForBeforeTheyEnd) {
    const std::vector<std::vector<PeriodCall>> cases = {
        {{'B', 1, true}, {'E', 1, true}, {'E', 1, false}},
        {{'B', 1, true}, {'B', 1, true}, {'E', 1, true}, {'E', 1, true}, {'E', 1, false}},
        {{'E', 1, false}},
        {{'B', 1, true}, {'E', 2, false}, {'E', 1, true}},
        {{'B', 0, false}, {'E', 0, false}},
        {{'B', -1, false}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        TimerService service;
        EXPECT_TRUE(service.GetDevCaps());
        for (size_t i = 0; i < cases[c].size(); ++i) {
            const PeriodCall& call = cases[c][i];
            const bool ok =
                call.call == 'B' ? service.BeginPeriod(call.ms) : service.EndPeriod(call.ms);
            EXPECT_EQ(ok, call.ok) << "case " << c << ", call " << i;
        }
    }
}

TEST(TimerService, KillFromATimerCallbackDoesNotWaitForItself) {
    test::Watchdog watchdog("KillEvent inside a timer callback");
    // Each timer kills either itself or the other timer on its third tick.
    for (const bool killSelf : {true, false}) {
        TimerService service;
        std::atomic<uint32_t> killer{0}, victim{0};
        std::atomic<int> killerTicks{0};
        std::atomic<int> killResult{-1};
        const uint32_t victimId = killSelf ? 0 : service.SetEvent(5, [](const TimerStop&) {});
        victim = victimId;
        const uint32_t id = service.SetEvent(5, [&](const TimerStop&) {
            if (killer.load() == 0) return;  // SetEvent has not returned the id yet
            if (killerTicks.fetch_add(1) + 1 != 3) return;
            const uint32_t target = killSelf ? killer.load() : victim.load();
            killResult = service.KillEvent(target) ? 1 : 0;
        });
        ASSERT_NE(id, 0u);
        killer = id;
        if (killSelf) victim = id;

        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (killResult.load() < 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        EXPECT_EQ(killResult.load(), 1) << (killSelf ? "self" : "other");
        EXPECT_FALSE(service.KillEvent(victim.load())) << "already killed";
        if (killSelf) {
            std::this_thread::sleep_for(milliseconds(50));
            EXPECT_EQ(killerTicks.load(), 3) << "ticks after the timer killed itself";
            EXPECT_EQ(service.ActiveTimers(), 0);
        } else {
            EXPECT_EQ(service.ActiveTimers(), 1);
            EXPECT_TRUE(service.KillEvent(id));
        }
        // A new timer on the same service works, and the service's end joins everything.
        std::atomic<int> ticks{0};
        const uint32_t next = service.SetEvent(2, [&](const TimerStop&) { ticks.fetch_add(1); });
        ASSERT_NE(next, 0u);
        while (ticks.load() == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(1));
        EXPECT_GT(ticks.load(), 0);
    }
}

TEST(TimerService, KillWakesACallbackWaitingOnItsStop) {
    test::Watchdog watchdog("kill of a timer whose callback waits");
    std::atomic<bool> entered{false}, released{false};
    auto service = std::make_unique<TimerService>();
    const uint32_t id = service->SetEvent(5, [&](const TimerStop& stop) {
        entered = true;
        // A wait far longer than the test: only the kill can end it.
        released = !stop.SleepUntil(Clock::now() + std::chrono::hours(1));
    });
    ASSERT_NE(id, 0u);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!entered.load() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(1));
    ASSERT_TRUE(entered.load());

    const auto before = Clock::now();
    service.reset();  // the destructor kills the timer that is still running
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
    EXPECT_TRUE(released.load());
}

}  // namespace
}  // namespace recplay
