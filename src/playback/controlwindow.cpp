/*
 * Builds the floating, always-on-top playback control window and passes the user's clicks, keys
 * and seek-bar mouse input to PlayerCommands. The engine drives the window back through setters
 * such as SetPlayPauseImage, SetFastForwardDown, ShowPositionText and ShowFrameNumber. Seek-bar
 * mouse events go to seekBar, when one is set, and are turned into preview and scrub requests. The
 * details button shows a strip with a frame-number box and switches the window between its closed
 * and open heights. Buttons take no keyboard focus, so the window keeps the player's keys.
 */
#include "controlwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "playback/imageview.h"
#include "playback/seekbar.h"
#include "playback/playercommands.h"

namespace recplay {

namespace {

constexpr int kMarginX = 4;
// With a tool row of 24, a status row of 18 and two spacings of 2, the closed height is 2 × 3 + 24
// + 2 + 2 + 18 = 52 plus the seek bar's height, as checked below.
constexpr int kMarginY = 3;
constexpr int kRowSpacing = 2;
constexpr int kButtonSize = 24;
constexpr int kStatusHeight = 18;
constexpr int kSpeedButtonWidth = 40;
constexpr int kMutedMarkWidth = 18;
constexpr int kStatusSpacing = 2;
// The strip adds one row plus one more row spacing from the column layout, so together they fill
// the difference between the open and closed heights.
constexpr int kDetailsHeight =
    ControlWindow::kOpenHeight - ControlWindow::kClosedHeight - kRowSpacing;
// The seek bar sets the width: the bar plus the left and right margins.
constexpr int kFormWidth = ControlWindow::kSeekBarWidth + 2 * kMarginX;

// The rows add up to the closed height exactly.
static_assert(2 * kMarginY + kButtonSize + kRowSpacing + ControlWindow::kSeekBarHeight +
                  kRowSpacing + kStatusHeight ==
              ControlWindow::kClosedHeight);

const QString kPositionFontFace = QStringLiteral("DejaVu Sans");
constexpr int kPositionFontPoints = 10;
// Joins a recording's number and title in its menu item, as in "3. Title".
const QString kRecordingItemSeparator = QStringLiteral(". ");

enum class Glyph { Play, Pause, Restart, StepBack, StepForward, FastForward, Open, Menu, Details, Close };

// Draws one of the flat button glyphs on a 20 × 20 grid.
QIcon GlyphIcon(Glyph glyph, const QColor& color) {
    constexpr int kGrid = 20;
    constexpr int kScale = 2;  // drawn at twice the size so that it stays sharp when scaled
    // A 40 × 40 pixmap; after scale(2), every coordinate below is on the 20 × 20 grid.
    QPixmap pixmap(kGrid * kScale, kGrid * kScale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kScale, kScale);
    p.setPen(Qt::NoPen);
    // Shapes are filled with no outline; only Close switches to a pen.
    p.setBrush(color);

    // Every triangle and bar spans y 4 to 16, so all the glyphs share one height centred on y 10.
    const auto triangleRight = [&](double left, double right) {
        QPainterPath path;
        path.moveTo(left, 4);
        path.lineTo(right, 10);
        path.lineTo(left, 16);
        path.closeSubpath();
        p.drawPath(path);
    };
    const auto triangleLeft = [&](double left, double right) {
        QPainterPath path;
        path.moveTo(right, 4);
        path.lineTo(left, 10);
        path.lineTo(right, 16);
        path.closeSubpath();
        p.drawPath(path);
    };
    const auto bar = [&](double left, double width) { p.drawRect(QRectF(left, 4, width, 12)); };

    switch (glyph) {
        case Glyph::Play:
            triangleRight(6, 16);
            break;
        case Glyph::Pause:
            bar(5, 3.5);
            bar(11.5, 3.5);
            break;
        case Glyph::Restart:
            bar(3, 2);
            triangleLeft(5, 11);
            triangleLeft(11, 17);
            break;
        case Glyph::StepBack:
            triangleLeft(4, 12);
            bar(13, 2.5);
            break;
        case Glyph::StepForward:
            bar(4.5, 2.5);
            triangleRight(8, 16);
            break;
        case Glyph::FastForward:
            triangleRight(3, 10);
            triangleRight(10, 17);
            break;
        case Glyph::Open: {
            // A folder: its tab, then its body.
            QPainterPath folder;
            folder.moveTo(2, 5);
            folder.lineTo(8, 5);
            folder.lineTo(10, 7);
            folder.lineTo(18, 7);
            folder.lineTo(18, 16);
            folder.lineTo(2, 16);
            folder.closeSubpath();
            p.drawPath(folder);
            break;
        }
        case Glyph::Menu:
            for (double y : {5.0, 9.0, 13.0}) p.drawRoundedRect(QRectF(3, y, 14, 2), 1, 1);
            break;
        case Glyph::Details:
            for (double x : {4.0, 9.0, 14.0}) p.drawEllipse(QRectF(x, 8.5, 2.5, 2.5));
            break;
        case Glyph::Close: {
            QPen pen(color, 2, Qt::SolidLine, Qt::RoundCap);
            p.setPen(pen);
            p.drawLine(QPointF(5, 5), QPointF(15, 15));
            p.drawLine(QPointF(15, 5), QPointF(5, 15));
            break;
        }
    }
    p.end();
    return QIcon(pixmap);
}

// name: what the button does, for screen readers; tip: the same with its key.
QToolButton* MakeButton(QWidget* parent, const QString& name, const QString& tip,
                        const QIcon& icon) {
    auto* button = new QToolButton(parent);
    button->setAccessibleName(name);
    button->setAutoRaise(true);
    // Buttons take no keyboard focus: the window's keys are the player's (a focused button
    // would take Space, and arrows would walk the focus round to the close button).
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setIcon(icon);
    // A 16 × 16 icon in a 24 × 24 button leaves a 4-pixel border on each side.
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(kButtonSize, kButtonSize);
    return button;
}

}  // namespace

ControlWindow::ControlWindow(PlayerCommands& commands, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), commands(commands) {
    setWindowTitle(tr("Playback"));
    // The window itself holds the keyboard when the frame-number box does not.
    setFocusPolicy(Qt::StrongFocus);
    BuildComponents();
    // Fixed at the closed height, because the details strip starts hidden.
    setFixedSize(kFormWidth, kClosedHeight);
}

ControlWindow::~ControlWindow() = default;

void ControlWindow::BuildComponents() {
    const QColor glyphColor = palette().color(QPalette::ButtonText);

    // Tool bar.
    toolBar = new QWidget(this);
    toolBar->setFixedHeight(kButtonSize);
    // Index 0 is the Play glyph and index 1 is Pause; SetPlayPauseImage takes these indexes.
    playPauseImages = {GlyphIcon(Glyph::Play, glyphColor), GlyphIcon(Glyph::Pause, glyphColor)};
    // The icon-only buttons: each with its name for screen readers and its keys in its tip.
    struct Icon {
        // Points at the member to fill, so one loop creates every icon button.
        QToolButton** button;
        QString name;
        QString keys;
        Glyph glyph;
    };
    for (const Icon& b :
         {Icon{&playPauseButton, tr("Pause / resume"), tr("Space, K"), Glyph::Pause},
          Icon{&restartButton, tr("Restart"), tr("Home"), Glyph::Restart},
          Icon{&stepBackButton, tr("Previous frame"), tr("Left, ,"), Glyph::StepBack},
          Icon{&stepForwardButton, tr("Next frame"), tr("Right, ."), Glyph::StepForward},
          Icon{&fastForwardButton, tr("Fast forward"), tr("F"), Glyph::FastForward},
          Icon{&openButton, tr("Open a player file"), tr("Ctrl+O"), Glyph::Open},
          Icon{&menuButton, tr("Menu"), tr("right-click the picture"), Glyph::Menu},
          Icon{&detailsButton, tr("Frame number"), QString(), Glyph::Details},
          Icon{&closeButton, tr("Close the player"), tr("Esc"), Glyph::Close}}) {
        // For example, "Restart (Home)"; the details button has no keys and gets just "Frame
        // number".
        const QString tip =
            b.keys.isEmpty() ? b.name : b.name + QStringLiteral(" (") + b.keys + QLatin1Char(')');
        *b.button = MakeButton(toolBar, b.name, tip, GlyphIcon(b.glyph, glyphColor));
    }
    // Checkable, so SetFastForwardDown can show it held down.
    fastForwardButton->setCheckable(true);

    recordingButton = new QToolButton(toolBar);
    recordingButton->setAutoRaise(true);
    recordingButton->setFocusPolicy(Qt::NoFocus);
    recordingButton->setToolTip(tr("Recordings"));
    recordingButton->setAccessibleName(tr("Recordings"));
    recordingButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    recordingButton->setFixedHeight(kButtonSize);
    recordingButton->setMinimumWidth(2 * kButtonSize);
    recordingMenu = new QMenu(this);
    // Its data is the no-recording hint, which RecordingItemClick ignores.
    recordingItemTemplate = new QAction(kNoRecordingHint, this);
    recordingItemTemplate->setData(kNoRecordingHint);
    AttachRecordingItemHandler(recordingItemTemplate);

    detailsButton->setCheckable(true);

    auto* toolRow = new QHBoxLayout(toolBar);
    toolRow->setContentsMargins(0, 0, 0, 0);
    toolRow->setSpacing(1);
    for (QToolButton* b :
         {playPauseButton, restartButton, stepBackButton, stepForwardButton, fastForwardButton})
        toolRow->addWidget(b);
    // The stretch pushes the recording counter and the buttons after it to the right end.
    toolRow->addStretch(1);
    for (QToolButton* b : {recordingButton, openButton, menuButton, detailsButton, closeButton})
        toolRow->addWidget(b);

    // Seek bar surface and position read-out.
    seekBarImage = new ImageView(this);
    seekBarImage->SetFixedImageSize(kSeekBarWidth, kSeekBarHeight);
    seekBarImage->Image().fill(palette().color(QPalette::Window));

    statusPanel = new QFrame(this);
    statusPanel->setFixedHeight(kStatusHeight);
    positionImage = new ImageView(statusPanel);
    // Shares the status row with the speed button: the seek bar's width less the button and the
    // spacing.
    positionImage->SetFixedImageSize(kSeekBarWidth - kSpeedButtonWidth - kStatusSpacing,
                                     kStatusHeight);
    positionImage->Image().fill(palette().color(QPalette::Window));
    speedButton = new QToolButton(statusPanel);
    speedButton->setAutoRaise(true);
    speedButton->setFocusPolicy(Qt::NoFocus);
    speedButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    speedButton->setFixedSize(kSpeedButtonWidth, kStatusHeight);
    speedButton->setToolTip(tr("Speed (] faster, [ slower, Backspace 1×)"));
    speedButton->setAccessibleName(tr("Speed"));
    SetSpeedText(QStringLiteral("1×"));
    auto* statusRow = new QHBoxLayout(statusPanel);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(kStatusSpacing);
    statusRow->addWidget(positionImage);
    statusRow->addWidget(speedButton);

    // Details strip: the frame number to go to.
    detailsStrip = new QWidget(this);
    detailsStrip->setFixedHeight(kDetailsHeight);
    auto* frameLabel = new QLabel(tr("Frame"), detailsStrip);
    frameNumberBox = new QLineEdit(detailsStrip);
    frameNumberBox->setFixedWidth(96);
    frameNumberBox->setFixedHeight(kButtonSize);
    frameNumberBox->setAlignment(Qt::AlignRight);
    // The filter lets eventFilter take the box's left-button presses.
    frameNumberBox->installEventFilter(this);
    frameLabel->setBuddy(frameNumberBox);
    goButton = new QToolButton(detailsStrip);
    goButton->setText(tr("Go"));
    goButton->setToolTip(tr("Go to this frame"));
    goButton->setAccessibleName(tr("Go to this frame"));
    goButton->setFixedHeight(kButtonSize);
    goButton->setMinimumWidth(2 * kButtonSize);
    goButton->setFocusPolicy(Qt::NoFocus);
    auto* detailsRow = new QHBoxLayout(detailsStrip);
    detailsRow->setContentsMargins(0, 0, 0, 0);
    detailsRow->setSpacing(6);
    detailsRow->addWidget(frameLabel);
    detailsRow->addWidget(frameNumberBox);
    detailsRow->addWidget(goButton);
    detailsRow->addStretch(1);
    // Hidden until the details button is checked; DetailsToggled shows it.
    detailsStrip->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMarginX, kMarginY, kMarginX, kMarginY);
    column->setSpacing(kRowSpacing);
    column->addWidget(toolBar);
    column->addWidget(seekBarImage);
    column->addWidget(statusPanel);
    column->addWidget(detailsStrip);

    // Handlers.
    connect(playPauseButton, &QToolButton::clicked, this, [this] { this->commands.TogglePause(); });
    connect(restartButton, &QToolButton::clicked, this, [this] { this->commands.Restart(); });
    connect(stepBackButton, &QToolButton::clicked, this, [this] { this->commands.StepBack(); });
    connect(stepForwardButton, &QToolButton::clicked, this,
            [this] { this->commands.StepForward(); });
    connect(fastForwardButton, &QToolButton::clicked, this, [this] {
        // The engine decides the button's state (SetFastForwardDown); the click only asks.
        fastForwardButton->setChecked(!fastForwardButton->isChecked());
        this->commands.ToggleFastForward();
    });
    connect(goButton, &QToolButton::clicked, this,
            [this] { this->commands.GoToFrame(frameNumberBox->text()); });
    // The Go button and Enter in the box both pass the raw text; turning it into a frame number is
    // left to the commands.
    connect(frameNumberBox, &QLineEdit::returnPressed, this,
            [this] { this->commands.GoToFrame(frameNumberBox->text()); });
    connect(closeButton, &QToolButton::clicked, this, [this] { this->commands.PostClose(); });
    connect(openButton, &QToolButton::clicked, this, [this] { this->commands.ChooseFileToOpen(); });
    connect(detailsButton, &QToolButton::toggled, this, &ControlWindow::DetailsToggled);
    connect(recordingButton, &QToolButton::clicked, this, &ControlWindow::RecordingButtonClick);
    connect(menuButton, &QToolButton::clicked, this, &ControlWindow::MenuButtonClick);
    connect(speedButton, &QToolButton::clicked, this, [this] {
        // When no speed menu is set, the click does nothing.
        if (speedMenu) speedMenu->popup(speedButton->mapToGlobal(QPoint(0, speedButton->height())));
    });

    seekBarImage->onMouseDown = [this](int x, int y) { SeekBarMouseDown(x, y); };
    // A notch of the wheel over the seek bar: 5 s (away from you: forward).
    seekBarImage->onWheelNotches = [this](int notches) {
        this->commands.SeekBySeconds(5 * notches);
    };
    seekBarImage->onMouseMove = [this](int x, int y) {
        if (!seekBar) return;
        seekBar->MouseMove(x, y);
        // Hovering: a preview of the frame under the mouse above the bar; dragging: the
        // picture follows (or the preview shows).
        const QPoint anchor = seekBarImage->mapToGlobal(QPoint(x, 0));
        // While dragging, playback scrubs to the drag's frame. Otherwise the frame under x is
        // previewed, anchored at x on the bar's top edge.
        if (seekBar->Dragging())
            this->commands.ScrubTo(seekBar->DragFrame(), anchor);
        else
            this->commands.ShowPreview(seekBar->PreviewFrameAt(x), anchor);
    };
    seekBarImage->onLeave = [this] { this->commands.HidePreview(); };
    seekBarImage->onMouseUp = [this](int x, int y) {
        if (!seekBar) return;
        // Dragging() is read before the release is passed to the seek bar, so the preview is
        // hidden for a drag that was still in progress.
        if (seekBar->Dragging()) this->commands.HidePreview();
        seekBar->MouseUp(x, y);
    };
}

void ControlWindow::SetPlayPauseImage(int index) {
    // Out-of-range indexes are ignored: only 0 (Play) and 1 (Pause) change the icon.
    if (index < 0 || index >= static_cast<int>(playPauseImages.size())) return;
    playPauseImage = index;
    playPauseButton->setIcon(playPauseImages[index]);
}

void ControlWindow::SetFastForwardDown(bool down) {
    // Sets the checked state directly; this is how the engine confirms or reverses a click's
    // request.
    fastForwardButton->setChecked(down);
}

void ControlWindow::SetFastForwardEnabled(bool enabled) {
    fastForwardButton->setEnabled(enabled);
}

void ControlWindow::SetSpeedText(const QString& text) {
    speedButton->setText(text);
    // Also set as the accessible description, so screen readers read the current speed.
    speedButton->setAccessibleDescription(text);
}

void ControlWindow::SetRecordingCounter(const QString& text) {
    recordingButton->setText(text);
}

QAction* ControlWindow::AddRecordingItem(int number, const QString& title) {
    auto* item =
        new QAction(QString::number(number) + kRecordingItemSeparator + title, recordingMenu);
    item->setData(QString::number(number));
    AttachRecordingItemHandler(item);
    recordingMenu->addAction(item);
    return item;
}

void ControlWindow::AttachRecordingItemHandler(QAction* item) {
    connect(item, &QAction::triggered, this, [this, item] { RecordingItemClick(item); });
}

void ControlWindow::RecordingItemClick(QAction* item) {
    // The data, not the text, identifies the item.
    const QString hint = item->data().toString();
    if (hint == kNoRecordingHint) return;
    bool ok = false;
    const int n = hint.toInt(&ok);
    if (!ok || n < 1) return;  // not one of the numbered items
    // Menu numbers start at 1 and recording indexes at 0, so "3" switches to index 2.
    commands.SwitchRecording(n - 1);
}

void ControlWindow::ShowPositionText(const QString& text) {
    // Kept so that SetMuted can redraw the same text with or without the mark.
    positionText = text;
    QImage& image = positionImage->Image();
    // With no image yet, the text is kept but nothing is drawn.
    if (image.isNull()) return;
    QPainter painter(&image);
    // The whole image is cleared first; otherwise a shorter text would leave the old one showing.
    painter.fillRect(image.rect(), palette().color(QPalette::Window));
    QFont font(kPositionFontFace);
    font.setPointSize(kPositionFontPoints);
    painter.setFont(font);
    const QColor ink = statusPanel->palette().color(QPalette::WindowText);
    painter.setPen(ink);
    const int markWidth = muted ? kMutedMarkWidth : 0;
    // The text has a 1-pixel inset and, when muted, stops short of the mark's 18 pixels.
    painter.drawText(QRect(1, 1, image.width() - 1 - markWidth, image.height() - 1),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    if (muted) {
        // A loudspeaker with a cross: the sound is off.
        painter.setRenderHint(QPainter::Antialiasing);
        // The 12-unit-tall speaker is centred vertically, 2 pixels into the mark's area; on an
        // 18-pixel image it starts at y = (18 − 12) / 2 = 3.
        painter.translate(image.width() - markWidth + 2, (image.height() - 12) / 2.0);
        const QPointF speaker[] = {{0, 4}, {3, 4}, {7, 0}, {7, 12}, {3, 8}, {0, 8}};
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawPolygon(speaker, 6);
        // A red cross to the right of the speaker, inside the 18-pixel mark.
        painter.setPen(QPen(QColor(200, 0, 0), 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(9.5, 3.5), QPointF(15.5, 9.5));
        painter.drawLine(QPointF(15.5, 3.5), QPointF(9.5, 9.5));
    }
    painter.end();
    positionImage->update();
}

void ControlWindow::SetMuted(bool on) {
    // An unchanged state skips the redraw.
    if (on == muted) return;
    muted = on;
    // The tip explains the mark only while it is shown.
    positionImage->setToolTip(muted ? tr("Sound off (M)") : QString());
    ShowPositionText(positionText);
}

void ControlWindow::ShowFrameNumber(int n) {
    // While the strip is closed, the box is not updated; DetailsToggled fills it when the strip
    // opens.
    if (!detailsButton->isChecked()) return;
    // The number changes under the box: the keyboard leaves it for the window's keys.
    if (isVisible() && frameNumberBox->hasFocus()) setFocus();
    frameNumberBox->setText(QString::number(n));
}

void ControlWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) {
        // Keys other than Escape get QWidget's own handling.
        QWidget::keyPressEvent(event);
        return;
    }
    // Escape leaves the frame-number box; elsewhere it closes the player, as in the main
    // window.
    if (frameNumberBox->hasFocus()) {
        setFocus();
    } else if (!commands.DismissOverlay()) {
        commands.PostClose();
    }
}

bool ControlWindow::DetailsOpen() const {
    return detailsButton->isChecked();
}

void ControlWindow::DetailsToggled(bool open) {
    detailsStrip->setVisible(open);
    // The height changes by the strip's height plus one row spacing.
    setFixedHeight(open ? kOpenHeight : kClosedHeight);
    // Opening shows the current frame at once, without waiting for the next ShowFrameNumber.
    if (open) ShowFrameNumber(commands.FrameIndex());
}

void ControlWindow::RecordingButtonClick() {
    // Pops the menu up just below the button's bottom-left corner.
    recordingMenu->popup(recordingButton->mapToGlobal(QPoint(0, recordingButton->height())));
}

void ControlWindow::MenuButtonClick() {
    if (popupMenu) popupMenu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
}

void ControlWindow::SeekBarMouseDown(int x, int y) {
    if (!seekBar) return;
    // Activating the window sends the following keys to it. The preview is hidden before the press
    // is passed to the seek bar.
    activateWindow();
    commands.HidePreview();
    seekBar->MouseDown(x, y);
}

void ControlWindow::closeEvent(QCloseEvent* event) {
    // The commands are told first; accepting the event lets the window close.
    commands.ControlWindowClosed();
    event->accept();
}

bool ControlWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only a left press while playback runs is taken; while paused, the box handles presses
    // itself.
    if (watched == frameNumberBox && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !commands.PauseChecked()) {
        // The press is taken here: the box's own press handling would undo the selection.
        commands.TogglePause();
        // Playback is paused first. The box is then focused and its number selected, so typing
        // replaces it; returning true keeps the press from reaching the box.
        frameNumberBox->setFocus(Qt::MouseFocusReason);
        frameNumberBox->selectAll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace recplay
