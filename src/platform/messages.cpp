#include "messages.h"

#include <cstdio>
#include <mutex>

namespace recplay {

namespace {
std::mutex handlerMutex;
MessageHandler& Handler() {
    static MessageHandler handler;
    return handler;
}
MessageHandler& AnswerHandler() {
    static MessageHandler handler;
    return handler;
}
thread_local int quietDepth = 0;  // QuietMessagesOnThisThread alive on this thread
}  // namespace

QuietMessagesOnThisThread::QuietMessagesOnThisThread() {
    ++quietDepth;
}

QuietMessagesOnThisThread::~QuietMessagesOnThisThread() {
    --quietDepth;
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(handlerMutex);
    MessageHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

void ShowMessage(const std::string& text) {
    if (quietDepth > 0) return;
    MessageHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = Handler();
    }
    if (handler) {
        handler(text);
    } else {
        std::fprintf(stderr, "recplay: %s\n", text.c_str());
    }
}

MessageHandler SetAnswerHandler(MessageHandler handler) {
    std::lock_guard lock(handlerMutex);
    MessageHandler previous = std::move(AnswerHandler());
    AnswerHandler() = std::move(handler);
    return previous;
}

void ShowAnswer(const std::string& text) {
    if (quietDepth > 0) return;
    MessageHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = AnswerHandler();
    }
    if (handler) {
        handler(text);
    } else {
        ShowMessage(text);
    }
}

}  // namespace recplay
