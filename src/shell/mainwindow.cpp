/*
 * Sets up the player window's picture view and menu actions, runs the start-up check of the player
 * file, and serves two roles for the playback engine: EngineHost, which presents frames through
 * the frame source and presenter, and AudioOutput, which forwards to the wave output and decoder.
 * Posted window messages come back through event() and go to the engine or the wave output. SeekTo
 * and PresentFrame share pendingSeek_: a seek only records the frame, and the next presentation of
 * that frame does the replay. CreateSound must run before any sound call. Shutdown runs once,
 * tearing down workers, sound, seek bar, frame source and stream in that order.
 */
#include "mainwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "platform/codecmanager.h"
#include "platform/messages.h"
#include "platform/windowmessages.h"
#include "playback/controlwindow.h"
#include "shell/passwordprompt.h"
#include "shell/recentfiles.h"
#include "shell/shellmessages.h"
#include "shell/errortext.h"
#include "shell/filecheck.h"
#include "video/recordingopen.h"
#include "video/timetext.h"

namespace recplay {

// The engine is handed this window both as its host and as the object it belongs to. The picture's
// callbacks are wired before the menu is built.
MainWindow::MainWindow(std::string playerPath, StartOptions options, TimerApi& timers, bool openedAsData,
                       QSettings* settings)
    : playerPath_(std::move(playerPath)),
      options_(std::move(options)),
      openedAsData_(openedAsData),
      settings_(settings),
      engine_(*this, this, timers) {
    setWindowTitle(QStringLiteral("recplay"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setAcceptDrops(true);
    displayImage_ = new ImageView(this);
    displayImage_->SetDevicePixels(true);
    displayImage_->onDoubleClick = [this](int, int) { ToggleFullScreen(); };
    // A notch of the wheel over the picture: 5 s (away from you: forward).
    displayImage_->onWheelNotches = [this](int notches) { SeekBySeconds(5 * notches); };
    // The pointer over the picture, and over the window around it.
    setMouseTracking(true);
    displayImage_->setMouseTracking(true);
    // The callback's coordinates are local to the picture and drive panning. The full-screen edge
    // check takes the global pointer position from QCursor instead.
    displayImage_->onMouseMove = [this](int x, int y) {
        PointerMoved(QCursor::pos());
        PanTo(QPoint(x, y));
    };
    // At 1:1 in a window smaller than the picture, dragging the picture moves the view.
    displayImage_->onMouseDown = [this](int x, int y) { StartPan(QPoint(x, y)); };
    displayImage_->onMouseUp = [this](int, int) { EndPan(); };
    CreateMenu();
    LoadViewPreferences();
}

// After closeEvent has already shut down, shutdownDone_ makes this call return at once.
MainWindow::~MainWindow() { Shutdown(); }

// Every item is added to the window's own actions with a window shortcut context, so its keys work
// while the menu is closed. Without a menu, the action is parented to the window instead.
// Connecting with this as context ties the handler's lifetime to the window.
QAction* MainWindow::AddItem(QMenu* menu, const QString& text, const QList<QKeySequence>& keys,
                            std::function<void()> handler, bool checkable) {
    auto* a = menu ? menu->addAction(text) : new QAction(text, this);
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setCheckable(checkable);
    addAction(a);
    connect(a, &QAction::triggered, this, std::move(handler));
    return a;
}

void MainWindow::CreateMenu() {
    popupMenu_ = new QMenu(this);
    QMenu* m = popupMenu_;
    // Checkable items take their check from the engine's state or the settings block: the
    // handlers set the check themselves, so a click's own toggle is undone first.
    pauseItem = AddItem(
        m, tr("Pause"), {Qt::Key_Space, Qt::Key_K}, [this] { engine_.TogglePause(); }, true);
    fastForwardItem = AddItem(
        m, tr("Fast forward"), {Qt::Key_F}, [this] { engine_.ToggleFastForward(); }, true);
    restartItem = AddItem(m, tr("Restart"), {Qt::Key_Home}, [this] { engine_.Restart(); });
    stepForwardItem = AddItem(m, tr("Step forward"), {Qt::Key_Right, Qt::Key_Period},
                              [this] { engine_.StepForward(); });
    stepBackItem =
        AddItem(m, tr("Step back"), {Qt::Key_Left, Qt::Key_Comma}, [this] { engine_.StepBack(); });
    CreateSpeedMenu();
    soundItem = AddItem(
        m, tr("Sound"), {Qt::Key_M}, [this] { ToggleSound(); }, true);
    // Sound starts checked: on until the viewer turns it off.
    soundItem->setChecked(true);
    popupMenu_->addSeparator();
    fullScreenItem = AddItem(
        m, tr("Full screen"), {Qt::Key_F11}, [this] { ToggleFullScreen(); }, true);
    fitToWindowItem = AddItem(
        m, tr("Fit to window"), {Qt::Key_Z}, [this] { ToggleFitToWindow(); }, true);
    keepProportionsItem = AddItem(
        m, tr("Keep proportions"), {}, [this] { ToggleKeepProportions(); }, true);
    repeatItem = AddItem(
        m, tr("Repeat"), {}, [this] { ChooseRepeat(); }, true);
    closeAtEndItem = AddItem(
        m, tr("Close at end"), {}, [this] { ChooseCloseAtEnd(); }, true);
    frameCounterItem = AddItem(
        m, tr("Frame counter"), {Qt::Key_T}, [this] { ToggleFrameCounter(); }, true);
    controlWindowItem = AddItem(
        m, tr("Control window"), {Qt::Key_C}, [this] { ToggleControlWindow(); }, true);
    popupMenu_->addSeparator();
    openItem = AddItem(m, tr("Open…"), {QKeySequence::Open}, [this] { ChooseFileToOpen(); });
    recentMenu = popupMenu_->addMenu(tr("Recent files"));
    // The recent menu is rebuilt each time it is about to open, so it lists the current entries.
    connect(recentMenu, &QMenu::aboutToShow, this, [this] { FillRecentMenu(); });
    resumeItem = AddItem(
        m, tr("Offer to resume"), {}, [this] { ToggleResumeOffers(); }, true);
    skipIdleItem = AddItem(
        m, tr("Skip idle stretches"), {}, [this] { ToggleSkipIdle(); }, true);
    CreateIdleLengthMenu();
    // Question with Shift held is a distinct key sequence, so both forms are listed.
    helpItem = AddItem(m, tr("Keys and mouse"),
                       {Qt::Key_Question, QKeySequence(Qt::SHIFT | Qt::Key_Question), Qt::Key_F1},
                       [this] { ToggleHelp(); });
    closeItem = AddItem(m, tr("Close"), {}, [this] { close(); });
    CreateSeekKeys();
    // Nothing is available before a recording is loaded.
    for (QAction* a : {pauseItem, fastForwardItem, restartItem, stepForwardItem, stepBackItem}) a->setEnabled(false);
}

// The loop ends with a playable file or returns false. Outside the dialog case, a refusal sets
// failed_ and endMessage_, which ExitCode and EndMessage report. An empty refusal shows nothing.
bool MainWindow::Startup() {
    // Without a file the Open dialog asks for one; a file from it that cannot be played says
    // why, and the dialog asks again.
    const bool fromDialog = openedAsData_ && playerPath_.empty();
    FileCheck check;
    for (;;) {
        if (fromDialog) {
            playerPath_ = AskForFile();
            if (playerPath_.empty()) return false;
        }
        check = CheckPlayerFile(playerPath_, !openedAsData_, this,
                                fromDialog ? messages::kPasswordRefusedForOpen : nullptr);
        if (check.Plays()) break;
        if (!fromDialog) {
            failed_ = true;
            endMessage_ = check.refusal;
            if (!check.refusal.empty()) ShowStop(check.refusal);
            return false;
        }
        if (!check.refusal.empty()) ShowAnswer(check.refusal);
    }
    // Everything the check opened is taken over here: the stream, its layout and protection, and
    // the first recording it opened. LoadRecording reuses that recording when it loads the same
    // index.
    playerStream_ = std::move(check.stream);
    sameFile_ = SameFile::Of(*playerStream_);
    layout_ = std::move(check.layout);
    protection_ = check.protection;
    checked_ = std::move(check.first);
    fileIdentity_ = ResumePositions::FileIdentity(SameFilePath());
    // For example, asking for recording 5 of a three-entry catalog shows a message and starts from
    // recording 0.
    if (options_.recording >= static_cast<int>(layout_.catalog.size())) {
        ShowMessage(RecordingMissingText(options_.recording, layout_.catalog.size()));
        options_.recording = 0;
    }
    // State for a fresh load; firstShowPending_ makes showEvent queue FirstShowSetup.
    firstShowPending_ = true;
    engine_.Shared().frameLag = 0;
    view_.scrollX = view_.scrollY = 0;
    modeChanging_ = false;
    // The sound side exists before the window settings are applied and before any recording loads.
    CreateSound();
    ApplyWindowSettings(options_.recording);
    // The full-screen start option only takes effect when the settings do not already ask for full
    // screen, and it sets the setting, the check and the window state together.
    if (options_.fullScreen && Settings().Get(PlayerSettings::kFullScreen) == 0) {
        Settings().Set(PlayerSettings::kFullScreen, 1);
        fullScreenItem->setChecked(true);
        setWindowState(Qt::WindowFullScreen);
    }
    // Only files opened as data, and only with a settings store, go into the recent list.
    if (openedAsData_ && settings_) RecentFiles(*settings_).Add(playerPath_);
    started_ = true;
    return true;
}

void MainWindow::SetControlWindow(ControlWindow* control) {
    control_ = control;
    control_->SetPopupMenu(popupMenu_);
    // The player's keys do in the control window what they do here.
    control_->addActions(actions());
    control_->SetSpeedMenu(speedMenu);
    // The new control window is brought to the engine's current transport state and speed at once.
    TransportChanged();
    ShowSpeed();
}

bool MainWindow::event(QEvent* e) {
    // Every window message, withdrawn or not, is marked done and consumed here, so it never
    // reaches QWidget::event.
    if (WindowMessageEvent* m = AsWindowMessage(e)) {
        // A glide step whose timer was killed while it waited is dropped.
        if (!m->Withdrawn()) {
            switch (m->Message()) {
                case WM_NEXTFRAME: engine_.FrameStep(); break;
                case WM_GLIDESTEP: engine_.GlideStep(); break;
                case WM_CLOSE: close(); break;
                case MM_WOM_DONE: {
                    // A buffer the sound device has played, or handed back.
                    auto* header = reinterpret_cast<WaveHeader*>(m->Param());
                    // While the engine has audio, a returned buffer is refilled. Otherwise the
                    // wave output is only told the buffer came back.
                    if (waveOut_ && engine_.HasAudio())
                        waveOut_->RefillBuffer(header);
                    else if (waveOut_)
                        waveOut_->DropNotice(header);
                    break;
                }
                default: break;
            }
        }
        m->Done();
        return true;
    }
    return QWidget::event(e);
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Escape first closes an overlay. Only when there is none to dismiss does it close the window.
    if (e->key() == Qt::Key_Escape) {
        if (!DismissOverlay()) close();
        return;
    }
    // Enter accepts the resume offer only while it is shown. Otherwise it goes to QWidget as
    // usual.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && ResumeOffered()) {
        AcceptResume();
        return;
    }
    QWidget::keyPressEvent(e);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* e) {
    // The popup needs both the load-time permission and the setting to be non-zero.
    if (popupAllowed_ && Settings().Get(PlayerSettings::kPopupMenuAllowed) != 0) popupMenu_->popup(e->globalPos());
}

void MainWindow::closeEvent(QCloseEvent* e) {
    Shutdown();
    e->accept();
}

void MainWindow::Shutdown() {
    if (shutdownDone_) return;
    // When the engine does not stop its clock, shutdownDone_ stays false, so a later call (the
    // destructor) tries again.
    if (!engine_.StopClockForClose()) return;
    shutdownDone_ = true;
    // The position is remembered while the frame source still exists. The workers go before the
    // sound side, and the seek bar is detached from the control window before it is destroyed.
    RememberPosition();
    idleFinder_.reset();
    previewWorker_.reset();
    DestroySound();
    if (control_) control_->SetSeekBar(nullptr);
    seekBar_.reset();
    if (control_ && control_->isVisible()) control_->close();
    // The frame source is dropped before the stream it reads is closed.
    source_.reset();
    playerStream_->Close();
    sameFile_.reset();
    // Only a player whose Startup succeeded reports the end of shutdown.
    if (started_ && shutdownFinished) shutdownFinished();
}

void MainWindow::CreateSound() {
    // The events come first because the wave output and the sound thread hold references to them.
    // Each chunk stage wraps the one before: the decoder, then its chunks, then the stretched
    // chunks. The thread is made last.
    requestEvent_ = std::make_unique<AutoResetEvent>();
    doneEvent_ = std::make_unique<AutoResetEvent>();
    waveOut_ = std::make_unique<WaveOutput>(*requestEvent_, *doneEvent_);
    audioDecoder_ = std::make_unique<AudioTrackDecoder>(DefaultCodecManager());
    decoderChunks_ = std::make_unique<DecoderChunks>(*audioDecoder_);
    stretchedChunks_ = std::make_unique<StretchedChunks>(*decoderChunks_);
    soundThread_ = std::make_unique<SoundThread>(*requestEvent_, *doneEvent_, waveOut_.get(),
                                                    stretchedChunks_.get());
    engine_.SetAudio(this);
}

void MainWindow::DestroySound() {
    // This is the reverse of CreateSound. Stopping the thread first means nothing it uses is
    // touched after destruction, and the events go last because the others refer to them.
    if (soundThread_) soundThread_->Stop();
    soundThread_.reset();
    waveOut_.reset();  // closes the device
    stretchedChunks_.reset();
    decoderChunks_.reset();
    audioDecoder_.reset();
    doneEvent_.reset();
    requestEvent_.reset();
}

void MainWindow::SetSeekMs(int64_t ms) {
    if (!waveOut_ || !audioDecoder_) return;
    // The sound thread may still be decoding for the playback that was closed.
    waveOut_->WaitIdle();
    audioDecoder_->SetSeekMs(ms);
}

// Without the sound side this returns false. The speed goes to both the tempo stretcher and the
// wave output so they agree, and the start is passed on as 32-bit milliseconds.
bool MainWindow::Open(int64_t startMs, double speed) {
    if (!waveOut_ || !audioDecoder_) return false;
    // No request of the playback before is under way: the stretch starts with the new one.
    waveOut_->WaitIdle();
    const WaveFormat format = audioDecoder_->OutputFormat();
    stretchedChunks_->Restart(format, speed);
    waveOut_->SetSpeed(speed);
    return waveOut_->Open(format, this, static_cast<int32_t>(startMs));
}

bool MainWindow::Start() { return waveOut_ && waveOut_->Start(); }

void MainWindow::Close() {
    if (waveOut_) waveOut_->Close();
}

int64_t MainWindow::PlayedMs() const { return waveOut_ ? waveOut_->PlayedMs() : 0; }

// Waits for the sound thread to be idle, as SetSeekMs does, before the track is closed under it.
void MainWindow::CloseTrack() {
    if (!waveOut_ || !audioDecoder_) return;
    waveOut_->WaitIdle();
    audioDecoder_->CloseTrack();
}

void MainWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The control window stays over the main window (in full screen too) and goes with it.
    if (control_ && windowHandle()) {
        // winId() creates the control window's native window, so windowHandle() is non-null for
        // setTransientParent.
        control_->winId();
        control_->windowHandle()->setTransientParent(windowHandle());
    }
    // The set-up runs once the window is up and the event loop turns, before any frame.
    if (firstShowPending_) QMetaObject::invokeMethod(this, [this] { FirstShowSetup(); }, Qt::QueuedConnection);
}

// Posting WM_CLOSE makes close() run later from event(), not inside the caller.
void MainWindow::PostClose() { PostWindowMessage(this, WM_CLOSE); }

void MainWindow::ControlWindowClosed() { controlWindowItem->setChecked(false); }

// The frame number is shown from 1: frame index 0 reads 1. The title reads as the frame's time,
// then " / " and the length, the speed suffix, " - " and the recording's title.
void MainWindow::ShowPosition(int32_t frameIndex) {
    const int32_t count = engine_.FrameCount();
    const int32_t interval = engine_.FrameInterval();
    if (seekBar_) seekBar_->SetPosition(frameIndex);
    if (control_) {
        control_->ShowPositionText(PositionText(frameIndex, count, interval));
        control_->ShowFrameNumber(frameIndex + 1);
    }
    setWindowTitle(TimeText(frameIndex, interval) + QStringLiteral(" / ") +
                   TimeText(count, interval) + SpeedSuffix() + QStringLiteral(" - ") +
                   RecordingTitle());
}

bool MainWindow::PresentFrame(int32_t frameIndex) {
    if (!source_ || !FileStillReadable()) return false;
    // After a seek, or should the engine and the frame source not agree on the next frame,
    // the source jumps there: the frame is replayed and applied in one go.
    const bool jump = pendingSeek_ == frameIndex || source_->NextFrame() != frameIndex;
    pendingSeek_ = -1;
    ReplayProgress progress;
    // Replay progress is drawn on the seek bar only for a jump and only when there is a seek bar.
    if (jump && seekBar_) {
        progress.tileDrawn = [this](int drawn, int total) { seekBar_->DrawReplayProgress(drawn, total); };
        progress.finished = [this] { seekBar_->Paint(); };
    }
    auto applied = jump ? source_->JumpTo(frameIndex, &progress) : source_->Next();
    if (!applied) {
        // An input/output error ends playback as a lost file. Any other error is shown and
        // playback goes on, with this frame not presented.
        if (applied.error().category == ErrorCategory::InputOutput) {
            EndForLostFile();
        } else {
            ShowMessage(ViewerText(applied.error()));
        }
        return false;
    }
    ReportProblems(applied->problems);
    view_.panned = false;  // a new frame: the view follows the cursor again
    WithDisplay([&] {
        presenter_.ShowFrame(frameIndex, engine_.Shared().frameLag.load(), engine_.FrameInterval(),
                             engine_.FrameCount());
    });
    return true;
}

void MainWindow::GlideCursor() {
    // The presenter works on the engine's sub-tick and glide steps, and they are written back only
    // when it reports a change.
    const GlideUpdate update =
        WithDisplay([&] { return presenter_.GlideCursor(engine_.Shared().subTick.load(), engine_.GlideSteps()); });
    if (update.countersChanged) {
        engine_.Shared().subTick = update.subTick;
        engine_.SetGlideSteps(update.glideSteps);
    }
}

bool MainWindow::SeekTo(int32_t t) {
    // With 500 frames, t must be from 0 to 499. Nothing is read here; the replay happens in
    // PresentFrame.
    if (!source_ || t < 0 || t >= recording_.FrameCount()) return false;
    // The engine presents frame t next: the replay is done then, together with frame t.
    pendingSeek_ = t;
    return true;
}

void MainWindow::TransportChanged() {
    // Signals of the two checkable items are blocked while their state is set from the engine.
    const QSignalBlocker b1(pauseItem), b2(fastForwardItem);
    pauseItem->setEnabled(engine_.PauseEnabled());
    pauseItem->setChecked(engine_.PauseChecked());
    fastForwardItem->setChecked(engine_.FastChecked());
    fastForwardItem->setEnabled(engine_.FastEnabled());
    // Restart and the steps are enabled exactly when pause is.
    for (QAction* a : {restartItem, stepForwardItem, stepBackItem}) a->setEnabled(engine_.PauseEnabled());
    if (control_) {
        control_->SetPlayPauseImage(engine_.PauseChecked() ? 0 : 1);
        control_->SetFastForwardDown(engine_.FastChecked());
        control_->SetFastForwardEnabled(engine_.FastEnabled());
    }
    // Fast forward shows its speed.
    ShowSpeed();
}

void MainWindow::CloseMainWindow() {
    // Queued, so close() runs from the event loop after the engine's call has returned.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::ShowControlWindowForPause() {
    // The control window appears on pause only when it is hidden, the popup menu setting is 0 and
    // the control window setting is 1.
    if (control_ && !control_->isVisible() && Settings().Get(PlayerSettings::kPopupMenuAllowed) == 0 &&
        Settings().Get(PlayerSettings::kControlWindowAllowed) == 1)
        ShowControlWindow();
}

void MainWindow::FocusFrameNumberBox() {
    if (!control_) return;
    control_->frameNumberBox->setFocus();
    // Selecting all lets typed digits replace the number shown.
    control_->frameNumberBox->selectAll();
}

// Returns the first entry, in table order, whose frame is past the given frame. With key frames 0,
// 50 and 100, frame 50 gives 100, and frame 100 gives −1.
int32_t MainWindow::NextKeyFrameAfter(int32_t frame) const {
    for (const KeyFrame& k : recording_.keyFrameIndex)
        if (k.frame > frame) return k.frame;
    return -1;
}


}  // namespace recplay
