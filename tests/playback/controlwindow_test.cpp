// The control window as a real widget, driven with QTest: every control reaches its command.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <set>

#include "playback/controlwindow.h"
#include "playback/fakeplayercommands.h"
#include "playback/imageview.h"
#include "playback/seekbar.h"

namespace recplay {
namespace {

using test::FakePlayerCommands;

class ControlWindowTest : public ::testing::Test {
protected:
    // commands is declared before form, so it is built before the window that takes it and
    // outlives it. The window must be active before a test starts, since the focus and mouse
    // checks depend on it.
    ControlWindowTest() : form(commands) {
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Opens the details strip and clears calls so a test's checks see only calls made afterwards.
    void OpenDetails() {
        QTest::mouseClick(form.detailsButton, Qt::LeftButton);
        commands.calls.clear();
    }

    FakePlayerCommands commands;
    ControlWindow form;
};

TEST_F(ControlWindowTest, EachButtonCallsItsCommand) {
    struct Case {
        // A pointer to member picks each button from the fixture's form, so one loop covers them
        // all.
        QToolButton* ControlWindow::*button;
        const char* call;
    };
    const Case cases[] = {
        {&ControlWindow::playPauseButton, "TogglePause"},
        {&ControlWindow::restartButton, "Restart"},
        {&ControlWindow::stepBackButton, "StepBack"},
        {&ControlWindow::stepForwardButton, "StepForward"},
        {&ControlWindow::fastForwardButton, "ToggleFastForward"},
        {&ControlWindow::closeButton, "PostClose"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        commands.calls.clear();
        // Each click must produce exactly one call, the named command.
        QTest::mouseClick(form.*c.button, Qt::LeftButton);
        EXPECT_EQ(commands.calls, QStringList{QString::fromLatin1(c.call)});
    }
    // The close button closes the player, not the control window.
    EXPECT_TRUE(form.isVisible());

    OpenDetails();
    // The box text goes to GoToFrame unchanged, trailing letters included; the window does not
    // parse it.
    form.frameNumberBox->setText(QStringLiteral("42x"));
    QTest::mouseClick(form.goButton, Qt::LeftButton);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("GoToFrame 42x")});
}

TEST_F(ControlWindowTest, EngineSetsButtonStates) {
    // The fast-forward click only asks; the engine puts the button down.
    QTest::mouseClick(form.fastForwardButton, Qt::LeftButton);
    EXPECT_FALSE(form.fastForwardButton->isChecked());
    form.SetFastForwardDown(true);
    EXPECT_TRUE(form.fastForwardButton->isChecked());
    form.SetFastForwardEnabled(false);
    commands.calls.clear();
    QTest::mouseClick(form.fastForwardButton, Qt::LeftButton);
    // Disabled, the button sends nothing on a click.
    EXPECT_TRUE(commands.calls.isEmpty());

    // The picture shown before any SetPlayPauseImage call is the one that index 1 later restores.
    const QImage pause = form.playPauseButton->icon().pixmap(16, 16).toImage();
    form.SetPlayPauseImage(0);
    EXPECT_EQ(form.PlayPauseImage(), 0);
    const QImage play = form.playPauseButton->icon().pixmap(16, 16).toImage();
    EXPECT_NE(play, pause);
    form.SetPlayPauseImage(1);
    EXPECT_EQ(form.playPauseButton->icon().pixmap(16, 16).toImage(), pause);
    form.SetPlayPauseImage(2);  // no such picture
    // An index with no picture is ignored, and the previous index 1 stays.
    EXPECT_EQ(form.PlayPauseImage(), 1);
}

TEST_F(ControlWindowTest, DetailsStripOpensTo115AndShowsTheFrameOnScreen) {
    EXPECT_EQ(form.height(), ControlWindow::kClosedHeight);
    EXPECT_EQ(form.height(), 76);
    EXPECT_FALSE(form.detailsStrip->isVisible());

    // With frameIndex 1 the strip opens with the box reading "1".
    commands.frameIndex = 1;  // frame 0 on screen
    QTest::mouseClick(form.detailsButton, Qt::LeftButton);
    EXPECT_EQ(form.height(), 115);
    EXPECT_TRUE(form.detailsStrip->isVisible());
    EXPECT_EQ(form.frameNumberBox->text(), QStringLiteral("1"));
    // No button takes the keyboard, nor the box while the number changes under it.
    EXPECT_FALSE(form.goButton->hasFocus());
    form.frameNumberBox->setFocus();
    // Showing a new number takes the focus from the box and gives it to the window itself.
    form.ShowFrameNumber(2);
    EXPECT_FALSE(form.frameNumberBox->hasFocus());
    EXPECT_TRUE(form.hasFocus());

    // Every row lies inside the window.
    QApplication::processEvents();
    for (QWidget* w : {form.toolBar, static_cast<QWidget*>(form.seekBarImage),
                       static_cast<QWidget*>(form.statusPanel), form.detailsStrip}) {
        EXPECT_TRUE(form.rect().contains(w->geometry())) << w->metaObject()->className();
    }
    // With the strip open the seek bar image is 274 × 24 pixels; the drag test below clicks at its
    // middle, x 137.
    EXPECT_EQ(form.seekBarImage->size(), QSize(274, 24));

    form.ShowFrameNumber(77);
    EXPECT_EQ(form.frameNumberBox->text(), QStringLiteral("77"));

    QTest::mouseClick(form.detailsButton, Qt::LeftButton);
    // Closing returns to the 76-pixel height.
    EXPECT_EQ(form.height(), 76);
    EXPECT_FALSE(form.detailsStrip->isVisible());
    QApplication::processEvents();
    for (QWidget* w : {form.toolBar, static_cast<QWidget*>(form.seekBarImage),
                       static_cast<QWidget*>(form.statusPanel)}) {
        EXPECT_TRUE(form.rect().contains(w->geometry())) << w->metaObject()->className();
    }
    // While closed the box does not follow the frames.
    form.ShowFrameNumber(78);
    EXPECT_EQ(form.frameNumberBox->text(), QStringLiteral("77"));
    // Opening and closing the strip and showing numbers make no command calls.
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(ControlWindowTest, ClickIntoFrameNumberBoxWhilePlayingPausesAndSelectsAll) {
    OpenDetails();
    form.ShowFrameNumber(123);

    // While playing, the click into the box pauses once through TogglePause, takes focus and
    // selects the whole number.
    commands.paused = false;
    QTest::mouseClick(form.frameNumberBox, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("TogglePause")});
    EXPECT_TRUE(form.frameNumberBox->hasFocus());
    EXPECT_EQ(form.frameNumberBox->selectedText(), QStringLiteral("123"));
    // Typing replaces the old number.
    QTest::keyClicks(form.frameNumberBox, QStringLiteral("9"));
    EXPECT_EQ(form.frameNumberBox->text(), QStringLiteral("9"));

    // Paused: an ordinary click.
    commands.calls.clear();
    form.frameNumberBox->setText(QStringLiteral("456"));
    QTest::mouseClick(form.frameNumberBox, Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(commands.calls.isEmpty());
    // Paused, the click places a cursor and selects nothing.
    EXPECT_TRUE(form.frameNumberBox->selectedText().isEmpty());
}

TEST_F(ControlWindowTest, ClosingTheWindowReportsItButCloseButtonDoesNot) {
    QTest::mouseClick(form.closeButton, Qt::LeftButton);
    // The close button asks the player to close but does not count as the window closing.
    EXPECT_FALSE(commands.calls.contains(QStringLiteral("ControlWindowClosed")));
    commands.calls.clear();
    EXPECT_TRUE(form.close());
    // A real close reports ControlWindowClosed once and hides the window.
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("ControlWindowClosed")});
    EXPECT_FALSE(form.isVisible());
}

TEST_F(ControlWindowTest, RecordingItemsSwitchToTheirRecordingTemplateIsIgnored) {
    const QStringList titles{QStringLiteral("Intro"), QStringLiteral("Setup"),
                             QStringLiteral("Usage")};
    // Items are numbered from 1 and titled "n. title".
    for (int i = 0; i < titles.size(); ++i) form.AddRecordingItem(i + 1, titles[i]);
    const QList<QAction*> items = form.recordingMenu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("1. Intro"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("3. Usage"));

    items[2]->trigger();
    items[0]->trigger();
    // Triggering item n sends SwitchRecording n − 1: item 3 gives 2, item 1 gives 0.
    EXPECT_EQ(commands.calls, (QStringList{QStringLiteral("SwitchRecording 2"),
                                           QStringLiteral("SwitchRecording 0")}));

    commands.calls.clear();
    // The template item carries no number and sends nothing.
    form.recordingItemTemplate->trigger();
    EXPECT_TRUE(commands.calls.isEmpty());

    // An item of another menu (the main window's) with the template's handler.
    QMenu other;
    QAction* foreign = other.addAction(QStringLiteral("2: Setup"));
    foreign->setData(QStringLiteral("2"));
    // The handler reads the recording number from the action's data, not its text, so data "2"
    // gives SwitchRecording 1.
    form.AttachRecordingItemHandler(foreign);
    foreign->trigger();
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("SwitchRecording 1")});

    // Items that carry no recording number.
    commands.calls.clear();
    // Data that is not a number, is empty, or is 0 (which would give index −1) sends nothing.
    for (const char* hint : {"-", "", "zero", "0"}) {
        QAction* odd = other.addAction(QStringLiteral("odd"));
        odd->setData(QString::fromLatin1(hint));
        form.AttachRecordingItemHandler(odd);
        odd->trigger();
    }
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(ControlWindowTest, RecordingButtonDropsTheMenuAtItsBottomLeft) {
    form.AddRecordingItem(1, QStringLiteral("Intro"));
    form.AddRecordingItem(2, QStringLiteral("Setup"));
    form.SetRecordingCounter(QStringLiteral("1/2 >"));
    EXPECT_EQ(form.recordingButton->text(), QStringLiteral("1/2 >"));

    QTest::mouseClick(form.recordingButton, Qt::LeftButton);
    ASSERT_TRUE(form.recordingMenu->isVisible());
    // The menu drops at the button's bottom-left corner, in global coordinates.
    EXPECT_EQ(form.recordingMenu->pos(),
              form.recordingButton->mapToGlobal(QPoint(0, form.recordingButton->height())));
    form.recordingMenu->hide();

    // A single recording: the button is disabled and drops nothing.
    form.recordingButton->setEnabled(false);
    QTest::mouseClick(form.recordingButton, Qt::LeftButton);
    EXPECT_FALSE(form.recordingMenu->isVisible());
}

TEST_F(ControlWindowTest, MenuButtonPopsUpTheMainWindowsMenu) {
    QTest::mouseClick(form.menuButton, Qt::LeftButton);  // no menu yet: nothing happens
    QMenu popup;
    popup.addAction(QStringLiteral("Pause"));
    // The window keeps the menu it is given and pops it up on each click of the enabled menu
    // button.
    form.SetPopupMenu(&popup);
    QTest::mouseClick(form.menuButton, Qt::LeftButton);
    EXPECT_TRUE(popup.isVisible());
    popup.hide();

    form.menuButton->setEnabled(false);
    QTest::mouseClick(form.menuButton, Qt::LeftButton);
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(ControlWindowTest, ShowPositionTextPaintsInTheStatusPanelsColour) {
    const QColor background = form.palette().color(QPalette::Window);
    // The reference is taken once and read after each call, so the checks rely on the window
    // repainting this same image.
    const QImage& image = form.positionImage->Image();
    // A red and a blue text colour show the text takes the panel's WindowText colour rather than a
    // fixed one.
    for (const QColor text : {QColor(200, 0, 0), QColor(0, 0, 160)}) {
        SCOPED_TRACE(text.name().toStdString());
        QPalette palette = form.statusPanel->palette();
        palette.setColor(QPalette::WindowText, text);
        form.statusPanel->setPalette(palette);

        form.ShowPositionText(QStringLiteral("Frame 1234/5678   2:3/9:27"));
        // Every pixel blends the background with the text colour; many are mostly text.
        const auto within = [](int value, int from, int to) {
            return value >= std::min(from, to) && value <= std::max(from, to);
        };
        // Coverage is read from the channel that changes most.
        const auto channel = [](const QColor& c, int i) {
            return i == 0 ? c.red() : i == 1 ? c.green() : c.blue();
        };
        // Picks the channel where text and background differ most, the lower index on ties; with a
        // background of (240, 240, 240) and text (200, 0, 0) the differences are 40, 240, 240, and
        // green is chosen.
        int widest = 0;
        for (int i = 1; i < 3; ++i) {
            if (std::abs(channel(text, i) - channel(background, i)) >
                std::abs(channel(text, widest) - channel(background, widest)))
                widest = i;
        }
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor p(image.pixel(x, y));
                // Background pixels are skipped; every other one must lie between background and
                // text on each channel, as anti-aliased text does.
                if (p == background) continue;
                ASSERT_TRUE(within(p.red(), background.red(), text.red()) &&
                            within(p.green(), background.green(), text.green()) &&
                            within(p.blue(), background.blue(), text.blue()))
                    << x << "," << y << " " << p.name().toStdString();
                const int from = channel(background, widest);
                const int to = channel(text, widest);
                const int value = channel(p, widest);
                // A pixel counts as inked when it is more than halfway from background to text on
                // that channel: with from 240 and to 0, value 100 gives 280 > 240 and counts,
                // value 150 gives 180 and does not.
                inked += 2 * std::abs(value - from) > std::abs(to - from);
                // Column 0 and row 0 must stay background.
                ASSERT_GE(x, 1) << "the text starts at column 1";
                ASSERT_GE(y, 1) << "the text starts at row 1";
            }
        }
        // More than 50 inked pixels show the text was really drawn, not only faint edges.
        EXPECT_GT(inked, 50);
    }

    // A new text wipes the old one.
    form.ShowPositionText(QString());
    // An empty text leaves every pixel at the background colour.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(QColor(image.pixel(x, y)), background);
}

// While muted, a crossed loudspeaker stands at the end of the time, in its own columns: the
// text keeps its pixels, and the mark goes with the sound coming back, paused too.
TEST_F(ControlWindowTest, MutedMarkBesideTheTime) {
    const QImage& image = form.positionImage->Image();
    const auto redColumns = [&] {
        std::set<int> columns;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p(image.pixel(x, y));
                // Strongly red means red above 150 with green and blue below 100; the unmuted time
                // text has none.
                if (p.red() > 150 && p.green() < 100 && p.blue() < 100) columns.insert(x);
            }
        return columns;
    };
    form.ShowPositionText(QStringLiteral("0:07 / 0:56"));
    const QImage unmuted = image.copy();
    EXPECT_TRUE(redColumns().empty());

    form.SetMuted(true);  // no new text: the mark comes at once
    const std::set<int> mark = redColumns();
    ASSERT_FALSE(mark.empty());
    // The first red column must fall within the last 19 columns.
    EXPECT_GT(*mark.begin(), image.width() - 20) << "at the end, clear of the time";
    // Left of the last 20 columns the muted image equals the unmuted one, so the mark overwrote no
    // text pixels.
    EXPECT_EQ(image.copy(0, 0, image.width() - 20, image.height()),
              unmuted.copy(0, 0, image.width() - 20, image.height()));
    form.ShowPositionText(QStringLiteral("0:08 / 0:56"));
    EXPECT_EQ(redColumns(), mark) << "a new time keeps the mark";

    form.SetMuted(false);
    // Unmuting removes the mark without a new text.
    EXPECT_TRUE(redColumns().empty());
}

TEST_F(ControlWindowTest, SeekBarImageMouseGoesToTheSeekBarOnceItExists) {
    commands.paused = true;
    // Without a seek bar the image ignores clicks.
    QTest::mouseClick(form.seekBarImage, Qt::LeftButton, {}, QPoint(137, 5));
    EXPECT_TRUE(commands.calls.isEmpty());

    QStringList texts;
    SeekBar bar(form.seekBarImage, commands, [&](const QString& t) { texts << t; });
    bar.SetRecording(10000, 100);
    // From here the image passes its mouse events to bar.
    form.SetSeekBar(&bar);

    // Another window is active; the press makes the control window active first.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

    commands.paused = false;
    // Pressing while playing hides any preview, pauses, starts a drag and activates the control
    // window.
    QTest::mousePress(form.seekBarImage, Qt::LeftButton, {}, QPoint(60, 5));
    // A press hides the preview a hover showed.
    EXPECT_EQ(commands.calls,
              (QStringList{QStringLiteral("HidePreview"), QStringLiteral("TogglePause")}));
    EXPECT_TRUE(bar.Dragging());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::mouseMove(form.seekBarImage, QPoint(137, 5));
    // x 137 is the middle of the 274-pixel image; the drag position reads one less, 136.
    EXPECT_EQ(bar.DragPos(), 136);
    QTest::mouseRelease(form.seekBarImage, Qt::LeftButton, {}, QPoint(137, 5));
    // The release scrubs to 5000, half of the 10000 given to SetRecording, hides the preview,
    // jumps there and resumes play with a second TogglePause.
    EXPECT_EQ(commands.calls,
              (QStringList{QStringLiteral("HidePreview"), QStringLiteral("TogglePause"),
                           QStringLiteral("ScrubTo 5000"), QStringLiteral("HidePreview"),
                           QStringLiteral("JumpToFrame 5000"), QStringLiteral("TogglePause")}));
    EXPECT_FALSE(texts.isEmpty());
    // Detached while bar is still alive, since bar is declared after form and is destroyed first.
    form.SetSeekBar(nullptr);
}

}  // namespace
}  // namespace recplay
