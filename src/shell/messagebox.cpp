#include "messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/messages.h"
#include "shell/mainwindow.h"

namespace recplay {

namespace {
// How long a text waits before it looks again for the end of a frame step that runs an event
// loop of its own.
constexpr int kRetryMs = 10;
}  // namespace

MessageBoxes::MessageBoxes() {
    retry_.setSingleShot(true);
    retry_.setInterval(kRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, &context_, [this] { ShowPending(); });
    SetMessageHandler([this](const std::string& text) { Receive(text, false); });
    SetAnswerHandler([this](const std::string& text) { Receive(text, true); });
}

MessageBoxes::~MessageBoxes() {
    SetMessageHandler({});
    SetAnswerHandler({});
}

void MessageBoxes::Receive(const std::string& text, bool answer) {
    // Messages raised on another thread are handed to the user-interface thread and never
    // wait for it.
    if (QThread::currentThread() != qApp->thread()) {
        QMetaObject::invokeMethod(
            &context_, [this, text, answer] { Show(text, answer); }, Qt::QueuedConnection);
        return;
    }
    Show(text, answer);
}

bool MessageBoxes::InFrameStep() const {
    return window_ && window_->Engine().InFrameStep();
}

void MessageBoxes::Show(const std::string& text, bool answer) {
    // Before the main window is up (start-up, password prompt) every message is shown, and
    // so is every answer to the viewer's own doing.
    const bool beforeShow = window_ && !window_->isVisible();
    if (!beforeShow && !answer && !shown_.insert(text).second) return;
    pending_.push_back(QString::fromStdString(text));
    // A box is open: this text comes when it closes.
    if (showing_) return;
    // Inside a frame step the box waits until the step is done.
    if (InFrameStep()) {
        if (!drainPosted_) {
            drainPosted_ = true;
            QMetaObject::invokeMethod(
                &context_,
                [this] {
                    drainPosted_ = false;
                    ShowPending();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    ShowPending();
}

void MessageBoxes::ShowPending() {
    if (showing_) return;
    while (!pending_.empty()) {
        // Reached from an event loop that runs inside a frame step: look again a little later.
        if (InFrameStep()) {
            if (!retry_.isActive()) retry_.start();
            return;
        }
        const QString text = pending_.front();
        pending_.pop_front();
        ShowNow(text);
    }
}

void MessageBoxes::ShowNow(const QString& text) {
    showing_ = true;
    const bool held = window_ && window_->Engine().Suspend();
    QWidget* owner = window_ && window_->isVisible() ? window_ : QApplication::activeModalWidget();
    QMessageBox::warning(owner, QStringLiteral("recplay"), text);
    if (held) window_->Engine().Resume();
    showing_ = false;
}

}  // namespace recplay
