// The player settings block applied to the main window: window settings before a
// recording is shown, the window fitted to the frame during a load, and the load-time
// settings at the end of a load.

#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>
#include <QtMath>

#include "platform/messages.h"
#include "playback/controlwindow.h"
#include "playback/displaylayout.h"
#include "shell/errortext.h"
#include "shell/mainwindow.h"
#include "shell/shellmessages.h"
#include "video/overlay.h"

namespace recplay {

void MainWindow::ApplyWindowSettings(int k) {
    const CatalogEntry& entry = layout_.catalog.at(static_cast<size_t>(k));
    FileStream file;
    if (!file.Open(SameFilePath())) {
        ShowMessage(messages::kRecordingUnreadable);
        return;
    }
    auto tail = ReadRecordingTail(file, entry.start, entry.end);
    if (!tail) {
        ShowMessage(ViewerText(tail.error()));
        return;
    }
    PlayerSettings& s = Settings();
    s = tail->settings;
    fullScreenItem->setChecked(s.Get(PlayerSettings::kFullScreen) != 0);
    frameCounterItem->setChecked(s.Get(PlayerSettings::kShowFrameCounter) != 0);
    fitToWindowItem->setChecked(s.Get(PlayerSettings::kFitToWindow) != 0);
    repeatItem->setChecked(s.Get(PlayerSettings::kRepeatAtEnd) != 0);
    engine_.SetRepeatChecked(repeatItem->isChecked());
    if (openedAsData_) {
        // A file opened as data stops on its last frame at the end, as any player does,
        // unless the viewer chose close at end (remembered); its own repeat still holds.
        const bool close = !repeatItem->isChecked() && CloseAtEndChosen();
        s.Set(PlayerSettings::kCloseAtEnd, close ? 1 : 0);
        engine_.SetStopAtEnd(!close);
    } else {
        engine_.SetStopAtEnd(false);
    }
    closeAtEndItem->setChecked(s.Get(PlayerSettings::kCloseAtEnd) != 0);

    QPalette p = palette();
    p.setColor(QPalette::Window, ColorFromWindows(s.Get(PlayerSettings::kBackgroundColor)));
    setPalette(p);
    setWindowTitle(RecordingTitle(k));

    const bool sizeable = s.Get(PlayerSettings::kBorder) == 1;
    setWindowFlag(Qt::FramelessWindowHint, !sizeable);
    if (s.Get(PlayerSettings::kFullScreen) == 1)
        setWindowState(Qt::WindowFullScreen);
    else
        setWindowState(s.Get(PlayerSettings::kMaximized) == 0 ? Qt::WindowNoState : Qt::WindowMaximized);
    PlaceWindow();
}

void MainWindow::CentreOnDesktop() {
    const QSize screenSize = ScreenSize();
    move((screenSize.width() - frameGeometry().width()) / 2, (screenSize.height() - frameGeometry().height()) / 2);
}

void MainWindow::PlaceWindow() {
    const PlayerSettings& s = Settings();
    if (s.Get(PlayerSettings::kStoredPosition) == 1)
        move(s.Get(PlayerSettings::kStoredLeft), s.Get(PlayerSettings::kStoredTop));
    else
        CentreOnDesktop();
}

void MainWindow::FitWindowToFrame() {
    const PlayerSettings& s = Settings();
    view_.scaled = false;
    const QSize frame(recording_.streamHeader.width, recording_.streamHeader.height);
    QSize area;
    if (s.Get(PlayerSettings::kFullScreen) == 1) {
        area = ScreenSize();
    } else if (s.Get(PlayerSettings::kMaximized) == 0) {
        const QSize natural = InitialClientSize(frame);
        resize(natural);
        area = natural;
        // A window without a stored place stays centred on the desktop at its new size.
        if (s.Get(PlayerSettings::kStoredPosition) != 1) CentreOnDesktop();
    } else {
        area = size();
    }
    PlaceDisplayImage(area);
}

QSize MainWindow::InitialClientSize(QSize frame) const {
    // The frame at 1:1 covers frame ÷ ratio logical pixels of a high-density screen.
    const qreal ratio = devicePixelRatioF();
    const QSize frameLogical(qCeil(frame.width() / ratio), qCeil(frame.height() / ratio));
    const QSize natural = NaturalClientSize(ScreenSize(), frameLogical);
    if (natural == frameLogical || Settings().Get(PlayerSettings::kStoredPosition) == 1)
        return natural;
    // Too large for the screen: as large as the screen's free area takes it with the
    // recording's proportions, rather than a small window that makes its text unreadable.
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    QSize available = s ? s->availableGeometry().size() : ScreenSize();
    // The window's frame and title bar, as measured once it has been shown.
    const QSize decoration = isVisible() ? frameGeometry().size() - size() : QSize(10, 40);
    available -= decoration.expandedTo(QSize(0, 0));
    return FitKeepingProportions(available, frameLogical).size().expandedTo(QSize(1, 1));
}

void MainWindow::ApplyLoadTimeSettings() {
    const PlayerSettings& s = Settings();
    if (s.Get(PlayerSettings::kPopupMenuAllowed) == 0) {
        popupAllowed_ = false;
        menuButtonAllowed_ = false;
    }
    if (s.Get(PlayerSettings::kControlWindowAllowed) == 0) controlWindowAllowed_ = false;
    controlWindowItem->setEnabled(controlWindowAllowed_);
    if (!control_) return;
    control_->menuButton->setEnabled(menuButtonAllowed_);
    const QSize screenSize = ScreenSize();
    control_->move(screenSize.width() - control_->frameGeometry().width() - 50,
                   screenSize.height() - control_->frameGeometry().height() - 100);
    if (s.Get(PlayerSettings::kControlWindowAllowed) == 1 && s.Get(PlayerSettings::kShowControlWindow) == 1) {
        controlWindowItem->setChecked(true);
        control_->show();
    } else if (s.Get(PlayerSettings::kControlWindowAllowed) == 0 && control_->isVisible()) {
        control_->close();
    }
}

}  // namespace recplay
