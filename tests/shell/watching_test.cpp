// The watching aids of the main window, offscreen with fake timers: every key of the key
// table, the help over the picture, the wheel and double-click, the speed with the frame
// clock, kept proportions, and the control window's speed button and button names.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>

#include "playback/controlwindow.h"
#include "playback/imageview.h"
#include "playback/seekbar.h"
#include "playback/previewworker.h"
#include "shell/mainwindow.h"
#include "shell/resumepositions.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"
#include "video/presenter.h"

namespace recplay {
namespace {

using testing::Picture;
using testing::Player;
using testing::Save;
using testing::WritePlayerFile;
using testing::Written;

// 130 s at 10 frames a second, key frames every 50 frames, clicks at frames 200 (marked on
// 201 too), 500 and 900.
Written LongRecording() {
    return WritePlayerFile(64, 48, 1300, [](RecordingOptions& o) {
        o.keyFrameInterval = 50;
        o.clicks = {{200, 10, 10, "1"}, {201, 10, 10, "1"}, {500, 20, 20, "1"}, {900, 30, 30, "2"}};
    });
}

int32_t Shown(Player& p) {
    return p.form.Engine().FrameIndex() - 1;
}

// Paused on frame `frame` at the recorded pace, as every row of the key table starts.
void PauseAt(Player& p, int32_t frame) {
    if (!p.form.Engine().PauseChecked()) p.form.Engine().TogglePause();
    p.form.SetSpeedStep(kNormalSpeedStep);
    p.form.Engine().JumpToFrame(frame);
}

TEST(WatchingKeys, EveryKeyOfTheTableDoesWhatItSays) {
    QTemporaryDir dir;
    const Written w = LongRecording();
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    p.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.form));

    struct Row {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        int32_t from;                        // the frame on screen before
        int32_t shown;                       // the frame on screen after; −1: not looked at
        std::function<bool(Player&)> holds;  // what else holds after (may be empty)
    };
    const auto paused = [](Player& q) { return q.form.Engine().PauseChecked(); };
    const auto speed = [](double s) {
        return [s](Player& q) { return q.form.Engine().Speed() == s; };
    };
    const Row rows[] = {
        {"Shift+Right: 1 s forward", Qt::Key_Right, Qt::ShiftModifier, 420, 430, paused},
        {"Shift+Left: 1 s back", Qt::Key_Left, Qt::ShiftModifier, 420, 410, paused},
        {"L: 5 s forward", Qt::Key_L, {}, 420, 470, {}},
        {"J: 5 s back", Qt::Key_J, {}, 420, 370, {}},
        {"L snaps to a key frame a bar pixel away", Qt::Key_L, {}, 447, 500, {}},
        {"Shift+Right does not snap a third of its step away",
         Qt::Key_Right,
         Qt::ShiftModifier,
         447,
         457,
         {}},
        {"Up: 60 s forward", Qt::Key_Up, {}, 420, 1020, {}},
        {"Up stops at the last frame", Qt::Key_Up, {}, 1200, 1299, {}},
        {"Down: 60 s back, not before the first frame", Qt::Key_Down, {}, 420, 0, {}},
        {"0: the start", Qt::Key_0, {}, 420, 0, {}},
        {"5: half-way", Qt::Key_5, {}, 420, 650, {}},
        {"9: 90 %", Qt::Key_9, {}, 420, 1170, {}},
        {"End: the last frame, paused", Qt::Key_End, {}, 420, 1299, paused},
        {". one frame forward", Qt::Key_Period, {}, 420, 421, paused},
        {", one frame back", Qt::Key_Comma, {}, 420, 419, paused},
        {"Right: one frame forward (kept)", Qt::Key_Right, {}, 420, 421, paused},
        {"Left: one frame back (kept)", Qt::Key_Left, {}, 420, 419, paused},
        {"N: a second before the next click", Qt::Key_N, {}, 420, 490, {}},
        {"N again: the click after", Qt::Key_N, {}, 490, 890, {}},
        {"N after the last click: stays", Qt::Key_N, {}, 895, 895, {}},
        {"P: a second before the previous click", Qt::Key_P, {}, 495, 490, {}},
        {"P again: the click before (marked on two frames, one click)",
         Qt::Key_P,
         {},
         490,
         190,
         {}},
        {"P before the first click: stays", Qt::Key_P, {}, 150, 150, {}},
        {"K: resume (as Space)",
         Qt::Key_K,
         {},
         420,
         420,
         [](Player& q) { return !q.form.Engine().PauseChecked(); }},
        {"Space: resume",
         Qt::Key_Space,
         {},
         420,
         420,
         [](Player& q) { return !q.form.Engine().PauseChecked(); }},
        {"Home: restart", Qt::Key_Home, {}, 420, 0, {}},
        {"]: one speed step up", Qt::Key_BracketRight, {}, 420, 420, speed(1.25)},
        {"[: one speed step down", Qt::Key_BracketLeft, {}, 420, 420, speed(0.75)},
        {"M: sound off",
         Qt::Key_M,
         {},
         420,
         420,
         [](Player& q) { return !q.form.Engine().SoundOn(); }},
        {"T: the frame counter",
         Qt::Key_T,
         {},
         420,
         420,
         [](Player& q) { return q.form.frameCounterItem->isChecked(); }},
        {"Z: fit to window",
         Qt::Key_Z,
         {},
         420,
         420,
         [](Player& q) { return q.form.fitToWindowItem->isChecked(); }},
        {"C: the control window",
         Qt::Key_C,
         {},
         420,
         420,
         [](Player& q) { return q.control->isVisible(); }},
        {"?: the help", Qt::Key_Question, Qt::ShiftModifier, 420, 420,
         [](Player& q) { return q.form.HelpShown(); }},
        {"F1: the help", Qt::Key_F1, {}, 420, 420, [](Player& q) { return q.form.HelpShown(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PauseAt(p, row.from);
        ASSERT_EQ(Shown(p), row.from);
        // What a row toggles starts off.
        if (!p.form.Engine().SoundOn()) p.form.ToggleSound();
        if (p.form.frameCounterItem->isChecked()) p.form.ToggleFrameCounter();
        if (p.form.fitToWindowItem->isChecked()) p.form.ToggleFitToWindow();
        if (p.control->isVisible()) p.form.ToggleControlWindow();
        p.form.DismissOverlay();
        if (row.key == Qt::Key_BracketLeft) p.form.SetSpeedStep(kNormalSpeedStep);
        QTest::keyClick(&p.form, Qt::Key(row.key), row.modifiers);
        if (row.shown >= 0) {
            EXPECT_EQ(Shown(p), row.shown);
        }
        if (row.holds) {
            EXPECT_TRUE(row.holds(p));
        }
    }
    // Backspace: back to the recorded pace.
    p.form.SetSpeedStep(8);
    QTest::keyClick(&p.form, Qt::Key_Backspace);
    EXPECT_EQ(p.form.Engine().Speed(), 1.0);
    EXPECT_FALSE(p.form.ShutdownDone());
}

// The help lists every key of the window and the mouse; Esc closes it and not the player,
// in the main window and in the control window; the next Esc closes the player.
TEST(WatchingKeys, TheHelpListsEveryKeyAndEscClosesItFirst) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(64, 48, 20);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    const auto lines = p.form.HelpLines();
    QStringList keys;
    for (const auto& [k, what] : lines) keys << k;
    const QString all = keys.join(QStringLiteral(" | "));
    for (const char* k :
         {"Space, K",  "Right, .", "Left, ,", "Shift+Left",  "Shift+Right", "J", "L", "Up",
          "Down",      "End",      "Home",    "N",           "P",           "M", "]", "[",
          "Backspace", "?, F1",    "F",       "F11",         "Z",           "T", "C", "Ctrl+O",
          "0 … 9",     "Esc",      "Wheel",   "Double-click", "Drag the picture"})
        EXPECT_TRUE(keys.contains(QString::fromUtf8(k))) << k << " not in " << all.toStdString();
    p.form.ToggleHelp();
    ASSERT_TRUE(p.form.HelpShown());
    QTest::keyClick(&p.form, Qt::Key_Escape);
    EXPECT_FALSE(p.form.HelpShown());
    EXPECT_FALSE(p.form.ShutdownDone());
    p.form.ToggleHelp();
    p.control->show();
    QTest::keyClick(p.control.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.form.HelpShown());
    EXPECT_FALSE(p.form.ShutdownDone());
    QTest::keyClick(&p.form, Qt::Key_Escape);
    EXPECT_TRUE(p.form.ShutdownDone());
}

void Wheel(QWidget* target, QPoint at, int angle) {
    QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// A notch of the wheel over the picture or the seek bar is 5 s; small turns add up; a
// double click on the picture switches full screen on and off.
TEST(WatchingMouse, WheelSeeksAndDoubleClickSwitchesFullScreen) {
    QTemporaryDir dir;
    const Written w = LongRecording();
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    PauseAt(p, 420);
    Wheel(p.form.DisplayImage(), QPoint(10, 10), 120);
    EXPECT_EQ(Shown(p), 470);
    Wheel(p.form.DisplayImage(), QPoint(10, 10), -240);
    EXPECT_EQ(Shown(p), 370);
    Wheel(p.form.DisplayImage(), QPoint(10, 10), 60);
    EXPECT_EQ(Shown(p), 370) << "half a notch";
    Wheel(p.form.DisplayImage(), QPoint(10, 10), 60);
    EXPECT_EQ(Shown(p), 420);
    p.control->show();
    Wheel(p.control->seekBarImage, QPoint(100, 5), -120);
    EXPECT_EQ(Shown(p), 370);
    EXPECT_TRUE(p.form.Engine().PauseChecked());

    QTest::mouseDClick(p.form.DisplayImage(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(p.form.fullScreenItem->isChecked());
    QTest::mouseDClick(p.form.DisplayImage(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(p.form.fullScreenItem->isChecked());
}

// A three-second recording at 2× ends after 1.5 s of the frame clock; the glide timer and
// the position read-out follow; fast forward stays five times the recorded pace.
TEST(WatchingSpeed, TheFrameClockFollowsTheSpeed) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(64, 48, 30);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    p.form.SetSpeedStep(6);
    ASSERT_EQ(p.form.speedMenu->actions().at(6)->isChecked(), true);
    EXPECT_EQ(p.control->speedButton->text(), QStringLiteral("2×"));
    // The frame timer is made first.
    const int period = p.timers.PeriodOf(0);
    EXPECT_EQ(period, 50);
    EXPECT_EQ(p.timers.PeriodOf(1), 50);
    int elapsed = 0;
    while (!p.form.ShutdownDone() && elapsed < 10000) {
        p.timers.Tick(0);
        elapsed += period;
        // The frame step, then the close it asks for at the end.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (elapsed == 500) {
            EXPECT_TRUE(p.form.windowTitle().contains(QStringLiteral("2×")));
        }
    }
    EXPECT_EQ(elapsed, 1500);
}

TEST(WatchingSpeed, FastForwardStaysFiveTimesTheRecordedPace) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(64, 48, 30);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    p.form.SetSpeedStep(0);
    p.form.Engine().ToggleFastForward();
    EXPECT_EQ(p.timers.PeriodOf(1), 20);
    p.form.Engine().ToggleFastForward();
    EXPECT_EQ(p.timers.PeriodOf(1), 400);
}

// Each key shows what it did: N and P without clicks say so; M marks the time as muted (in
// the control window and the title); fast forward shows 5×; a speed shows once in the
// control window (on its button), once in the title.
TEST(WatchingFeedback, TheKeysShowWhatTheyDid) {
    QTemporaryDir dir;
    Player p(Save(dir, WritePlayerFile(64, 48, 30).bytes));
    ASSERT_TRUE(p.Start());
    p.form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p.form));
    p.form.Engine().FrameStep();
    for (const Qt::Key key : {Qt::Key_N, Qt::Key_P}) {
        QTest::keyClick(&p.form, key);
        EXPECT_EQ(p.form.NoticeText(), QStringLiteral("No clicks in this recording"));
    }
    QTest::keyClick(&p.form, Qt::Key_M);
    EXPECT_TRUE(p.control->Muted());
    EXPECT_TRUE(p.form.windowTitle().contains(QStringLiteral("(muted)"))) << p.form.windowTitle().toStdString();
    QTest::keyClick(&p.form, Qt::Key_M);
    EXPECT_FALSE(p.control->Muted());
    EXPECT_FALSE(p.form.windowTitle().contains(QStringLiteral("muted")));
    QTest::keyClick(&p.form, Qt::Key_F);
    EXPECT_EQ(p.control->speedButton->text(), QStringLiteral("5×"));
    p.form.Engine().FrameStep();
    EXPECT_TRUE(p.form.windowTitle().contains(QStringLiteral("5×")));
    QTest::keyClick(&p.form, Qt::Key_F);
    EXPECT_EQ(p.control->speedButton->text(), QStringLiteral("1×"));
    QTest::keyClick(&p.form, Qt::Key_BracketRight);
    p.form.Engine().FrameStep();
    EXPECT_EQ(p.control->speedButton->text(), QStringLiteral("1.25×"));
    EXPECT_FALSE(p.control->ShownPositionText().contains(QStringLiteral("×")))
        << p.control->ShownPositionText().toStdString();
    EXPECT_EQ(p.form.windowTitle().count(QStringLiteral("1.25×")), 1) << p.form.windowTitle().toStdString();
}

// At 1:1 in a window smaller than the picture, dragging the picture moves the view: without
// cursor data it stays where it was dragged (held to the picture's edges); with cursor data
// it stays while paused and follows the cursor again from the next frame on.
TEST(WatchingView, DraggingThePictureMovesTheOneToOneView) {
    QTemporaryDir dir;
    for (const bool cursor : {false, true}) {
        SCOPED_TRACE(cursor ? "with cursor data" : "without cursor data");
        const Written w = WritePlayerFile(240, 180, 6, [&](RecordingOptions& o) {
            o.cursorRecorded = cursor;
            o.settings.Set(PlayerSettings::kFitToWindow, 0);
        });
        Player p(Save(dir, w.bytes, cursor ? "cursor" : "plain"));
        ASSERT_TRUE(p.Start());
        p.form.Engine().TogglePause();
        p.form.resize(100, 80);
        QCoreApplication::processEvents();
        ASSERT_FALSE(p.form.View().scaled);
        ImageView* image = p.form.DisplayImage();
        ASSERT_EQ(image->cursor().shape(), Qt::OpenHandCursor);
        const auto drag = [&](QPoint from, QPoint to) {
            QTest::mousePress(image, Qt::LeftButton, {}, from);
            QMouseEvent move(QEvent::MouseMove, QPointF(to), image->mapToGlobal(QPointF(to)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(image, &move);
            QTest::mouseRelease(image, Qt::LeftButton, {}, to);
        };
        drag({60, 50}, {20, 20});  // the picture 40 left, 30 up
        EXPECT_EQ(p.form.View().scrollX, 40);
        EXPECT_EQ(p.form.View().scrollY, 30);
        const QImage& frame = w.pictures[0];
        EXPECT_TRUE(testing::SameRgb(p.Display().pixel(5, 5), frame.pixel(45, 35)));
        drag({20, 20}, {-300, -300});  // held to the picture's far edges
        EXPECT_EQ(p.form.View().scrollX, 140);
        EXPECT_EQ(p.form.View().scrollY, 100);
        p.form.Engine().StepForward();
        if (!cursor) {
            EXPECT_EQ(p.form.View().scrollX, 140) << "it stays where it was dragged";
        } else {
            // The cursor of frame 1 lies near the top left: the view follows it there.
            EXPECT_LT(p.form.View().scrollX, 140);
        }
    }
}

// Fit to window keeps the proportions while Keep proportions is checked (the default),
// centred on a dark window; unchecked, the picture fills the window; the choice is kept in
// the settings.
TEST(WatchingView, FitKeepsTheProportionsUnlessTheViewerSaysOtherwise) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const Written w = WritePlayerFile(
        400, 100, 3, [](RecordingOptions& o) { o.settings.Set(PlayerSettings::kFitToWindow, 1); });
    {
        StartOptions options;
        Player p(Save(dir, w.bytes), options, &settings);
        ASSERT_TRUE(p.Start());
        EXPECT_TRUE(p.form.keepProportionsItem->isChecked());
        p.form.resize(200, 200);
        QCoreApplication::processEvents();
        ASSERT_TRUE(p.form.View().scaled);
        EXPECT_EQ(p.form.DisplayImage()->geometry(), QRect(0, 75, 200, 50));
        EXPECT_EQ(p.form.grab().toImage().pixelColor(100, 10), QColor(Qt::black));
        // Unchecked: as without the item, the frame's height at 1:1 and its width squeezed.
        p.form.keepProportionsItem->trigger();
        EXPECT_EQ(p.form.DisplayImage()->geometry(), QRect(0, 50, 200, 100));
    }
    StartOptions options;
    Player again(Save(dir, w.bytes, "again"), options, &settings);
    EXPECT_FALSE(again.form.keepProportionsItem->isChecked());
}

// A recording larger than the screen opens as large as the screen's free area takes it with
// its proportions kept; one that stores a window place keeps the 600 × 400 window.
TEST(WatchingView, ALargeRecordingOpensAtTheLargestSizeThatFits) {
    QTemporaryDir dir;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize frame(available.width() * 2, available.width());  // 2:1, wider than the screen
    for (const bool storedPlace : {false, true}) {
        SCOPED_TRACE(storedPlace);
        const Written w =
            WritePlayerFile(frame.width(), frame.height(), 2, [&](RecordingOptions& o) {
                o.settings.Set(PlayerSettings::kFitToWindow, 1);
                o.settings.Set(PlayerSettings::kStoredPosition, storedPlace ? 1 : 0);
            });
        Player p(Save(dir, w.bytes, storedPlace ? "stored" : "free"));
        ASSERT_TRUE(p.Start());
        if (storedPlace) {
            EXPECT_EQ(p.form.size(), QSize(600, 400));
            continue;
        }
        const QSize size = p.form.size();
        EXPECT_LE(size.width(), available.width());
        EXPECT_LE(size.height(), available.height());
        EXPECT_GE(size.width(), available.width() - 20) << "the width is what limits a 2:1 frame";
        EXPECT_NEAR(double(size.width()) / size.height(), 2.0, 0.02);
        EXPECT_EQ(p.form.DisplayImage()->size(), size) << "the picture fills the window";
    }
}

// A recording as large as the screen (a full-screen capture played on the same screen) opens
// as a window that fits the available area with its frame (offscreen windows have a frame of
// two pixels a side), centred, with the recording's
// proportions. Before, it opened at the screen's own size at 0, 0, its title bar off the
// screen. The same rule holds at start-up, for Open… and when recordings switch.
TEST(WatchingView, TheWindowFitsTheAvailableAreaFrameIncludedOnEveryPath) {
    QTemporaryDir dir;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const Written full = WritePlayerFile(screen.width(), screen.height(), 2,
                                         [](RecordingOptions& o) { o.settings.Set(PlayerSettings::kFitToWindow, 1); });
    const Written small = WritePlayerFile(64, 48, 2);
    const QString fullPath = Save(dir, full.bytes, "full");
    const QString smallPath = Save(dir, small.bytes, "small");
    const QString catalog = Save(dir, testing::WriteCatalogFile({{"small", &small}, {"full", &full}}), "catalog");
    const auto expectFits = [&](Player& p, const char* what) {
        SCOPED_TRACE(what);
        const QRect outer = p.form.frameGeometry();
        EXPECT_NE(outer.size(), p.form.size()) << "the frame is part of it";
        EXPECT_TRUE(available.contains(outer));
        EXPECT_LE(std::abs(outer.center().x() - available.center().x()), 1);
        EXPECT_LE(std::abs(outer.center().y() - available.center().y()), 1);
        EXPECT_NEAR(double(p.form.width()) / p.form.height(), double(screen.width()) / screen.height(), 0.01);
        EXPECT_TRUE(outer.width() >= available.width() - 1 || outer.height() >= available.height() - 1)
            << "as large as fits";
        EXPECT_TRUE(p.form.View().scaled);
    };
    {
        Player p(fullPath, StartOptions{});
        ASSERT_TRUE(p.Start());
        expectFits(p, "start-up");
    }
    {
        Player p(smallPath, StartOptions{});
        ASSERT_TRUE(p.Start());
        EXPECT_EQ(p.form.size(), QSize(64, 48));
        ASSERT_TRUE(p.form.OpenFile(testing::Native(fullPath)));
        expectFits(p, "Open…");
    }
    {
        Player p(catalog, StartOptions{});
        ASSERT_TRUE(p.Start());
        p.form.SwitchRecording(1);
        expectFits(p, "a switch of recordings");
    }
}

// At most 200 positions are kept, the oldest going first; remembering one again makes it
// the newest.
TEST(Resume, KeepsAtMostTwoHundredPositions) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ResumePositions positions(settings);
    for (int i = 0; i < 205; ++i) positions.Remember(QStringLiteral("file%1").arg(i), 0, i + 10);
    EXPECT_EQ(positions.Count(), 200);
    EXPECT_FALSE(positions.Find(QStringLiteral("file4"), 0));
    EXPECT_EQ(positions.Find(QStringLiteral("file5"), 0), 15);
    EXPECT_EQ(positions.Find(QStringLiteral("file204"), 0), 214);
    EXPECT_FALSE(positions.Find(QStringLiteral("file5"), 1)) << "per recording";
    positions.Remember(QStringLiteral("file5"), 0, 99);
    positions.Remember(QStringLiteral("new"), 0, 1);
    EXPECT_EQ(positions.Find(QStringLiteral("file5"), 0), 99) << "it had become the newest";
    EXPECT_FALSE(positions.Find(QStringLiteral("file6"), 0));
}

// A recording closed in the middle is offered from there the next time, also when its file
// lies under another path; a different file is not; Enter resumes, Esc declines; a recording
// closed at its start is forgotten; the setting switches it off.
TEST(Resume, OffersTheSameFileUnderAnotherPathNotADifferentFile) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    const Written w = LongRecording();
    const StartOptions options;
    {
        Player p(Save(dir, w.bytes, "first"), options, &settings);
        ASSERT_TRUE(p.Start());
        EXPECT_FALSE(p.form.ResumeOffered());
        PauseAt(p, 420);
        p.form.close();
    }
    {
        Player copy(Save(dir, w.bytes, "copy"), options, &settings);
        ASSERT_TRUE(copy.Start());
        ASSERT_TRUE(copy.form.ResumeOffered());
        EXPECT_EQ(Shown(copy), 0) << "it starts from the beginning, as always";
        const auto* bar = copy.form.findChild<QLabel*>();
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->text().contains(QStringLiteral("0:42"))) << bar->text().toStdString();
        QTest::keyClick(&copy.form, Qt::Key_Return);
        EXPECT_EQ(Shown(copy), 420);
        EXPECT_FALSE(copy.form.ResumeOffered());
        EXPECT_FALSE(copy.form.ShutdownDone());
        PauseAt(copy, 0);
        copy.form.close();  // left at its start: forgotten
    }
    {
        Player again(Save(dir, w.bytes, "again"), options, &settings);
        ASSERT_TRUE(again.Start());
        EXPECT_FALSE(again.form.ResumeOffered());
        PauseAt(again, 300);
        again.form.close();
    }
    const Written other =
        WritePlayerFile(64, 48, 1300, [](RecordingOptions& o) { o.keyFrameInterval = 60; });
    {
        Player different(Save(dir, other.bytes, "first"), options, &settings);
        ASSERT_TRUE(different.Start());
        EXPECT_FALSE(different.form.ResumeOffered()) << "another file under the first one's path";
    }
    {
        Player declined(Save(dir, w.bytes, "copy"), options, &settings);
        ASSERT_TRUE(declined.Start());
        ASSERT_TRUE(declined.form.ResumeOffered());
        QTest::keyClick(&declined.form, Qt::Key_Escape);
        EXPECT_FALSE(declined.form.ResumeOffered());
        EXPECT_FALSE(declined.form.ShutdownDone()) << "Esc declines; it does not close the player";
        EXPECT_EQ(Shown(declined), 0);
        declined.form.resumeItem->trigger();  // off
    }
    Player off(Save(dir, w.bytes, "copy"), options, &settings);
    ASSERT_TRUE(off.Start());
    EXPECT_FALSE(off.form.resumeItem->isChecked());
    EXPECT_FALSE(off.form.ResumeOffered());
}

// A preview is the frame picture of its frame (at a key frame and between key frames),
// scaled once to 240 pixels' width; it comes from a frame source of its own and leaves the
// playing one, the picture on screen and the engine where they were; a second hover of the
// same frame comes from the cache; hovering the seek bar asks for the frame under the mouse.
TEST(SeekPreview, ShowsTheRightFrameWithoutTouchingThePlayingSource) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(480, 360, 12, [](RecordingOptions& o) {
        o.clicks = {{9, 10, 10, "1"}};
    });
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    for (int k = 0; k < 3; ++k) p.form.Engine().FrameStep();
    p.form.Engine().TogglePause();
    const QImage screen = p.Display();
    const int32_t next = p.form.Source()->NextFrame();
    for (const int32_t frame : {8, 10}) {  // key frames every 4 frames
        SCOPED_TRACE(frame);
        p.form.ShowPreview(frame, QPoint(300, 300));
        EXPECT_TRUE(p.form.PreviewShown());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !p.form.PreviewPicture().isNull(); }, 20000));
        EXPECT_EQ(p.form.PreviewFrame(), frame);
        AreaScaler scaler;
        const QImage expected =
            ScalePreview(w.pictures[size_t(frame)].convertToFormat(QImage::Format_RGB32), scaler);
        const QImage& shown = p.form.PreviewPicture();
        ASSERT_EQ(shown.size(), expected.size());
        int wrong = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 240; ++x)
                wrong += !testing::SameRgb(shown.pixel(x, y), expected.pixel(x, y));
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(p.form.Source()->NextFrame(), next);
    EXPECT_EQ(p.form.Engine().FrameIndex(), 4);
    EXPECT_EQ(p.Display(), screen);
    EXPECT_EQ(p.form.Previews()->Made(), 2);
    p.form.ShowPreview(8, QPoint(300, 300));
    EXPECT_FALSE(p.form.PreviewPicture().isNull()) << "from the cache, at once";
    EXPECT_EQ(p.form.Previews()->Made(), 2);
    // The mouse moves on before a preview is made: the last one asked for is shown.
    p.form.ShowPreview(5, QPoint(300, 300));
    p.form.ShowPreview(6, QPoint(300, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.form.PreviewPicture().isNull(); }, 20000));
    EXPECT_EQ(p.form.PreviewFrame(), 6);
    p.form.HidePreview();
    EXPECT_FALSE(p.form.PreviewShown());
    // Hovering the seek bar: the frame under the mouse; over a click mark, the click's frame.
    p.control->show();
    const auto hover = [&](int x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 5),
                         p.control->seekBarImage->mapToGlobal(QPointF(x, 5)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(p.control->seekBarImage, &move);
    };
    hover(1 + 272 * 3 / 11);
    EXPECT_EQ(p.form.PreviewFrame(), 3);
    hover(p.form.Bar()->ColumnOfFrame(9) + 2);
    EXPECT_EQ(p.form.PreviewFrame(), 9);
    EXPECT_TRUE(p.form.PreviewShown());
}

// Previews fit inside 240 × 240 with the recording's proportions: a tall recording's preview
// (and the dark box shown until it is made) is 240 pixels tall, not 240 wide and as tall as
// its proportions made it (a 2 × 16384 recording took 7 GB on hover).
TEST(SeekPreview, EveryPreviewFitsInsideItsBox) {
    const struct {
        QSize frame, preview;
    } sizes[] = {{{480, 360}, {240, 180}}, {{16, 2000}, {1, 240}}, {{2, 16384}, {1, 240}},
                 {{16384, 2}, {240, 1}},   {{100, 100}, {240, 240}}, {{360, 480}, {180, 240}}};
    for (const auto& c : sizes) EXPECT_EQ(PreviewSize(c.frame), c.preview) << c.frame.width() << "x" << c.frame.height();
    QTemporaryDir dir;
    Player p(Save(dir, WritePlayerFile(24, 2400, 3).bytes));
    ASSERT_TRUE(p.Start());
    p.form.ShowPreview(2, QPoint(300, 300));
    const QLabel* popup = nullptr;
    for (const QLabel* label : p.form.findChildren<QLabel*>())
        if (label->windowFlags() & Qt::ToolTip) popup = label;
    ASSERT_NE(popup, nullptr);
    EXPECT_LE(popup->height(), 240 + 40) << "the box shown until the picture is made";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.form.PreviewPicture().isNull(); }, 20000));
    EXPECT_EQ(p.form.PreviewPicture().size(), QSize(2, 240));
    EXPECT_LE(popup->height(), 240 + 40);
}

// After another file is opened, a preview of the same frame number is the new file's: every
// cache of the recording before is cleared at a load.
TEST(SeekPreview, AfterAnotherFileOpensThePreviewsAreItsOwn) {
    QTemporaryDir dir;
    const Written one = WritePlayerFile(80, 60, 8);
    const Written two = WritePlayerFile(80, 60, 8, {}, [](int k) { return Picture(80, 60, 7 - k).mirrored(); });
    Player p(Save(dir, one.bytes, "one"), StartOptions{});
    ASSERT_TRUE(p.Start());
    AreaScaler scaler;
    const auto previewOf = [&](int32_t frame) {
        p.form.ShowPreview(frame, QPoint(300, 300));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !p.form.PreviewPicture().isNull(); }, 20000));
        return p.form.PreviewPicture();
    };
    EXPECT_EQ(previewOf(5), ScalePreview(one.pictures[5].convertToFormat(QImage::Format_RGB32), scaler));
    p.form.HidePreview();
    ASSERT_TRUE(p.form.OpenFile(testing::Native(Save(dir, two.bytes, "two"))));
    EXPECT_EQ(previewOf(5), ScalePreview(two.pictures[5].convertToFormat(QImage::Format_RGB32), scaler));
}

// Dragging the seek bar of a recording that seeks quickly: the picture follows the drag,
// and the release seeks as before and plays on.
TEST(SeekPreview, DraggingTheSeekBarMovesThePicture) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(64, 48, 40);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    p.control->show();
    SeekBar* bar = p.form.Bar();
    ImageView* image = p.control->seekBarImage;
    QTest::mousePress(image, Qt::LeftButton, {}, QPoint(bar->ColumnOfFrame(5), 5));
    ASSERT_TRUE(bar->Dragging());
    for (const int32_t frame : {30, 12}) {
        const QPointF at(bar->ColumnOfFrame(frame), 5);
        QMouseEvent move(QEvent::MouseMove, at, image->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(image, &move);
        EXPECT_EQ(Shown(p), frame);
        testing::ExpectOneToOne(p.Display(), w.pictures[size_t(frame)], w.cursors[size_t(frame)],
                                "dragged to " + std::to_string(frame));
    }
    QTest::mouseRelease(image, Qt::LeftButton, {}, QPoint(bar->ColumnOfFrame(12), 5));
    EXPECT_FALSE(bar->Dragging());
    EXPECT_EQ(Shown(p), 12);
    EXPECT_FALSE(p.form.Engine().PauseChecked());
    EXPECT_FALSE(p.form.PreviewShown());
}

// Every icon-only button of the control window has a name for screen readers and a tooltip
// that names its key; the speed button shows the speed and opens the Speed menu.
TEST(WatchingControls, ButtonsHaveNamesTipsAndTheSpeedButtonFollows) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(64, 48, 10);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    for (QToolButton* b : p.control->findChildren<QToolButton*>()) {
        if (!b->text().isEmpty()) continue;  // it says what it is
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->toolTip().toStdString();
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->accessibleName().toStdString();
    }
    EXPECT_TRUE(p.control->playPauseButton->toolTip().contains(QStringLiteral("Space")));
    EXPECT_TRUE(p.control->stepForwardButton->toolTip().contains(QStringLiteral("Right")));
    EXPECT_EQ(p.control->speedButton->text(), QStringLiteral("1×"));
    p.form.SetSpeedStep(2);
    EXPECT_EQ(p.control->speedButton->text(), QStringLiteral("0.75×"));
    p.control->show();
    QTest::mouseClick(p.control->speedButton, Qt::LeftButton);
    EXPECT_TRUE(p.form.speedMenu->isVisible());
    p.form.speedMenu->close();
}

}  // namespace
}  // namespace recplay
