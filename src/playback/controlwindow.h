#pragma once
// The control window: transport buttons, seek bar, position read-out, frame-number box and
// the recording menu, all forwarding to the main window.

#include <QIcon>
#include <QString>
#include <QWidget>
#include <array>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QToolButton;

namespace recplay {

class ImageView;
class PlayerCommands;
class SeekBar;

// The small tool window with the player's transport controls. It keeps no playback state:
// every handler calls the main window through PlayerCommands.
class ControlWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClosedHeight = 76;  // client height, details strip closed
    static constexpr int kOpenHeight = 115;   // client height, details strip open
    static constexpr int kSeekBarWidth = 274;
    static constexpr int kSeekBarHeight = 24;
    // The hint of an item that carries no recording number, such as the template.
    static inline const QString kNoRecordingHint = QStringLiteral("-");

    explicit ControlWindow(PlayerCommands& commands, QWidget* parent = nullptr);
    ~ControlWindow() override;

    // The seek bar drawing on seekBarImage; created later by the main window, may be null.
    // Not owned.
    void SetSeekBar(SeekBar* bar) { seekBar = bar; }
    SeekBar* Bar() const { return seekBar; }

    // The main window's pop-up menu, opened by menuButton. Not owned; may be null.
    void SetPopupMenu(QMenu* menu) { popupMenu = menu; }
    // The main window's speed menu, opened by speedButton. Not owned; may be null.
    void SetSpeedMenu(QMenu* menu) { speedMenu = menu; }
    // The speed on speedButton ("1×", "1.5×").
    void SetSpeedText(const QString& text);

    // playPauseButton's picture: 0 "play" (shown while paused), 1 "pause" (while playing).
    void SetPlayPauseImage(int index);
    int PlayPauseImage() const { return playPauseImage; }
    void SetFastForwardDown(bool down);
    void SetFastForwardEnabled(bool enabled);

    // The recording counter on recordingButton.
    void SetRecordingCounter(const QString& text);

    // Adds "number. title" to the recording menu, with the number as its hint and the
    // template's handler.
    QAction* AddRecordingItem(int number, const QString& title);
    // Gives an item (of any menu) the recording item handler; its hint is the decimal text
    // in QAction::data().
    void AttachRecordingItemHandler(QAction* item);
    // The recording item handler: switches to recording hint − 1, ignores the reserved hint.
    void RecordingItemClick(QAction* item);

    // Paints the position text onto positionImage in statusPanel's text colour, with a
    // muted mark at its end while the sound is off.
    void ShowPositionText(const QString& text);
    void SetMuted(bool muted);
    bool Muted() const { return muted; }
    const QString& ShownPositionText() const { return positionText; }
    // While the details strip is open: focus goButton (if visible) and show n in the box.
    void ShowFrameNumber(int n);
    bool DetailsOpen() const;

    // Designed components.
    QWidget* toolBar = nullptr;
    QToolButton* playPauseButton = nullptr;
    QToolButton* restartButton = nullptr;
    QToolButton* stepBackButton = nullptr;
    QToolButton* stepForwardButton = nullptr;
    QToolButton* fastForwardButton = nullptr;
    QToolButton* openButton = nullptr;
    QToolButton* menuButton = nullptr;
    QToolButton* recordingButton = nullptr;
    QMenu* recordingMenu = nullptr;
    QAction* recordingItemTemplate = nullptr;
    QToolButton* detailsButton = nullptr;
    QToolButton* closeButton = nullptr;
    ImageView* seekBarImage = nullptr;
    QFrame* statusPanel = nullptr;
    ImageView* positionImage = nullptr;
    QWidget* detailsStrip = nullptr;
    QLineEdit* frameNumberBox = nullptr;
    QToolButton* goButton = nullptr;
    QToolButton* speedButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildComponents();
    void DetailsToggled(bool open);
    void RecordingButtonClick();
    void MenuButtonClick();
    void SeekBarMouseDown(int x, int y);

    PlayerCommands& commands;
    SeekBar* seekBar = nullptr;
    QMenu* popupMenu = nullptr;
    QMenu* speedMenu = nullptr;
    std::array<QIcon, 2> playPauseImages;
    int playPauseImage = 1;
    QString positionText;
    bool muted = false;
};

}  // namespace recplay
