#pragma once
// The one message seam: every message the player shows the user goes through ShowMessage.
// The application installs a handler that shows a message box; tests install one that
// records the texts. Without a handler the text goes to standard error.

#include <functional>
#include <string>

namespace recplay {

using MessageHandler = std::function<void(const std::string& text)>;

// Installs the handler (an empty one restores the default); returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);

// Shows a message to the user through the installed handler.
void ShowMessage(const std::string& text);

// Shows a message that answers what the viewer just did (a frame number or a password that
// is wrong, a file that cannot be opened): a front end shows such an answer as a box every
// time, where a report about something the player goes on without may be a passing notice.
// Goes to the answer handler, or to the message handler when there is none.
void ShowAnswer(const std::string& text);
MessageHandler SetAnswerHandler(MessageHandler handler);

// Shows a message after which the player cannot go on (a file that cannot be played or is
// lost): a front end shows a box the viewer answers. Goes to the stop handler, or to the
// message handler when there is none.
void ShowStop(const std::string& text);
MessageHandler SetStopHandler(MessageHandler handler);

// While one lives, messages shown on the thread that made it are dropped: a worker that
// reads again what the player reads (and reports) itself keeps its problems to itself.
class QuietMessagesOnThisThread {
public:
    QuietMessagesOnThisThread();
    ~QuietMessagesOnThisThread();
    QuietMessagesOnThisThread(const QuietMessagesOnThisThread&) = delete;
    QuietMessagesOnThisThread& operator=(const QuietMessagesOnThisThread&) = delete;
};

}  // namespace recplay
