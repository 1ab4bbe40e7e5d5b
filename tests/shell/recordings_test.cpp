// A player file of three recordings on the real main window and control window: the two
// recording menus, the counter, switching by menu, and going on from one recording to the
// next at its end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>

#include "platform/stream.h"
#include "playback/controlwindow.h"
#include "shell/mainwindow.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"

namespace recplay {
namespace {

using testing::ExpectOneToOne;
using testing::Player;
using testing::Save;
using testing::WritePlayerFile;
using testing::Written;

// Intro, Setup and Usage: three sizes, frame counts and window titles.
struct ThreeRecordings {
    // adjust changes a recording's options; damage its bytes once written.
    ThreeRecordings(std::function<void(int k, RecordingOptions&)> adjust = {},
                    std::function<void(int k, std::vector<uint8_t>&)> damage = {}) {
        const std::array<QSize, 3> sizes = {QSize(48, 36), QSize(64, 48), QSize(40, 30)};
        const std::array<int, 3> frames = {5, 4, 3};
        for (int k = 0; k < 3; ++k) {
            recordings[size_t(k)] =
                WritePlayerFile(sizes[size_t(k)].width(), sizes[size_t(k)].height(),
                                frames[size_t(k)], [&](RecordingOptions& o) {
                                    o.settings.SetTitle(kTitles[size_t(k)] + " window");
                                    if (adjust) adjust(k, o);
                                });
            if (damage) damage(k, recordings[size_t(k)].bytes);
        }
        path = Save(dir, testing::WriteCatalogFile({{kTitles[0], &recordings[0]},
                                                    {kTitles[1], &recordings[1]},
                                                    {kTitles[2], &recordings[2]}}));
    }
    // The first picture of recording k is on the display, at 1:1 with its cursor.
    void ExpectFirstPicture(Player& p, int k) const {
        const Written& w = recordings[size_t(k)];
        ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0],
                       "first picture of recording " + std::to_string(k));
        EXPECT_EQ(p.form.Engine().FrameIndex(), 1);
        // One name for a recording of a catalog: its catalog title, in the window title too.
        EXPECT_EQ(p.form.windowTitle().toStdString(), kTitles[size_t(k)]);
    }
    static inline const std::array<std::string, 3> kTitles = {"Intro", "Setup", "Usage"};
    QTemporaryDir dir;
    std::array<Written, 3> recordings;
    QString path;
};

QStringList Texts(const QList<QAction*>& items) {
    QStringList texts;
    for (const QAction* a : items) texts << a->text() + " [" + a->data().toString() + "]";
    return texts;
}

TEST(Recordings, FirstShowFillsBothMenusOnceAndLoadsRecordingOne) {
    ThreeRecordings file;
    Player p(file.path);
    ASSERT_TRUE(p.Start());
    EXPECT_EQ(Texts(p.control->recordingMenu->actions()),
              (QStringList{"1. Intro [1]", "2. Setup [2]", "3. Usage [3]"}));
    const QList<QAction*> popup = p.form.PopupMenu()->actions();
    ASSERT_GE(popup.size(), 3);
    EXPECT_EQ(Texts(popup.mid(popup.size() - 3)),
              (QStringList{"1: Intro [1]", "2: Setup [2]", "3: Usage [3]"}));
    EXPECT_TRUE(p.control->recordingButton->isEnabled());
    EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("1/3 \u25BE"));
    EXPECT_EQ(p.form.CurrentRecording(), 0);
    file.ExpectFirstPicture(p, 0);
    EXPECT_TRUE(p.control->recordingMenu->actions()[0]->isChecked());
    EXPECT_FALSE(p.control->recordingMenu->actions()[1]->isChecked());
    // The window title names it as the menus do, beside the time as it plays.
    p.form.Engine().FrameStep();
    EXPECT_EQ(p.form.windowTitle(), QStringLiteral("0:00 / 0:00 - Intro"));

    // The set-up runs once: later shows add nothing.
    const qsizetype popupItems = popup.size();
    p.form.hide();
    p.form.show();
    QCoreApplication::processEvents();
    p.form.FirstShowSetup();
    EXPECT_EQ(p.control->recordingMenu->actions().size(), 3);
    EXPECT_EQ(p.form.PopupMenu()->actions().size(), popupItems);

    // A single recording: no items, and the recording button is off.
    QTemporaryDir dir;
    Player single(Save(dir, WritePlayerFile(32, 24, 2).bytes));
    ASSERT_TRUE(single.Start());
    EXPECT_TRUE(single.control->recordingMenu->actions().isEmpty());
    EXPECT_EQ(single.form.PopupMenu()->actions().size(), popupItems - 4);  // nor their separator
    EXPECT_FALSE(single.control->recordingButton->isEnabled());
}

TEST(Recordings, PickingAnItemSwitchesToItsRecordingFromItsStart) {
    // Intro forbids the pop-up menu; later recordings allowing it do not give it back.
    ThreeRecordings file([](int k, RecordingOptions& o) {
        o.settings.Set(PlayerSettings::kPopupMenuAllowed, k == 0 ? 0 : 1);
    });
    Player p(file.path, "framerange(1,2)");
    ASSERT_TRUE(p.Start());
    EXPECT_FALSE(p.form.RangeActive());  // the range keyword is for single recordings only
    EXPECT_FALSE(p.control->menuButton->isEnabled());
    p.form.Engine().FrameStep();

    p.control->recordingMenu->actions()[2]->trigger();
    EXPECT_EQ(p.form.CurrentRecording(), 2);
    EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("3/3 \u25BE"));
    file.ExpectFirstPicture(p, 2);
    EXPECT_EQ(p.form.Engine().FrameCount(), 3);
    const QList<QAction*> popupItems = p.form.PopupMenu()->actions();
    EXPECT_TRUE(popupItems.back()->isChecked());
    EXPECT_FALSE(popupItems[popupItems.size() - 3]->isChecked());
    EXPECT_FALSE(p.control->menuButton->isEnabled());

    // The main window's items switch the same way.
    const QList<QAction*> popup = p.form.PopupMenu()->actions();
    popup[popup.size() - 2]->trigger();
    EXPECT_EQ(p.form.CurrentRecording(), 1);
    EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("2/3 \u25BE"));
    file.ExpectFirstPicture(p, 1);

    // The recording that plays, picked again, starts over; a paused one plays again.
    p.form.Engine().FrameStep();
    p.form.Engine().FrameStep();
    p.form.Engine().TogglePause();
    popup[popup.size() - 2]->trigger();
    EXPECT_EQ(p.form.CurrentRecording(), 1);
    file.ExpectFirstPicture(p, 1);
    EXPECT_FALSE(p.form.Engine().PauseChecked());
    EXPECT_TRUE(
        popup[popup.size() - 2]->isChecked());  // a click on a checked item unchecks it first

    // The template item carries no recording and changes nothing.
    p.control->recordingItemTemplate->trigger();
    EXPECT_EQ(p.form.CurrentRecording(), 1);
    EXPECT_EQ(p.form.Engine().FrameIndex(), 1);
}

TEST(Recordings, AtItsEndARecordingHandsOverToTheNextAndTheLastClosesOrWraps) {
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat" : "close at end");
        ThreeRecordings file;
        Player p(file.path);
        ASSERT_TRUE(p.Start());
        p.control->recordingMenu->actions()[1]->trigger();
        for (int k = 1; k < 4; ++k) p.form.Engine().FrameStep();
        ExpectOneToOne(p.Display(), file.recordings[1].pictures[3], file.recordings[1].cursors[3],
                       "Setup's last");
        EXPECT_EQ(p.form.CurrentRecording(), 1);
        p.form.Engine().FrameStep();  // past Setup's last frame: Usage
        EXPECT_EQ(p.form.CurrentRecording(), 2);
        EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("3/3 \u25BE"));
        file.ExpectFirstPicture(p, 2);

        if (p.form.repeatItem->isChecked() != repeat) p.form.repeatItem->trigger();
        for (int k = 1; k < 3; ++k) p.form.Engine().FrameStep();
        p.form.Engine().FrameStep();  // past the last recording's end
        QCoreApplication::processEvents();
        EXPECT_EQ(p.form.ShutdownDone(), !repeat);
        if (repeat) {
            EXPECT_EQ(p.form.CurrentRecording(), 0);
            file.ExpectFirstPicture(p, 0);
        }
    }
}

// Makes recording `which`'s key-frame index unreadable: its first line is no number.
std::function<void(int, std::vector<uint8_t>&)> DamagedIndex(int which) {
    return [which](int k, std::vector<uint8_t>& bytes) {
        if (k != which) return;
        const size_t lengthAt = bytes.size() - 228;
        const int32_t length = LoadInt32(&bytes[lengthAt]);
        bytes[lengthAt - size_t(length)] = 'x';
    };
}

TEST(Recordings, ARecordingThatCannotBeLoadedIsPassedOver) {
    // Setup cannot be loaded: the end of Intro, and picking Setup, both go on to Usage;
    // the engine, both menus and the counter name the recording that plays, and its clock
    // runs.
    for (const bool byMenu : {false, true}) {
        SCOPED_TRACE(byMenu ? "picked" : "at the end of Intro");
        ThreeRecordings file({}, DamagedIndex(1));
        testing::MessageLog log;
        Player p(file.path);
        ASSERT_TRUE(p.Start());
        if (byMenu) {
            p.control->recordingMenu->actions()[1]->trigger();
        } else {
            for (int k = 1; k <= 5; ++k) p.form.Engine().FrameStep();
        }
        EXPECT_EQ(p.form.CurrentRecording(), 2);
        EXPECT_EQ(p.form.LoadedRecording().currentRecording, 2);
        EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("3/3 \u25BE"));
        EXPECT_TRUE(p.control->recordingMenu->actions()[2]->isChecked());
        EXPECT_FALSE(p.control->recordingMenu->actions()[1]->isChecked());
        file.ExpectFirstPicture(p, 2);
        EXPECT_EQ(p.form.Engine().FrameCount(), 3);
        EXPECT_EQ(p.timers.timers.size(), 2u) << "the frame and glide timers run";
        EXPECT_TRUE(p.form.Engine().Playing());
        ASSERT_EQ(log.texts.size(), 1u);
        EXPECT_NE(log.texts[0].find("key-frame index"), std::string::npos) << log.texts[0];
        // And it plays on.
        p.form.Engine().FrameStep();
        EXPECT_EQ(p.form.Engine().FrameIndex(), 2);
    }
}

TEST(Recordings, WhenNothingAfterTheEndLoadsThePlayerClosesOrWrapsAround) {
    for (const bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "repeat" : "close at end");
        ThreeRecordings file({}, DamagedIndex(2));
        testing::MessageLog log;
        Player p(file.path);
        ASSERT_TRUE(p.Start());
        p.control->recordingMenu->actions()[1]->trigger();
        if (p.form.repeatItem->isChecked() != repeat) p.form.repeatItem->trigger();
        for (int k = 1; k <= 4; ++k) p.form.Engine().FrameStep();  // past Setup's end; Usage fails
        QCoreApplication::processEvents();
        EXPECT_EQ(p.form.ShutdownDone(), !repeat);
        if (repeat) {
            EXPECT_EQ(p.form.CurrentRecording(), 0);
            EXPECT_EQ(p.control->recordingButton->text(), QStringLiteral("1/3 \u25BE"));
            file.ExpectFirstPicture(p, 0);
        }
    }
}

}  // namespace
}  // namespace recplay
