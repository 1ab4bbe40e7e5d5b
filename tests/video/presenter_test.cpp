// Presenter truth: what the display image shows after each frame step and glide step,
// compared with pictures composed here from the recorded pictures and cursor shapes.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <climits>
#include <optional>
#include <set>

#include "container/formatconstants.h"
#include "tests/video/fixtures.h"
#include "video/presenter.h"
#include "video/timetext.h"

namespace recplay {
namespace {

using testing::ExpectedPictureOf;
using testing::MaxChannelDifference;
using testing::Open;
using testing::ProgramImage;
using testing::SamePixels;
using testing::TestPicture;

constexpr QRgb kSentinel = 0xFF123456u;  // display pixels no picture should reach
constexpr QRgb kCursorColour = 0xFFFF00FFu;
const PictureOptions kExact{PictureCoding::Extended2, 90, 24};

// A cursor shape: opaque magenta with a diagonal pattern of fully transparent pixels.
QImage CursorShape(int w, int h) {
    QImage shape(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            shape.setPixel(x, y, (x + y) % 3 == 0 ? 0x00000000u : kCursorColour);
    return shape;
}

CursorSample Cursor(int x, int y, QImage shape = {}) {
    return CursorSample{x, y, std::move(shape)};
}

QImage Flat(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The picture with the opaque pixels of a cursor shape put at (x, y).
QImage WithCursor(QImage picture, const QImage& shape, int x, int y) {
    picture = picture.convertToFormat(QImage::Format_RGB32);
    for (int v = 0; v < shape.height(); ++v)
        for (int u = 0; u < shape.width(); ++u)
            if (qAlpha(shape.pixel(u, v)) == 255 && picture.valid(x + u, y + v))
                picture.setPixel(x + u, y + v, shape.pixel(u, v));
    return picture;
}

// A display of the given size filled with the sentinel colour, with the picture's pixels
// copied to it with the picture's top-left corner at (x, y).
QImage Placed(QSize display, const QImage& picture, int x, int y) {
    QImage out = Flat(display.width(), display.height(), kSentinel);
    for (int v = 0; v < picture.height(); ++v)
        for (int u = 0; u < picture.width(); ++u)
            if (out.valid(x + u, y + v)) out.setPixel(x + u, y + v, picture.pixel(u, v));
    return out;
}

// One frame to write: its picture (or no tiles at all) and its cursor.
struct Frame {
    QImage picture;  // null: a frame record without tiles
    CursorSample cursor;
};

std::vector<uint8_t> WriteFrames(RecordingOptions o, const std::vector<Frame>& frames) {
    o.width = frames.front().picture.width();
    o.height = frames.front().picture.height();
    o.picture = kExact;
    RecordingWriter writer(o);
    for (const Frame& f : frames) {
        if (f.picture.isNull()) {
            writer.AddFrameTiles(f.cursor, {});
        } else {
            writer.AddFrame(f.picture, f.cursor);
        }
    }
    return MakeSingleRecordingPlayerFile(ProgramImage(), writer);
}

// A recording opened as the loader leaves it: frame 0 decoded, the cursor background
// sized, the display image filled with the sentinel colour.
struct Player {
    Player(const std::vector<uint8_t>& file, QSize display, bool scaled = false) : f(Open(file)) {
        f->Next();
        presenter.displayImage =
            display.isEmpty() ? QImage() : Flat(display.width(), display.height(), kSentinel);
        presenter.scaled = scaled;
        framePresenter = std::make_unique<FramePresenter>(f->State(), presenter);
        framePresenter->PrepareCursorBackground();
    }
    RecordingState& State() { return f->State(); }
    const QImage& Display() const { return presenter.displayImage; }
    // The frame step's drawing half, as the main window does it: the frame source applies
    // the record, the presenter shows the picture; nothing is shown when the record cannot
    // be read.
    bool Present(int32_t frameIndex, int32_t frameLag = 0, int32_t frameInterval = 100) {
        if (f->source->NextFrame() != frameIndex && !f->source->SeekTo(frameIndex)) return false;
        if (!f->source->Next()) return false;
        framePresenter->ShowFrame(frameIndex, frameLag, frameInterval, State().FrameCount());
        return true;
    }

    std::unique_ptr<testing::OpenFile> f;
    PresenterState presenter;
    std::unique_ptr<FramePresenter> framePresenter;
};

TEST(PresentOneToOne, DisplayShowsTheFramePictureAtTheViewOffsetWithTheCursor) {
    struct Case {
        const char* what;
        QSize frame;
        QSize display;
        bool cursorRecorded;
        QPoint cursor;
        QPoint scroll;  // expected view offset
    };
    const Case cases[] = {
        // A display larger than the picture: the picture sits against the right and bottom
        // edges when the cursor is recorded, at the top-left corner when it is not.
        {"smaller, cursor", {120, 80}, {200, 100}, true, {30, 20}, {-80, -20}},
        {"smaller, no cursor", {120, 80}, {200, 100}, false, {30, 20}, {0, 0}},
        // The cursor near the bottom-right corner moves the view, held to the picture.
        {"larger, cursor", {300, 200}, {160, 100}, true, {250, 170}, {140, 100}},
        {"larger, cursor in the middle third", {300, 200}, {160, 100}, true, {120, 70}, {0, 0}},
        {"larger, no cursor", {300, 200}, {160, 100}, false, {250, 170}, {0, 0}},
        {"larger, no cursor on screen", {300, 200}, {160, 100}, true, {-1000, -1000}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage shape = CursorShape(10, 12);
        const QImage first = TestPicture(c.frame.width(), c.frame.height(), 1);
        const QImage second = TestPicture(c.frame.width(), c.frame.height(), 2);
        RecordingOptions o;
        o.cursorRecorded = c.cursorRecorded;
        Player p(WriteFrames(o, {{first, Cursor(5, 5, shape)},
                                 {second, Cursor(c.cursor.x(), c.cursor.y())}}),
                 c.display);
        ASSERT_TRUE(p.Present(1));
        EXPECT_EQ(p.presenter.scrollX, c.scroll.x());
        EXPECT_EQ(p.presenter.scrollY, c.scroll.y());
        QImage picture = ExpectedPictureOf(second, kExact);
        if (c.cursorRecorded) picture = WithCursor(picture, shape, c.cursor.x(), c.cursor.y());
        const QImage expected = Placed(c.display, picture, -c.scroll.x(), -c.scroll.y());
        EXPECT_TRUE(SamePixels(p.Display(), expected));
        // The cursor is drawn on the display only, never into the frame picture.
        EXPECT_TRUE(SamePixels(p.State().frameBitmap, ExpectedPictureOf(second, kExact)));
    }
}

TEST(PresentOneToOne, ViewMovesOnlyWhenTheCursorLeavesTheMiddleThird) {
    struct Case {
        float cursor;
        int32_t scroll, display, picture;
        int32_t expected;
    };
    // Display 300: the view's centre is 150 to the right of its offset, a third is 100.
    const Case cases[] = {
        {250, 0, 300, 1000, 0},       // exactly a third away: stays
        {251, 0, 300, 1000, 101},     // one more: centres on the cursor
        {250.5f, 0, 300, 1000, 100},  // centred position truncated toward zero
        {250, 200, 300, 1000, 200},   // exactly a third to the left of a moved view
        {249, 200, 300, 1000, 99},    // one more
        {49, 0, 300, 1000, 0},        // centring would go left of the picture: held at 0
        {-1000, 500, 300, 1000, 0},   // no cursor on screen: the top-left corner
        {990, 0, 300, 1000, 700},     // held to the right edge of the picture
        // A display wider than the picture: the negative offset that puts the picture
        // against the right edge, whether or not the view moved, and it stays there.
        {10, 0, 400, 300, -100},
        {200, 0, 400, 300, -100},
        {200, -100, 400, 300, -100},
        {10, -100, 400, 300, -100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FollowCursor(c.cursor, c.scroll, c.display, c.picture), c.expected)
            << "cursor " << c.cursor << " scroll " << c.scroll << " display " << c.display
            << " picture " << c.picture;
    }
}

TEST(PresentStretched, ScalesTheWholeFrameWithTheCursorAndTakesTheCursorOutAgain) {
    const QImage shape = CursorShape(10, 12);
    const QImage first = TestPicture(240, 160, 1);
    const QImage second = TestPicture(240, 160, 2, /*noisy=*/true);
    RecordingOptions o;
    // A click mark on the frame: stretched display never draws it.
    o.settings.Set(PlayerSettings::kDrawClickMarks, 1);
    o.clicks = {ClickMark{1, 120, 80, "3"}};
    const auto file = WriteFrames(o, {{first, Cursor(5, 5, shape)}, {second, Cursor(100, 60)}});
    for (const QSize display :
         {QSize(160, 100), QSize(97, 151), QSize(400, 300), QSize(240, 160)}) {
        SCOPED_TRACE(std::to_string(display.width()) + "x" + std::to_string(display.height()));
        Player p(file, display, /*scaled=*/true);
        ASSERT_TRUE(p.Present(1));
        EXPECT_FALSE(p.presenter.fastScaling);
        EXPECT_TRUE(p.presenter.clickMarkShown);
        const QImage picture = ExpectedPictureOf(second, kExact);
        const QImage expected =
            WithCursor(picture, shape, 100, 60)
                .scaled(display, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(MaxChannelDifference(p.Display(), expected), 3);
        EXPECT_TRUE(SamePixels(p.State().frameBitmap, picture));
    }
}

TEST(PresentStretched, TwoLateFramesKeepTheFastStretch) {
    // Noisy pictures: a smooth stretch makes colours that no source pixel has; the fast
    // stretch only picks source pixels.
    std::vector<Frame> frames;
    for (uint32_t k = 0; k < 8; ++k)
        frames.push_back({TestPicture(90, 60, k, true),
                          Cursor(-1000, -1000, k == 0 ? CursorShape(10, 12) : QImage())});
    Player p(WriteFrames({}, frames), {60, 40}, /*scaled=*/true);
    auto onlySourceColours = [&] {
        const QImage& source = p.State().frameBitmap;
        std::set<QRgb> colours;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) colours.insert(source.pixel(x, y));
        for (int y = 0; y < p.Display().height(); ++y)
            for (int x = 0; x < p.Display().width(); ++x)
                if (!colours.count(p.Display().pixel(x, y))) return false;
        return true;
    };
    struct Step {
        int32_t frameLag, frameInterval;
        bool fast;
        int32_t lateFrames;
    };
    const Step steps[] = {
        {9, 100, false, 0},                     // 900 ms behind: not late
        {10, 100, true, 1},                     // exactly a second: late
        {0, 100, false, 1},                     // one late frame: smooth again when on time
        {2, 500, true, 2},                      // the second late frame
        {0, 100, true, 2},                      // from now on fast
        {-3, 100, true, 2}, {1, 999, true, 2},  // 999 ms: on time, still fast
    };
    int32_t frame = 1;
    for (const Step& s : steps) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_TRUE(p.Present(frame++, s.frameLag, s.frameInterval));
        EXPECT_EQ(p.presenter.fastScaling, s.fast);
        EXPECT_EQ(p.presenter.lateFrameCount, s.lateFrames);
        EXPECT_EQ(onlySourceColours(), s.fast);
    }
}

TEST(AreaScaler, AveragesTheAreaEachTargetPixelCovers) {
    // Halving averages 2 × 2 blocks exactly; two thirds weighs the middle pixel half.
    QImage source(6, 3, QImage::Format_RGB32);
    const int values[3][6] = {
        {0, 30, 60, 90, 120, 150}, {240, 210, 180, 150, 120, 90}, {9, 9, 9, 9, 9, 9}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            source.setPixel(x, y, qRgb(values[y][x], 255 - values[y][x], 7));
    AreaScaler scaler;
    QImage halved(3, 1, QImage::Format_RGB32);
    ASSERT_TRUE(scaler.Scale(source, halved));
    // Columns 0–1, 2–3, 4–5 over all three rows.
    for (int x = 0; x < 3; ++x) {
        int sum = 0;
        for (int y = 0; y < 3; ++y) sum += values[y][2 * x] + values[y][2 * x + 1];
        EXPECT_NEAR(qRed(halved.pixel(x, 0)), sum / 6.0, 1.0) << x;
        EXPECT_NEAR(qGreen(halved.pixel(x, 0)), 255 - sum / 6.0, 1.0) << x;
        EXPECT_EQ(qBlue(halved.pixel(x, 0)), 7);
        EXPECT_EQ(qAlpha(halved.pixel(x, 0)), 255);
    }
    QImage twoThirds(4, 2, QImage::Format_RGB32);
    ASSERT_TRUE(scaler.Scale(source, twoThirds));
    // Target (0, 0) covers columns 0 and half of 1, rows 0 and half of 1.
    const double expected =
        (values[0][0] + values[0][1] / 2.0 + (values[1][0] + values[1][1] / 2.0) / 2.0) / 2.25;
    EXPECT_NEAR(qRed(twoThirds.pixel(0, 0)), expected, 1.0);
    // Enlarging is not its job.
    QImage larger(7, 3, QImage::Format_RGB32);
    EXPECT_FALSE(scaler.Scale(source, larger));
}

// Whether the colour lies on a ring of the radius around the centre: on each of the four
// axis points (within a pixel of the radius).
bool RingOf(const QImage& image, QPoint centre, int radius, QRgb colour) {
    const QPoint directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const QPoint d : directions) {
        bool found = false;
        for (int r = radius - 1; r <= radius + 1 && !found; ++r) {
            const QPoint at = centre + d * r;
            found = image.valid(at) && image.pixel(at) == colour;
        }
        if (!found) return false;
    }
    return true;
}

// Whether some pixel within the square of the given half side around the point has the
// colour.
bool AnyOf(const QImage& image, QPoint centre, int half, QRgb colour) {
    for (int y = centre.y() - half; y <= centre.y() + half; ++y)
        for (int x = centre.x() - half; x <= centre.x() + half; ++x)
            if (image.valid(x, y) && image.pixel(x, y) == colour) return true;
    return false;
}

constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kYellow = 0xFFFFFF00u;
constexpr QRgb kBackground = 0xFF203040u;

// A 400 × 300 recording shown in a 200 × 150 display; the cursor rests at the bottom-right
// corner, so the view stands at (200, 150) and frame point (x, y) shows at (x − 200, y − 150).
std::vector<uint8_t> ClickRecording(const std::vector<ClickMark>& clicks, int drawFlag = 1) {
    RecordingOptions o;
    o.settings.Set(PlayerSettings::kDrawClickMarks, drawFlag);
    o.clicks = clicks;
    std::vector<Frame> frames;
    for (int k = 0; k < 5; ++k)
        frames.push_back({Flat(400, 300, kBackground),
                          Cursor(395, 295, k == 0 ? CursorShape(10, 12) : QImage())});
    return WriteFrames(o, frames);
}

TEST(ClickMarks, KindChoosesColourAndCirclesAndASecondEntryReplacesTheFirst) {
    const std::vector<ClickMark> clicks = {
        {1, 240, 190, "1"}, {1, 300, 225, "3"}, {1, 360, 190, "2"},  // the second of three
        {2, 300, 225, "2"},                                          // yellow, one circle
        {3, 300, 225, "7"},                                          // red, one circle
    };
    Player p(ClickRecording(clicks), {200, 150});
    const QPoint centre(100, 75), first(40, 40), third(160, 40);
    struct Step {
        int32_t frame;
        bool shown;
        std::optional<QRgb> inner;  // colour of the radius 15 circle
        bool outer;                 // the red radius 20 circle
    };
    const Step steps[] = {{1, true, kRed, true},
                          {2, true, kYellow, false},
                          {3, true, kRed, false},
                          {4, false, std::nullopt, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE("frame " + std::to_string(s.frame));
        ASSERT_TRUE(p.Present(s.frame));
        ASSERT_EQ(p.presenter.scrollX, 200);
        ASSERT_EQ(p.presenter.scrollY, 150);
        EXPECT_EQ(p.presenter.clickMarkShown, s.shown);
        if (s.inner) {
            EXPECT_TRUE(RingOf(p.Display(), centre, 15, *s.inner));
        } else {
            EXPECT_FALSE(AnyOf(p.Display(), centre, 22, kRed));
            EXPECT_FALSE(AnyOf(p.Display(), centre, 22, kYellow));
        }
        EXPECT_EQ(RingOf(p.Display(), centre, 20, kRed), s.outer);
        // Between and inside the circles, and at the other entries, the picture is untouched.
        for (const int r : {0, 8, 17})
            EXPECT_EQ(p.Display().pixel(centre + QPoint(r, 0)), kBackground) << r;
        if (!s.outer) {
            EXPECT_EQ(p.Display().pixel(centre + QPoint(20, 0)), kBackground);
        }
        for (const QPoint other : {first, third}) {
            EXPECT_FALSE(AnyOf(p.Display(), other, 22, kRed));
            EXPECT_FALSE(AnyOf(p.Display(), other, 22, kYellow));
        }
    }
}

TEST(ClickMarks, FoundButNotDrawnWhenTheSettingsSayNo) {
    Player p(ClickRecording({{1, 300, 225, "3"}}, /*drawFlag=*/0), {200, 150});
    ASSERT_TRUE(p.Present(1));
    EXPECT_TRUE(p.presenter.clickMarkShown);  // the glide still holds the cursor
    EXPECT_FALSE(AnyOf(p.Display(), {100, 75}, 22, kRed));
}

// Times read m:ss wherever they are shown: the seconds always have two digits.
TEST(TimeText, MinutesAndTwoDigitSeconds) {
    struct Case {
        int64_t frames;
        int32_t interval;
        const char* text;
    };
    const Case cases[] = {{0, 100, "0:00"},    {70, 100, "0:07"},     {569, 100, "0:56"},
                          {9, 111, "0:00"},    {65, 1000, "1:05"},    {4500, 1000, "75:00"}};
    for (const Case& c : cases) EXPECT_EQ(TimeText(c.frames, c.interval), QString::fromLatin1(c.text)) << c.frames;
    EXPECT_EQ(PositionText(0, 560, 100), QStringLiteral("Frame 1/560   0:00/0:56"));
}

TEST(FrameCounter, DrawnInRedAtTheTopRightWhenTheSettingsAskForIt) {
    for (const int flag : {1, 0}) {
        SCOPED_TRACE("flag " + std::to_string(flag));
        RecordingOptions o;
        o.cursorRecorded = false;
        o.frameInterval = 1000;
        o.settings.Set(PlayerSettings::kShowFrameCounter, flag);
        std::vector<Frame> frames;
        for (int k = 0; k < 75; ++k) frames.push_back({Flat(300, 100, kBackground), {}});
        Player p(WriteFrames(o, frames), {300, 100});
        ASSERT_TRUE(p.Present(61, 0, 1000));
        // Red pixels and where they lie.
        QRect red;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 300; ++x) {
                const QRgb c = p.Display().pixel(x, y);
                if (qRed(c) > 200 && qGreen(c) < 100 && qBlue(c) < 100) red |= QRect(x, y, 1, 1);
            }
        if (flag == 0) {
            EXPECT_TRUE(red.isNull());
            continue;
        }
        ASSERT_FALSE(red.isNull());
        QFont font(QString::fromUtf8(format::kDisplayFontFace.data(),
                                     qsizetype(format::kDisplayFontFace.size())));
        font.setPointSize(10);
        font.setBold(true);
        const QFontMetrics metrics(font, &p.presenter.displayImage);
        // Frame 62 of 75 at one frame a second.
        const int advance = metrics.horizontalAdvance(QStringLiteral("1:02/1:15"));
        EXPECT_GE(red.left(), 200);
        EXPECT_LE(red.left(), 203);
        EXPECT_NEAR(red.width(), advance, 3);
        EXPECT_GE(red.top(), 0);
        EXPECT_LE(red.bottom(), metrics.height());
    }
}

// Glides over recordings whose frame 1 is on screen and frame 2's cursor is read ahead.
TEST(GlideCursor, DrawsTheCursorAtEachStepOfTheWayAndRestoresWhatWasBehind) {
    struct Case {
        const char* what;
        QPoint from, to;
        QPoint at[4];  // the cursor's place after sub-steps 1 … 4 of 5
    };
    const Case cases[] = {
        // dx = 47, dy = −23: 9.4, 18.8, 28.2, 37.6 and −4.6, −9.2, −13.8, −18.4.
        {"right and up", {20, 100}, {67, 77}, {{29, 95}, {38, 90}, {48, 86}, {57, 81}}},
        // Left of the display: −8.6, −7.2, −5.8, −4.4 are cut toward zero.
        {"at the left edge", {-10, 50}, {-3, 50}, {{-8, 50}, {-7, 50}, {-5, 50}, {-4, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage picture = TestPicture(200, 150, 3);
        // Frame 1 brings a cursor shape of another size than frame 0's.
        const QImage shape = CursorShape(14, 16);
        Player p(WriteFrames({}, {{picture, Cursor(c.from.x(), c.from.y(), CursorShape(10, 12))},
                                  {picture, Cursor(c.from.x(), c.from.y(), shape)},
                                  {picture, Cursor(c.to.x(), c.to.y())}}),
                 {200, 150});
        ASSERT_TRUE(p.Present(1));
        const QImage plain = ExpectedPictureOf(picture, kExact);
        ASSERT_TRUE(SamePixels(p.Display(), WithCursor(plain, shape, c.from.x(), c.from.y())));
        for (int s = 1; s <= 4; ++s) {
            const GlideUpdate u = p.framePresenter->GlideCursor(s, 5);
            EXPECT_FALSE(u.countersChanged);
            EXPECT_EQ(u.subTick, s);
            EXPECT_EQ(u.glideSteps, 5);
            const QPoint at = c.at[s - 1];
            EXPECT_TRUE(SamePixels(p.Display(), WithCursor(plain, shape, at.x(), at.y())))
                << "sub-step " << s << " expected at " << at.x() << "," << at.y();
        }
        // The next frame puts the cursor at its recorded place.
        ASSERT_TRUE(p.Present(2));
        EXPECT_TRUE(SamePixels(p.Display(), WithCursor(plain, shape, c.to.x(), c.to.y())));
    }
}

TEST(GlideCursor, DrawsNothingWithoutAPlaceToGlideBetweenOrInStretchedDisplay) {
    struct Case {
        const char* what;
        QPoint from, to;
        bool scaled;
        int32_t subTick, glideSteps;
    };
    const Case cases[] = {
        {"no cursor on screen", {-1000, -1000}, {50, 50}, false, 1, 5},
        {"no cursor in the next frame", {50, 50}, {-1000, -1000}, false, 1, 5},
        {"stretched display", {20, 20}, {80, 80}, true, 1, 5},
        {"sub-steps used up", {20, 20}, {80, 80}, false, 1, 1},
    };
    const QImage picture = TestPicture(120, 90, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(WriteFrames({}, {{picture, Cursor(c.from.x(), c.from.y(), CursorShape(10, 12))},
                                  {picture, Cursor(c.from.x(), c.from.y())},
                                  {picture, Cursor(c.to.x(), c.to.y())}}),
                 {100, 80}, c.scaled);
        ASSERT_TRUE(p.Present(1));
        const QImage before = p.Display().copy();
        const GlideUpdate u = p.framePresenter->GlideCursor(c.subTick, c.glideSteps);
        EXPECT_FALSE(u.countersChanged);
        EXPECT_TRUE(SamePixels(p.Display(), before));
    }
    // Without a recorded cursor nothing is drawn either.
    RecordingOptions o;
    o.cursorRecorded = false;
    Player p(WriteFrames(o, {{picture, {}}, {picture, {}}, {picture, {}}}), {100, 80});
    ASSERT_TRUE(p.Present(1));
    const QImage before = p.Display().copy();
    p.framePresenter->GlideCursor(1, 5);
    EXPECT_TRUE(SamePixels(p.Display(), before));
}

TEST(GlideCursor, ClickMarkHoldsTheCursorForHalfTheIntervalThenGlidesOverTheRest) {
    const QImage picture = Flat(200, 150, kBackground);
    const QImage shape = CursorShape(10, 12);
    for (const bool scaled : {false, true}) {
        SCOPED_TRACE(scaled ? "stretched" : "1:1");
        RecordingOptions o;
        o.settings.Set(PlayerSettings::kDrawClickMarks, 1);
        o.clicks = {{1, 150, 120, "1"}};
        Player p(WriteFrames(o, {{picture, Cursor(20, 30, shape)},
                                 {picture, Cursor(20, 30)},
                                 {picture, Cursor(60, 50)}}),
                 {200, 150}, scaled);
        ASSERT_TRUE(p.Present(1));
        ASSERT_TRUE(p.presenter.clickMarkShown);
        const QImage shown = p.Display().copy();
        // glideSteps 5: sub-steps 1 and 2 (not above 5 / 2) hold; 3 ends the hold.
        for (const int s : {1, 2}) {
            const GlideUpdate u = p.framePresenter->GlideCursor(s, 5);
            EXPECT_FALSE(u.countersChanged) << s;
            EXPECT_TRUE(p.presenter.clickMarkShown);
            EXPECT_TRUE(SamePixels(p.Display(), shown)) << s;
        }
        const GlideUpdate u = p.framePresenter->GlideCursor(3, 5);
        EXPECT_TRUE(u.countersChanged);
        EXPECT_EQ(u.subTick, 0);
        EXPECT_EQ(u.glideSteps, 2);
        EXPECT_FALSE(p.presenter.clickMarkShown);
        EXPECT_TRUE(SamePixels(p.Display(), shown));
        // The glide then runs over the two remaining steps: halfway after the first.
        p.framePresenter->GlideCursor(1, 2);
        if (scaled) {
            EXPECT_TRUE(SamePixels(p.Display(), shown));
        } else {
            // The cursor's old place shows the picture again (the mark far away stays), and
            // the cursor is drawn halfway from (20, 30) to (60, 50).
            QImage expected = shown.copy();
            for (int y = 30; y < 42; ++y)
                for (int x = 20; x < 30; ++x) expected.setPixel(x, y, kBackground);
            EXPECT_TRUE(SamePixels(p.Display(), WithCursor(expected, shape, 40, 40)));
        }
    }
}

TEST(PresentFrame, FrameWithoutTilesStillRedrawsOverlayTextCursorAndClickMark) {
    const QImage picture = Flat(160, 120, kBackground);
    const QImage shape = CursorShape(10, 12);
    RecordingOptions o;
    o.overlay.text = "WWW";
    o.overlay.x = 100;
    o.overlay.y = 90;
    o.overlay.fontSize = 12;
    o.overlay.fontName = "Sans";
    o.overlay.color = 0x0000FF00;  // green
    o.settings.Set(PlayerSettings::kDrawClickMarks, 1);
    o.clicks = {{1, 50, 50, "2"}};
    Player p(WriteFrames(o, {{picture, Cursor(10, 10, shape)}, {QImage(), Cursor(30, 60)}}),
             {160, 120});
    // Frame 0 carries the overlay text; wiped away, frame 1 (no tile) draws it again.
    ASSERT_TRUE(AnyOf(p.State().frameBitmap, {115, 100}, 15, 0xFF00FF00u));
    p.State().frameBitmap.fill(kBackground);
    ASSERT_TRUE(p.Present(1));
    const QImage& frame = p.State().frameBitmap;
    EXPECT_TRUE(AnyOf(frame, {115, 100}, 15, 0xFF00FF00u));
    // Apart from the text the frame picture is unchanged.
    for (int y = 0; y < 85; ++y)
        for (int x = 0; x < 160; ++x) ASSERT_EQ(frame.pixel(x, y), kBackground) << x << "," << y;
    EXPECT_TRUE(p.presenter.clickMarkShown);
    EXPECT_TRUE(RingOf(p.Display(), {50, 50}, 15, kYellow));
    // The display shows the frame picture with the cursor at its new place only.
    QImage expected = WithCursor(frame, shape, 30, 60);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x)
            if (!QRect(30, 30, 41, 41).contains(x, y)) {  // away from the click mark
                ASSERT_EQ(p.Display().pixel(x, y), expected.pixel(x, y)) << x << "," << y;
            }
}

TEST(ShowFirstPicture, OneToOneAtTheTopLeftWithTheCursorStretchedWithout) {
    const QImage shape = CursorShape(10, 12);
    const QImage picture = TestPicture(240, 160, 5);
    const auto file =
        WriteFrames({}, {{picture, Cursor(200, 130, shape)}, {picture, Cursor(150, 100)}});
    const QImage plain = ExpectedPictureOf(picture, kExact);
    {
        Player p(file, {300, 200});
        p.presenter.scrollX = 77;  // left from an earlier recording
        p.presenter.scrollY = -3;
        p.framePresenter->ShowFirstPicture();
        EXPECT_EQ(p.presenter.scrollX, 0);
        EXPECT_EQ(p.presenter.scrollY, 0);
        EXPECT_TRUE(
            SamePixels(p.Display(), Placed({300, 200}, WithCursor(plain, shape, 200, 130), 0, 0)));
        // The saved background lets the first glide step erase the cursor.
        p.framePresenter->GlideCursor(1, 4);
        EXPECT_EQ(p.Display().pixel(205, 135), plain.pixel(205, 135));
    }
    {
        Player p(file, {120, 80}, /*scaled=*/true);
        p.framePresenter->ShowFirstPicture();
        const QImage expected =
            plain.scaled(120, 80, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        EXPECT_LE(MaxChannelDifference(p.Display(), expected), 3);
        EXPECT_TRUE(SamePixels(p.State().frameBitmap, plain));
    }
}

TEST(PresentFrame, FalseOnlyWhenTheFrameRecordCannotBeRead) {
    const QImage picture = TestPicture(64, 48, 6);
    Player p(
        WriteFrames({}, {{picture, Cursor(5, 5, CursorShape(10, 12))}, {picture, Cursor(6, 6)}}),
        {64, 48});
    // Frame 1's cursor shape size runs past the frame stream.
    RecordLayout layout{p.State().frameStreamLimit, true, 64, 48};
    FrameRecord frame0;
    ASSERT_TRUE(ReadFrameRecord(*p.f->stream, layout, p.State().frameStreamStart + 160, 0, frame0).ok());
    StoreInt32(&p.f->bytes[size_t(frame0.end + 8)], 0x7FFFFFF0);
    const QImage before = p.Display().copy();
    EXPECT_FALSE(p.Present(1));
    EXPECT_TRUE(SamePixels(p.Display(), before));
}

TEST(PresentFrame, ClipsEverythingItDrawsWhateverTheSizesAndPositions) {
    // Cursors and marks far outside, at the edges, a display of nothing, of one pixel, and
    // larger than the frame; every drawing stays inside its bitmap (the sanitizer build
    // checks the memory side).
    const QImage picture = TestPicture(64, 48, 7);
    std::vector<Frame> frames = {{picture, Cursor(-1000, -1000, CursorShape(10, 12))},
                                 {picture, Cursor(INT_MAX, INT_MIN)},
                                 {picture, Cursor(INT_MIN, INT_MAX)},
                                 {picture, Cursor(-5, -7)},
                                 {picture, Cursor(60, 45)},
                                 {picture, Cursor(-1000, -1000)},
                                 {picture, Cursor(20, 20)}};
    RecordingOptions o;
    o.settings.Set(PlayerSettings::kDrawClickMarks, 1);
    o.settings.Set(PlayerSettings::kShowFrameCounter, 1);
    o.clicks = {{1, INT_MAX, INT_MIN, "3"}, {3, -19, -19, "3"}, {4, 80, 60, "2"}};
    const auto file = WriteFrames(o, frames);
    for (const bool scaled : {false, true}) {
        for (const QSize display :
             {QSize(0, 0), QSize(1, 1), QSize(64, 48), QSize(300, 10), QSize(10, 300)}) {
            SCOPED_TRACE(std::to_string(display.width()) + "x" + std::to_string(display.height()) +
                         (scaled ? " stretched" : " 1:1"));
            Player p(file, display, scaled);
            p.framePresenter->ShowFirstPicture();
            for (int32_t k = 1; k < int32_t(frames.size()); ++k) {
                ASSERT_TRUE(p.Present(k));
                for (int32_t s = 1; s < 4; ++s) p.framePresenter->GlideCursor(s, 4);
                EXPECT_EQ(p.Display().size(), display);
            }
            EXPECT_TRUE(SamePixels(p.State().frameBitmap, ExpectedPictureOf(picture, kExact)));
        }
    }
}

}  // namespace
}  // namespace recplay
