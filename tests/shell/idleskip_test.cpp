// Skipping idle stretches: where they are found (pictures, cursor, key frames written anew,
// the sound's level) and what the main window does with them, offscreen with fake timers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "playback/previewworker.h"
#include "shell/idlefinder.h"
#include "video/presenter.h"
#include "tests/common/sdlaudiodriver.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"
#include "writer/audiotrackwriter.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

const WaveFormat kFormat = WaveFormat::Pcm(1, 8000, 16);
constexpr int kFrames = 100;  // 10 s at 100 ms

// 10 s at 10 frames a second, key frames every 20 frames. The picture changes on frames
// 1 … 9 and stays after; the cursor moves on frames 1 … 9 and 40 … 44. Frames 21 … 39 and
// 45 … 99 are still, and only the last run is longer than 3 s; the key frames 40, 60 and 80
// write the picture of key frame 20 again (key frame 20 follows changes, so it counts as
// one). With pcm, a wave track of it.
QImage IdlePicture(int k, QColor ground) {
    const int moved = std::min(k, 9);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(ground);
    QPainter(&picture).fillRect(2 * moved, moved, 10, 10, QColor(250, 250, 0));
    return picture;
}

std::vector<uint8_t> IdleRecording(const std::vector<int16_t>* pcm, QColor ground = QColor(0, 64, 128)) {
    RecordingOptions o;
    o.width = 64;
    o.height = 48;
    o.frameInterval = 100;
    o.keyFrameInterval = 20;
    o.picture.coding = PictureCoding::Extended1;
    o.picture.bmpDepth = 24;
    o.settings.Set(PlayerSettings::kBorder, 1);
    o.settings.SetTitle(ground == QColor(0, 64, 128) ? "Still" : "Other");
    o.settings.Set(PlayerSettings::kPopupMenuAllowed, 1);
    o.settings.Set(PlayerSettings::kControlWindowAllowed, 1);
    if (pcm) {
        std::vector<uint8_t> bytes;
        for (int16_t v : *pcm) {
            bytes.push_back(uint8_t(v & 0xff));
            bytes.push_back(uint8_t((v >> 8) & 0xff));
        }
        o.audioTrack = WriteWaveTrack(kFormat, bytes);
        o.audioPlacement = AudioPlacement::BeforeFrames;
        o.audioKind = 1;
    }
    RecordingWriter writer(o);
    for (int k = 0; k < kFrames; ++k) {
        const int cursor = std::min(k, 9) + std::clamp(k - 39, 0, 5);
        writer.AddFrame(IdlePicture(k, ground),
                        {10 + 2 * cursor, 8 + cursor, k == 0 ? testing::CursorShape() : QImage()});
    }
    return MakeSingleRecordingPlayerFile(std::vector<uint8_t>(testing::kProgramSize, 0xCC), writer);
}

// Ten seconds of sound: `level` as a 300 Hz tone (0: silence, negative: that much random
// hiss) from `from` to `to` seconds.
std::vector<int16_t> Sound(int level, double from = 0, double to = 10) {
    std::vector<int16_t> pcm(size_t(10 * kFormat.nSamplesPerSec));
    std::mt19937 rng(7);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = double(i) / kFormat.nSamplesPerSec;
        if (t < from || t >= to) continue;
        pcm[i] = level >= 0 ? int16_t(level * std::sin(2 * M_PI * 300 * t))
                            : int16_t(int(rng() % uint32_t(-2 * level + 1)) + level);
    }
    return pcm;
}

int32_t Shown(testing::Player& p) {
    return p.form.Engine().FrameIndex() - 1;
}

// One tick of the frame clock, and the frame step it posts.
void Tick(testing::Player& p) {
    p.timers.Tick(0);
    QCoreApplication::processEvents();
}

std::vector<IdleStretch> Find(const QString& path, const std::vector<int16_t>* pcm) {
    testing::Player p(path);
    EXPECT_TRUE(p.Start());
    p.form.skipIdleItem->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return p.form.IdleStretchesFound(); }, 20000));
    EXPECT_EQ(p.form.Engine().HasAudio(), pcm != nullptr);
    return p.form.IdleStretches();
}

// Still and quiet for more than 3 s: frames 45 … 99 unless the sound is loud there; a loud
// part splits the stretch, and a remainder longer than 3 s is still passed over.
TEST(IdleStretches, StillPicturesCursorAndQuietSound) {
    testing::SdlAudioDriver disk;
    struct Row {
        const char* what;
        std::optional<std::vector<int16_t>> pcm;
        std::vector<IdleStretch> want;
    };
    const std::vector<Row> rows = {
        {"no sound track", std::nullopt, {{45, 100}}},
        {"silence", Sound(0), {{45, 100}}},
        {"a quiet hiss", Sound(-60), {{45, 100}}},
        {"a tone all along", Sound(8000), {}},
        {"a faint tone, just over the threshold", Sound(600), {}},
        {"speech from 5 s to 5.5 s", Sound(6000, 5.0, 5.5), {{55, 100}}},
        {"speech from 4 s to 7.5 s", Sound(6000, 4.0, 7.5), {}},
    };
    for (const Row& row : rows) {
        QTemporaryDir dir;
        const auto* pcm = row.pcm ? &*row.pcm : nullptr;
        EXPECT_EQ(Find(testing::Save(dir, IdleRecording(pcm)), pcm), row.want) << row.what;
    }
}

// Played into, the stretch is jumped to half a second before its end, with a notice of the
// time skipped; the option off, or a seek into the stretch, plays it frame by frame.
TEST(IdleStretches, PlayingIntoOneSkipsItSeekingIntoOnePlaysIt) {
    QTemporaryDir dir;
    testing::Player p(testing::Save(dir, IdleRecording(nullptr)));
    ASSERT_TRUE(p.Start());
    EXPECT_FALSE(p.form.skipIdleItem->isChecked()) << "off by default";
    const auto playFrom = [&](int32_t frame) {
        p.form.Engine().SeekFrame(frame);
        ASSERT_EQ(Shown(p), frame);
        Tick(p);
    };
    playFrom(44);
    EXPECT_EQ(Shown(p), 45);

    p.form.skipIdleItem->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.form.IdleStretchesFound(); }, 20000));
    playFrom(44);
    EXPECT_EQ(Shown(p), 95);
    EXPECT_TRUE(p.form.NoticeShown());
    EXPECT_EQ(p.form.NoticeText(), QStringLiteral("skipped 0:05"));
    EXPECT_FALSE(p.form.Engine().PauseChecked()) << "it plays on";
    Tick(p);
    EXPECT_EQ(Shown(p), 96);

    // A longer minimum from the menu is kept and the recording searched again: the 5.5 s
    // stretch is no longer passed over at 10 s, and is again at 5 s.
    const auto lengthItem = [&](const char* text) {
        for (QAction* a : p.form.idleLengthItems)
            if (a->text() == QLatin1String(text)) return a;
        ADD_FAILURE() << "no item " << text;
        return p.form.idleLengthItems.front();
    };
    for (const auto& [text, skipped] : {std::pair{"10 seconds", false}, {"5 seconds", true}}) {
        SCOPED_TRACE(text);
        lengthItem(text)->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.form.IdleStretchesFound(); }, 20000));
        EXPECT_EQ(p.form.IdleMinimumMs(), std::atoi(text) * 1000);
        playFrom(44);
        EXPECT_EQ(Shown(p), skipped ? 95 : 45);
    }
    emit p.form.idleLengthMenu->aboutToShow();
    EXPECT_TRUE(lengthItem("5 seconds")->isChecked());
    EXPECT_FALSE(lengthItem("3 seconds")->isChecked());

    // The seek bar jumps while playing; the keys pause for the jump.
    for (const bool seekBar : {true, false}) {
        const int32_t into = seekBar ? 45 : 70;
        if (seekBar)
            p.form.JumpToFrame(into);
        else
            p.form.Engine().SeekFrame(into);
        ASSERT_EQ(Shown(p), into);
        ASSERT_FALSE(p.form.Engine().PauseChecked());
        for (int n = 1; n <= 3; ++n) {
            Tick(p);
            EXPECT_EQ(Shown(p), into + n) << "a seek to " << into;
        }
    }
}

// Another player file renamed over the one that plays: the idle search (its frame records and
// its sound), a preview and a reload of the recording (its settings, its sound track) still
// read the file that was loaded. Before, each opened the path again and read the other file
// at the first one's offsets.
TEST(SameFile, EveryReaderReadsTheFileThatWasLoadedWhateverTakesItsName) {
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    const auto quiet = Sound(0), loud = Sound(8000);
    const QString path = testing::Save(dir, IdleRecording(&quiet), "player");
    const QString other = testing::Save(dir, IdleRecording(&loud, QColor(200, 0, 0)), "other");
    testing::MessageLog log;
    testing::Player p(path);
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.form.Engine().HasAudio());
    ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);

    p.form.skipIdleItem->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.form.IdleStretchesFound(); }, 20000));
    EXPECT_EQ(p.form.IdleStretches(), (std::vector<IdleStretch>{{45, 100}}));

    p.form.ShowPreview(50, QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.form.PreviewPicture().isNull(); }, 20000));
    AreaScaler scaler;
    EXPECT_EQ(p.form.PreviewPicture(), ScalePreview(IdlePicture(50, QColor(0, 64, 128)), scaler));

    p.form.SwitchRecording(0);
    EXPECT_TRUE(p.form.Engine().HasAudio());
    EXPECT_EQ(p.form.Recording().playerSettings.Title(), "Still");
    EXPECT_TRUE(log.texts.empty()) << log.texts.front();
}

}  // namespace
}  // namespace recplay
