#include "platform/handoff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/messagereceiver.h"

namespace recplay {
namespace {

// Results put by a worker reach the taker on this thread, in order and whole, and only once
// events are processed; what is dropped before that never arrives.
TEST(Handoff, WorkerResultsArriveInOrderUnlessDropped) {
    std::vector<std::string> taken;
    Handoff<std::string> handoff([&](std::string value) { taken.push_back(std::move(value)); });

    std::thread([&] { handoff.Put("dropped"); }).join();
    handoff.Drop();
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            handoff.Put(std::string(1000, static_cast<char>('a' + i % 26)));
    }).join();
    EXPECT_TRUE(taken.empty()) << "putting must not deliver";

    ASSERT_TRUE(test::PumpUntil([&] { return taken.size() >= 100; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(taken.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(taken[i], std::string(1000, static_cast<char>('a' + i % 26))) << i;
}

}  // namespace
}  // namespace recplay
