#include "platform/messages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recplay {
namespace {

// A quiet thread's messages and answers are dropped; other threads' still arrive, and the
// thread speaks again once the guard is gone.
TEST(Messages, QuietThreadKeepsItsMessagesToItself) {
    std::mutex mutex;
    std::vector<std::string> shown;
    const auto record = [&](const std::string& text) {
        std::lock_guard lock(mutex);
        shown.push_back(text);
    };
    const MessageHandler previous = SetMessageHandler(record);
    const MessageHandler previousAnswer = SetAnswerHandler(record);

    std::thread([] {
        {
            QuietMessagesOnThisThread quiet;
            std::thread([] { ShowMessage("other thread"); }).join();
            ShowMessage("quiet message");
            ShowAnswer("quiet answer");
        }
        ShowMessage("after");
    }).join();

    SetMessageHandler(previous);
    SetAnswerHandler(previousAnswer);
    EXPECT_EQ(shown, (std::vector<std::string>{"other thread", "after"}));
}

}  // namespace
}  // namespace recplay
