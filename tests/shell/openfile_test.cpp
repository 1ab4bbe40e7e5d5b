// Player files opened as data: recplay's options, the recent files, a file given at start
// whatever program stands in front of its recordings, another file opened while one plays
// (by Open, the recent files or drag and drop), files that cannot be opened, the window
// title, and a file that changes under the player.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/stream.h"
#include "playback/controlwindow.h"
#include "shell/filecheck.h"
#include "shell/opendialog.h"
#include "shell/options.h"
#include "shell/mainwindow.h"
#include "shell/recentfiles.h"
#include "shell/shellmessages.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"

namespace recplay {
namespace {

using testing::ExpectOneToOne;
using testing::Native;
using testing::Player;
using testing::Save;
using testing::WritePlayerFile;
using testing::Written;

TEST(Options, ReadTheCommandLineOfAFileOpenedAsData) {
    using A = ParsedOptions::Action;
    struct Case {
        std::vector<std::string> args;
        A action;
        std::string file;
        bool mute, fullScreen;
        int recording;
        std::optional<int32_t> first, last;
    };
    const Case cases[] = {
        {{}, A::Run, "", false, false, 0, {}, {}},
        {{"rec.bin"}, A::Run, "rec.bin", false, false, 0, {}, {}},
        {{"--mute", "f", "--recording", "3", "--range", "2", "9", "--fullscreen"}, A::Run, "f", true, true, 2, 2, 9},
        {{"--recording=2", "f"}, A::Run, "f", false, false, 1, {}, {}},
        {{"--", "--odd-name"}, A::Run, "--odd-name", false, false, 0, {}, {}},
        {{"f", "--help"}, A::Help, "", false, false, 0, {}, {}},
        {{"-h"}, A::Help, "", false, false, 0, {}, {}},
        {{"--version"}, A::Version, "", false, false, 0, {}, {}},
        {{"--bogus"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"-x", "f"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"f", "g"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--recording"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--recording", "0"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--recording", "two"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--range", "4"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--range", "5", "3"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--range", "-1", "3"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--mute", "--mute"}, A::UsageError, "", false, false, 0, {}, {}},
        {{"--fullscreen=yes"}, A::UsageError, "", false, false, 0, {}, {}},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const ParsedOptions p = ParseOptions(c.args);
        EXPECT_EQ(p.action, c.action);
        if (c.action == A::UsageError) {
            EXPECT_FALSE(p.error.empty());
            continue;
        }
        if (c.action != A::Run) continue;
        EXPECT_EQ(p.file, c.file);
        EXPECT_EQ(p.start.mute, c.mute);
        EXPECT_EQ(p.start.fullScreen, c.fullScreen);
        EXPECT_EQ(p.start.recording, c.recording);
        EXPECT_EQ(p.start.rangeFirst, c.first);
        EXPECT_EQ(p.start.rangeLast, c.last);
    }
}

// Settings of a test of their own, in a temporary folder.
struct TestSettings {
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("recplay.conf")), QSettings::IniFormat};
};

TEST(RecentFiles, TheLastTenMostRecentFirstMissingOnesDropped) {
    TestSettings s;
    RecentFiles recent(s.settings);
    std::vector<std::string> made;
    for (int i = 0; i < 12; ++i) {
        made.push_back(Native(Save(s.dir, {1, 2, 3}, qPrintable(QStringLiteral("file%1").arg(i)))));
        recent.Add(made.back());
    }
    recent.Add(made[5]);  // opened again: to the front
    std::vector<std::string> expected{made[5]};
    for (int i = 11; i >= 0 && expected.size() < 10; --i)
        if (i != 5) expected.push_back(made[size_t(i)]);
    EXPECT_EQ(recent.List(), expected);
    std::remove(made[11].c_str());
    std::remove(made[5].c_str());
    std::erase(expected, made[11]);
    std::erase(expected, made[5]);
    EXPECT_EQ(recent.List(), expected);
    EXPECT_EQ(RecentFiles(s.settings).List(), expected) << "dropped for good";
    recent.SetOpenFolder(s.dir.path());
    EXPECT_EQ(RecentFiles(s.settings).OpenFolder(), s.dir.path());
}

// A file added by names relative to the working folder is one entry under its absolute name.
TEST(RecentFiles, NamesFromTheWorkingFolderAreOneAbsoluteEntry) {
    TestSettings s;
    ASSERT_TRUE(QDir(s.dir.path()).mkdir(QStringLiteral("sub")));
    const std::string file = Native(Save(s.dir, {1, 2, 3}, "file.bin"));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(s.dir.filePath(QStringLiteral("sub"))));
    RecentFiles recent(s.settings);
    for (const char* name : {"../file.bin", "./../file.bin", "../sub/../file.bin", ".//..//file.bin"}) {
        SCOPED_TRACE(name);
        recent.Add(name);
        EXPECT_EQ(recent.List(), std::vector<std::string>{file});
    }
    QDir::setCurrent(before);
}

// A player file whose program image is 1 MB of random bytes, and one whose program image
// is a copy of a system program: both are read as data, their first picture shown exactly.
TEST(OpenFile, WhateverStandsInFrontOfTheRecordingsIsOnlyData) {
    std::vector<uint8_t> random(1 << 20);
    QRandomGenerator rng(7);
    for (auto& b : random) b = uint8_t(rng.bounded(256));
    QFile ls(QStringLiteral("/bin/ls"));
    ASSERT_TRUE(ls.open(QIODevice::ReadOnly));
    const QByteArray lsBytes = ls.readAll();
    const std::vector<uint8_t> system(lsBytes.begin(), lsBytes.end());
    for (const std::vector<uint8_t>* program : {&std::as_const(random), &system}) {
        SCOPED_TRACE(program == &random ? "random bytes" : "a system program");
        TestSettings s;
        const Written w = WritePlayerFile(48, 36, 3, {}, {}, program);
        const QString path = Save(s.dir, w.bytes, "recording.bin");
        testing::MessageLog log;
        Player p(path, StartOptions{}, &s.settings);
        ASSERT_TRUE(p.Start());
        ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0], "first picture");
        EXPECT_TRUE(log.texts.empty());
        EXPECT_EQ(RecentFiles(s.settings).List(), std::vector<std::string>{Native(path)});
    }
}

TEST(OpenFile, TheWindowTitleIsTheRecordingsOrTheFilesName) {
    TestSettings s;
    const QString titled = Save(s.dir, WritePlayerFile(48, 36, 3).bytes, "titled.bin");
    const QString untitled =
        Save(s.dir, WritePlayerFile(48, 36, 3, [](RecordingOptions& o) { o.settings.SetTitle(""); }).bytes,
             "untitled.bin");
    for (const auto& [path, title] : {std::pair{titled, QStringLiteral("Test recording")},
                                      std::pair{untitled, QStringLiteral("untitled.bin")}}) {
        Player p(path, StartOptions{});
        ASSERT_TRUE(p.Start());
        EXPECT_TRUE(p.form.windowTitle().endsWith(title)) << p.form.windowTitle().toStdString();
        p.form.Engine().FrameStep();
        EXPECT_TRUE(p.form.windowTitle().endsWith(QStringLiteral(" - ") + title)) << p.form.windowTitle().toStdString();
    }
}

// Drops what a file manager drags onto the picture.
void Drop(MainWindow& form, const QMimeData& data) {
    const QPoint at = form.DisplayImage()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QCoreApplication::processEvents();
}

// Drops a file onto the picture as a file manager does.
void Drop(MainWindow& form, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    Drop(form, data);
}

// A file whose name is not valid text (Latin-1 bytes under a UTF-8 locale) opens from the
// command line, the recent files, Open… and a drop: its name's bytes are kept. Before, the
// name went through a Qt string and back, and the file could not be found.
TEST(OpenFile, ANameThatIsNotValidTextOpensAsItIs) {
    TestSettings s;
    const Written w = WritePlayerFile(48, 36, 3);
    const Written other = WritePlayerFile(40, 30, 3);
    const std::string odd = Native(s.dir.path()) + "/caf\xe9.bin";
    {
        std::FILE* f = std::fopen(odd.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(w.bytes.data(), 1, w.bytes.size(), f);
        std::fclose(f);
    }
    const std::string plain = Native(Save(s.dir, other.bytes, "plain.bin"));
    testing::MessageLog log;
    Player p(odd, StartOptions{}, &s.settings);
    ASSERT_TRUE(p.Start());
    ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0], "started with it");
    EXPECT_EQ(RecentFiles(s.settings).List(), std::vector<std::string>{odd});
    ASSERT_TRUE(p.form.OpenFile(plain));
    p.form.recentMenu->aboutToShow();
    ASSERT_EQ(p.form.recentMenu->actions().size(), 2);
    p.form.recentMenu->actions()[1]->trigger();
    ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0], "from the recent files");
    ASSERT_TRUE(p.form.OpenFile(plain));
    // A file manager's drop names it in a URL with the byte percent-encoded.
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"),
                 "file://" + QByteArray::fromStdString(odd).toPercentEncoding("/") + "\r\n");
    ASSERT_EQ(data.urls().size(), 1);
    EXPECT_EQ(NativePathOf(data.urls().front()), odd);
    Drop(p.form, data);
    ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0], "dropped");
    EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

TEST(OpenFile, AnotherFileOpenedWhileOnePlaysPlaysFromItsStart) {
    TestSettings s;
    const Written one = WritePlayerFile(48, 36, 6);
    const Written two = WritePlayerFile(64, 40, 5, [](RecordingOptions& o) { o.settings.SetTitle("Second"); });
    const Written three = WritePlayerFile(40, 30, 4, [](RecordingOptions& o) { o.settings.SetTitle("Third"); });
    const QString pathOne = Save(s.dir, one.bytes, "one.bin");
    const QString pathTwo = Save(s.dir, two.bytes, "two.bin");
    const QString pathThree = Save(s.dir, three.bytes, "three.bin");
    testing::MessageLog log;
    Player p(pathOne, StartOptions{}, &s.settings);
    ASSERT_TRUE(p.Start());
    for (int k = 1; k < 4; ++k) p.form.Engine().FrameStep();

    ASSERT_TRUE(p.form.OpenFile(Native(pathTwo)));  // as Open… and the recent files do
    ExpectOneToOne(p.Display(), two.pictures[0], two.cursors[0], "the second file's first picture");
    EXPECT_EQ(p.form.Engine().FrameIndex(), 1);
    EXPECT_EQ(p.form.Engine().FrameCount(), 5);
    EXPECT_TRUE(p.form.Engine().Playing());
    EXPECT_EQ(p.timers.timers.size(), 2u) << "one frame timer and one glide timer, the old ones killed";
    p.form.Engine().FrameStep();
    ExpectOneToOne(p.Display(), two.pictures[1], two.cursors[1], "and it plays on");

    Drop(p.form, pathThree);
    ExpectOneToOne(p.Display(), three.pictures[0], three.cursors[0], "the dropped file's first picture");
    EXPECT_TRUE(p.form.windowTitle().endsWith(QStringLiteral("Third")));

    // The recent files, most recent first, in the menu; picking one opens it.
    p.form.recentMenu->aboutToShow();
    const QList<QAction*> items = p.form.recentMenu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("three.bin"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("two.bin"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("one.bin"));
    items[2]->trigger();
    ExpectOneToOne(p.Display(), one.pictures[0], one.cursors[0], "the first file again");
    EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

TEST(OpenFile, TheRecordingMenusFollowTheFileThatPlays) {
    TestSettings s;
    const Written a = WritePlayerFile(48, 36, 4);
    const Written b = WritePlayerFile(40, 30, 4);
    const QString catalog = Save(s.dir, testing::WriteCatalogFile({{"A", &a}, {"B", &b}}), "catalog.bin");
    const QString single = Save(s.dir, b.bytes, "single.bin");
    Player p(catalog, StartOptions{});
    ASSERT_TRUE(p.Start());
    const int itemsOfOneRecording = int(p.form.PopupMenu()->actions().size()) - 3;  // separator, A, B
    EXPECT_EQ(p.control->recordingMenu->actions().size(), 2);
    ASSERT_TRUE(p.form.OpenFile(Native(single)));
    EXPECT_EQ(p.form.PopupMenu()->actions().size(), itemsOfOneRecording);
    EXPECT_TRUE(p.control->recordingMenu->actions().isEmpty());
    EXPECT_FALSE(p.control->recordingButton->isEnabled());
    EXPECT_TRUE(p.control->recordingButton->text().isEmpty());
    ASSERT_TRUE(p.form.OpenFile(Native(catalog)));
    EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("1/2 \u25BE"));
    EXPECT_EQ(p.form.PopupMenu()->actions().size(), itemsOfOneRecording + 3);
}

// Files that cannot be played, as a newcomer meets them: each message says what the file is
// and what to do, and the file that plays goes on. A FIFO is refused at once: before, the
// player waited in open() for a writer.
TEST(OpenFile, AFileThatCannotBeOpenedSaysWhyAndLeavesTheCurrentOnePlaying) {
    TestSettings s;
    const Written one = WritePlayerFile(48, 36, 6);
    const QString pathOne = Save(s.dir, one.bytes, "one.bin");
    auto damaged = WritePlayerFile(48, 36, 6).bytes;
    {  // the only recording's key-frame index: its first line is no number
        const size_t lengthAt = damaged.size() - 228;
        damaged[lengthAt - size_t(LoadInt32(&damaged[lengthAt]))] = 'x';
    }
    // A player file whose program is the real player, cut short while copying.
    QFile program(QStringLiteral(RECPLAY_BINARY));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray image = program.readAll();
    const std::vector<uint8_t> player(image.begin(), image.end());
    auto cut = WritePlayerFile(48, 36, 6, {}, {}, &player).bytes;
    cut.resize(player.size() + (cut.size() - player.size()) / 2);
    const QString fifo = s.dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto native = [](const QString& path) { return Native(path); };
    struct Case {
        const char* what;
        QString path;
        std::string text;
    };
    const QString missing = s.dir.filePath(QStringLiteral("nothing.bin"));
    const QString plain = Save(s.dir, std::vector<uint8_t>(5000, 0x41), "screen capture's.mp4");
    const QString cutPath = Save(s.dir, cut, "cut.bin");
    // A program alone is not a player file cut short.
    const QString programPath = s.dir.filePath(QStringLiteral("recplay"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RECPLAY_BINARY), programPath));
    const QString damagedPath = Save(s.dir, damaged, "damaged.bin");
    // The real program cut to half its size: shorter than its own image.
    const QString halfPath =
        Save(s.dir, std::vector<uint8_t>(player.begin(), player.begin() + std::ptrdiff_t(player.size() / 2)), "half");
    const Case cases[] = {
        {"missing", missing, native(missing) + " cannot be opened: there is no such file."},
        {"a folder", s.dir.path(), native(s.dir.path()) + " cannot be opened: it is a folder."},
        {"a FIFO", fifo, native(fifo) + " cannot be opened: it is a pipe (FIFO), not a file."},
        {"a plain video", plain,
         native(plain) + " is not a player file: it holds no recording. To make one from a video: recpack build '" +
             native(s.dir.path()) + "/screen capture'\\''s.mp4' -o 'screen capture'\\''s.recplay'"},
        {"a program", programPath,
         native(programPath) + " is not a player file: it holds no recording. To make one from a video: recpack build " +
             native(programPath) + " -o recplay.recplay"},
        {"cut short", cutPath, native(cutPath) + " ends before its recordings end: it may have been cut short while copying."},
        {"a program cut short", halfPath,
         native(halfPath) + " ends before its recordings end: it may have been cut short while copying."},
        {"damaged", damagedPath, native(damagedPath) + ": none of its recordings can be played: key-frame index"},
    };
    Player p(pathOne, StartOptions{}, &s.settings);
    ASSERT_TRUE(p.Start());
    p.form.Engine().FrameStep();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::MessageLog log;
        // A writer that opens the FIFO two seconds on would let an open() that waits go on.
        std::jthread writer([&](std::stop_token stop) {
            for (int i = 0; i < 60 && !stop.stop_requested(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (i < 40) continue;
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) return (void)::close(fd);
            }
        });
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(p.form.OpenFile(Native(c.path)));
        EXPECT_LT(clock.elapsed(), 1500) << "refused at once";
        ASSERT_EQ(log.texts.size(), 1u);
        EXPECT_EQ(log.texts[0].substr(0, c.text.size()), c.text);
        // The first file plays on where it was.
        EXPECT_EQ(p.form.Engine().FrameIndex(), 2);
        EXPECT_TRUE(p.form.Engine().Playing());
        p.form.Engine().FrameStep();
        p.form.Engine().Restart();
        p.form.Engine().FrameStep();
        ExpectOneToOne(p.Display(), one.pictures[1], one.cursors[1], "the first file");
    }
    EXPECT_EQ(RecentFiles(s.settings).List(), std::vector<std::string>{Native(pathOne)});
}

// The command suggested for a plain video is safe to paste: a word that starts with '-' is
// not read as options.
TEST(OpenFile, TheCommandSuggestedForAVideoIsSafeToPaste) {
    const struct {
        std::string path;
        std::string command;
    } cases[] = {
        {"-x.mp4", "./-x.mp4 -o ./-x.recplay"},
        {"--help", "./--help -o ./--help.recplay"},
        {"-a b.mp4", "'./-a b.mp4' -o './-a b.recplay'"},
        {"videos/-x.mp4", "videos/-x.mp4 -o ./-x.recplay"},
        {"/v/x-1.mp4", "/v/x-1.mp4 -o x-1.recplay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NotAPlayerFileText(c.path), c.path + messages::kNotAPlayerFile + c.command);
    }
}

TEST(OpenFile, TheStartOptionsChooseRecordingRangeSoundAndFullScreen) {
    TestSettings s;
    const Written a = WritePlayerFile(48, 36, 8);
    const Written b = WritePlayerFile(64, 40, 5);
    const QString single = Save(s.dir, a.bytes, "single.bin");
    const QString catalog = Save(s.dir, testing::WriteCatalogFile({{"A", &a}, {"B", &b}}), "catalog.bin");
    {
        StartOptions o;
        o.recording = 1;
        o.fullScreen = true;
        testing::MessageLog log;
        Player p(catalog, o);
        ASSERT_TRUE(p.Start());
        EXPECT_EQ(p.form.CurrentRecording(), 1);
        EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("2/2 \u25BE"));
        EXPECT_TRUE(p.form.fullScreenItem->isChecked());
        EXPECT_TRUE(log.texts.empty());
    }
    {
        StartOptions o;
        o.recording = 5;
        testing::MessageLog log;
        Player p(catalog, o);
        ASSERT_TRUE(p.Start());
        EXPECT_EQ(p.form.CurrentRecording(), 0);
        ASSERT_EQ(log.texts.size(), 1u);
        EXPECT_NE(log.texts[0].find("no recording 6"), std::string::npos) << log.texts[0];
    }
    {
        StartOptions o;
        o.rangeFirst = 3;
        o.rangeLast = 6;
        Player p(single, o);
        ASSERT_TRUE(p.Start());
        EXPECT_TRUE(p.form.RangeActive());
        ExpectOneToOne(p.Display(), a.pictures[3], a.cursors[3], "the range's first frame");
    }
    for (const auto& [path, last, text] :
         {std::tuple{single, 8, messages::kRangeNotInRecording}, std::tuple{catalog, 4, messages::kRangeNeedsOneRecording}}) {
        StartOptions o;
        o.rangeFirst = 1;
        o.rangeLast = last;
        testing::MessageLog log;
        Player p(path, o);
        ASSERT_TRUE(p.Start());
        EXPECT_FALSE(p.form.RangeActive());
        EXPECT_EQ(log.texts, std::vector<std::string>{text});
    }
}

TEST(OpenFile, AFileCutOrChangedWhilePlayingEndsPlaybackWithAMessage) {
    for (const bool cut : {true, false}) {
        SCOPED_TRACE(cut ? "cut" : "written to");
        TestSettings s;
        const QString path = Save(s.dir, WritePlayerFile(48, 36, 12).bytes, "growing.bin");
        testing::MessageLog log;
        Player p(path, StartOptions{});
        ASSERT_TRUE(p.Start());
        p.form.Engine().FrameStep();
        QFile f(path);
        if (cut) {
            ASSERT_TRUE(f.resize(f.size() / 2));
        } else {
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write("more bytes");
            f.close();
        }
        for (int k = 0; k < 3; ++k) p.form.Engine().FrameStep();
        QCoreApplication::processEvents();
        EXPECT_EQ(log.texts, std::vector<std::string>{messages::kFileLost});
        EXPECT_TRUE(p.form.ShutdownDone());
    }
}

}  // namespace
}  // namespace recplay
