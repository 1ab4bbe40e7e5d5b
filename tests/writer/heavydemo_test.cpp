#include <gtest/gtest.h>

#include <QRegion>
#include <cmath>
#include <map>

#include "recordwalker.h"
#include "tests/video/fixtures.h"
#include "video/overlay.h"
#include "writer/cursorshapes.h"
#include "writer/demo.h"

namespace recplay {
namespace {

using Stretch = HeavyDemoScene::Stretch;

// Ten seconds at 10 frames/s: one whole cycle of the session's stretches.
DemoOptions SmallHeavyDemo(PictureCoding coding = PictureCoding::Jpeg) {
    DemoOptions o = HeavyDemoOptions();
    o.width = 160;
    o.height = 120;
    o.seconds = 10;
    o.framesPerSecond = 10;
    o.keyFrameSeconds = 5;
    o.picture.coding = coding;
    return o;
}

// The share of pixels in which two pictures of the same size differ.
double ChangedShare(const QImage& a, const QImage& b) {
    int64_t changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) changed += (pa[x] & 0xFFFFFF) != (pb[x] & 0xFFFFFF);
    }
    return double(changed) / (int64_t{a.width()} * a.height());
}

// The mean difference of the colour channels of two pictures of the same size.
double MeanChannelDifference(const QImage& a, const QImage& b) {
    int64_t sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(pa[x]) - qRed(pb[x])) + std::abs(qGreen(pa[x]) - qGreen(pb[x])) +
                   std::abs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return double(sum) / (3.0 * a.width() * a.height());
}

TEST(HeavyDemo, PhotosChangeEveryFrameThePageScrollsAndStillStretchesHold) {
    const DemoOptions o = SmallHeavyDemo();
    const HeavyDemoScene scene(o);
    ASSERT_EQ(scene.FrameCount(), 100);
    // A frame depends on its number alone, whatever was drawn before it.
    const QImage scrolled = scene.Picture(35);
    scene.Picture(80);
    EXPECT_EQ(scene.Picture(35), scrolled);

    const int toolbar = scene.ToolbarHeight(), step = scene.ScrollStep();
    const int pageWidth = o.width - scene.ScrollBarWidth(), view = o.height - toolbar;
    ASSERT_GT(step, 0);
    std::map<Stretch, int> frames;
    QImage previous = scene.Picture(0);
    for (int k = 1; k < scene.FrameCount(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const QImage picture = scene.Picture(k);
        ASSERT_EQ(picture.size(), QSize(o.width, o.height));
        const Stretch kind = scene.StretchAt(k);
        ++frames[kind];
        switch (kind) {
            case Stretch::Still:
                EXPECT_EQ(picture, previous);
                break;
            case Stretch::Photos:
                EXPECT_GT(ChangedShare(picture, previous), 0.9);
                break;
            case Stretch::Scroll:
                EXPECT_GT(ChangedShare(picture, previous), 0.6);
                // Within a stretch the page moves up by the step: what was below the top rows
                // of the view is now at its top.
                if (scene.StretchAt(k - 1) == Stretch::Scroll) {
                    EXPECT_EQ(picture.copy(0, toolbar, pageWidth, view - step),
                              previous.copy(0, toolbar + step, pageWidth, view - step));
                    EXPECT_EQ(picture.copy(0, 0, o.width, toolbar),
                              previous.copy(0, 0, o.width, toolbar));
                }
                break;
        }
        previous = picture;
    }
    EXPECT_GE(frames[Stretch::Photos], 20);
    EXPECT_GE(frames[Stretch::Scroll], 40);
    EXPECT_GE(frames[Stretch::Still], 5);
    EXPECT_LE(frames[Stretch::Still], 20) << "only a few still stretches";

    ASSERT_FALSE(scene.Clicks().empty());
    EXPECT_FALSE(scene.Cursor(0).shape.isNull());
    for (const ClickMark& c : scene.Clicks()) {
        const CursorSample at = scene.Cursor(c.frame);
        EXPECT_EQ(QPoint(c.x, c.y), QPoint(at.x, at.y) + kArrowHotSpot) << "frame " << c.frame;
    }
}

// A JPEG recording of the session, read back record by record and decoded frame by frame:
// most frames carry tiles over most of the screen, still frames none (unless they are key
// frames), and every frame decodes close to the scene's picture (under the overlay text),
// much closer than to the picture before it.
TEST(HeavyDemo, JpegRecordingChangesMostOfTheScreenAndDecodesCloseToTheScene) {
    DemoOptions o = SmallHeavyDemo();
    o.width = 320;
    o.height = 180;
    const HeavyDemoScene scene(o);
    const int keyInterval = o.keyFrameSeconds * o.framesPerSecond;
    const std::vector<uint8_t> file = MakeDemoPlayerFile(testing::ProgramImage(), o);

    const auto read = test::ReadPlayerFile(file);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->frames.size(), size_t(scene.FrameCount()));
    EXPECT_EQ(read->tail.settings.Get(PlayerSettings::kPictureCodingKind), 0);
    int mostlyChanged = 0;
    for (int k = 1; k < scene.FrameCount(); ++k) {
        QRegion covered;
        for (const test::TileRecord& t : read->frames[k].tiles) covered += t.rect;
        int64_t area = 0;
        for (const QRect& r : covered) area += int64_t{r.width()} * r.height();
        mostlyChanged += area >= 0.75 * o.width * o.height;
        printf("cov k %d %.2f\n", k, double(area) / (o.width * o.height));
        const bool still = scene.StretchAt(k) == Stretch::Still && k % keyInterval != 0;
        EXPECT_EQ(read->frames[k].tiles.empty(), still) << "frame " << k;
    }
    EXPECT_GE(mostlyChanged, (scene.FrameCount() - 1) * 3 / 4);

    auto f = testing::Open(file);
    ASSERT_TRUE(f);
    QImage previous;
    for (int k = 0; k < scene.FrameCount(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        ASSERT_NO_FATAL_FAILURE(f->Next());
        QImage expected = scene.Picture(k);
        DrawOverlayText(expected, f->State().overlay);
        const QImage& decoded = f->State().frameBitmap;
        ASSERT_EQ(decoded.size(), expected.size());
        const double error = MeanChannelDifference(decoded, expected);
        EXPECT_LT(error, 3.0);
        if (k > 0)
            printf("k %d kind %d err %.2f prev %.2f\n", k, int(scene.StretchAt(k)), error,
                   MeanChannelDifference(decoded, previous));
        if (k > 0 && scene.StretchAt(k) != Stretch::Still) {
            EXPECT_GT(MeanChannelDifference(decoded, previous), 3 * error + 3);
        }
        previous = expected;
    }
}

// The session is not tied to JPEG: in every lossless coding each frame decodes to exactly
// what that coding makes of the scene's picture (under the overlay text).
TEST(HeavyDemo, EveryLosslessCodingDecodesToTheScene) {
    const PictureCoding codings[] = {
        PictureCoding::Short1,     PictureCoding::Short2,     PictureCoding::Short3,
        PictureCoding::Extended1,  PictureCoding::Extended2,  PictureCoding::Extended3,
        PictureCoding::Extended10, PictureCoding::Extended20, PictureCoding::Extended30,
    };
    for (const PictureCoding coding : codings) {
        SCOPED_TRACE("coding " + std::to_string(static_cast<int>(coding)));
        DemoOptions o = SmallHeavyDemo(coding);
        o.width = 96;
        o.height = 64;
        o.seconds = 6;
        o.framesPerSecond = 5;
        o.keyFrameSeconds = 4;
        const HeavyDemoScene scene(o);
        auto f = testing::Open(MakeDemoPlayerFile(testing::ProgramImage(), o));
        ASSERT_TRUE(f);
        std::map<Stretch, int> kinds;
        for (int k = 0; k < scene.FrameCount(); ++k) {
            ASSERT_NO_FATAL_FAILURE(f->Next());
            ++kinds[scene.StretchAt(k)];
            QImage expected = testing::ExpectedPictureOf(scene.Picture(k), o.picture);
            DrawOverlayText(expected, f->State().overlay);
            ASSERT_TRUE(testing::SamePixels(f->State().frameBitmap, expected)) << "frame " << k;
        }
        EXPECT_EQ(kinds.size(), 3u) << "photos, scrolling and a still stretch";
    }
}

}  // namespace
}  // namespace recplay
