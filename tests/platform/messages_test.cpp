#include "platform/messages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recplay {
namespace {

// A quiet thread's messages, answers and stop messages are dropped; other threads' still arrive, and the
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
    const MessageHandler previousStop = SetStopHandler(record);

    std::thread([] {
        {
            QuietMessagesOnThisThread quiet;
            std::thread([] { ShowMessage("other thread"); }).join();
            ShowMessage("quiet message");
            ShowAnswer("quiet answer");
            ShowStop("quiet stop");
        }
        ShowMessage("after");
    }).join();

    SetMessageHandler(previous);
    SetAnswerHandler(previousAnswer);
    SetStopHandler(previousStop);
    EXPECT_EQ(shown, (std::vector<std::string>{"other thread", "after"}));
}

// Answers and stop messages go to their own handlers; without one, to the message handler.
TEST(Messages, AnswersAndStopsFallBackToTheMessageHandler) {
    std::vector<std::string> messages, answers, stops;
    const MessageHandler previous = SetMessageHandler([&](const std::string& t) { messages.push_back(t); });
    const MessageHandler previousAnswer = SetAnswerHandler({});
    const MessageHandler previousStop = SetStopHandler({});
    ShowAnswer("answer 1");
    ShowStop("stop 1");
    SetAnswerHandler([&](const std::string& t) { answers.push_back(t); });
    SetStopHandler([&](const std::string& t) { stops.push_back(t); });
    ShowAnswer("answer 2");
    ShowStop("stop 2");
    SetMessageHandler(previous);
    SetAnswerHandler(previousAnswer);
    SetStopHandler(previousStop);
    EXPECT_EQ(messages, (std::vector<std::string>{"answer 1", "stop 1"}));
    EXPECT_EQ(answers, (std::vector<std::string>{"answer 2"}));
    EXPECT_EQ(stops, (std::vector<std::string>{"stop 2"}));
}

}  // namespace
}  // namespace recplay
