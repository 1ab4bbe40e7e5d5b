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
    // A file opened as data stops on its last frame at the end, as any player does, unless
    // the viewer chose close at end (remembered); its own repeat still holds.
    const bool repeat = s.Get(PlayerSettings::kRepeatAtEnd) != 0;
    SetEndOfRecording(repeat, openedAsData_ ? !repeat && CloseAtEndChosen() : s.Get(PlayerSettings::kCloseAtEnd) != 0);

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
        // Until the window manager has put its frame around the window, its size is a guess:
        // the window is fitted again once the frame is known.
        if (!FrameKnown()) FitAgainOnceFrameKnown();
    } else {
        area = size();
    }
    PlaceDisplayImage(area);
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
    if (s.Get(PlayerSettings::kControlWindowAllowed) == 1 && s.Get(PlayerSettings::kShowControlWindow) == 1) {
        controlWindowItem->setChecked(true);
        ShowControlWindow();
    } else if (s.Get(PlayerSettings::kControlWindowAllowed) == 0 && control_->isVisible()) {
        control_->close();
    }
}

}  // namespace recplay
