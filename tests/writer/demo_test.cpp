#include <gtest/gtest.h>

#include <set>

#include "container/textlines.h"
#include "recordwalker.h"
#include "tests/video/fixtures.h"
#include "video/framesource.h"
#include "video/overlay.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"

namespace recplay {
namespace {

DemoOptions SmallDemo() {
    DemoOptions o;
    o.width = 320;
    o.height = 200;
    o.seconds = 12;
    o.framesPerSecond = 5;
    o.keyFrameSeconds = 4;
    return o;
}

// On every screen size from the smallest up, and on odd shapes: the session changes over
// time, its clicks lie inside the screen where the cursor is, the cursor changes shape over
// the editor's text.
TEST(Demo, SceneFitsEveryScreenAndClicksWhereTheCursorIs) {
    const QSize sizes[] = {{320, 200}, {64, 48}, {100, 60}, {64, 400}, {1000, 48}};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        DemoOptions o = SmallDemo();
        o.width = size.width();
        o.height = size.height();
        const DemoScene scene(o);
        ASSERT_EQ(scene.FrameCount(), 60);
        EXPECT_EQ(scene.Picture(17), scene.Picture(17));  // a frame depends on its number alone
        int changedFrames = 0, shapes = 0;
        QImage previous = scene.Picture(0);
        for (int k = 1; k < scene.FrameCount(); ++k) {
            const QImage picture = scene.Picture(k);
            ASSERT_EQ(picture.size(), size);
            changedFrames += picture != previous;
            previous = picture;
            shapes += !scene.Cursor(k).shape.isNull();
        }
        EXPECT_GT(changedFrames, 30);
        EXPECT_GE(shapes, 2) << "the cursor turns into an I-beam over the text and back";
        EXPECT_FALSE(scene.Cursor(0).shape.isNull());

        ASSERT_GE(scene.Clicks().size(), 5u);
        for (const ClickMark& c : scene.Clicks()) {
            ASSERT_GE(c.frame, 0);
            ASSERT_LT(c.frame, scene.FrameCount());
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(c.x, c.y)) << c.x << ", " << c.y;
            const CursorSample at = scene.Cursor(c.frame);
            // The click lies at the cursor's hot spot, a few pixels into its picture.
            EXPECT_NEAR(c.x, at.x, 10);
            EXPECT_NEAR(c.y, at.y, 10);
        }
    }
}

TEST(Demo, SizesFromWhatTheScenesDrawToWhatThePlayerPlays) {
    const struct {
        int32_t width, height;
        const char* problem;  // nullptr: the size is fine
    } cases[] = {
        {64, 48, nullptr},
        {16384, 1024, nullptr},  // 16 Mi pixels exactly
        {4096, 4096, nullptr},
        {16384, 48, nullptr},
        {63, 48, "at least 64 x 48 pixels"},
        {64, 47, "at least 64 x 48 pixels"},
        {0, 0, "at least 64 x 48 pixels"},
        {-640, 480, "at least 64 x 48 pixels"},
        {16385, 48, "wider or higher than 16384 pixels"},
        {64, 16385, "wider or higher than 16384 pixels"},
        {16384, 1025, "more than 16777216 pixels"},
        {4097, 4096, "more than 16777216 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto problem = DemoSizeProblem(c.width, c.height);
        if (!c.problem) {
            EXPECT_FALSE(problem.has_value()) << *problem;
            continue;
        }
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        DemoOptions o = SmallDemo();
        o.width = c.width;
        o.height = c.height;
        EXPECT_THROW(DemoScene{o}, std::invalid_argument);
        o.scene = DemoSceneKind::Heavy;
        EXPECT_THROW(MakeDemoScene(o), std::invalid_argument);
    }
}

TEST(Demo, RecordingReadsBackWithItsKeyFramesAndClicks) {
    const DemoOptions options = SmallDemo();
    const std::vector<uint8_t> program(64, 0x90);
    std::vector<uint8_t> file(program);
    const std::vector<uint8_t> recording =
        WriteDemoRecording(options, static_cast<int32_t>(program.size()));
    file.insert(file.end(), recording.begin(), recording.end());

    auto read = test::ReadPlayerFile(file);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->start.header.frameCount, 60);
    EXPECT_EQ(read->start.header.frameInterval, 200);
    EXPECT_EQ(read->start.overlay.text, "recplay demo");
    ASSERT_EQ(read->keyFrames.size(), 3u);
    EXPECT_EQ(read->keyFrames[1].frame, 20);
    EXPECT_EQ(SplitLines(read->text.clickList).size(), 8 * DemoScene(options).Clicks().size());
    EXPECT_EQ(read->tail.settings.Get(PlayerSettings::kPictureCodingKind), 2);
}

// The catalog demo, locked by password and by key number: the catalog trailer and every
// recording's own trailer carry the lock, every recording is written for the place it has in
// the file and keeps its size and window title, and its first frame decodes with the right
// key. Only picture data over 10 KiB is scrambled: of the half-size first pictures only the
// JPEG one is that large, and a wrong key must garble it (or stop it decoding).
// The end of a demo recording repeats or closes, and its settings say which: the menu's
// radio pair then reads true (before, neither was set and both items showed unticked).
TEST(Demo, EveryRecordingEitherRepeatsOrClosesAtItsEnd) {
    std::vector<DemoOptions> all{SmallDemo()};
    for (const DemoCatalogRecording& r : DemoCatalog(2)) all.push_back(r.options);
    bool sawRepeat = false;
    for (const DemoOptions& o : all) {
        const RecordingOptions r = MakeDemoRecordingOptions(o);
        const int32_t repeat = r.settings.Get(PlayerSettings::kRepeatAtEnd);
        const int32_t close = r.settings.Get(PlayerSettings::kCloseAtEnd);
        EXPECT_EQ(repeat, o.repeatAtEnd ? 1 : 0);
        EXPECT_EQ(close, o.repeatAtEnd ? 0 : 1);
        sawRepeat = sawRepeat || o.repeatAtEnd;
    }
    EXPECT_TRUE(sawRepeat) << "the catalog has a recording that repeats";
}

TEST(Demo, CatalogLocksEveryRecordingAndTheTrailer) {
    struct Case {
        DemoLock lock;
        int32_t trailerValue;  // key number or password hash
        Protection wrong;
    };
    const std::string secret = "s3cret pass";
    const int32_t hash =
        format::PasswordHash({reinterpret_cast<const uint8_t*>(secret.data()), secret.size()});
    const Case cases[] = {
        {{ProtectionMode::Password, 0, secret},
         hash,
         {ProtectionMode::Password, 0, {'s', '3', 'c', 'r', 'e', 't'}}},
        {{ProtectionMode::KeyNumber, 4711, ""}, 4711, {ProtectionMode::KeyNumber, 4712, {}}},
    };
    const char* const titles[] = {"Intro", "Setup", "Usage"};
    const std::vector<uint8_t> program = testing::ProgramImage();
    const std::vector<DemoCatalogRecording> catalog = DemoCatalog(2);
    ASSERT_EQ(catalog.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock.mode == ProtectionMode::Password ? "password" : "key number");
        const std::vector<uint8_t> file = MakeDemoCatalogPlayerFile(program, catalog, c.lock);
        MemoryStream stream(file);
        auto layout = LocateRecordings(stream);
        ASSERT_TRUE(layout.ok()) << layout.error();
        EXPECT_EQ(layout->catalogMode, 1);
        EXPECT_EQ(layout->protectionMode, c.lock.mode);
        EXPECT_EQ(layout->protectionValue, c.trailerValue);
        ASSERT_EQ(layout->catalog.size(), 3u);
        std::set<std::string> windowTitles;
        for (size_t i = 0; i < catalog.size(); ++i) {
            SCOPED_TRACE(titles[i]);
            const CatalogEntry& entry = layout->catalog[i];
            EXPECT_EQ(entry.title, titles[i]);
            const DemoOptions& o = catalog[i].options;
            QImage expected = testing::ExpectedPictureOf(DemoScene(o).Picture(0), o.picture);
            const int tolerance = o.picture.coding == PictureCoding::Jpeg ? 48 : 0;

            auto opened = OpenRecording(stream, entry, MakeProtection(*layout, c.lock.password));
            ASSERT_TRUE(opened.ok()) << opened.error();
            const RecordingTrailer& t = opened->trailer;
            EXPECT_EQ(t.originOffset, entry.start);
            EXPECT_EQ(c.lock.mode == ProtectionMode::Password ? t.passwordHash : t.keyNumber,
                      c.trailerValue);
            const RecordingState& s = opened->state;
            EXPECT_EQ(s.streamHeader.width, o.width);
            EXPECT_EQ(s.streamHeader.height, o.height);
            EXPECT_EQ(s.FrameCount(), o.seconds * o.framesPerSecond);
            EXPECT_EQ(opened->audio.audioStart.has_value(), o.withSound);
            windowTitles.insert(s.playerSettings.Title());
            DrawOverlayText(expected, s.overlay);  // a frame is shown with its overlay text
            FrameSource source(stream, opened->state);
            const auto frame0 = source.Next();
            ASSERT_TRUE(frame0.ok()) << frame0.error();
            EXPECT_TRUE(frame0->problems.empty());
            EXPECT_LE(testing::MaxChannelDifference(s.frameBitmap, expected), tolerance);

            if (o.picture.coding != PictureCoding::Jpeg) continue;
            auto wrong = OpenRecording(stream, entry, c.wrong);
            ASSERT_TRUE(wrong.ok()) << wrong.error();
            FrameSource wrongSource(stream, wrong->state);
            if (wrongSource.Next().ok()) {
                EXPECT_GT(testing::MaxChannelDifference(wrong->state.frameBitmap, expected),
                          tolerance);
            }
        }
        EXPECT_EQ(windowTitles.size(), 3u) << "each recording keeps its own window title";
    }
}

}  // namespace
}  // namespace recplay
