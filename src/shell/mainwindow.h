#pragma once
// MainWindow, the player's main window: it owns the player file, the current recording,
// the frame picture and its presentation, the playback engine, the seek bar and the sound
// side (decoder, wave output, sound thread); it loads recordings, applies their window
// settings and runs the display modes.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audiotrackdecoder.h"
#include "audio/waveoutput.h"
#include "audio/soundthread.h"
#include "audio/tempostretch.h"
#include "container/playerfile.h"
#include "platform/autoresetevent.h"
#include "platform/stream.h"
#include "platform/timerservice.h"
#include "playback/engine.h"
#include "playback/imageview.h"
#include "playback/seekbar.h"
#include "playback/playercommands.h"
#include "playback/previewworker.h"
#include "shell/filecheck.h"
#include "shell/idlefinder.h"
#include "shell/notices.h"
#include "shell/options.h"
#include "shell/resumepositions.h"
#include "video/framesource.h"
#include "video/presenter.h"
#include "video/recordingstate.h"

namespace recplay {

class ControlWindow;

class MainWindow : public QWidget, public PlayerCommands, public EngineHost, public AudioOutput {
public:
    // playerPath: the player file (a native path: its bytes as the system gives them): the
    // running program itself, whose command line is in options.commandLine, or a file
    // opened as data (openedAsData; empty: the Open dialog asks for one). settings keeps the
    // recent files, the Open dialog's folder and the viewer's choices (may be null: nothing
    // is remembered).
    MainWindow(std::string playerPath, StartOptions options, TimerApi& timers, bool openedAsData = false,
               QSettings* settings = nullptr);
    ~MainWindow() override;

    // Start-up: opens the player file (asking for one with the Open dialog when none was
    // given), checks that it plays, creates the shared objects and applies the first
    // recording's window settings. A file from the dialog that cannot be played says why and
    // the dialog asks again. False when the player must end at once: the file cannot be
    // played (its message was shown), its password was not given, or the dialog was closed.
    bool Startup();
    // The program's exit status: 1 when a file opened as data could not be played, or
    // playback ended with a message (EndMessage); 0 otherwise, and always for a player file
    // that plays its own recordings.
    int ExitCode() const { return openedAsData_ && failed_ ? 1 : 0; }
    // The message playback ended with, or why the file could not be played (empty if none).
    const std::string& EndMessage() const { return endMessage_; }

    // Opens another player file as data while one plays. The file is checked first (its
    // structures, its password, a recording that opens); a file that cannot be opened
    // leaves the current one playing and says why. Otherwise the current one stops
    // (sound, timers) and the new one plays from its first recording. True when it plays.
    bool OpenFile(const std::string& path);
    // Asks for a player file to open (Open…); one that cannot be played says why and the
    // dialog asks again.
    void ChooseFileToOpen() override;
    // The control window, created after the main window.
    void SetControlWindow(ControlWindow* control);
    // The one-shot set-up of the first show: seek bar, recording menus, recording 0 loaded.
    void FirstShowSetup();

    // Recordings. LoadRecording is false (and the recording loaded before stays) when
    // recording k cannot be opened; loadFailure_ says why.
    bool LoadRecording(int k);
    // Goes on to recording k, or to the first recording after it that loads; when none
    // does, playback ends as at the end of the last recording.
    void SwitchRecording(int k) override;

    // Display modes.
    void ToggleFullScreen();
    void ToggleFitToWindow();
    void ChooseRepeat();
    void ChooseCloseAtEnd();
    void ToggleFrameCounter();
    void ToggleControlWindow();
    void ToggleKeepProportions();

    // Watching: seeks from the frame on screen (snapped to a key frame as the seek bar
    // snaps), to a tenth of the recording, to one second before the next or previous
    // recorded click; the speed step; sound off and on; the help over the picture.
    void SeekBySeconds(int seconds) override;
    void SeekToTenth(int tenth);
    void SeekToLastFrame();
    void SeekToClick(int direction);
    void SetSpeedStep(int step);
    void ToggleSound();
    void ToggleHelp();
    bool HelpShown() const;
    bool DismissOverlay() override;
    // The key and mouse lines of the help, in the order shown: keys, then what they do.
    std::vector<std::pair<QString, QString>> HelpLines() const;
    // Resume: the place each recording was left at is remembered (per file identity and
    // recording) and offered by a bar over the picture the next time it is opened.
    bool ResumeOffered() const;
    void AcceptResume();
    void ToggleResumeOffers();
    const QString& FileIdentity() const { return fileIdentity_; }
    // Idle stretches (Skip idle stretches): found once per recording on a worker thread while
    // the option is on; playing into one goes on from near its end with a notice.
    void ToggleSkipIdle();
    bool IdleStretchesFound() const { return idleFound_; }
    const std::vector<IdleStretch>& IdleStretches() const { return idleStretches_; }
    // The shortest stretch passed over, from the settings (3 s unless set otherwise).
    int32_t IdleMinimumMs() const;
    // Keeps a new shortest stretch (seconds) in the settings; a loaded recording is searched
    // again with it.
    void SetIdleMinimum(int seconds);
    bool NoticeShown() const;
    QString NoticeText() const;
    // A problem the player goes on without (a picture or a pointer shape left out, no sound
    // output, sound that cannot be decoded): a notice over the picture that counts repeats
    // ("3 pictures could not be read and were left out"); held until the window shows.
    void ShowReport(const std::string& text);
    // Seek previews (the worker and its cache are made at the first hover).
    void ShowPreview(int32_t frame, QPoint anchor) override;
    void HidePreview() override;
    void ScrubTo(int32_t frame, QPoint anchor) override;
    bool PreviewShown() const;
    // The frame and picture the preview shows (the picture is null until it is made).
    int32_t PreviewFrame() const { return previewFrame_; }
    const QImage& PreviewPicture() const { return previewPicture_; }
    PreviewWorker* Previews() { return previewWorker_.get(); }
    // The frames the recorded clicks begin at (a click marked on frames in a row counts once).
    const std::vector<int32_t>& ClickFrames() const { return clickFrames_; }

    // PlayerCommands (the control window and the seek bar).
    void TogglePause() override { engine_.TogglePause(); }
    void Restart() override { engine_.Restart(); }
    void StepForward() override { engine_.StepForward(); }
    void StepBack() override { engine_.StepBack(); }
    void ToggleFastForward() override { engine_.ToggleFastForward(); }
    void GoToFrame(const QString& text) override { engine_.GoToFrame(text); }
    void JumpToFrame(int32_t t) override { engine_.JumpToFrame(t); }
    void PostClose() override;
    void ControlWindowClosed() override;
    bool PauseChecked() const override { return engine_.PauseChecked(); }
    int32_t FrameIndex() const override { return engine_.FrameIndex(); }
    int32_t FrameCount() const override { return engine_.FrameCount(); }
    int32_t FrameInterval() const override { return engine_.FrameInterval(); }
    const KeyFrameTable& KeyFrames() const override { return recording_.keyFrameIndex; }

    // EngineHost.
    void ShowPosition(int32_t frameIndex) override;
    bool PresentFrame(int32_t frameIndex) override;
    void GlideCursor() override;
    bool SeekTo(int32_t t) override;
    void TransportChanged() override;
    void CloseMainWindow() override;
    void ShowControlWindowForPause() override;
    void FocusFrameNumberBox() override;
    int32_t NextKeyFrameAfter(int32_t frame) const override;
    int32_t IdleSkipTarget(int32_t frame) override;

    // AudioOutput: the audio decoder and the wave output, for the engine.
    void SetSeekMs(int64_t ms) override;
    bool Open(int64_t startMs, double speed) override;
    bool Start() override;
    void Close() override;
    int64_t PlayedMs() const override;
    void CloseTrack() override;

    // For the tests and the message boxes.
    PlaybackEngine& Engine() { return engine_; }
    RecordingState& Recording() { return recording_; }
    PresenterState& View() { return view_; }
    ImageView* DisplayImage() { return displayImage_; }
    QMenu* PopupMenu() { return popupMenu_; }
    SeekBar* Bar() { return seekBar_.get(); }
    const PlayerFileLayout& Layout() const { return layout_; }
    int CurrentRecording() const { return currentRecording_; }
    FrameSource* Source() { return source_.get(); }
    bool RangeActive() const { return engineRecording_.rangeActive; }
    const EngineRecording& LoadedRecording() const { return engineRecording_; }
    bool ShutdownDone() const { return shutdownDone_; }
    // The sound side (null before start-up and after shutdown).
    WaveOutput* WaveOut() { return waveOut_.get(); }

    // Called once the shutdown of a started player is done (the program ends then).
    std::function<void()> shutdownFinished;

    QAction* pauseItem = nullptr;
    QAction* fastForwardItem = nullptr;
    QAction* restartItem = nullptr;
    QAction* stepForwardItem = nullptr;
    QAction* stepBackItem = nullptr;
    QAction* fullScreenItem = nullptr;
    QAction* fitToWindowItem = nullptr;
    QAction* repeatItem = nullptr;
    QAction* closeAtEndItem = nullptr;
    QAction* frameCounterItem = nullptr;
    QAction* controlWindowItem = nullptr;
    QAction* keepProportionsItem = nullptr;
    QAction* soundItem = nullptr;
    QAction* helpItem = nullptr;
    QAction* resumeItem = nullptr;
    QAction* skipIdleItem = nullptr;
    QMenu* idleLengthMenu = nullptr;
    std::vector<QAction*> idleLengthItems;  // one per length of kIdleLengths, in seconds
    QMenu* speedMenu = nullptr;
    std::vector<QAction*> speedItems;  // one per step of kSpeeds
    QAction* openItem = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* closeItem = nullptr;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    // A menu item (or, without a menu, a key of the window only) with its keys and handler.
    QAction* AddItem(QMenu* menu, const QString& text, const QList<QKeySequence>& keys,
                     std::function<void()> handler, bool checkable = false);
    void CreateMenu();
    void CreateSpeedMenu();
    // The keys that seek and have no menu item.
    void CreateSeekKeys();
    // Speed and sound on the menus, the control window and the position read-out.
    void ShowSpeed();
    // What the window title adds to the time: the speed when it is not 1× (5× in fast
    // forward) and a muted mark while the sound is off.
    QString SpeedSuffix() const;
    double ShownSpeed() const;
    // The click frames of the loaded recording, for the keys and the seek bar.
    void CollectClickFrames();
    // Remembers where the current recording is left (forgets it at its start or end).
    void RememberPosition();
    // Shows the resume bar when the loaded recording was left in the middle.
    void OfferResume();
    void PlaceResumeBar();
    // A dark bar of white text over the picture that takes neither keys nor the mouse (the
    // resume offer, the idle notice).
    QLabel* NewBarOverPicture();
    // Starts the search for the loaded recording's idle stretches.
    void FindIdleStretchesOfRecording();
    void CreateIdleLengthMenu();
    // A short text over the top of the picture that goes away by itself.
    void ShowNotice(const QString& text);
    // Shows the notice's lines now (or hides it when none is left).
    void RefreshNotice();
    // The reports that came before the window showed.
    void ShowHeldReports();
    void PreviewReady(int32_t frame, const QImage& picture);
    void ShowPreviewPopup();
    // The recording items of both menus, for the player file's recordings (none for one).
    void FillRecordingMenus();
    void ClearRecordingMenus();
    void FillRecentMenu();
    // The window title of recording k (−1: the one loaded): its catalog title in a catalog,
    // else its own title, or the file's name when it has none.
    QString RecordingTitle(int k = -1);
    // The player file changed or cannot be read any more: playback ends with a message.
    bool FileStillReadable();
    void EndForLostFile();
    // Playback cannot go on: a box says why (the program ends once it is answered) and the
    // window closes.
    void EndWithMessage(const std::string& text);
    // The path the loaded file's readers open (empty before a file is loaded).
    std::string SameFilePath() const { return sameFile_ ? sameFile_->Path() : std::string(); }
    // Asks for a file with the Open dialog (recent files first); empty when none is chosen.
    std::string AskForFile();
    void SetRecordingCounter(int k);
    // Loads recording k or the first one after it that loads (with repeat on, going round
    // to the ones before it), its window settings applied first; each one passed over says
    // why in a notice. When none loads, playback ends with the last one's reason (false).
    bool LoadFirstThatLoads(int k, bool applySettingsFirst);
    void Shutdown();
    void ApplyWindowSettings(int k);
    void FitWindowToFrame();
    void ApplyLoadTimeSettings();
    void LayOutDisplay(QSize area);
    // The display image's place and scaling in an area of the window.
    void PlaceDisplayImage(QSize area);
    // The client size for a recording's frame: its own size when the screen takes it; a
    // larger one the largest the screen's free area takes with its proportions, unless the
    // recording stores a window place (then 600 × 400).
    QSize InitialClientSize(QSize frame) const;
    // Lays the display out again now (suspending the engine), or only redraws when it cannot.
    void RelayOut();
    bool KeepProportions() const;
    // The viewer chose close at end for files opened as data (kept in the settings).
    bool CloseAtEndChosen() const;
    // Repeat, close at end, or (a file opened as data only) neither: stop on the last frame.
    void SetEndOfRecording(bool repeat, bool close);
    // Keep proportions is the viewer's own choice, kept in the settings.
    void LoadViewPreferences();
    // Shows the frame on screen again, at once (after a change of the display: size, fit,
    // full screen, counter), whether playing or paused.
    void RedrawFrame();
    // Dragging the picture at 1:1 when the window is smaller than it: the view moves with the
    // pointer (until the next frame step when the recording has cursor data to follow).
    bool Pannable() const;
    void StartPan(QPoint at);
    void PanTo(QPoint at);
    void EndPan();
    // Runs a presenter operation on the display image's bitmap (lent to the presenter
    // without a copy), then repaints the display.
    template <class F>
    auto WithDisplay(F&& draw);
    // The screen the window is on (or the primary one): its place on the desktop, its size.
    QRect ScreenGeometry() const;
    QSize ScreenSize() const;
    // The screen's area for windows (without panels and docks).
    QRect AvailableArea() const;
    // The window manager's frame around the window is known (it has been put around it, or
    // the window has none), and its size: known, or a guess.
    bool FrameKnown() const;
    QSize FrameExtents() const;
    // A window sized and placed with a guess of its frame is sized and placed again once the
    // window manager has put the real one around it, and the control window beside it once
    // its own frame is known too.
    void FitAgainOnceFrameKnown();
    // The window at its stored place, or centred on the available area, frame included.
    void PlaceWindow();
    void CentreOnDesktop();
    // The control window beside the picture: under the main window where the available area
    // has room, else over it, else over the picture's bottom; in full screen, over the
    // bottom of the screen.
    void PlaceControlWindow();
    // Shows the control window at its place (in full screen it goes again after a while).
    void ShowControlWindow();
    void StartControlHideTimer();
    // The pointer moved over the main window: in full screen, at the screen's bottom edge it
    // brings the control window back.
    void PointerMoved(QPoint global);
    PlayerSettings& Settings() { return recording_.playerSettings; }
    const PlayerSettings& Settings() const { return recording_.playerSettings; }
    // Opens the sound track of the loaded recording for the decoder; true when it plays.
    bool OpenAudioTrack(const AudioLocation& audio);
    // Start-up: the two events, the wave output, the decoder, then the sound thread.
    void CreateSound();
    // Shutdown: the sound thread is stopped before the objects it uses are destroyed.
    void DestroySound();
    // Shows the viewer what went wrong in the frames read (each text once per recording).
    void ReportProblems(const std::vector<Error>& problems);

    std::string playerPath_;  // native bytes
    // A descriptor of the loaded file's own: every reader that opens the file again (the
    // sound, the previews, the idle search, the settings read at a switch) opens this one.
    std::shared_ptr<const SameFile> sameFile_;
    std::string endMessage_;
    std::string loadFailure_;  // why the last LoadRecording failed
    // The recording the file's check opened, until the next LoadRecording takes or drops it.
    std::optional<CheckedRecording> checked_;
    bool failed_ = false;  // the file could not be played, or playback ended with a message
    StartOptions options_;
    bool openedAsData_ = false;
    QSettings* settings_ = nullptr;  // not owned
    PlayerFileLayout layout_;
    Protection protection_;
    int currentRecording_ = 0;
    std::unique_ptr<FileStream> playerStream_ = std::make_unique<FileStream>();
    bool fileLost_ = false;  // playback ended because the file changed or could not be read
    RecordingState recording_;
    std::unique_ptr<FrameSource> source_;  // reads recording_'s frames; made at each load
    int32_t pendingSeek_ = -1;             // the frame a seek asked for, presented next
    PresenterState view_;
    FramePresenter presenter_{recording_, view_};
    PlaybackEngine engine_;
    EngineRecording engineRecording_;
    std::unique_ptr<SeekBar> seekBar_;
    // The sound side. The sound thread touches the wave output and the decoder (through
    // decoderChunks_) and waits on the events.
    std::unique_ptr<AutoResetEvent> requestEvent_;
    std::unique_ptr<AutoResetEvent> doneEvent_;
    std::unique_ptr<WaveOutput> waveOut_;
    std::unique_ptr<AudioTrackDecoder> audioDecoder_;
    std::unique_ptr<DecoderChunks> decoderChunks_;
    std::unique_ptr<StretchedChunks> stretchedChunks_;  // the decoder's chunks at the speed
    std::unique_ptr<SoundThread> soundThread_;
    QPointer<ControlWindow> control_;  // cleared when the control window is destroyed first
    ImageView* displayImage_ = nullptr;
    QWidget* helpOverlay_ = nullptr;  // the key and mouse help over the picture
    QLabel* resumeBar_ = nullptr;     // "Resume from 3:12 — Enter / Esc"
    int32_t resumeFrame_ = -1;
    QString fileIdentity_;  // of the player file, for the resume positions
    std::unique_ptr<IdleFinder> idleFinder_;
    std::optional<IdleSoundTrack> idleSound_;  // the loaded recording's track, when it plays
    std::vector<IdleStretch> idleStretches_;   // in frame order
    bool idleFound_ = false;                   // idleStretches_ are the loaded recording's
    bool idleSearching_ = false;
    int idleMinimumChosen_ = 0;  // seconds chosen from the menu while running, 0 none
    QLabel* notice_ = nullptr;  // reports and notices over the picture
    QTimer* noticeTimer_ = nullptr;  // takes the lines away as their time runs out
    NoticeBoard notices_;
    std::vector<std::string> heldReports_;  // reports that came before the window showed
    std::unique_ptr<PreviewWorker> previewWorker_;
    bool previewStale_ = true;  // the worker has not got the loaded recording yet
    bool previewWanted_ = false;
    int32_t previewFrame_ = -1;
    QImage previewPicture_;
    QPoint previewAnchor_;
    QLabel* previewPopup_ = nullptr;
    std::optional<QPoint> panFrom_;  // where the pointer was, while the picture is dragged
    bool scrubSlow_ = false;          // a seek of this drag took too long: previews for the rest
    std::vector<QAction*> seekKeys_;  // the keys without a menu item, for the help
    std::vector<int32_t> clickFrames_;
    QMenu* popupMenu_ = nullptr;
    // The recording items of both menus (several recordings only); the control window's
    // may go first.
    std::vector<QPointer<QAction>> recordingItems_;
    QPointer<QAction> recordingSeparator_;
    bool firstShowPending_ = true;
    bool modeChanging_ = false;
    bool firstExitSizing_ = true;
    QTimer* frameCheck_ = nullptr;  // looks for the frame of a window sized with a guess of it
    int frameChecks_ = 0;
    bool fittedWithFrame_ = false;  // sized and placed again with the real frame
    bool controlFromEdge_ = false;    // full screen brought the control window back for a while
    bool controlBeforeFullScreen_ = false;  // it showed when full screen began
    QTimer* controlHideTimer_ = nullptr;
    bool layoutPending_ = false;
    bool shutdownDone_ = false;
    bool started_ = false;
    // Load-time settings only ever switch these off.
    bool popupAllowed_ = true;
    bool menuButtonAllowed_ = true;
    bool controlWindowAllowed_ = true;
};

template <class F>
auto MainWindow::WithDisplay(F&& draw) {
    std::swap(view_.displayImage, displayImage_->Image());
    struct GiveBack {
        MainWindow* form;
        ~GiveBack() {
            std::swap(form->view_.displayImage, form->displayImage_->Image());
            form->displayImage_->update();
        }
    } giveBack{this};
    return draw();
}

}  // namespace recplay
