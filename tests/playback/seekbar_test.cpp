// The seek bar on a real 274 × 24 image: pixel arithmetic, painting, key-frame snapping and
// the pause around a drag.
#include <gtest/gtest.h>

#include <chrono>
#include <QTest>

#include <memory>
#include <numeric>
#include <set>

#include "playback/fakeplayercommands.h"
#include "playback/imageview.h"
#include "playback/seekbar.h"
#include "playback/previewworker.h"
#include "video/timetext.h"

namespace recplay {
namespace {

using test::FakePlayerCommands;
using test::KeysAt;

const QColor kBackground(236, 236, 236);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kYellow(255, 255, 0);

QColor At(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}

std::set<int> ColumnsOf(const QImage& image, int row, const QColor& color) {
    std::set<int> columns;
    for (int x = 0; x < image.width(); ++x)
        if (At(image, x, row) == color) columns.insert(x);
    return columns;
}

int CountPixels(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += At(image, x, y) == color;
    return n;
}

void UseBackground(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, kBackground);
    widget.setPalette(palette);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Every test runs on a 274 × 24 image whose bar is 272 pixels wide: BarWidth is the width minus 2,
// and pixel p sits at column p + 1.
class SeekBarTest : public ::testing::Test {
protected:
    SeekBarTest() {
        UseBackground(host);
        host.SetFixedImageSize(274, 24);
        // Every position text the bar sends is collected in texts, one entry per press or move.
        bar = std::make_unique<SeekBar>(&host, commands,
                                           [this](const QString& text) { texts << text; });
        Recording(10000, 100);
    }

    void Recording(int32_t frames, int32_t interval) {
        commands.frameCount = frames;
        commands.frameInterval = interval;
        // The fake commands and the bar get the same frame count and interval, so the fake's
        // answers match what the bar was told.
        bar->SetRecording(frames, interval);
    }

    // A press and a release at the same place.
    void Click(int x) {
        bar->MouseDown(x, 5);
        // A press at x and a release at the same x make a drag with no moves, so the release jumps
        // to the pressed target.
        bar->MouseUp(x, 5);
    }

    const QImage& Image() const { return host.Image(); }

    FakePlayerCommands commands;
    ImageView host;
    QStringList texts;
    std::unique_ptr<SeekBar> bar;
};

// With 10000 frames on 272 pixels, a press at X 137 (pixel 136) aims at frame 5000.
constexpr int kMiddleX = 137;
constexpr int kMiddleTarget = 5000;

TEST_F(SeekBarTest, NearestKeyFrame) {
    struct Case {
        std::initializer_list<int32_t> keys;
        int32_t target;
        int32_t expected;
        const char* what;
    };
    const Case cases[] = {
        {{0, 100, 200, 1000}, 0, 0, "on the first key frame"},
        {{0, 100, 200, 1000}, 40, 0, "nearer to the earlier"},
        {{0, 100, 200, 1000}, 60, 100, "nearer to the later"},
        {{0, 100, 200, 1000}, 50, 0, "halfway goes to the earlier"},
        {{0, 100, 200, 1000}, 600, 200, "halfway in a wide gap goes to the earlier"},
        {{0, 100, 200, 1000}, 100, 100, "on an inner key frame"},
        {{0, 100, 200, 1000}, 999, 1000, "just before the last"},
        {{0, 100, 200, 1000}, 1000, 1000, "on the last key frame"},
        {{0, 100, 200, 1000}, 1500, 1000, "after the last key frame"},
        {{0}, 7, 0, "a single key frame"},
        {{}, 7, 0, "an empty index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands.keyFrames = KeysAt(c.keys);
        // NearestKeyFrame breaks ties toward the earlier key frame, keeps the last key frame for
        // targets after it, and gives 0 for an empty table.
        EXPECT_EQ(bar->NearestKeyFrame(c.target), c.expected);
    }
}

// A key frame is taken only when its distance from the target, in pixels cut toward zero, is 0 or
// 1. With 10000 frames on 272 pixels that covers 36 frames before the target up to 73 after it.
TEST_F(SeekBarTest, ReleaseSnapsToKeyFrameFrom36FramesBeforeTo73After) {
    struct Case {
        int32_t frames;
        int32_t target;  // of pixel 136
        std::initializer_list<int32_t> keys;
        int32_t jump;
    };
    const Case cases[] = {
        {10000, 5000, {0, 5000 - 36}, 5000 - 36},  // d = trunc(−0.98) = 0
        {10000, 5000, {0, 5000 - 37}, 5000},       // d = −1
        {10000, 5000, {0, 5000 + 73}, 5000 + 73},  // d = trunc(1.99) = 1
        {10000, 5000, {0, 5000 + 74}, 5000},       // d = 2
        {10000, 5000, {0, 5000}, 5000},
        {10000, 5000, {0, 5000 - 10, 5000 + 10}, 5000 - 10},  // tie: the earlier
        {10000, 5000, {0}, 5000},
        // The distance divides by frames, not frames − 1: 73 × 272 / 9929 is just under 2,
        // 73 × 272 / 9928 would be exactly 2.
        {9929, 4964, {0, 4964 + 73}, 4964 + 73},
    };
    // Paused, so the release runs only JumpToFrame, with no pause toggles around it.
    commands.paused = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.frames << ": " << ::testing::PrintToString(std::vector<int32_t>(c.keys)));
        Recording(c.frames, 100);
        commands.keyFrames = KeysAt(c.keys);
        commands.calls.clear();
        texts.clear();
        Click(kMiddleX);
        // The text always names the target under the pointer, while the jump may go to a snapped
        // key frame.
        EXPECT_EQ(texts, QStringList{PositionText(c.target, c.frames, 100)});
        EXPECT_EQ(commands.calls, QStringList{QStringLiteral("JumpToFrame %1").arg(c.jump)});
    }
}

TEST_F(SeekBarTest, PressPlaceSelectsFrameAndIsClampedToTheBar) {
    struct Case {
        int x;
        int32_t dragPos;
        int32_t target;
    };
    const Case cases[] = {
        {500, 272, 9999}, {274, 272, 9999}, {273, 272, 9999}, {kMiddleX, 136, kMiddleTarget},
        {2, 1, 37},       {1, 0, 0},        {0, 0, 0},        {-20, 0, 0},
    };
    commands.paused = true;
    // With the index at 1234, no target is the next frame to present, so every release jumps.
    commands.frameIndex = 1234;  // no target equals it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        commands.calls.clear();
        texts.clear();
        bar->MouseDown(c.x, 5);
        EXPECT_EQ(bar->DragPos(), c.dragPos);
        EXPECT_EQ(texts, QStringList{PositionText(c.target, 10000, 100)});
        bar->MouseUp(c.x, 5);
        EXPECT_EQ(commands.calls, QStringList{QStringLiteral("JumpToFrame %1").arg(c.target)});
    }
}

TEST_F(SeekBarTest, ReleaseWithoutPressIsIgnored) {
    bar->Paint();
    const QImage before = Image().copy();

    bar->MouseMove(100, 5);
    bar->MouseUp(100, 5);
    EXPECT_TRUE(commands.calls.isEmpty());
    EXPECT_TRUE(texts.isEmpty());
    // A move and a release with no press before them send nothing, draw nothing and leave the
    // image as it was.
    EXPECT_EQ(Image(), before);

    // A second release after a finished drag is no drag either.
    commands.paused = true;
    Click(kMiddleX);
    commands.calls.clear();
    // The drag ended at the release inside Click, so this extra release is ignored.
    bar->MouseUp(kMiddleX, 5);
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(SeekBarTest, DragPausesAtPressAndResumesOnlyIfItWasPlaying) {
    struct Case {
        bool paused;
        QStringList afterPress;
        QStringList afterRelease;
    };
    const QString pause = QStringLiteral("TogglePause");
    const QString jump = QStringLiteral("JumpToFrame %1").arg(kMiddleTarget);
    // While playing, the press pauses and the release jumps and then toggles the pause again. The
    // expected release list still holds the press's toggle, because calls is not cleared between
    // them. While paused, only the jump runs.
    const Case cases[] = {
        {false, {pause}, {pause, jump, pause}},
        {true, {}, {jump}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paused ? "paused" : "playing");
        commands.paused = c.paused;
        commands.calls.clear();
        texts.clear();

        bar->MouseDown(60, 5);
        EXPECT_EQ(commands.calls, c.afterPress);
        EXPECT_TRUE(bar->Dragging());
        bar->MouseMove(200, 5);
        bar->MouseMove(kMiddleX, 5);
        EXPECT_EQ(commands.calls, c.afterPress) << "dragging runs no command";
        // One text for the press and one for each of the two moves.
        EXPECT_EQ(texts.size(), 3);
        EXPECT_EQ(texts.back(), PositionText(kMiddleTarget, 10000, 100));
        // The drag marker, two columns wide, at pixel 136 (column 137).
        EXPECT_EQ(ColumnsOf(Image(), 3, kBlue), (std::set<int>{136, 137}));

        bar->MouseUp(kMiddleX, 5);
        EXPECT_EQ(commands.calls, c.afterRelease);
        EXPECT_EQ(commands.paused, c.paused);
        EXPECT_FALSE(bar->Dragging());
        EXPECT_EQ(bar->DragPos(), -1);
        EXPECT_EQ(bar->MarkerPos(), 136);
        EXPECT_TRUE(ColumnsOf(Image(), 3, kBlue).empty()) << "the drag marker is gone";
        // After the release the drag marker is gone and the red playback marker stands at the
        // released pixel 136, columns 136 and 137.
        EXPECT_EQ(ColumnsOf(Image(), 3, kRed), (std::set<int>{136, 137}));
    }
}

TEST_F(SeekBarTest, ReleaseOnNextFramePresentsNothingOnFrameOnScreenRebuildsIt) {
    struct Case {
        int32_t frameIndex;
        QStringList calls;
    };
    // No jump is needed when the target is the next frame to present (index equals target). A jump
    // is made when the target is already on screen (index equals target + 1) or far from it.
    const Case cases[] = {
        {kMiddleTarget, {}},  // the next frame step presents it
        {kMiddleTarget + 1, {QStringLiteral("JumpToFrame %1").arg(kMiddleTarget)}},
        {1, {QStringLiteral("JumpToFrame %1").arg(kMiddleTarget)}},
    };
    commands.paused = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameIndex);
        commands.frameIndex = c.frameIndex;
        commands.calls.clear();
        Click(kMiddleX);
        EXPECT_EQ(commands.calls, c.calls);
        EXPECT_EQ(bar->MarkerPos(), 136);
    }
}

TEST_F(SeekBarTest, SingleFramePinsMarkerAndEveryTargetAtZero) {
    Recording(1, 100);
    commands.paused = true;
    bar->SetPosition(7);
    // With one frame, every position, even one past the end, puts the marker at pixel 0.
    EXPECT_EQ(bar->MarkerPos(), 0);
    bar->SetPosition(0);
    EXPECT_EQ(bar->MarkerPos(), 0);

    bar->MouseDown(200, 5);
    EXPECT_EQ(texts, QStringList{PositionText(0, 1, 100)});
    bar->MouseUp(200, 5);
    EXPECT_EQ(commands.calls, QStringList{QStringLiteral("JumpToFrame 0")});
    // Any press aims at frame 0, and the marker stays in columns 0 and 1.
    EXPECT_EQ(ColumnsOf(Image(), 3, kRed), (std::set<int>{0, 1}));
}

TEST_F(SeekBarTest, PaintClearsAndDrawsGrooveAndMarker) {
    // Filling the image black first shows that painting clears every pixel it does not draw on.
    host.Image().fill(Qt::black);
    bar->SetPosition(9999);  // the last pixel, 272
    ASSERT_EQ(bar->MarkerPos(), 272);

    // Groove: columns 1 … 272, rows 5 … 9.
    for (int y = 0; y < 24; ++y) {
        const bool grooveRow = y >= 5 && y <= 9;
        EXPECT_EQ(At(Image(), 0, y) == kBlue, false) << y;
        EXPECT_EQ(At(Image(), 1, y) == kBlue, grooveRow) << y;
        EXPECT_EQ(At(Image(), 150, y) == kBlue, grooveRow) << y;
    }
    // Row 7 holds the groove in columns 1 to 272, but the red marker covers column 272, which
    // leaves 271 blue columns.
    EXPECT_EQ(ColumnsOf(Image(), 7, kBlue).size(), 272u - 1u)
        << "columns 1 … 272 but the marker's 272";
    // Marker: columns 272 and 273, rows 1 … 14, over the groove.
    for (int y = 0; y < 24; ++y) {
        const bool markerRow = y >= 1 && y <= 14;
        EXPECT_EQ(At(Image(), 272, y) == kRed, markerRow) << y;
        EXPECT_EQ(At(Image(), 273, y) == kRed, markerRow) << y;
    }
    EXPECT_EQ(At(Image(), 271, 2), kBackground);
    // Under the marker its handle: a light pointer with a dark rim, rows 15 … 21, columns
    // 269 … 273 here (cut by the image's edge); everything else below the bar is cleared.
    const QColor light(255, 255, 255), rim(40, 40, 40);
    EXPECT_EQ(At(Image(), 273, 15), rim);
    EXPECT_EQ(At(Image(), 272, 19), light);
    EXPECT_EQ(At(Image(), 269, 19), rim);
    EXPECT_EQ(At(Image(), 270, 21), rim);
    for (int y = 15; y < 24; ++y)
        for (int x = 0; x < 274; ++x) {
            // Only the handle's box, columns 269 to 273 and rows 15 to 21, may differ from the
            // background below the bar.
            if (x < 269 || y > 21) {
                ASSERT_EQ(At(Image(), x, y), kBackground) << x << "," << y;
            }
        }
}

// Click marks are seen at a glance: triangles seven pixels wide above the groove, their tip
// at their frame's column (before: strokes one pixel wide).
TEST_F(SeekBarTest, ClickMarksAboveTheGrooveAtTheirFrames) {
    // With 1001 frames, frames 0, 500 and 1000 fall at pixels 0, 136 and 272, which are columns 1,
    // 137 and 273.
    Recording(1001, 100);  // a frame per pixel and a quarter
    bar->SetClickFrames({0, 500, 1000});
    const QColor orange(255, 140, 0);
    std::set<int> top;
    for (const int c : {1, 137, 273})
        for (int x = c - 3; x <= c + 3; ++x)
            if (x >= 0 && x < 274) top.insert(x);
    EXPECT_EQ(ColumnsOf(Image(), 0, orange), top);
    EXPECT_EQ(ColumnsOf(Image(), 4, orange), (std::set<int>{137, 273})) << "the tips (the marker covers the first)";
    for (int y = 0; y < 24; ++y) EXPECT_EQ(At(Image(), 137, y) == orange, y < 5) << y;
    // Column 140 is three columns from the tip at 137, still inside the triangle, so the preview
    // shows frame 500.
    EXPECT_EQ(bar->PreviewFrameAt(140), 500) << "the whole mark shows its click";
    bar->SetClickFrames({});
    EXPECT_TRUE(ColumnsOf(Image(), 0, orange).empty());
}

TEST_F(SeekBarTest, MinuteTicks) {
    struct Case {
        const char* what;
        int32_t frames;
        int32_t interval;
        std::vector<int> tickColumns;  // the x of each line
        int penWidth;
    };
    std::vector<int> everyColumn(272);
    std::iota(everyColumn.begin(), everyColumn.end(), 1);
    const Case cases[] = {
        {"40 minutes: one tick per ten minutes", 24000, 100, {1, 69, 137, 205, 273}, 2},
        // The step is held in single precision: 30 × 9.0666666f + 1 stays below 273.
        {"30 minutes: one tick per minute",
         18000,
         100,
         {1,   10,  19,  28,  37,  46,  55,  64,  73,  82,  91,  100, 109, 118, 127, 136,
          146, 155, 164, 173, 182, 191, 200, 209, 218, 227, 236, 245, 254, 263, 272},
         2},
        {"10 hours: ticks 4.5 pixels apart take the thin pen",
         36000,
         1000,
         {1,   5,   10,  14,  19,  23,  28,  32,  37,  41,  46,  50,  55,  59,  64,  68,
          73,  78,  82,  87,  91,  96,  100, 105, 109, 114, 118, 123, 127, 132, 136, 141,
          146, 150, 155, 159, 164, 168, 173, 177, 182, 186, 191, 195, 200, 204, 209, 214,
          218, 223, 227, 232, 236, 241, 245, 250, 254, 259, 263, 268, 272},
         1},
        {"100 hours: ticks closer than a pixel fill the row", 360000, 1000, everyColumn, 1},
        // 60000 div 700 = 85 frames per minute, not 85.7: the ticks fall short of the end.
        {"7 minutes at 700 ms", 600, 700, {1, 39, 78, 116, 155, 193, 232, 270}, 2},
        // 2.72 pixels a minute, 27.2 per ten minutes: the pen follows the ten-minute step.
        {"100 minutes", 60000, 100, {1, 28, 55, 82, 109, 137, 164, 191, 218, 245, 273}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recording(c.frames, c.interval);
        bar->SetPosition(0);
        bar->Paint();
        // Row 12 also holds the playback marker, at pixel 0 (columns 0 and 1). A tick drawn with
        // the two-pixel pen also covers the column to the left of its x.
        std::set<int> expected{0, 1};  // the playback marker at pixel 0
        for (int x : c.tickColumns) {
            expected.insert(x);
            if (c.penWidth == 2) expected.insert(x - 1);
        }
        EXPECT_EQ(ColumnsOf(Image(), 12, kRed), expected);
        // Ticks run from row 11 to row 13.
        const int x = c.tickColumns[1];
        EXPECT_EQ(At(Image(), x, 10), kBackground);
        for (int y = 11; y <= 13; ++y) EXPECT_EQ(At(Image(), x, y), kRed) << y;
        EXPECT_EQ(At(Image(), x, 14), kBackground);
    }
}

TEST_F(SeekBarTest, SetPositionRepaintsOnlyWhenThePixelChanges) {
    bar->Paint();
    // Paint clears the area below the bar, so a magenta pixel that survives shows that no repaint
    // happened.
    const auto markSpot = [this] { host.Image().setPixel(200, 20, qRgb(255, 0, 255)); };
    const auto spotKept = [this] { return At(Image(), 200, 20) == QColor(255, 0, 255); };

    markSpot();
    bar->SetPosition(18);  // 18 × 272 / 9999 + 0.5 < 1: still pixel 0
    EXPECT_EQ(bar->MarkerPos(), 0);
    EXPECT_TRUE(spotKept()) << "repainted for an unchanged pixel";

    bar->SetPosition(19);  // pixel 1
    EXPECT_EQ(bar->MarkerPos(), 1);
    // The marker moving to pixel 1 repaints the bar, which clears the spot, and the marker now
    // covers columns 1 and 2.
    EXPECT_FALSE(spotKept()) << "not repainted for a new pixel";
    EXPECT_EQ(ColumnsOf(Image(), 2, kRed), (std::set<int>{1, 2}));

    markSpot();
    bar->SetPosition(19);
    EXPECT_TRUE(spotKept());
}

TEST_F(SeekBarTest, ReplayProgressStripIsShownAtOnceAndWipedByPaint) {
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    PaintCounter counter;
    host.installEventFilter(&counter);

    struct Case {
        int drawn;
        int total;
        int lastColumn;
    };
    // lastColumn is the expected right end of the yellow strip, which starts at column 2. With 0
    // drawn of 1000 the strip from 2 to 1 is empty.
    const Case cases[] = {{0, 4, 67}, {1, 4, 135}, {3, 4, 271}, {0, 1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawn);
        bar->Paint();
        counter.paints = 0;
        bar->DrawReplayProgress(c.drawn, c.total);
        // Counting paint events shows that the strip reaches the screen during the call itself,
        // not at some later repaint.
        EXPECT_GE(counter.paints, 1) << "the image is not repainted at once";
        const std::set<int> none;
        EXPECT_EQ(ColumnsOf(Image(), 17, kYellow), none);
        std::set<int> strip;
        for (int x = 2; x <= c.lastColumn; ++x) strip.insert(x);
        // The strip fills rows 18 to 21 exactly; rows 17 and 22 stay free of yellow.
        for (int y = 18; y <= 21; ++y) EXPECT_EQ(ColumnsOf(Image(), y, kYellow), strip) << y;
        EXPECT_EQ(ColumnsOf(Image(), 22, kYellow), none);
    }

    bar->Paint();
    // A full paint leaves no yellow, so the strip lasts only until the next paint.
    EXPECT_EQ(CountPixels(Image(), kYellow), 0);
}

TEST_F(SeekBarTest, AReplayOfManyTilesRepaintsTheStripOnlyAFewTimesASecond) {
    // A repaint per tile made a replay of many small tiles wait on the screen.
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    PaintCounter counter;
    host.installEventFilter(&counter);
    bar->Paint();
    counter.paints = 0;
    constexpr int kTiles = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTiles; ++i) bar->DrawReplayProgress(i, kTiles);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The first and the last strip, and about 30 a second between.
    EXPECT_GE(counter.paints, 2);
    // Repaints are limited by elapsed time: at least the first and the last strip, and at most 40
    // a second in between over the measured run.
    EXPECT_LE(counter.paints, 2 + int(seconds * 40));
    // After the last tile the strip covers columns 2 to 271, that is 270 columns.
    EXPECT_EQ(ColumnsOf(Image(), 20, kYellow).size(), 270u) << "the whole strip is shown at the end";
}

TEST(SeekBarDegenerate, NarrowHostAndOddRecordingsAreSafe) {
    struct Case {
        int width;
        int32_t frames;
        int32_t interval;
        int32_t target;  // of a drag from X 100 to X 300
        std::set<int> tickColumns;
    };
    // target is where a drag from X 100 to X 300 lands. With no frames the jump goes to 0; with 10
    // frames it goes to the last frame, 9. An interval of 120000 ms means 60000 div 120000 = 0
    // frames a minute, which puts a tick on the first column.
    const Case cases[] = {
        {0, 10000, 100, 0, {}},                             // barWidth −2: no image at all
        {1, 10000, 100, 0, {}},    {2, 10000, 100, 0, {}},  // barWidth 0
        {274, 0, 100, 0, {}},      {274, -5, 100, 0, {}},  {274, 10, 0, 9, {}},
        {274, 10, 120000, 9, {1}},  // 60000 div 120000 = 0: every tick on the first column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " " << c.frames << " " << c.interval);
        FakePlayerCommands commands;
        commands.paused = true;
        ImageView host;
        host.SetFixedImageSize(c.width, 24);
        SeekBar bar(&host, commands, {});
        bar.SetRecording(c.frames, c.interval);
        EXPECT_EQ(bar.BarWidth(), c.width - 2);
        // Positions at the int32 limits must not overflow the pixel arithmetic, and the marker
        // must never go negative.
        bar.SetPosition(INT32_MAX);
        bar.SetPosition(INT32_MIN);
        bar.SetPosition(5000);
        bar.Paint();
        bar.MouseDown(100, 5);
        bar.MouseMove(300, 5);
        bar.MouseUp(300, 5);
        bar.DrawReplayProgress(0, 3);
        EXPECT_GE(bar.MarkerPos(), 0);
        // Even on a zero or negative bar width, the one drag sends exactly one jump.
        EXPECT_EQ(commands.calls, QStringList{QStringLiteral("JumpToFrame %1").arg(c.target)});
        // A width of 0 leaves no image at all, so the pixel checks are skipped.
        if (!host.Image().isNull()) {
            // Ticks are the red pixels of row 12 that the markers (row 3) do not explain.
            std::set<int> ticks;
            const std::set<int> markers = ColumnsOf(host.Image(), 3, kRed);
            for (int x : ColumnsOf(host.Image(), 12, kRed))
                if (!markers.count(x)) ticks.insert(x);
            EXPECT_EQ(ticks, c.tickColumns);
        }
    }
}

}  // namespace
}  // namespace recplay

namespace recplay {
namespace {

// The cache of previews keeps at most its cap of pictures, the least recently used going
// first; a picture larger than the cap is not kept.
TEST(PreviewCache, KeepsItsCapDroppingTheLeastRecentlyUsed) {
    // A 10 × 10 RGB32 picture holds 4 bytes a pixel, 400 bytes, so the cap of 1200 bytes fits
    // three of them.
    const QImage picture(10, 10, QImage::Format_RGB32);  // 400 bytes
    PreviewCache cache(3 * picture.sizeInBytes());
    for (int32_t f : {1, 2, 3}) cache.Insert(f, picture);
    EXPECT_NE(cache.Find(1), nullptr);  // 1 is now used more recently than 2
    // Find marked frame 1 as used, so inserting a fourth picture drops frame 2, the least recently
    // used.
    cache.Insert(4, picture);
    EXPECT_EQ(cache.Size(), 3u);
    EXPECT_EQ(cache.Find(2), nullptr);
    for (int32_t f : {1, 3, 4}) EXPECT_NE(cache.Find(f), nullptr) << f;
    EXPECT_EQ(cache.Bytes(), 3 * picture.sizeInBytes());
    // A 100 × 100 picture of 40000 bytes is larger than the whole cap, so it is not kept and the
    // three pictures already stored stay.
    cache.Insert(5, QImage(100, 100, QImage::Format_RGB32));
    EXPECT_EQ(cache.Find(5), nullptr);
    EXPECT_EQ(cache.Size(), 3u);
}

}  // namespace
}  // namespace recplay
