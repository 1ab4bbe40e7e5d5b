/*
 * Keeps three handler slots, for general messages, answers and stops, behind one mutex, plus a
 * per-thread quiet count. Setters swap a slot under the mutex and return the old handler. Show
 * functions copy the handler out under the mutex and call it after unlocking, so a handler may set
 * handlers or show messages itself. Answers and stops fall back to ShowMessage, and ShowMessage
 * falls back to standard error.
 */
#include "messages.h"

#include <cstdio>
#include <mutex>

namespace recplay {

namespace {
std::mutex handlerMutex;
MessageHandler& Handler() {
    // Function-local statics are built on first use, whichever thread first shows or sets.
    static MessageHandler handler;
    return handler;
}
MessageHandler& AnswerHandler() {
    static MessageHandler handler;
    return handler;
}
MessageHandler& StopHandler() {
    static MessageHandler handler;
    return handler;
}
// The count is per thread, so a worker's quiet guard silences no other thread; nested guards
// stack.
thread_local int quietDepth = 0;  // QuietMessagesOnThisThread alive on this thread

MessageHandler Replace(MessageHandler& slot, MessageHandler handler) {
    std::lock_guard lock(handlerMutex);
    MessageHandler previous = std::move(slot);
    slot = std::move(handler);
    return previous;
}

// Hands the text to the handler in slot; without one, to the message handler.
void ShowThrough(MessageHandler& slot, const std::string& text) {
    if (quietDepth > 0) return;
    MessageHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        // The copy is called outside the lock, so a handler that shows another message or replaces
        // a handler does not block on this mutex.
        handler = slot;
    }
    if (handler) {
        handler(text);
    } else {
        ShowMessage(text);
    }
}
}  // namespace

QuietMessagesOnThisThread::QuietMessagesOnThisThread() {
    ++quietDepth;
}

QuietMessagesOnThisThread::~QuietMessagesOnThisThread() {
    --quietDepth;
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    return Replace(Handler(), std::move(handler));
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
        // This is the default when no handler is installed or an empty one restored it.
        std::fprintf(stderr, "recplay: %s\n", text.c_str());
    }
}

MessageHandler SetAnswerHandler(MessageHandler handler) {
    return Replace(AnswerHandler(), std::move(handler));
}

void ShowAnswer(const std::string& text) {
    ShowThrough(AnswerHandler(), text);
}

MessageHandler SetStopHandler(MessageHandler handler) {
    return Replace(StopHandler(), std::move(handler));
}

void ShowStop(const std::string& text) {
    ShowThrough(StopHandler(), text);
}

}  // namespace recplay
