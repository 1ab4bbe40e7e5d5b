/*
 * Tests AutoResetEvent: a single-thread script checks how Set, Reset and waits change the signal,
 * and threaded cases check timed waits and how one signal releases waiters. Each signal is taken
 * by exactly one wait, which clears it again.
 */
#include "platform/autoresetevent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/platform/watchdog.h"

namespace recplay {
namespace {

using Clock = std::chrono::steady_clock;

// Single-thread behaviour, written as a script: S = Set, R = Reset, W = a zero-timeout wait
// that must succeed, w = one that must fail, U = a wait without time limit (on a signalled
// event, so it returns).
struct EventScript {
    // The switch has no default, so any other letter in a script does nothing.
    const char* script;
    const char* what;
};

TEST(AutoResetEvent, SignalStateFollowsSetResetAndWait) {
    const EventScript cases[] = {
        {"w", "starts unsignalled"},
        {"SWw", "a signal is kept until one wait takes it, then resets"},
        {"SSWw", "signals do not add up"},
        {"SRw", "reset clears a signal nobody took"},
        {"SWSWw", "every set after a taken signal counts again"},
        {"RSW", "reset of an unsignalled event changes nothing"},
        {"SSUw", "a wait without time limit takes the signal too"},
    };
    for (const auto& c : cases) {
        // A fresh event for each case, so no signal carries over from one script to the next.
        AutoResetEvent event;
        const std::string script = c.script;
        for (size_t i = 0; i < script.size(); ++i) {
            switch (script[i]) {
                case 'S':
                    event.Set();
                    break;
                case 'R':
                    event.Reset();
                    break;
                case 'U':
                    event.Wait();
                    break;
                case 'W':
                    EXPECT_TRUE(event.Wait(0)) << c.what << " at step " << i;
                    break;
                case 'w':
                    EXPECT_FALSE(event.Wait(0)) << c.what << " at step " << i;
                    break;
            }
        }
    }
}

TEST(AutoResetEvent, TimedWaitLastsItsTimeWhenNothingComes) {
    AutoResetEvent event;
    const auto start = Clock::now();
    EXPECT_FALSE(event.Wait(50));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST(AutoResetEvent, OneSetReleasesExactlyOneOfTwoWaiters) {
    test::Watchdog watchdog("two waiters on one event");
    AutoResetEvent event;
    std::atomic<int> released{0};
    auto waiter = [&] {
        event.Wait();
        released.fetch_add(1);
    };
    std::thread first(waiter);
    std::thread second(waiter);
    // The sleep only makes blocking likely; the count of zero holds even if neither thread has
    // started yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let both block, usually
    EXPECT_EQ(released.load(), 0);

    event.Set();
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (released.load() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The extra wait gives a wrongly released second waiter time to raise the count before it is
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(released.load(), 1);

    // The second Set frees the waiter still blocked, so both joins return.
    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(released.load(), 2);
}

TEST(AutoResetEvent, SetFromAnotherThreadEndsATimedWaitEarly) {
    AutoResetEvent event;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        event.Set();
    });
    const auto start = Clock::now();
    EXPECT_TRUE(event.Wait(20000));
    // The 20000 ms limit is far past the setter's 30 ms, so ending well under 15 s shows the Set
    // ended the wait and not its timeout.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
    setter.join();
    // The successful wait consumed the signal, so the event is unsignalled again.
    EXPECT_FALSE(event.Wait(0)) << "the wait took the signal";
}

}  // namespace
}  // namespace recplay
