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
    SetMessageHandler([this](const std::string& text) { Receive(text, Kind::Report); });
    SetAnswerHandler([this](const std::string& text) { Receive(text, Kind::Answer); });
    SetStopHandler([this](const std::string& text) { Receive(text, Kind::Stop); });
}

MessageBoxes::~MessageBoxes() {
    SetMessageHandler({});
    SetAnswerHandler({});
    SetStopHandler({});
}

void MessageBoxes::Receive(const std::string& text, Kind kind) {
    // Messages raised on another thread are handed to the user-interface thread and never
    // wait for it.
    if (QThread::currentThread() != qApp->thread()) {
        QMetaObject::invokeMethod(
            &context_, [this, text, kind] { Show(text, kind); }, Qt::QueuedConnection);
        return;
    }
    Show(text, kind);
}

bool MessageBoxes::InFrameStep() const {
    return window_ && window_->Engine().InFrameStep();
}

void MessageBoxes::Show(const std::string& text, Kind kind) {
    // What the player goes on without is a notice over the picture.
    if (kind == Kind::Report && window_) {
        window_->ShowReport(text);
        return;
    }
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
    RunAnswered();
}

void MessageBoxes::ShowNow(const QString& text) {
    showing_ = true;
    const bool held = window_ && window_->Engine().Suspend();
    QWidget* owner = window_ && window_->isVisible() ? window_ : QApplication::activeModalWidget();
    QMessageBox::warning(owner, QStringLiteral("recplay"), text);
    if (held) window_->Engine().Resume();
    showing_ = false;
}

void MessageBoxes::RunWhenAnswered(std::function<void()> done) {
    whenAnswered_.push_back(std::move(done));
    if (!Pending()) RunAnswered();
}

void MessageBoxes::RunAnswered() {
    if (Pending()) return;
    auto done = std::move(whenAnswered_);
    whenAnswered_.clear();
    for (auto& f : done) f();
}

}  // namespace recplay
