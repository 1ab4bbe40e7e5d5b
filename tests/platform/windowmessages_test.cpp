/*
 * Checks how window messages cross threads. PostWindowMessage only queues a message for the
 * target's event loop. SendWindowMessage runs the handler at once on the target's own thread; from
 * any other thread it blocks the sender until the event loop has served the message. QueuedSend
 * with a TimerStop lets a waiting sender be released by a stop or by its message being lost.
 * MessageReceiver records each delivered message with its parameter and whether it was withdrawn,
 * and PumpUntil runs the main thread's event loop until a condition holds. Tests that could hang
 * hold a Watchdog, which aborts with the step's name.
 */
#include "platform/windowmessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "tests/platform/messagereceiver.h"
#include "tests/platform/watchdog.h"

namespace recplay {
namespace {

using std::chrono::milliseconds;
using test::MessageReceiver;
using test::PumpUntil;

TEST(WindowMessages, PostedMessagesArriveInOrderWithTheirParameter) {
    MessageReceiver window;
    int buffer = 0;  // stands for a played wave buffer
    const auto bufferParam = reinterpret_cast<intptr_t>(&buffer);
    std::thread sender([&] {
        PostWindowMessage(&window, WM_NEXTFRAME);
        PostWindowMessage(&window, MM_WOM_DONE, bufferParam);
        // A null target is dropped, so only three of the four posts are ever handled.
        PostWindowMessage(nullptr, WM_NEXTFRAME);
        PostWindowMessage(&window, WM_CLOSE, -7);
    });
    sender.join();
    // The sender has joined but the main loop has not run yet, so no handler may have seen
    // anything.
    EXPECT_TRUE(window.Received().empty()) << "posting must not deliver";
    ASSERT_TRUE(PumpUntil([&] { return window.Handled() == 3; }));

    const auto& got = window.Received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, 0x0410);
    EXPECT_EQ(got[1].message, 957);
    // The parameter comes back as the same pointer value, so a buffer's address survives the
    // queue.
    EXPECT_EQ(reinterpret_cast<int*>(got[1].param), &buffer);
    EXPECT_EQ(got[2].message, 0x0010);
    EXPECT_EQ(got[2].param, -7);
    for (const auto& m : got) EXPECT_FALSE(m.withdrawn);
}

TEST(WindowMessages, SendOnTheTargetsOwnThreadIsHandledAtOnce) {
    // The send's result follows the handler's confirmation, checked both true and false.
    for (const bool confirm : {true, false}) {
        MessageReceiver window;
        window.confirm = confirm;
        EXPECT_EQ(SendWindowMessage(&window, WM_NEXTFRAME, 3), confirm);
        ASSERT_EQ(window.Received().size(), 1u) << "handled without an event loop";
        EXPECT_EQ(window.Received()[0].param, 3);
    }
    EXPECT_FALSE(SendWindowMessage(nullptr, WM_NEXTFRAME));
}

TEST(WindowMessages, SendFromAnotherThreadReturnsOnlyAfterTheHandler) {
    test::Watchdog watchdog("send served by the event loop");
    MessageReceiver window;
    // A slow handler widens the gap in which a send that returned early would be caught.
    window.handlingTime = milliseconds(40);
    constexpr int kSends = 4;
    std::atomic<int> sent{0}, failures{0}, early{0};
    std::thread sender([&] {
        for (int i = 1; i <= kSends; ++i) {
            if (!SendWindowMessage(&window, WM_GLIDESTEP, i)) failures.fetch_add(1);
            // After send i returns, at least i handlers must have ended; fewer means the send did
            // not wait for its handler.
            if (window.Handled() < i) early.fetch_add(1);  // returned before its handler ended
            sent.fetch_add(1);
        }
    });
    // Sends from the other thread block until this thread's event loop serves them, so the main
    // thread must pump here or both threads stall.
    EXPECT_TRUE(PumpUntil([&] { return sent.load() == kSends; }));
    sender.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(early.load(), 0);
    ASSERT_EQ(window.Received().size(), static_cast<size_t>(kSends));
    for (int i = 0; i < kSends; ++i) EXPECT_EQ(window.Received()[i].param, i + 1);
}

// What becomes of a message queued for the main window while a sender waits for it.
struct FateCase {
    const char* what;
    bool handled;  // the sender's expected result
    std::function<void(std::unique_ptr<QObject>& target, MessageReceiver* receiver)> fate;
};

TEST(WindowMessages, SenderIsReleasedWhateverBecomesOfItsMessage) {
    test::Watchdog watchdog("sender waiting for a lost message");
    const FateCase cases[] = {
        {"handled and confirmed", true,
         [](auto&, MessageReceiver* r) { PumpUntil([r] { return r->Handled() == 1; }); }},
        {"handled but never confirmed", false,
         [](auto&, MessageReceiver* r) {
             r->confirm = false;
             PumpUntil([r] { return r->Handled() == 1; });
         }},
        {"target destroyed before delivery", false, [](auto& target, auto*) { target.reset(); }},
        {"removed from the queue", false,
         [](auto& target, auto*) {
             QCoreApplication::removePostedEvents(target.get(), WindowMessageEvent::EventType());
         }},
    };
    for (const auto& c : cases) {
        auto receiver = std::make_unique<MessageReceiver>();
        MessageReceiver* r = receiver.get();
        // The receiver is held as a QObject so a fate can destroy it, while r stays usable by the
        // fates that keep it alive.
        std::unique_ptr<QObject> target = std::move(receiver);
        // Queued here, so it is certainly in the queue before its fate is decided.
        QueuedSend send(target.get(), WM_GLIDESTEP);
        // -1 marks a sender that has not returned yet.
        std::atomic<int> result{-1};
        std::thread sender([&] {
            const TimerStop never;
            result = send.Wait(never) ? 1 : 0;
        });
        c.fate(target, r);
        sender.join();
        EXPECT_EQ(result.load(), c.handled ? 1 : 0) << c.what;
    }
}

TEST(WindowMessages, StopReleasesTheSenderAndWithdrawsTheMessage) {
    test::Watchdog watchdog("stop of a waiting sender");
    MessageReceiver window;
    TimerStop stop;
    QueuedSend send(&window, WM_GLIDESTEP);
    std::atomic<int> result{-1};
    std::thread sender([&] { result = send.Wait(stop) ? 1 : 0; });
    // The main thread does not pump, so the message stays queued; 30 ms gives a sender that did
    // not wait time to write its result.
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(result.load(), -1) << "the sender must wait while the window is busy";

    stop.RequestStop();  // the main thread still does not serve its queue
    sender.join();
    EXPECT_EQ(result.load(), 0);

    // The withdrawn message is still delivered later, but flagged as withdrawn.
    ASSERT_TRUE(PumpUntil([&] { return window.Handled() == 1; }));
    EXPECT_TRUE(window.Received()[0].withdrawn);
}

TEST(WindowMessages, StoppedSenderQueuesNothing) {
    MessageReceiver window;
    TimerStop stop;
    // Stopped before sending, the send must return false without queueing; the 50 ms pump with a
    // never-true condition then gives any queued message its chance to arrive.
    stop.RequestStop();
    std::atomic<int> result{-1};
    std::thread sender([&] { result = SendWindowMessage(&window, WM_GLIDESTEP, stop) ? 1 : 0; });
    sender.join();
    EXPECT_EQ(result.load(), 0);
    PumpUntil([] { return false; }, milliseconds(50));
    EXPECT_TRUE(window.Received().empty());
}

}  // namespace
}  // namespace recplay
