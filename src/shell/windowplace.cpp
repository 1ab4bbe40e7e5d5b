// Where the main window and the control window go: the main window's size for a recording
// and its place on the screen's available area, its frame (borders and title bar) included;
// the control window beside the picture; in full screen, the control window brought back
// when the pointer reaches the screen's bottom edge.

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QtMath>

#include "playback/controlwindow.h"
#include "playback/displaylayout.h"
#include "shell/mainwindow.h"

namespace recplay {

namespace {
// The frame a window manager puts around a window, until the real one is known: borders
// and a title bar.
const QSize kFrameGuess(10, 40);
// The gap between the main window and the control window beside it.
constexpr int kControlGap = 4;
// In full screen: the pointer this near the screen's bottom edge brings the control window
// back; it goes again this long after the pointer has left it.
constexpr int kBottomEdge = 2;
constexpr int kControlHideMs = 2000;
// How often, and how many times, a new window is looked at for its frame.
constexpr int kFrameCheckMs = 50;
constexpr int kFrameChecks = 60;
}  // namespace

QRect MainWindow::ScreenGeometry() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

QSize MainWindow::ScreenSize() const {
    return ScreenGeometry().size();
}

QRect MainWindow::AvailableArea() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : ScreenGeometry();
}

bool MainWindow::FrameKnown() const {
    return frameGeometry().size() != size() || (windowFlags() & Qt::FramelessWindowHint);
}

QSize MainWindow::FrameExtents() const {
    if (FrameKnown()) return frameGeometry().size() - size();
    return kFrameGuess;
}

QSize MainWindow::InitialClientSize(QSize frame) const {
    // The frame at 1:1 covers frame ÷ ratio logical pixels of a high-density screen.
    const qreal ratio = devicePixelRatioF();
    const QSize frameLogical(qCeil(frame.width() / ratio), qCeil(frame.height() / ratio));
    return WindowClientSize(AvailableArea().size() - FrameExtents(), frameLogical,
                            Settings().Get(PlayerSettings::kStoredPosition) == 1);
}

void MainWindow::CentreOnDesktop() {
    // The window with its frame, in the middle of the available area (never above or left
    // of it, so that the title bar stays on the screen).
    const QRect area = AvailableArea();
    const QSize outer = size() + FrameExtents();
    move(area.x() + std::max((area.width() - outer.width()) / 2, 0),
         area.y() + std::max((area.height() - outer.height()) / 2, 0));
}

void MainWindow::PlaceWindow() {
    const PlayerSettings& s = Settings();
    if (s.Get(PlayerSettings::kStoredPosition) == 1)
        move(s.Get(PlayerSettings::kStoredLeft), s.Get(PlayerSettings::kStoredTop));
    else
        CentreOnDesktop();
}

void MainWindow::FitAgainOnceFrameKnown() {
    // No event says when the window manager has put its frame around the window (Qt learns
    // it from a property of the window): it is looked for a few times a second.
    if (!frameCheck_) {
        frameCheck_ = new QTimer(this);
        frameCheck_->setInterval(kFrameCheckMs);
        connect(frameCheck_, &QTimer::timeout, this, [this] {
            if (++frameChecks_ > kFrameChecks || isFullScreen() || isMaximized()) {
                frameCheck_->stop();
                return;
            }
            if (!isVisible() || !FrameKnown()) return;
            if (!fittedWithFrame_) {
                // The size and place worked out with a guess of the frame, again with the real one.
                fittedWithFrame_ = true;
                resize(InitialClientSize(
                    QSize(recording_.streamHeader.width, recording_.streamHeader.height)));
                if (Settings().Get(PlayerSettings::kStoredPosition) != 1) CentreOnDesktop();
            }
            const bool controlShown = control_ && control_->isVisible();
            if (controlShown) PlaceControlWindow();
            // The control window is placed with a guess of its own frame until the window
            // manager has put that around it too, which may come later on a busy machine.
            if (!controlShown || control_->frameGeometry().size() != control_->size())
                frameCheck_->stop();
        });
    }
    frameChecks_ = 0;
    fittedWithFrame_ = false;
    frameCheck_->start();
}

void MainWindow::PlaceControlWindow() {
    if (!control_) return;
    const QRect area = AvailableArea();
    const QRect main = frameGeometry();
    const QSize outer = control_->frameGeometry().size() == control_->size()
                            ? control_->size() + kFrameGuess
                            : control_->frameGeometry().size();
    int x = main.center().x() - outer.width() / 2;
    int y;
    if (isFullScreen()) {
        // Over the bottom of the picture.
        const QRect screenArea = ScreenGeometry();
        x = screenArea.center().x() - outer.width() / 2;
        y = screenArea.bottom() - outer.height() - 8;
    } else if (main.bottom() + kControlGap + outer.height() <= area.bottom()) {
        y = main.bottom() + kControlGap;  // under the main window
    } else if (main.top() - kControlGap - outer.height() >= area.top()) {
        y = main.top() - kControlGap - outer.height();  // over it
    } else {
        y = main.bottom() - outer.height() - 2 * kControlGap;  // over the picture's bottom
    }
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    control_->move(x, y);
}

void MainWindow::ShowControlWindow() {
    if (!control_) return;
    const bool wasVisible = control_->isVisible();
    if (!wasVisible) PlaceControlWindow();
    control_->show();
    control_->raise();
    // In full screen it goes again once the pointer has left it for a while.
    controlFromEdge_ = isFullScreen();
    if (controlFromEdge_) StartControlHideTimer();
}

void MainWindow::StartControlHideTimer() {
    if (!controlHideTimer_) {
        controlHideTimer_ = new QTimer(this);
        controlHideTimer_->setSingleShot(true);
        connect(controlHideTimer_, &QTimer::timeout, this, [this] {
            if (!control_ || !controlFromEdge_ || !isFullScreen()) return;
            // Still in use, or the pointer still at the bottom edge: it stays.
            const QPoint pointer = QCursor::pos();
            const QRect screenArea = ScreenGeometry();
            if (control_->frameGeometry().contains(pointer) || control_->isActiveWindow() ||
                pointer.y() >= screenArea.bottom() - kBottomEdge) {
                controlHideTimer_->start(kControlHideMs);
                return;
            }
            control_->hide();
        });
    }
    controlHideTimer_->start(kControlHideMs);
}

void MainWindow::PointerMoved(QPoint global) {
    if (!isFullScreen() || !control_ || !controlWindowAllowed_ ||
        Settings().Get(PlayerSettings::kControlWindowAllowed) == 0)
        return;
    if (global.y() >= ScreenGeometry().bottom() - kBottomEdge) ShowControlWindow();
}

void MainWindow::mouseMoveEvent(QMouseEvent* e) {
    PointerMoved(e->globalPosition().toPoint());
    QWidget::mouseMoveEvent(e);
}

}  // namespace recplay
