// A timer whose callback sends window messages to the main thread, as the glide timer does,
// and the kills of that timer the main thread makes: none may deadlock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/autoresetevent.h"
#include "platform/timerservice.h"
#include "platform/windowmessages.h"
#include "tests/platform/messagereceiver.h"
#include "tests/platform/watchdog.h"

namespace recplay {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test::MessageReceiver;
using test::PumpUntil;

TEST(TimerSend, KillOnTheMainThreadReleasesASendItIsNotServing) {
    test::Watchdog watchdog("KillEvent against a blocked send");
    MessageReceiver window;
    TimerService timers;
    AutoResetEvent entered;
    std::atomic<int> calls{0}, result{-1};
    const uint32_t id = timers.SetEvent(5, [&](const TimerStop& stop) {
        calls.fetch_add(1);
        entered.Set();
        result = SendWindowMessage(&window, WM_GLIDESTEP, stop) ? 1 : 0;
    });
    ASSERT_NE(id, 0u);

    // The main thread blocks without serving its queue, as in a long frame step.
    ASSERT_TRUE(entered.Wait(20000));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(result.load(), -1) << "the send returned while its message was not handled";

    const auto before = Clock::now();
    EXPECT_TRUE(timers.KillEvent(id));
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(result.load(), 0) << "a send ended by the kill reports failure";
    EXPECT_EQ(calls.load(), 1) << "the timer thread ticked on while its send was blocked";

    // The message is still queued (unless the kill came before it was sent) and arrives
    // marked as withdrawn.
    PumpUntil([] { return false; }, milliseconds(50));
    ASSERT_LE(window.Received().size(), 1u);
    for (const auto& m : window.Received()) EXPECT_TRUE(m.withdrawn);
}

TEST(TimerSend, KillFromTheHandlerOfTheSentMessage) {
    test::Watchdog watchdog("KillEvent inside the handler of the timer's message");
    // The handler stops the clock while the timer thread waits for that very handler.
    struct KillingWindow : MessageReceiver {
        TimerService* timers = nullptr;
        std::atomic<uint32_t> id{0};
        int killResult = -1;
        bool event(QEvent* e) override {
            if (AsWindowMessage(e) != nullptr && killResult < 0) {
                killResult = timers->KillEvent(id.load()) ? 1 : 0;
            }
            return MessageReceiver::event(e);
        }
    };
    TimerService timers;
    KillingWindow window;
    window.timers = &timers;
    std::atomic<int> result{-1};
    window.id = timers.SetEvent(5, [&](const TimerStop& stop) {
        result = SendWindowMessage(&window, WM_GLIDESTEP, stop) ? 1 : 0;
    });
    ASSERT_NE(window.id.load(), 0u);

    ASSERT_TRUE(PumpUntil([&] { return window.Handled() >= 1; }));
    EXPECT_EQ(window.killResult, 1);
    EXPECT_EQ(result.load(), 0) << "the kill released the send before the handler ended";
    EXPECT_EQ(timers.ActiveTimers(), 0);
    PumpUntil([] { return false; }, milliseconds(50));
    EXPECT_EQ(window.Handled(), 1) << "no message after the kill";
}

TEST(TimerSend, SendsAreServedWhileTheEventLoopRunsAndTheKillEndsTheLastOne) {
    test::Watchdog watchdog("glide-like sends and their kill");
    MessageReceiver window;
    window.handlingTime = milliseconds(3);
    TimerService timers;
    std::atomic<int> handledSends{0}, lostSends{0}, early{0};
    const uint32_t id = timers.SetEvent(10, [&](const TimerStop& stop) {
        const int before = window.Handled();
        if (SendWindowMessage(&window, WM_GLIDESTEP, stop)) {
            handledSends.fetch_add(1);
            if (window.Handled() <= before) early.fetch_add(1);
        } else {
            lostSends.fetch_add(1);
        }
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(PumpUntil([&] { return handledSends.load() >= 8; }));
    EXPECT_EQ(lostSends.load(), 0) << "a send failed while the loop was serving it";

    // Stop serving; the timer soon blocks in its next send. The kill must end it.
    std::this_thread::sleep_for(milliseconds(40));
    const auto before = Clock::now();
    EXPECT_TRUE(timers.KillEvent(id));
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(early.load(), 0);
    EXPECT_LE(lostSends.load(), 1);

    // Each send queued one message (a send the kill came before queues none); all of
    // them arrive, the withdrawn one too.
    PumpUntil([] { return false; }, milliseconds(50));
    EXPECT_GE(window.Handled(), handledSends.load());
    EXPECT_LE(window.Handled(), handledSends.load() + lostSends.load());
}

}  // namespace
}  // namespace recplay
