// The real main window and control window, offscreen, on player files made by the writer:
// start-up, loading, frames presented by the frame step, display modes, shutdown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fcntl.h>
#include <semaphore.h>

#include "container/formatconstants.h"
#include "platform/messages.h"
#include "playback/controlwindow.h"
#include "shell/commandline.h"
#include "shell/mainwindow.h"
#include "shell/shellmessages.h"
#include "tests/common/faketimers.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

using testing::FakeTimers;
using testing::MessageLog;
using testing::Player;

using testing::CursorShape;
using testing::ExpectOneToOne;
using testing::Picture;
using testing::SameRgb;
using testing::Save;
using testing::WritePlayerFile;
using testing::Written;

TEST(MainWindow, PresentsEachFrameAtOneToOneWithTheCursor) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(80, 60, 9);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    EXPECT_FALSE(p.form.View().scaled);
    EXPECT_EQ(p.form.DisplayImage()->size(), QSize(80, 60));
    ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0], "first picture");
    for (int k = 1; k < 9; ++k) {
        p.form.Engine().FrameStep();
        ExpectOneToOne(p.Display(), w.pictures[size_t(k)], w.cursors[size_t(k)], "frame " + std::to_string(k));
    }
    EXPECT_EQ(p.form.Engine().FrameIndex(), 9);
    EXPECT_TRUE(p.form.windowTitle().contains("Test recording"));
    // The seek bar and the control window follow the frames.
    ASSERT_NE(p.form.Bar(), nullptr);
    EXPECT_EQ(p.form.Bar()->MarkerPos(), p.form.Bar()->BarWidth());
}

TEST(MainWindow, ShowsClickMarksAtOneToOne) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(120, 90, 4, [](RecordingOptions& o) {
        o.clicks = {{1, 60, 45, "2"}, {2, 60, 45, "3"}};
    });
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    p.form.Engine().FrameStep();  // frame 1: one yellow circle of radius 15
    EXPECT_TRUE(SameRgb(p.Display().pixel(75, 45), qRgb(255, 255, 0)));
    p.form.Engine().FrameStep();  // frame 2: red circles of radius 20 and 15
    EXPECT_TRUE(SameRgb(p.Display().pixel(80, 45), qRgb(255, 0, 0)));
    EXPECT_TRUE(SameRgb(p.Display().pixel(75, 45), qRgb(255, 0, 0)));
    p.form.Engine().FrameStep();  // frame 3: no mark
    EXPECT_TRUE(SameRgb(p.Display().pixel(80, 45), w.pictures[3].pixel(80, 45)));
}

TEST(MainWindow, StretchedDisplayScalesTheWholeFrame) {
    QTemporaryDir dir;
    // Larger than any natural size on the offscreen screen, with a stored window place: the
    // window gets 600 × 400; without kept proportions the frame is stretched to all of it.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const int w = screen.width() + 100, h = screen.height() + 100;
    const Written written = WritePlayerFile(w, h, 2, [](RecordingOptions& o) {
        o.settings.Set(PlayerSettings::kFitToWindow, 1);
        o.settings.Set(PlayerSettings::kStoredPosition, 1);
    });
    Player p(Save(dir, written.bytes));
    p.form.keepProportionsItem->setChecked(false);
    ASSERT_TRUE(p.Start());
    EXPECT_TRUE(p.form.View().scaled);
    EXPECT_EQ(p.form.DisplayImage()->size(), QSize(600, 400));
    p.form.Engine().FrameStep();
    const QImage expected = written.pictures[1].scaled(600, 400, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Edges blur differently from Qt's own smooth scaling; the picture is the same.
    const QImage shown = p.Display();
    int64_t difference = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LE(difference / (600 * 400 * 3), 4);
    // Without the fit flag the same window shows the frame at 1:1, cut.
    p.form.ToggleFitToWindow();
    EXPECT_FALSE(p.form.View().scaled);
}

TEST(MainWindow, StartUpRefusesWhatIsNotAPlayerFile) {
    QTemporaryDir dir;
    {
        MessageLog log;
        Player p(Save(dir, std::vector<uint8_t>(5000, 0x41), "plain"));
        EXPECT_FALSE(p.form.Startup());
        EXPECT_EQ(log.texts, (std::vector<std::string>{messages::kNoRecording}));
        EXPECT_FALSE(p.form.isVisible());
    }
    {
        MessageLog log;
        Player p(dir.filePath("missing"));
        EXPECT_FALSE(p.form.Startup());
        EXPECT_EQ(log.texts, (std::vector<std::string>{messages::kPlayerFileUnreadable}));
    }
}

TEST(CommandLine, FrameRangeKeyword) {
    struct Case {
        std::string line;
        std::optional<std::pair<int, int>> range;
    };
    const std::vector<Case> cases = {
        {"framerange(10,200)", std::pair{10, 200}},
        {"  FRAMERANGE(10,200)  ", std::pair{10, 200}},
        {"framerange(10,200", std::pair{10, 200}},
        {"framerange(200,10)", std::nullopt},
        {"framerange(-1,10)", std::nullopt},
        {"framerange(10,500)", std::nullopt},  // the last frame must lie below the count
        {"framerange(1,x)", std::nullopt},
        {"framerange(1,2", std::nullopt},  // shorter than 15 characters
        {"-mute", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        const auto range = ParseFrameRange(line, 500);
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.line;
        if (range) {
            EXPECT_EQ(std::pair(range->first, range->last), *c.range) << c.line;
        }
    }
    const char* args[] = {"recplay", "a", "b", "c"};
    EXPECT_EQ(JoinCommandLine(4, args), "a b c");
    const std::string longArg(2000, 'x');
    const char* longArgs[] = {"recplay", longArg.c_str()};
    EXPECT_EQ(JoinCommandLine(2, longArgs).size(), 1023u);
}

TEST(MainWindow, RangeStartsAtItsFirstFrameAndEndsBeforeItsLast) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(64, 48, 12);
    Player p(Save(dir, w.bytes), "framerange(3,6)");
    ASSERT_TRUE(p.Start());
    EXPECT_TRUE(p.form.RangeActive());
    ExpectOneToOne(p.Display(), w.pictures[3], w.cursors[3], "range start");
    EXPECT_EQ(p.form.Engine().FrameIndex(), 4);
    p.form.Engine().FrameStep();
    p.form.Engine().FrameStep();
    ExpectOneToOne(p.Display(), w.pictures[5], w.cursors[5], "last frame of the range");
    EXPECT_EQ(p.form.Engine().FrameIndex(), 6);
}

TEST(MainWindow, SignalsTheReadyEventAfterEachLoadWhenItExists) {
    QTemporaryDir dir;
    const std::string name(format::kReadySemaphoreName);
    sem_unlink(name.c_str());
    sem_t* sem = sem_open(name.c_str(), O_CREAT, 0600, 0);
    ASSERT_NE(sem, SEM_FAILED);
    const Written w = WritePlayerFile(32, 24, 3);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    int value = -1;
    sem_getvalue(sem, &value);
    EXPECT_EQ(value, 1);
    p.form.SwitchRecording(0);  // a reload signals again
    sem_getvalue(sem, &value);
    EXPECT_EQ(value, 2);
    sem_close(sem);
    sem_unlink(name.c_str());
}

TEST(MainWindow, EveryWayOfClosingRunsTheOneShutdown) {
    QTemporaryDir dir;
    const QString path = Save(dir, WritePlayerFile(32, 24, 3).bytes);
    std::vector<std::function<void(Player&)>> ways = {
        [](Player& p) { QTest::keyClick(&p.form, Qt::Key_Escape); },
        [](Player& p) { p.form.close(); },
        [](Player& p) { p.form.closeItem->trigger(); },
        [](Player& p) {
            p.form.PostClose();
            QCoreApplication::processEvents();
        },
    };
    for (size_t way = 0; way < ways.size(); ++way) {
        SCOPED_TRACE("way " + std::to_string(way));
        auto& close = ways[way];
        Player p(path);
        ASSERT_TRUE(p.Start());
        p.form.Engine().TogglePause();  // closing while paused still stops both timers
        ASSERT_FALSE(p.timers.timers.empty());
        close(p);
        EXPECT_TRUE(p.form.ShutdownDone());
        EXPECT_TRUE(p.timers.timers.empty());
        EXPECT_EQ(p.form.Engine().Shared().presentState, kPresentClosing);
        EXPECT_FALSE(p.form.Engine().StopClockForClose());  // a second close does nothing
    }
}

TEST(MainWindow, DisplayOptionsFollowTheSettingsAndTheMenu) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(32, 24, 3, [](RecordingOptions& o) {
        o.settings.Set(PlayerSettings::kRepeatAtEnd, 0);
        o.settings.Set(PlayerSettings::kCloseAtEnd, 1);
        o.settings.Set(PlayerSettings::kShowFrameCounter, 5);
    });
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    EXPECT_TRUE(p.form.frameCounterItem->isChecked());  // any non-zero value checks it
    EXPECT_TRUE(p.form.closeAtEndItem->isChecked());
    EXPECT_FALSE(p.form.repeatItem->isChecked());
    p.form.closeAtEndItem->trigger();  // already checked: unchecks it, checks repeat
    EXPECT_FALSE(p.form.closeAtEndItem->isChecked());
    EXPECT_TRUE(p.form.repeatItem->isChecked());
    EXPECT_TRUE(p.form.Engine().RepeatChecked());
    p.form.repeatItem->trigger();
    EXPECT_TRUE(p.form.closeAtEndItem->isChecked());
    EXPECT_FALSE(p.form.Engine().RepeatChecked());
    p.form.frameCounterItem->trigger();
    EXPECT_FALSE(p.form.frameCounterItem->isChecked());
    EXPECT_EQ(p.form.Recording().playerSettings.Get(PlayerSettings::kShowFrameCounter), 0);
    // The pause item is the engine's pause.
    p.form.pauseItem->trigger();
    EXPECT_TRUE(p.form.Engine().PauseChecked());
    EXPECT_TRUE(p.form.pauseItem->isChecked());
    EXPECT_FALSE(p.form.fastForwardItem->isEnabled());
    EXPECT_EQ(p.control->PlayPauseImage(), 0);
}

TEST(MainWindow, LoadTimeSettingsOnlySwitchThingsOff) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(32, 24, 3, [](RecordingOptions& o) {
        o.settings.Set(PlayerSettings::kPopupMenuAllowed, 0);
        o.settings.Set(PlayerSettings::kControlWindowAllowed, 1);
        o.settings.Set(PlayerSettings::kShowControlWindow, 1);
    });
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    EXPECT_FALSE(p.control->menuButton->isEnabled());
    EXPECT_TRUE(p.control->isVisible());
    EXPECT_TRUE(p.form.controlWindowItem->isChecked());
    // Pausing with no pop-up menu brings the control window up.
    p.control->close();
    EXPECT_FALSE(p.form.controlWindowItem->isChecked());
    p.form.Engine().TogglePause();
    EXPECT_TRUE(p.control->isVisible());
    // A reload whose settings allow the menu again does not give it back (the same file
    // here: the switch-off stays).
    p.form.SwitchRecording(0);
    EXPECT_FALSE(p.control->menuButton->isEnabled());
}

// The control window's buttons take no keyboard focus, and the player's keys do there what
// they do in the main window: before, a click on Pause left the focus on the buttons, Left
// walked it round to the close button and the next Space closed the player.
TEST(ControlWindow, ThePlayersKeysWorkThereAndNoKeyReachesTheCloseButton) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(48, 36, 12);
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    for (int k = 1; k < 6; ++k) p.form.Engine().FrameStep();
    p.control->show();
    p.control->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.control.get()));
    QTest::mouseClick(p.control->playPauseButton, Qt::LeftButton);
    ASSERT_TRUE(p.form.Engine().PauseChecked());
    EXPECT_FALSE(qobject_cast<QToolButton*>(QApplication::focusWidget()));
    QTest::keyClick(p.control.get(), Qt::Key_Left);  // one frame back
    EXPECT_EQ(p.form.Engine().FrameIndex(), 5);
    QTest::keyClick(p.control.get(), Qt::Key_Right);
    EXPECT_EQ(p.form.Engine().FrameIndex(), 6);
    for (int k = 0; k < 12; ++k) QTest::keyClick(p.control.get(), Qt::Key_Tab);
    EXPECT_FALSE(qobject_cast<QToolButton*>(QApplication::focusWidget()));
    QTest::keyClick(p.control.get(), Qt::Key_Space);  // resume
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.form.ShutdownDone());
    EXPECT_FALSE(p.form.Engine().PauseChecked());
    QTest::keyClick(p.control.get(), Qt::Key_T);  // the frame counter, as in the main window
    EXPECT_TRUE(p.form.frameCounterItem->isChecked());
    QTest::keyClick(p.control.get(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.form.ShutdownDone());
}

// Every change of the display shows the frame on screen at once, paused too: before, a
// resize left the old picture in a corner and grey around it until the next frame.
TEST(MainWindow, ChangesOfTheDisplayShowTheFrameAtOnceWhilePaused) {
    QTemporaryDir dir;
    const Written w = WritePlayerFile(120, 90, 6, [](RecordingOptions& o) {
        o.settings.Set(PlayerSettings::kFitToWindow, 0);
    });
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    for (int k = 1; k < 4; ++k) p.form.Engine().FrameStep();
    p.form.Engine().TogglePause();
    // Larger: the frame at 1:1, centred, with its cursor.
    p.form.resize(300, 200);
    QCoreApplication::processEvents();
    ExpectOneToOne(p.Display(), w.pictures[3], w.cursors[3], "after growing");
    // Smaller than the frame and fitted: the whole frame shrunk into the window.
    p.form.resize(60, 45);
    QCoreApplication::processEvents();
    p.form.ToggleFitToWindow();
    ASSERT_TRUE(p.form.View().scaled);
    const QImage shrunk = w.pictures[3].scaled(p.Display().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int64_t difference = 0;
    for (int y = 0; y < shrunk.height(); ++y)
        for (int x = 0; x < shrunk.width(); ++x)
            difference += std::abs(qRed(p.Display().pixel(x, y)) - qRed(shrunk.pixel(x, y)));
    EXPECT_LE(difference / (shrunk.width() * shrunk.height()), 12);
    // The frame counter comes and goes at once.
    p.form.resize(300, 200);
    QCoreApplication::processEvents();
    auto redPixels = [&] {
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < p.Display().width(); ++x) n += SameRgb(p.Display().pixel(x, y), qRgb(255, 0, 0));
        return n;
    };
    const int before = redPixels();
    p.form.ToggleFrameCounter();
    EXPECT_GT(redPixels(), before);
    p.form.ToggleFrameCounter();
    EXPECT_EQ(redPixels(), before);
    EXPECT_EQ(p.form.Engine().FrameIndex(), 4) << "nothing was played meanwhile";
}

// The end of a recording. A file opened as data stops on its last frame, like any player,
// unless the viewer chose close at end in the menu (then remembered); its own repeat still
// holds, and a range still closes. A player file that starts itself keeps its recording's
// setting. Playing on from the last frame starts the recording again.
TEST(EndOfRecording, AFileOpenedAsDataStopsOnItsLastFrameUnlessTheViewerChoseToClose) {
    enum End { Closes, Stops, Repeats };
    struct Row {
        const char* what;
        bool asData;
        bool repeat;       // the recording's own setting (else close at end)
        bool chosenClose;  // the viewer chose close at end earlier
        bool range;
        End end;
    };
    const Row rows[] = {
        {"a player file set to close", false, false, false, false, Closes},
        {"a player file set to repeat", false, true, false, false, Repeats},
        {"as data, set to close", true, false, false, false, Stops},
        {"as data, set to repeat", true, true, false, false, Repeats},
        {"as data, the viewer chose close", true, false, true, false, Closes},
        {"as data, a range", true, false, false, true, Closes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        const Written w = WritePlayerFile(32, 24, 6, [&](RecordingOptions& o) {
            o.settings.Set(PlayerSettings::kRepeatAtEnd, row.repeat ? 1 : 0);
            o.settings.Set(PlayerSettings::kCloseAtEnd, row.repeat ? 0 : 1);
        });
        const QString path = Save(dir, w.bytes);
        if (row.chosenClose) {  // chosen from the menu while another file played
            StartOptions options;
            Player before(path, options, &settings);
            ASSERT_TRUE(before.Start());
            EXPECT_FALSE(before.form.closeAtEndItem->isChecked());
            before.form.closeAtEndItem->trigger();
        }
        StartOptions options;
        if (row.range) {
            options.rangeFirst = 1;
            options.rangeLast = 4;
        }
        std::unique_ptr<Player> p = row.asData ? std::make_unique<Player>(path, options, &settings)
                                               : std::make_unique<Player>(path);
        ASSERT_TRUE(p->Start());
        EXPECT_EQ(p->form.closeAtEndItem->isChecked(), row.end == Closes && !row.range);
        for (int k = 0; k < 7; ++k) p->form.Engine().FrameStep();
        QCoreApplication::processEvents();
        EXPECT_EQ(p->form.ShutdownDone(), row.end == Closes);
        if (row.end == Repeats) EXPECT_LT(p->form.Engine().FrameIndex(), 6);
        if (row.end != Stops) continue;
        EXPECT_EQ(p->form.Engine().FrameIndex(), 6);
        EXPECT_TRUE(p->form.Engine().PauseChecked());
        ExpectOneToOne(p->Display(), w.pictures[5], w.cursors[5], "the last frame stays");
        p->form.Engine().TogglePause();  // Space: from the start again
        EXPECT_FALSE(p->form.Engine().PauseChecked());
        EXPECT_EQ(p->form.Engine().FrameIndex(), 1);
        ExpectOneToOne(p->Display(), w.pictures[0], w.cursors[0], "the first frame");
    }
}

// The real player, with real timers, on a 3-second recording set to close at its end: as a
// player file of its own, and opened as data by recplay by a viewer who chose close at end.
TEST(RealTime, AThreeSecondRecordingPlaysToItsEndAndExitsZero) {
  for (const bool asData : {false, true}) {
    SCOPED_TRACE(asData ? "recplay FILE" : "the player file itself");
    QTemporaryDir dir;
    QFile program(QStringLiteral(RECPLAY_BINARY));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray image = asData ? QByteArray(4096, 'x') : program.readAll();
    RecordingOptions o;
    o.width = 64;
    o.height = 48;
    o.frameInterval = 100;
    o.settings.Set(PlayerSettings::kBorder, 1);
    o.settings.Set(PlayerSettings::kCloseAtEnd, 1);
    RecordingWriter writer(o);
    for (int k = 0; k < 30; ++k) writer.AddFrame(Picture(64, 48, k), {k, k, k == 0 ? CursorShape() : QImage()});
    const auto file = MakeSingleRecordingPlayerFile(
        std::span(reinterpret_cast<const uint8_t*>(image.constData()), size_t(image.size())), writer);
    const QString path = Save(dir, file, "player-3s");
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    QProcess player;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")));
    QSettings(dir.filePath(QStringLiteral("config/recplay/recplay.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("view/closeAtEnd"), true);
    player.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    if (asData)
        player.start(QStringLiteral(RECPLAY_BINARY), {path});
    else
        player.start(path, {});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(player.waitForFinished(20000));
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_GE(ms, 2800);   // the frames were paced in real time
    EXPECT_LE(ms, 12000);  // and it ended by itself (with room for sanitizer builds)
  }
}

// recplay's command line: help and version on standard output, a wrong option a usage
// error on standard error; none needs a display.
TEST(RealTime, TheCommandLineFollowsTheConventions) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* out;  // in standard output
        const char* err;  // in standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: recplay", ""},
        {{"-h"}, 0, "--recording K", ""},
        {{"--version"}, 0, "recplay 0.", ""},
        {{"--frobnicate"}, 2, "", "unknown option --frobnicate"},
        {{"a", "b"}, 2, "", "only one file"},
        {{"--range", "9", "2"}, 2, "", "--range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess recplay;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        recplay.setProcessEnvironment(env);
        recplay.start(QStringLiteral(RECPLAY_BINARY), c.args);
        ASSERT_TRUE(recplay.waitForFinished(20000));
        EXPECT_EQ(recplay.exitCode(), c.exitCode);
        const QString out = QString::fromLocal8Bit(recplay.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(recplay.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.out))) << out.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.err))) << err.toStdString();
        if (c.exitCode == 0) {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        } else {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        }
    }
}

// On a screen at twice the scale, 1:1 is one recording pixel per device pixel: the window
// opens at half the frame's size in logical pixels, the picture and its cursor are drawn
// unscaled, and fitting scales to the window's size in device pixels. The check runs in a
// process of its own started with QT_SCALE_FACTOR=2 (Qt reads it once, at start).
TEST(RealTime, AtTwiceTheScaleOneToOneIsOneRecordingPixelPerDevicePixel) {
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QStringLiteral("2")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=RealTime.AtTwiceTheScale*")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
        return;
    }
    QTemporaryDir dir;
    const Written w = WritePlayerFile(120, 90, 3, [](RecordingOptions& o) {
        o.settings.Set(PlayerSettings::kFitToWindow, 1);
        o.clicks = {{1, 60, 45, "2"}};
    });
    Player p(Save(dir, w.bytes));
    ASSERT_TRUE(p.Start());
    ASSERT_EQ(p.form.devicePixelRatioF(), 2.0);
    EXPECT_EQ(p.form.size(), QSize(60, 45));
    EXPECT_FALSE(p.form.View().scaled);
    ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0], "frame 0 at 1:1");
    p.form.Engine().FrameStep();  // frame 1: its yellow click mark of radius 15 at (60, 45)
    EXPECT_TRUE(SameRgb(p.Display().pixel(75, 45), qRgb(255, 255, 0)));
    // What reaches the screen: the window grabbed at its device pixels.
    const QImage grabbed = p.form.DisplayImage()->grab().toImage();
    EXPECT_EQ(grabbed.size(), QSize(120, 90));
    EXPECT_TRUE(SameRgb(grabbed.pixel(75, 45), qRgb(255, 255, 0)));
    // Fitted into 40 × 30 logical pixels: 80 × 60 device pixels of picture.
    p.form.Engine().TogglePause();
    p.form.resize(40, 30);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.form.View().scaled);
    EXPECT_EQ(p.Display().size(), QSize(80, 60));
    EXPECT_EQ(p.form.DisplayImage()->size(), QSize(40, 30));
}

}  // namespace
}  // namespace recplay
