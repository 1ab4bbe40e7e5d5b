// The main window's notice over the picture: reports of what the player goes on without,
// counted when they repeat, and short notices of its own ("skipped 0:12"). They are timed on
// the monotonic clock: a system clock set back keeps no line up.

#include <QLabel>
#include <QTimer>

#include "platform/clock.h"
#include "shell/mainwindow.h"

namespace recplay {

void MainWindow::ShowNotice(const QString& text) {
    notices_.Say(text, MonotonicMs());
    RefreshNotice();
}

void MainWindow::ShowReport(const std::string& text) {
    // Before the window shows, reports wait for it.
    if (!isVisible() || firstShowPending_) {
        heldReports_.push_back(text);
        return;
    }
    notices_.Report(QString::fromStdString(text), MonotonicMs());
    RefreshNotice();
}

void MainWindow::ShowHeldReports() {
    auto held = std::move(heldReports_);
    heldReports_.clear();
    for (const std::string& text : held) ShowReport(text);
}

void MainWindow::RefreshNotice() {
    if (!notice_) {
        notice_ = NewBarOverPicture();
        notice_->setAlignment(Qt::AlignCenter);
        noticeTimer_ = new QTimer(notice_);
        noticeTimer_->setSingleShot(true);
        connect(noticeTimer_, &QTimer::timeout, this, [this] { RefreshNotice(); });
    }
    const int64_t now = MonotonicMs();
    const QStringList lines = notices_.Lines(now);
    if (lines.isEmpty()) {
        notice_->hide();
        return;
    }
    notice_->setText(lines.join(QLatin1Char('\n')));
    notice_->adjustSize();
    notice_->move((width() - notice_->width()) / 2, 24);
    notice_->raise();
    notice_->show();
    if (const auto next = notices_.NextChange(now)) noticeTimer_->start(static_cast<int>(std::max<int64_t>(*next - now, 1)));
}

bool MainWindow::NoticeShown() const {
    return notice_ && notice_->isVisible();
}

QString MainWindow::NoticeText() const {
    return NoticeShown() ? notice_->text() : QString();
}

}  // namespace recplay
