#include "messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "platform/messages.h"
#include "shell/playform.h"

namespace recplay {

MessageBoxes::MessageBoxes() {
    SetMessageHandler([this](const std::string& text) {
        // Messages raised on another thread are handed to the user-interface thread and
        // never wait for it.
        if (QThread::currentThread() != qApp->thread()) {
            QMetaObject::invokeMethod(qApp, [this, text] { Show(text); }, Qt::QueuedConnection);
            return;
        }
        Show(text);
    });
}

MessageBoxes::~MessageBoxes() { SetMessageHandler({}); }

void MessageBoxes::Show(const std::string& text) {
    // Before the main window is up (start-up, password prompt) every message is shown.
    const bool beforeShow = window_ && !window_->isVisible();
    if (!beforeShow && !shown_.insert(text).second) return;
    const QString qtext = QString::fromStdString(text);
    // Inside a frame step the box waits until the step is done.
    if (showing_ || (window_ && window_->Engine().InFrameStep())) {
        QMetaObject::invokeMethod(qApp, [this, qtext] { ShowNow(qtext); }, Qt::QueuedConnection);
        return;
    }
    ShowNow(qtext);
}

void MessageBoxes::ShowNow(const QString& text) {
    if (showing_ || (window_ && window_->Engine().InFrameStep())) {
        QMetaObject::invokeMethod(qApp, [this, text] { ShowNow(text); }, Qt::QueuedConnection);
        return;
    }
    showing_ = true;
    const bool held = window_ && window_->Engine().Suspend();
    QWidget* owner = window_ && window_->isVisible() ? window_ : QApplication::activeModalWidget();
    QMessageBox::warning(owner, QStringLiteral("recplay"), text);
    if (held) window_->Engine().Resume();
    showing_ = false;
}

}  // namespace recplay
