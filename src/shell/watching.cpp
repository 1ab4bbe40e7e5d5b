// The main window's watching aids: the seek keys, the speed and its menu, sound off and on,
// the clicks as places to go to, the mouse wheel and the help over the picture.

#include <QActionGroup>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "playback/controlwindow.h"
#include "shell/helpoverlay.h"
#include "shell/mainwindow.h"
#include "shell/resumepositions.h"
#include "video/timetext.h"

namespace recplay {

namespace {

// Dragging the seek bar moves the picture while a seek takes at most this long.
constexpr auto kQuickSeek = std::chrono::milliseconds(30);

// The resume bar shows this long.
constexpr int kResumeBarMs = 8000;

// Formats with QString::number's default shortest form, so a speed of 1.0 reads "1×" and 0.5 reads
// "0.5×".
QString SpeedText(double speed) {
    return QString::number(speed) + QStringLiteral("×");
}

// The menu text without its accelerator marks.
QString PlainText(const QAction* a) {
    // Works on a copy because remove() changes the string in place; "&Speed" gives "Speed".
    return QString(a->text()).remove(QLatin1Char('&'));
}

}  // namespace

// Item i of the menu stands for speed step i, and speedItems keeps the items in that same order so
// ShowSpeed can check speedItems[step]. The QActionGroup is exclusive by default, so checking one
// item unchecks the others.
void MainWindow::CreateSpeedMenu() {
    speedMenu = popupMenu_->addMenu(tr("Speed"));
    auto* group = new QActionGroup(this);
    for (size_t i = 0; i < kSpeeds.size(); ++i) {
        QAction* a = speedMenu->addAction(SpeedText(kSpeeds[i]));
        a->setCheckable(true);
        a->setChecked(static_cast<int>(i) == kNormalSpeedStep);
        group->addAction(a);
        // i is captured by value, so each item keeps its own step.
        connect(a, &QAction::triggered, this, [this, i] { SetSpeedStep(static_cast<int>(i)); });
        speedItems.push_back(a);
    }
    speedMenu->addSeparator();
    // Faster and Slower count from the engine's current step rather than from the checked item, so
    // they also work after a speed change made elsewhere.
    AddItem(speedMenu, tr("Faster"), {Qt::Key_BracketRight},
            [this] { SetSpeedStep(engine_.SpeedStep() + 1); });
    AddItem(speedMenu, tr("Slower"), {Qt::Key_BracketLeft},
            [this] { SetSpeedStep(engine_.SpeedStep() - 1); });
    AddItem(speedMenu, tr("Normal speed"), {Qt::Key_Backspace},
            [this] { SetSpeedStep(kNormalSpeedStep); });
}

// The seek keys are added to no menu, and each returned action is kept in seekKeys_. The ten digit
// keys get empty texts, so HelpLines skips them and gives them one shared line instead.
void MainWindow::CreateSeekKeys() {
    const auto key = [this](const QString& text, QKeySequence k, std::function<void()> handler) {
        seekKeys_.push_back(AddItem(nullptr, text, {k}, std::move(handler)));
    };
    key(tr("Back 1 second"), QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { SeekBySeconds(-1); });
    key(tr("Forward 1 second"), QKeySequence(Qt::SHIFT | Qt::Key_Right),
        [this] { SeekBySeconds(1); });
    key(tr("Back 5 seconds"), QKeySequence(Qt::Key_J), [this] { SeekBySeconds(-5); });
    key(tr("Forward 5 seconds"), QKeySequence(Qt::Key_L), [this] { SeekBySeconds(5); });
    key(tr("Back 1 minute"), QKeySequence(Qt::Key_Down), [this] { SeekBySeconds(-60); });
    key(tr("Forward 1 minute"), QKeySequence(Qt::Key_Up), [this] { SeekBySeconds(60); });
    key(tr("Last frame (paused)"), QKeySequence(Qt::Key_End), [this] { SeekToLastFrame(); });
    key(tr("Next click (a second before it)"), QKeySequence(Qt::Key_N), [this] { SeekToClick(1); });
    key(tr("Previous click (a second before it)"), QKeySequence(Qt::Key_P),
        [this] { SeekToClick(-1); });
    // The digits: one line of the help for all ten.
    for (int tenth = 0; tenth <= 9; ++tenth)
        AddItem(nullptr, QString(), {QKeySequence(Qt::Key_0 + tenth)},
                [this, tenth] { SeekToTenth(tenth); });
}

// Walks the window's own actions and skips any that has no shortcut or no text. Input that is not
// an action (the wheel, drags, clicks) follows as fixed lines.
std::vector<std::pair<QString, QString>> MainWindow::HelpLines() const {
    std::vector<std::pair<QString, QString>> lines;
    for (const QAction* a : actions()) {
        if (a->shortcuts().isEmpty() || a->text().isEmpty()) continue;
        QStringList keys;
        for (const QKeySequence& k : a->shortcuts()) {
            // Shift+? stands beside ? only for keyboards that report the shift: one name.
            const QString name = k.toString(QKeySequence::NativeText);
            // A later "Shift+" form of a name already listed is dropped: once "?" is kept,
            // "Shift+?" is skipped. If the Shift form comes first, both names stay.
            if (!keys.contains(QString(name).remove(QStringLiteral("Shift+")))) keys << name;
        }
        lines.emplace_back(keys.join(QStringLiteral(", ")), PlainText(a));
    }
    lines.emplace_back(QStringLiteral("0 … 9"), tr("Go to 0 % … 90 % of the recording"));
    lines.emplace_back(tr("Esc"), tr("Close this help; otherwise close the player"));
    lines.emplace_back(tr("Wheel"),
                       tr("5 seconds forward / back, over the picture or the seek bar"));
    lines.emplace_back(tr("Double-click"), tr("Full screen on / off"));
    lines.emplace_back(tr("Right-click"), tr("The menu"));
    lines.emplace_back(tr("Drag the seek bar"), tr("Go to any place; orange marks are clicks"));
    lines.emplace_back(tr("Drag the picture"), tr("At 1:1 in a smaller window: see the rest of it"));
    lines.emplace_back(tr("Drop a file"), tr("Open it"));
    return lines;
}

// Turns seconds into frames at the frame interval, which is held to at least 1 ms so the division
// never fails. At 40 ms a frame, 5 seconds is a step of 125 frames. FrameIndex() - 1 is the frame
// on show. The sum is taken in 64 bits and clamped to the first and last frame.
void MainWindow::SeekBySeconds(int seconds) {
    const int32_t interval = std::max(engine_.FrameInterval(), 1);
    const int64_t step = int64_t{seconds} * 1000 / interval;
    const int64_t shown = std::max(engine_.FrameIndex() - 1, 0);
    auto target =
        static_cast<int32_t>(std::clamp<int64_t>(shown + step, 0, engine_.FrameCount() - 1));
    // A key frame near the target as the seek bar takes it, but never more than a quarter of
    // the step away: one pixel of the bar may be many seconds of a long recording.
    if (seekBar_) {
        const int32_t key = seekBar_->SnapToKeyFrame(target);
        // The key frame is used only when four times its distance is within the step. With a step
        // of 125, a key frame 30 frames away (120) is taken; one 40 frames away (160) is not, and
        // the exact target stays.
        if (4 * std::abs(int64_t{key} - target) <= std::abs(step)) target = key;
    }
    engine_.SeekFrame(target);
}

void MainWindow::SeekToTenth(int tenth) {
    // Worked in 64 bits: digit 3 of a 1000-frame recording gives frame 300, and digit 0 gives
    // frame 0. Unlike SeekBySeconds, the snap to a key frame here has no distance limit.
    auto target = static_cast<int32_t>(int64_t{engine_.FrameCount()} * tenth / 10);
    if (seekBar_) target = seekBar_->SnapToKeyFrame(target);
    engine_.SeekFrame(target);
}

void MainWindow::SeekToLastFrame() {
    // Paused there: playing on would end the recording at once.
    if (!engine_.PauseEnabled()) return;
    if (!engine_.PauseChecked()) engine_.TogglePause();
    engine_.SeekFrame(engine_.FrameCount() - 1);
}

// second is the number of frames in one second, at least 1: a 40 ms interval gives 25, a 2000 ms
// one gives 1. The target is a second before a click. Forward takes the first click in the list
// whose target lies after the shown frame. Backward searches from the end for a click whose target
// lies before it, held at 0. Example at 25 frames a second with clicks at 100 and 300: from frame
// 80, N goes to 275. Pressing P then goes to 75, not back to 275, because the comparison is
// strict. If no click qualifies, nothing happens.
void MainWindow::SeekToClick(int direction) {
    if (clickFrames_.empty()) {
        ShowNotice(tr("No clicks in this recording"));
        return;
    }
    const int32_t second = std::max(1000 / std::max(engine_.FrameInterval(), 1), 1);
    const int32_t shown = std::max(engine_.FrameIndex() - 1, 0);
    std::optional<int32_t> target;
    if (direction > 0) {
        const auto it = std::find_if(clickFrames_.begin(), clickFrames_.end(),
                                     [&](int32_t c) { return c - second > shown; });
        if (it != clickFrames_.end()) target = *it - second;
    } else {
        const auto it = std::find_if(clickFrames_.rbegin(), clickFrames_.rend(),
                                     [&](int32_t c) { return c - second < shown; });
        if (it != clickFrames_.rend()) target = std::max(*it - second, 0);
    }
    if (target) engine_.SeekFrame(*target);
}

// Keeps the first frame of each run of consecutive marks: marks on 10, 11, 12 and 40 give 10 and
// 40. previous starts at -2 so a mark on frame 0 still counts (-2 + 1 is not 0). The list is then
// handed to the seek bar for its marks.
void MainWindow::CollectClickFrames() {
    clickFrames_.clear();
    int32_t previous = -2;
    for (const ClickMarkEntry& mark : recording_.clicks.Marks()) {
        // A click marked on several frames in a row is one click.
        if (mark.frame != previous + 1) clickFrames_.push_back(mark.frame);
        previous = mark.frame;
    }
    if (seekBar_) seekBar_->SetClickFrames(clickFrames_);
}

// After the engine changes speed, ShowSpeed brings the menu check and the control window in line.
// The position is shown again so the speed suffix beside the time changes at once, but only when a
// frame has already been shown.
void MainWindow::SetSpeedStep(int step) {
    engine_.SetSpeedStep(step);
    ShowSpeed();
    if (source_ && engine_.FrameIndex() > 0) ShowPosition(engine_.FrameIndex() - 1);
}

double MainWindow::ShownSpeed() const {
    // While fast forward is checked, its speed replaces the step's speed wherever a speed is
    // shown.
    return engine_.FastChecked() ? kFastForwardSpeed : engine_.Speed();
}

void MainWindow::ShowSpeed() {
    const size_t step = static_cast<size_t>(engine_.SpeedStep());
    // A step outside the menu leaves the old check in place. A negative step becomes huge through
    // size_t, so it is skipped too.
    if (step < speedItems.size()) speedItems[step]->setChecked(true);
    soundItem->setChecked(engine_.SoundOn());
    if (control_) {
        control_->SetSpeedText(SpeedText(ShownSpeed()));
        control_->SetMuted(!engine_.SoundOn());
    }
}

QString MainWindow::SpeedSuffix() const {
    QString suffix;
    // Empty at 1× with sound on. At 2× and muted the suffix is "  2×  (muted)".
    if (ShownSpeed() != 1.0) suffix += QStringLiteral("  ") + SpeedText(ShownSpeed());
    if (!engine_.SoundOn()) suffix += QStringLiteral("  ") + tr("(muted)");
    return suffix;
}

void MainWindow::ToggleSound() {
    engine_.SetSoundOn(!engine_.SoundOn());
    ShowSpeed();
    // The mark beside the time at once, paused too.
    if (source_ && engine_.FrameIndex() > 0) ShowPosition(engine_.FrameIndex() - 1);
}

// The overlay is made on first use. Pressing again hides it. Otherwise its lines are built afresh
// from the current actions, and it covers the whole window above the picture.
void MainWindow::ToggleHelp() {
    if (!helpOverlay_) helpOverlay_ = new HelpOverlay(this);
    if (helpOverlay_->isVisible()) {
        helpOverlay_->hide();
        return;
    }
    static_cast<HelpOverlay*>(helpOverlay_)->SetLines(HelpLines());
    helpOverlay_->setGeometry(rect());
    helpOverlay_->raise();
    helpOverlay_->show();
}

bool MainWindow::HelpShown() const {
    return helpOverlay_ && helpOverlay_->isVisible();
}

// The help goes first, then the resume bar, one per call. false means nothing was dismissed.
bool MainWindow::DismissOverlay() {
    if (HelpShown()) {
        helpOverlay_->hide();
        return true;
    }
    if (ResumeOffered()) {
        resumeBar_->hide();
        return true;
    }
    return false;
}

// Frames are counted as in SeekToClick. A position is kept only when the shown frame is more than
// a second from both ends: at 25 frames a second in a 1000-frame recording, that is frames 26 to
// 973. Anywhere else, the stored position is forgotten, so the next opening starts at the
// beginning.
void MainWindow::RememberPosition() {
    if (!settings_ || fileIdentity_.isEmpty() || !source_ || recording_.FrameCount() <= 0) return;
    ResumePositions positions(*settings_);
    if (!positions.Enabled()) return;
    // In the middle: more than a second from either end.
    const int32_t second = std::max(1000 / std::max(engine_.FrameInterval(), 1), 1);
    const int32_t shown = engine_.FrameIndex() - 1;
    if (shown > second && shown < recording_.FrameCount() - 1 - second)
        positions.Remember(fileIdentity_, currentRecording_, shown);
    else
        positions.Forget(fileIdentity_, currentRecording_);
}

QLabel* MainWindow::NewBarOverPicture() {
    auto* bar = new QLabel(this);
    bar->setFocusPolicy(Qt::NoFocus);  // the keys stay the player's
    // Mouse events pass through the bar, so clicks and drags still reach the picture under it.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setStyleSheet(
        QStringLiteral("background: rgba(0, 0, 0, 190); color: white; padding: 6px 12px;"));
    return bar;
}

// Any earlier bar is hidden and resumeFrame_ is cleared first, so an old offer cannot be accepted.
// A stored frame of 0, or one not inside the recording, gives no offer. The bar widget is made
// once and reused.
void MainWindow::OfferResume() {
    if (resumeBar_) resumeBar_->hide();
    resumeFrame_ = -1;
    if (!settings_ || !resumeItem->isChecked()) return;
    const auto frame = ResumePositions(*settings_).Find(fileIdentity_, currentRecording_);
    if (!frame || *frame <= 0 || *frame >= recording_.FrameCount()) return;
    resumeFrame_ = *frame;
    if (!resumeBar_) resumeBar_ = NewBarOverPicture();
    resumeBar_->setText(
        tr("Resume from %1 — Enter / Esc").arg(TimeText(resumeFrame_, engine_.FrameInterval())));
    resumeBar_->adjustSize();
    PlaceResumeBar();
    resumeBar_->raise();
    resumeBar_->show();
    // It goes away by itself after a while.
    QTimer::singleShot(kResumeBarMs, resumeBar_, &QWidget::hide);
}

void MainWindow::PlaceResumeBar() {
    if (!resumeBar_) return;
    // Centred across the window and 24 pixels above its bottom edge.
    resumeBar_->move((width() - resumeBar_->width()) / 2, height() - resumeBar_->height() - 24);
}

bool MainWindow::ResumeOffered() const {
    // resumeFrame_ is checked as well, because the bar widget is reused and a visible bar alone
    // does not prove that an offer stands.
    return resumeBar_ && resumeBar_->isVisible() && resumeFrame_ >= 0;
}

// Meant for when ResumeOffered() is true: resumeBar_ is used without a check.
void MainWindow::AcceptResume() {
    resumeBar_->hide();
    engine_.SeekFrame(resumeFrame_);
}

// The worker is made on first use and answers through PreviewReady. previewStale_ has the
// recording handed to it again. previewWanted_ lets a late answer still appear. The same frame
// with a picture already made only moves the popup; a new frame clears the picture, so a dark box
// with the time shows until the answer comes.
void MainWindow::ShowPreview(int32_t frame, QPoint anchor) {
    if (!source_ || shutdownDone_) return;
    if (!previewWorker_)
        previewWorker_ = std::make_unique<PreviewWorker>(
            [this](int32_t f, const QImage& picture) { PreviewReady(f, picture); });
    if (previewStale_) {
        previewWorker_->SetRecording(sameFile_, recording_);
        previewStale_ = false;
    }
    previewWanted_ = true;
    previewAnchor_ = anchor;
    if (frame == previewFrame_ && !previewPicture_.isNull()) return ShowPreviewPopup();
    previewFrame_ = frame;
    previewPicture_ = QImage();
    previewWorker_->Request(frame);  // a cached one comes back at once
    ShowPreviewPopup();
}

// Nothing happens if the frame is already shown. Once one seek during a drag takes longer than
// kQuickSeek, the rest of that drag shows previews instead of seeking. HidePreview clears
// scrubSlow_ again.
void MainWindow::ScrubTo(int32_t frame, QPoint anchor) {
    if (!source_ || frame == engine_.FrameIndex() - 1) return;
    if (scrubSlow_) return ShowPreview(frame, anchor);
    const auto start = std::chrono::steady_clock::now();
    engine_.JumpToFrame(frame);
    scrubSlow_ = std::chrono::steady_clock::now() - start > kQuickSeek;
}

void MainWindow::HidePreview() {
    scrubSlow_ = false;  // a new drag tries seeking again
    previewWanted_ = false;
    if (previewWorker_) previewWorker_->Cancel();
    if (previewPopup_) previewPopup_->hide();
}

bool MainWindow::PreviewShown() const {
    return previewPopup_ && previewPopup_->isVisible();
}

void MainWindow::PreviewReady(int32_t frame, const QImage& picture) {
    if (frame != previewFrame_) return;  // the mouse has moved on; it stays in the cache
    previewPicture_ = picture;
    if (previewWanted_) ShowPreviewPopup();
}

// The popup is made once as a frameless tool-tip window, so it floats over the window's edges.
void MainWindow::ShowPreviewPopup() {
    if (!previewPopup_) {
        previewPopup_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        previewPopup_->setAttribute(Qt::WA_TransparentForMouseEvents);
        previewPopup_->setStyleSheet(
            QStringLiteral("background: black; color: white; border: 1px solid #888;"));
    }
    // The picture (a dark box of its size until it is made) with the time under it.
    const QSize picture = PreviewSize(QSize(recording_.streamHeader.width, recording_.streamHeader.height));
    // At least half the preview box wide, so the time has room under a narrow picture.
    const int width = std::max(picture.width(), PreviewWorker::kPreviewBox / 2);
    const int pictureHeight = picture.height();
    constexpr int kTextHeight = 18;
    QPixmap shown(width, pictureHeight + kTextHeight);
    shown.fill(Qt::black);
    QPainter p(&shown);
    if (!previewPicture_.isNull()) p.drawImage((width - previewPicture_.width()) / 2, 0, previewPicture_);
    p.setPen(Qt::white);
    p.drawText(QRect(0, pictureHeight, width, kTextHeight), Qt::AlignCenter,
               TimeText(previewFrame_, engine_.FrameInterval()));
    p.end();
    previewPopup_->setPixmap(shown);
    previewPopup_->adjustSize();
    // Centred on the anchor, with its bottom 6 pixels above it.
    previewPopup_->move(previewAnchor_.x() - previewPopup_->width() / 2,
                        previewAnchor_.y() - previewPopup_->height() - 6);
    previewPopup_->show();
}

void MainWindow::ToggleResumeOffers() {
    // The item's own toggle is the new state.
    if (settings_) ResumePositions(*settings_).SetEnabled(resumeItem->isChecked());
}

}  // namespace recplay
