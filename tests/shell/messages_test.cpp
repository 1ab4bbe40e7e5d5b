// How the player's messages reach the viewer: what it goes on without is a notice over the
// picture, counted when it repeats, and playback goes on; boxes are left for what it cannot
// go on without and for answers to the viewer, wait their turn (never inside a frame step,
// never spinning the event loop), and the program ends only once every box is answered.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "platform/messages.h"
#include "platform/stream.h"
#include "playback/enginemessages.h"
#include "shell/decodermessages.h"
#include "shell/errortext.h"
#include "shell/messagebox.h"
#include "shell/mainwindow.h"
#include "shell/notices.h"
#include "shell/shellmessages.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"
#include "tests/platform/messagereceiver.h"
#include "tests/platform/watchdog.h"
#include "video/framerecord.h"
#include "video/recordingopen.h"

namespace recplay {
namespace {

using testing::BoxWatcher;
using testing::Player;
using testing::Save;
using testing::WritePlayerFile;

// The bitmap kind of each tile of frames first … last − 1 set to one no decoder knows; counts
// the pictures damaged per frame.
void DamagePictures(std::vector<uint8_t>& file, int32_t first, int32_t last, std::vector<int>& damaged) {
    MemoryStream stream{std::span<const uint8_t>(file)};
    const auto layout = LocateRecordings(stream);
    ASSERT_TRUE(layout.ok());
    auto opened = OpenRecording(stream, layout->catalog[0], MakeProtection(*layout, ""));
    ASSERT_TRUE(opened.ok());
    const RecordingState& state = opened->state;
    const RecordLayout records{state.frameStreamLimit, state.CursorRecorded(), state.streamHeader.width,
                               state.streamHeader.height};
    int64_t pos = state.frameStreamStart + 160;
    std::vector<int64_t> kinds;
    for (int32_t f = 0; f < last; ++f) {
        FrameRecord record;
        ASSERT_TRUE(ReadFrameRecord(stream, records, pos, f, record).ok());
        if (f >= first) {
            for (const TileRef& t : record.tiles) kinds.push_back(t.picturePos + 8);
            damaged.push_back(int(record.tiles.size()));
        }
        pos = record.end;
    }
    for (const int64_t at : kinds) StoreInt32(&file[size_t(at)], 99);
}

// A picture left out on three frames, a recording number the file does not have (said
// before the window shows), no sound output: notices over the picture, never a box, and the
// frames go on. Before, each was a modal box that froze the picture until OK was pressed.
TEST(Notices, WhatThePlayerGoesOnWithoutIsANoticeCountedWhenItRepeats) {
    QTemporaryDir dir;
    auto file = WritePlayerFile(64, 48, 8, [](RecordingOptions& o) { o.keyFrameInterval = 6; }).bytes;
    std::vector<int> damaged;
    DamagePictures(file, 1, 4, damaged);
    ASSERT_EQ(damaged.size(), 3u);
    StartOptions options;
    options.recording = 4;
    Player p(Save(dir, file), options);
    MessageBoxes boxes;
    boxes.SetWindow(&p.form);
    BoxWatcher shown;
    ASSERT_TRUE(p.Start());
    EXPECT_EQ(p.form.NoticeText(), QString::fromStdString(RecordingMissingText(4, 1)));
    for (int k = 1; k < 4; ++k) {
        p.form.Engine().FrameStep();
        EXPECT_EQ(p.form.Engine().Shared().presentState.load(), kPresentIdle) << "nothing holds playback";
    }
    EXPECT_EQ(p.form.Engine().FrameIndex(), 4);
    const int all = damaged[0] + damaged[1] + damaged[2];
    EXPECT_TRUE(p.form.NoticeText().endsWith(
        QStringLiteral("%1 pictures of this recording could not be read and were left out.").arg(all)))
        << p.form.NoticeText().toStdString();
    ShowMessage(messages::kAudioOpenFailed);
    EXPECT_TRUE(p.form.NoticeText().contains(QString::fromLatin1(messages::kAudioOpenFailed)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('|').toStdString();
    // The counts start again with the next load.
    p.form.SwitchRecording(0);
    p.form.Engine().FrameStep();
    EXPECT_TRUE(p.form.NoticeText().endsWith(CountedReportText(QString::fromLatin1(messages::kPictureUnreadable), damaged[0])))
        << p.form.NoticeText().toStdString();
}

// The counted forms of the reports that repeat on a damaged recording.
TEST(Notices, CountedReportTexts) {
    EXPECT_EQ(CountedReportText(QString::fromLatin1(messages::kPictureUnreadable), 1),
              QString::fromLatin1(messages::kPictureUnreadable));
    EXPECT_EQ(CountedReportText(QString::fromLatin1(messages::kCursorUnreadable), 2),
              QStringLiteral("2 mouse pointer pictures of this recording could not be read and were left out."));
    EXPECT_EQ(CountedReportText(QStringLiteral("Something else."), 4), QStringLiteral("Something else. (4 times)"));
}

// The notice's lines in time: each goes kShowMs after it last came, a report that comes again
// is one line with its count, a line said again is shown longer rather than twice, and at
// most kMostLines show (the oldest goes first).
TEST(Notices, LinesGoAfterTheirTimeTheOldestFirst) {
    constexpr int64_t K = NoticeBoard::kShowMs;
    static_assert(NoticeBoard::kMostLines == 4, "the last steps fill the board with five lines");
    enum class Do { Nothing, Report, Say };
    const struct Step {
        int64_t at;
        Do what;
        const char* text;
        QStringList lines;
        std::optional<int64_t> next;
    } steps[] = {
        {0, Do::Report, "A", {"A"}, K},
        {1000, Do::Say, "B", {"A", "B"}, K},
        {2000, Do::Say, "B", {"A", "B"}, K},
        {3000, Do::Report, "A", {"B", "A (2 times)"}, 2000 + K},
        {2000 + K - 1, Do::Nothing, "", {"B", "A (2 times)"}, 2000 + K},
        {2000 + K, Do::Nothing, "", {"A (2 times)"}, 3000 + K},
        {3000 + K, Do::Nothing, "", {}, std::nullopt},
        {10000, Do::Report, "A", {"A (3 times)"}, 10000 + K},
        {10001, Do::Say, "C", {"A (3 times)", "C"}, 10000 + K},
        {10002, Do::Say, "D", {"A (3 times)", "C", "D"}, 10000 + K},
        {10003, Do::Say, "E", {"A (3 times)", "C", "D", "E"}, 10000 + K},
        {10004, Do::Say, "F", {"C", "D", "E", "F"}, 10001 + K},
    };
    NoticeBoard board;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        if (step.what == Do::Report) board.Report(QString::fromLatin1(step.text), step.at);
        if (step.what == Do::Say) board.Say(QString::fromLatin1(step.text), step.at);
        EXPECT_EQ(board.Lines(step.at), step.lines);
        EXPECT_EQ(board.NextChange(step.at), step.next);
    }
}

// A player file cut while it plays, and a switch to a recording that cannot be loaded with
// none after it: the box that says why stays until it is answered, and the program is let go
// only then. Before, the program's exit was queued at once and ran inside the box's own
// event loop, which closed it: the window simply vanished.
TEST(MessageBoxes, TheEndWaitsUntilEveryBoxIsAnswered) {
    test::Watchdog watchdog("the end waits for the box");
    QTemporaryDir dir;
    const auto a = WritePlayerFile(48, 36, 12);
    auto b = WritePlayerFile(48, 36, 12);
    {  // b's key-frame index: its first line is no number
        const size_t lengthAt = b.bytes.size() - 228;
        b.bytes[lengthAt - size_t(LoadInt32(&b.bytes[lengthAt]))] = 'x';
    }
    struct Case {
        const char* what;
        QString path;
        std::function<void(Player&, const QString&)> end;
        std::string text;
        bool queued;  // the box comes after the frame step, the window's close under it
    };
    const Case cases[] = {
        {"cut while it plays", Save(dir, a.bytes, "cut.bin"),
         [](Player& p, const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.resize(f.size() / 2));
             p.form.Engine().FrameStep();
         },
         messages::kFileLost, true},
        {"the next recording cannot be loaded", Save(dir, testing::WriteCatalogFile({{"A", &a}, {"B", &b}}), "catalog.bin"),
         [](Player& p, const QString&) {
             for (int k = 0; k < 13; ++k) p.form.Engine().FrameStep();  // and one more at the end
         },
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(c.path, StartOptions{});
        MessageBoxes boxes;
        boxes.SetWindow(&p.form);
        int ended = 0;
        // As the program does: it ends once the window has shut down and every box is answered.
        p.form.shutdownFinished = [&] { boxes.RunWhenAnswered([&] { ++ended; }); };
        ASSERT_TRUE(p.Start());
        p.form.Engine().FrameStep();
        BoxWatcher shown(300);
        bool shutDownUnderTheBox = false;
        shown.shown = [&] {
            EXPECT_EQ(ended, 0);
            QTimer::singleShot(200, [&] { shutDownUnderTheBox = p.form.ShutdownDone(); });
        };
        c.end(p, c.path);
        ASSERT_TRUE(test::PumpUntil([&] { return ended > 0; }));
        ASSERT_EQ(shown.texts.size(), 1);
        if (!c.text.empty()) EXPECT_EQ(shown.texts[0].toStdString(), c.text);
        if (c.queued) EXPECT_TRUE(shutDownUnderTheBox) << "the window closed while the box waited for its answer";
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(p.form.ExitCode(), 1);
        EXPECT_EQ(p.form.EndMessage(), shown.texts[0].toStdString());
    }
}

// A small recording playing, its message boxes owned by its window.
class BoxesOverAPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        boxes.SetWindow(&p.form);
        ASSERT_TRUE(p.Start());
    }
    QTemporaryDir dir;
    Player p{Save(dir, WritePlayerFile(32, 24, 3).bytes)};
    MessageBoxes boxes;
};

TEST_F(BoxesOverAPlayer, AnswersToTheViewersTypingAreShownEveryTime) {
    // A wrong frame number, typed twice, says so twice; so does a text that is no number.
    BoxWatcher shown;
    for (const char* typed : {"99", "99", "x", "x"}) {
        p.form.GoToFrame(QString::fromLatin1(typed));
        test::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    const QString range = QString::fromLatin1(messages::kFrameNumberOutOfRange);
    const QString notNumber = QString::fromLatin1(messages::kFrameNumberNotANumber);
    EXPECT_EQ(shown.texts, (QStringList{range, range, notNumber, notNumber}));
}

// Counts the queued calls and timer events the user-interface thread delivers while it is on.
class QueuedEventCounter : public QObject {
public:
    QueuedEventCounter() { qApp->installEventFilter(this); }
    ~QueuedEventCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (on && (e->type() == QEvent::MetaCall || e->type() == QEvent::Timer)) ++count;
        return false;
    }
    bool on = false;
    int count = 0;
};

// Waiting texts must not spin the event loop: a few queued calls, not one per turn of it.
constexpr int kFewEvents = 100;

TEST_F(BoxesOverAPlayer, TextsArrivingWhileABoxIsOpenWaitTheirTurnWithoutSpinning) {
    test::Watchdog watchdog("texts arriving while a box is open");
    QueuedEventCounter events;
    // The first box stays open for 300 ms; texts from this thread and another one arrive
    // meanwhile. Every later box closes at once.
    QStringList texts;
    std::vector<int32_t> states;  // the engine's state while each box is open
    struct Watcher : QObject {
        std::function<void(QMessageBox*)> shown;
        std::function<void()> hidden;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                if (e->type() == QEvent::Show) shown(box);
                if (e->type() == QEvent::Hide) hidden();
            }
            return false;
        }
    } watcher;
    watcher.shown = [&](QMessageBox* box) {
        texts << box->text();
        states.push_back(p.form.Engine().Shared().presentState.load());
        if (texts.size() > 1) {
            QTimer::singleShot(0, box, &QMessageBox::accept);
            return;
        }
        events.on = true;
        QTimer::singleShot(0, box, [] {
            ShowAnswer("second");
            ShowStop("third");
            std::thread([] { ShowAnswer("from another thread"); }).join();
        });
        QTimer::singleShot(300, box, &QMessageBox::accept);
    };
    watcher.hidden = [&] { events.on = false; };
    qApp->installEventFilter(&watcher);
    ShowAnswer("first");
    test::PumpUntil([&] { return texts.size() >= 4; });
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    qApp->removeEventFilter(&watcher);
    EXPECT_LT(events.count, kFewEvents);
    EXPECT_EQ(texts, (QStringList{"first", "second", "third", "from another thread"}));
    // Playback was held under every box, and runs again now.
    EXPECT_EQ(states, std::vector<int32_t>(4, kPresentSuspended));
    EXPECT_EQ(p.form.Engine().Shared().presentState.load(), kPresentIdle);
}

TEST_F(BoxesOverAPlayer, ATextRaisedInAFrameStepWaitsForItsEndWithoutSpinning) {
    test::Watchdog watchdog("a text raised in a frame step");
    BoxWatcher shown;
    QueuedEventCounter events;
    // The step sets the window title; there the text is raised and an event loop of the
    // step's own runs for 200 ms.
    int shownInStep = -1;
    struct TitleHook : QObject {
        std::function<void()> changed;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::WindowTitleChange && changed) std::exchange(changed, {})();
            return false;
        }
    } hook;
    hook.changed = [&] {
        ASSERT_TRUE(p.form.Engine().InFrameStep());
        ShowStop("raised in the step");
        events.on = true;
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        events.on = false;
        shownInStep = int(shown.texts.size());
    };
    p.form.setWindowTitle(QStringLiteral("before the step"));
    p.form.installEventFilter(&hook);
    p.form.Engine().FrameStep();
    p.form.removeEventFilter(&hook);
    EXPECT_EQ(shownInStep, 0) << "no box inside the frame step";
    EXPECT_LT(events.count, kFewEvents);
    EXPECT_TRUE(test::PumpUntil([&] { return !shown.texts.isEmpty(); }));
    EXPECT_EQ(shown.texts, QStringList{"raised in the step"});
}

}  // namespace
}  // namespace recplay
