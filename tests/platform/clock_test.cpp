/*
 * Checks that GetTickCount advances across Sleep by at least the time asked, and that Sleep of
 * zero or a negative time returns without waiting.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace recplay {
namespace {

TEST(Clock, SleepAdvancesTheTickCountByAtLeastTheSleep) {
    for (const int ms : {1, 25, 60}) {
        const uint32_t before = GetTickCount();
        Sleep(ms);
        const uint32_t elapsed = GetTickCount() - before;  // unsigned: right across a wrap too
        EXPECT_GE(elapsed, static_cast<uint32_t>(ms)) << ms << " ms";
        EXPECT_LT(elapsed, static_cast<uint32_t>(ms + 5000)) << ms << " ms";
    }
}

TEST(Clock, SleepOfNothingReturnsAtOnce) {
    const uint32_t before = GetTickCount();
    Sleep(0);
    // A negative time must behave like zero, not wait.
    Sleep(-100);
    EXPECT_LT(GetTickCount() - before, 1000u);
}

}  // namespace
}  // namespace recplay
