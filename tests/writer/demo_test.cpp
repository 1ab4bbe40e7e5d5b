#include <gtest/gtest.h>

#include "recordwalker.h"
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

TEST(Demo, SceneChangesOverTimeAndClicksWhereTheCursorIs) {
    const DemoScene scene(SmallDemo());
    ASSERT_EQ(scene.FrameCount(), 60);
    EXPECT_EQ(scene.Picture(17), scene.Picture(17));  // a frame depends on its number alone
    int changedFrames = 0, shapes = 0;
    QImage previous = scene.Picture(0);
    for (int k = 1; k < scene.FrameCount(); ++k) {
        const QImage picture = scene.Picture(k);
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
        const CursorSample at = scene.Cursor(c.frame);
        // The click lies at the cursor's hot spot, a few pixels into its picture.
        EXPECT_NEAR(c.x, at.x, 10);
        EXPECT_NEAR(c.y, at.y, 10);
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
    EXPECT_EQ(read->text.clickList.size(), 8 * DemoScene(options).Clicks().size());
    EXPECT_EQ(read->tail.settings.Get(PlayerSettings::kPictureCodingKind), 2);
}

}  // namespace
}  // namespace recplay
