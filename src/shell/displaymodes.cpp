// The main window's display modes: the layout of the display image on resize, full
// screen in and out, fit to window, repeat or close at end, the frame counter and the
// control window.

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include "playback/controlwindow.h"
#include "playback/displaylayout.h"
#include "shell/mainwindow.h"

namespace recplay {

namespace {
// Where the viewer's own choice of kept proportions is remembered.
const QString kKeepProportionsKey = QStringLiteral("view/keepProportions");
const QString kSkipIdleKey = QStringLiteral("view/skipIdle");
// Whether files opened as data close at their end (else they stop on their last frame).
const QString kCloseAtEndKey = QStringLiteral("view/closeAtEnd");
// How long after full screen ends the window is taken to be back at its place.
constexpr int kAfterFullScreenMs = 250;
}  // namespace

bool MainWindow::KeepProportions() const {
    return keepProportionsItem->isChecked();
}

void MainWindow::LoadViewPreferences() {
    keepProportionsItem->setChecked(settings_ ? settings_->value(kKeepProportionsKey, true).toBool()
                                              : true);
    resumeItem->setChecked(settings_ ? ResumePositions(*settings_).Enabled() : false);
    skipIdleItem->setChecked(settings_ && settings_->value(kSkipIdleKey, false).toBool());
}

void MainWindow::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    // Around a picture fitted with its proportions kept, the window is dark.
    if (view_.scaled && KeepProportions()) QPainter(this).fillRect(rect(), Qt::black);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (helpOverlay_) helpOverlay_->setGeometry(rect());
    PlaceResumeBar();
    if (firstShowPending_) return;
    if (!modeChanging_ && !engine_.Suspend()) {
        // A frame step further up the call stack (under a message box) or a closing window
        // holds the engine: lay out once it is free again.
        if (!layoutPending_ && engine_.Shared().presentState != kPresentClosing) {
            layoutPending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    layoutPending_ = false;
                    if (engine_.Suspend()) {
                        LayOutDisplay(size());
                        engine_.Resume();
                    }
                },
                Qt::QueuedConnection);
        }
        return;
    }
    LayOutDisplay(size());
    if (!modeChanging_) engine_.Resume();
}

void MainWindow::LayOutDisplay(QSize area) {
    if (frameGeometry().width() <= 10 || frameGeometry().height() <= 10) return;
    PlaceDisplayImage(area);
    RedrawFrame();
}

void MainWindow::PlaceDisplayImage(QSize area) {
    // Laid out in device pixels: on a high-density screen 1:1 is one recording pixel per
    // device pixel, and fitting scales to the window's size in device pixels.
    const qreal ratio = devicePixelRatioF();
    const QSize areaPixels(qRound(area.width() * ratio), qRound(area.height() * ratio));
    const QSize frame(recording_.streamHeader.width, recording_.streamHeader.height);
    const DisplayLayout l = LayoutDisplayImage(areaPixels, frame);
    view_.scaled = l.frameLarger && Settings().Get(PlayerSettings::kFitToWindow) == 1;
    const QRect pixels =
        view_.scaled && KeepProportions() ? FitKeepingProportions(areaPixels, frame) : l.image;
    displayImage_->setGeometry(QRect(qRound(pixels.x() / ratio), qRound(pixels.y() / ratio),
                                     qRound(pixels.width() / ratio),
                                     qRound(pixels.height() / ratio)));
    displayImage_->ResizeImageToWidget();
    displayImage_->setCursor(Pannable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

bool MainWindow::Pannable() const {
    const QSize shown = displayImage_->Image().size();
    return !view_.scaled && (shown.width() < recording_.streamHeader.width || shown.height() < recording_.streamHeader.height);
}

void MainWindow::StartPan(QPoint at) {
    if (!Pannable()) return;
    panFrom_ = at;
    displayImage_->setCursor(Qt::ClosedHandCursor);
}

void MainWindow::PanTo(QPoint at) {
    if (!panFrom_) return;
    // The picture follows the pointer: the view moves the other way, in device pixels.
    const qreal ratio = devicePixelRatioF();
    view_.scrollX -= qRound((at.x() - panFrom_->x()) * ratio);
    view_.scrollY -= qRound((at.y() - panFrom_->y()) * ratio);
    view_.panned = true;
    panFrom_ = at;
    RedrawFrame();
}

void MainWindow::EndPan() {
    if (!panFrom_) return;
    panFrom_.reset();
    displayImage_->setCursor(Pannable() ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void MainWindow::RedrawFrame() {
    // Only once a frame of the loaded recording is on screen (not in the middle of a load).
    if (firstShowPending_ || !source_ || source_->NextFrame() == 0 || source_->NextFrame() != engine_.FrameIndex())
        return;
    const int32_t shown = engine_.FrameIndex() - 1;
    WithDisplay([&] {
        presenter_.ShowFrame(shown, engine_.Shared().frameLag.load(), engine_.FrameInterval(), engine_.FrameCount());
    });
}

void MainWindow::ToggleFullScreen() {
    modeChanging_ = true;
    const bool suspended = engine_.Suspend();
    const bool resume = engine_.HasAudio() && engine_.PauseEnabled() && !engine_.FastChecked() &&
                        !engine_.PauseChecked() && engine_.Playing();
    if (resume) engine_.TogglePause();
    PlayerSettings& s = Settings();
    if (s.Get(PlayerSettings::kFullScreen) != 0) {
        fullScreenItem->setChecked(false);
        s.Set(PlayerSettings::kFullScreen, 0);
        setWindowFlag(Qt::FramelessWindowHint, false);
        showNormal();
        if (firstExitSizing_) {
            resize(InitialClientSize(
                QSize(recording_.streamHeader.width, recording_.streamHeader.height)));
            PlaceWindow();
        }
        // The control window as it was before full screen, beside the picture again once
        // the window manager has given the window its place back.
        if (control_) {
            controlFromEdge_ = false;
            control_->hide();
            if (controlBeforeFullScreen_)
                QTimer::singleShot(kAfterFullScreenMs, control_, [this] {
                    if (!isFullScreen()) ShowControlWindow();
                });
        }
    } else {
        fullScreenItem->setChecked(true);
        s.Set(PlayerSettings::kFullScreen, 1);
        // The control window leaves the picture; the pointer at the bottom edge brings it back.
        controlBeforeFullScreen_ = control_ && control_->isVisible();
        if (controlBeforeFullScreen_) control_->hide();
        showFullScreen();
    }
    LayOutDisplay(size());
    if (resume) engine_.TogglePause();
    firstExitSizing_ = false;
    if (suspended) engine_.Resume();
    modeChanging_ = false;
}

void MainWindow::ToggleFitToWindow() {
    PlayerSettings& s = Settings();
    if (s.Get(PlayerSettings::kFitToWindow) != 0) {
        s.Set(PlayerSettings::kFitToWindow, 0);
        view_.scaled = false;
    } else {
        s.Set(PlayerSettings::kFitToWindow, 1);
        view_.scaled = displayImage_->Image().width() < recording_.streamHeader.width ||
                       displayImage_->Image().height() < recording_.streamHeader.height;
    }
    fitToWindowItem->setChecked(s.Get(PlayerSettings::kFitToWindow) != 0);
    RelayOut();
}

void MainWindow::ToggleKeepProportions() {
    // The item's own toggle is the new state.
    if (settings_) settings_->setValue(kKeepProportionsKey, keepProportionsItem->isChecked());
    RelayOut();
}

void MainWindow::ToggleSkipIdle() {
    // The item's own toggle is the new state.
    if (settings_) settings_->setValue(kSkipIdleKey, skipIdleItem->isChecked());
    if (skipIdleItem->isChecked()) FindIdleStretchesOfRecording();
}

void MainWindow::RelayOut() {
    if (firstShowPending_ || !engine_.Suspend()) {
        RedrawFrame();
        return;
    }
    LayOutDisplay(size());
    engine_.Resume();
}

bool MainWindow::CloseAtEndChosen() const {
    return settings_ && settings_->value(kCloseAtEndKey, false).toBool();
}

// A player file's own recording: repeat and close at end are a radio pair. A file opened as
// data has a third state, neither: it stops on its last frame.
void MainWindow::SetEndOfRecording(bool repeat, bool close) {
    engine_.SetRepeatChecked(repeat);
    engine_.SetStopAtEnd(openedAsData_ && !close);
    repeatItem->setChecked(repeat);
    closeAtEndItem->setChecked(close);
    Settings().Set(PlayerSettings::kRepeatAtEnd, repeat ? 1 : 0);
    Settings().Set(PlayerSettings::kCloseAtEnd, close ? 1 : 0);
}

void MainWindow::ChooseRepeat() {
    const bool on = !engine_.RepeatChecked();
    SetEndOfRecording(on, openedAsData_ ? false : !on);
}

void MainWindow::ChooseCloseAtEnd() {
    const bool on = Settings().Get(PlayerSettings::kCloseAtEnd) == 0;
    SetEndOfRecording(openedAsData_ ? false : !on, on);
    // The viewer's choice for files opened as data is kept.
    if (openedAsData_ && settings_) settings_->setValue(kCloseAtEndKey, on);
}

void MainWindow::ToggleFrameCounter() {
    const bool on = Settings().Get(PlayerSettings::kShowFrameCounter) == 0;
    Settings().Set(PlayerSettings::kShowFrameCounter, on ? 1 : 0);
    frameCounterItem->setChecked(on);
    RedrawFrame();
}

void MainWindow::ToggleControlWindow() {
    if (!control_) return;
    if (!control_->isVisible()) {
        ShowControlWindow();
        controlWindowItem->setChecked(true);
    } else {
        control_->close();
        controlWindowItem->setChecked(false);
    }
}

}  // namespace recplay
