// Seek truth: SeekTo(t) leaves the same picture as decoding frames 0 … t − 1 in order and
// goes on with frame t as playing in order does; the replay decodes only the tiles that
// later tiles do not paint over, in time linear in the number of tiles.

#include <gtest/gtest.h>

#include "tests/platform/watchdog.h"
#include "tests/video/fixtures.h"
#include "video/coverage.h"

namespace recplay {
namespace {

using testing::Open;
using testing::ProgramImage;
using testing::SamePixels;
using testing::TestPicture;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

CursorSample Cursor(int k) {
    CursorSample c;
    c.x = k * 2;
    c.y = 40 - k;
    if (k == 0 || k == 13) {
        c.shape = QImage(8 + k % 5, 8, QImage::Format_ARGB32);
        c.shape.fill(QColor(0, 0, 0, 255));
    }
    return c;
}

// 30 frames, key frames every 10, 1 to 4 random tiles a frame that often repeat or
// contain the tiles before them.
std::vector<uint8_t> OverlappingRecording(PictureCoding coding) {
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.keyFrameInterval = 10;
    o.picture.coding = coding;
    RecordingWriter writer(o);
    writer.AddFrame(TestPicture(kWidth, kHeight, 5), Cursor(0));
    std::mt19937 rng(11);
    QRect previous(4, 4, 10, 10);
    for (int k = 1; k < 30; ++k) {
        std::vector<std::pair<QRect, QImage>> tiles;
        const int count = 1 + int(rng() % 4);
        for (int i = 0; i < count; ++i) {
            QRect r;
            switch (rng() % 3) {
                case 0: r = previous; break;                                              // identical
                case 1: r = previous.adjusted(-2, -2, 3, 3).intersected({0, 0, kWidth, kHeight}); break;  // containing
                default: {
                    const int x = int(rng() % (kWidth - 4)), y = int(rng() % (kHeight - 4));
                    r = QRect(x, y, 1 + int(rng() % (kWidth - x)), 1 + int(rng() % (kHeight - y)));
                }
            }
            tiles.emplace_back(r, TestPicture(r.width(), r.height(), uint32_t(k * 10 + i)));
            previous = r;
        }
        writer.AddFrameTiles(Cursor(k), tiles);
    }
    return MakeSingleRecordingPlayerFile(ProgramImage(), writer);
}

struct Sequential {
    std::vector<QImage> pictures;  // after frame k
    std::vector<float> cursorX;
    std::vector<float> nextCursorX;  // read ahead after frame k
};

Sequential DecodeInOrder(const std::vector<uint8_t>& file) {
    Sequential seq;
    auto f = Open(file);
    for (int k = 0; k < f->State().FrameCount(); ++k) {
        f->Next();
        seq.pictures.push_back(f->State().frameBitmap.copy());
        seq.cursorX.push_back(f->State().cursorX);
        seq.nextCursorX.push_back(f->State().nextCursorX);
    }
    return seq;
}

bool IsKeyFrame(const RecordingState& s, int frame) {
    for (const KeyFrame& k : s.keyFrameIndex)
        if (k.frame == frame) return true;
    return false;
}

TEST(SeekTo, GivesThePictureOfDecodingInOrderAndGoesOnFromThere) {
    for (PictureCoding coding : {PictureCoding::Extended2, PictureCoding::Jpeg}) {
        const auto file = OverlappingRecording(coding);
        const Sequential seq = DecodeInOrder(file);
        ASSERT_EQ(seq.pictures.size(), 30u);
        for (int t = 0; t <= 30; ++t) {
            auto f = Open(file);
            RecordingState& s = f->State();
            const QImage before = s.frameBitmap.copy();
            f->SeekTo(t);
            EXPECT_EQ(f->source->NextFrame(), t);
            if (t == 0 || IsKeyFrame(s, t)) {
                // Only the position moves; the key frame repaints everything when it is shown.
                EXPECT_EQ(f->source->DecodedPictures(), 0) << t;
                EXPECT_TRUE(SamePixels(s.frameBitmap, before)) << t;
            } else {
                EXPECT_TRUE(SamePixels(s.frameBitmap, seq.pictures[size_t(t - 1)]))
                    << "coding " << int(coding) << " t " << t;
                if (t < 30) {
                    EXPECT_EQ(s.nextCursorX, seq.nextCursorX[size_t(t - 1)]) << t;
                }
            }
            // Playing on from there shows the next frames as playing in order does.
            for (int k = t; k < std::min(t + 3, 30); ++k) {
                f->Next();
                EXPECT_TRUE(SamePixels(s.frameBitmap, seq.pictures[size_t(k)])) << "frame " << k << " after " << t;
                EXPECT_EQ(s.cursorX, seq.cursorX[size_t(k)]);
            }
            if (t == 30) {
                EXPECT_EQ(f->source->Next().error().category, ErrorCategory::EndOfStream);
            }
        }
    }
}

TEST(JumpTo, GivesWhatSeekingAndReadingGiveWithoutDecodingWhatTheTargetPaintsOver) {
    for (PictureCoding coding : {PictureCoding::Extended2, PictureCoding::Jpeg}) {
        const auto file = OverlappingRecording(coding);
        const Sequential seq = DecodeInOrder(file);
        for (int t = 0; t < 30; ++t) {
            SCOPED_TRACE("coding " + std::to_string(int(coding)) + " t " + std::to_string(t));
            auto jumped = Open(file);
            auto sought = Open(file);
            if (t % 3 == 1) {  // a cursor on screen before the seek, from an earlier frame
                jumped->Next();
                sought->Next();
            }
            const auto report = jumped->source->JumpTo(t);
            ASSERT_TRUE(report.ok()) << report.error();
            EXPECT_TRUE(report->problems.empty());
            sought->SeekTo(t);
            sought->Next();
            EXPECT_TRUE(SamePixels(jumped->State().frameBitmap, sought->State().frameBitmap));
            EXPECT_TRUE(SamePixels(jumped->State().frameBitmap, seq.pictures[size_t(t)]));
            EXPECT_EQ(jumped->State().cursorX, sought->State().cursorX);
            EXPECT_EQ(jumped->State().nextCursorX, sought->State().nextCursorX);
            EXPECT_EQ(jumped->State().cursorIcon.size(), sought->State().cursorIcon.size());
            EXPECT_LE(jumped->source->DecodedPictures(), sought->source->DecodedPictures());
            EXPECT_EQ(jumped->source->NextFrame(), t + 1);
            if (t + 1 < 30) {
                jumped->Next();
                EXPECT_TRUE(SamePixels(jumped->State().frameBitmap, seq.pictures[size_t(t + 1)]));
            }
        }
    }
    // A target that repaints the whole frame needs nothing before it.
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.keyFrameInterval = 0;
    RecordingWriter writer(o);
    writer.AddFrame(TestPicture(kWidth, kHeight, 1), Cursor(0));
    for (int k = 1; k < 5; ++k)
        writer.AddFrameTiles(Cursor(k), {{QRect(0, 0, kWidth, kHeight), TestPicture(kWidth, kHeight, uint32_t(k + 1))}});
    auto f = Open(MakeSingleRecordingPlayerFile(ProgramImage(), writer));
    ASSERT_TRUE(f->source->JumpTo(4).ok());
    EXPECT_EQ(f->source->DecodedPictures(), 1);
}

TEST(SeekTo, DecodesOnlyTilesThatLaterTilesDoNotPaintOver) {
    // Frame 1: A; frame 2: B containing A; frame 3: B again; frame 4: C apart from them;
    // frame 5: D, which the two halves E and F of frame 6 cover between them.
    // Seeking to frame 7 decodes frame 0, the second B, C, E and F: five pictures.
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.keyFrameInterval = 0;
    RecordingWriter writer(o);
    writer.AddFrame(TestPicture(kWidth, kHeight, 1), Cursor(0));
    const QRect a(10, 10, 5, 5), b(8, 8, 10, 10), c(40, 30, 6, 6), d(20, 30, 8, 8), e(18, 28, 6, 12),
        f6(24, 29, 6, 10);
    writer.AddFrameTiles(Cursor(1), {{a, TestPicture(5, 5, 2)}});
    writer.AddFrameTiles(Cursor(2), {{b, TestPicture(10, 10, 3)}});
    writer.AddFrameTiles(Cursor(3), {{b, TestPicture(10, 10, 4)}});
    writer.AddFrameTiles(Cursor(4), {{c, TestPicture(6, 6, 5)}});
    writer.AddFrameTiles(Cursor(5), {{d, TestPicture(8, 8, 6)}});
    writer.AddFrameTiles(Cursor(6), {{e, TestPicture(6, 12, 7)}, {f6, TestPicture(6, 10, 8)}});
    writer.AddFrameTiles(Cursor(7), {});
    const auto file = MakeSingleRecordingPlayerFile(ProgramImage(), writer);
    const Sequential seq = DecodeInOrder(file);

    auto f = Open(file);
    std::vector<std::pair<int, int>> progress;
    int finished = 0;
    ReplayProgress report{[&](int drawn, int total) { progress.emplace_back(drawn, total); }, [&] { ++finished; }};
    ASSERT_TRUE(f->source->SeekTo(7, &report).ok());
    EXPECT_EQ(f->source->DecodedPictures(), 5);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}}));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[6]));
}

TEST(SeekTo, KeyFramesTargetsBeyondTheEndAndTheRewind) {
    const auto file = OverlappingRecording(PictureCoding::Extended2);
    const Sequential seq = DecodeInOrder(file);

    {  // Right after a key frame: the key frame is decoded whole, with its cursor.
        auto f = Open(file);
        f->SeekTo(21);
        EXPECT_EQ(f->source->DecodedPictures(), 1);
        EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[20]));
        EXPECT_EQ(f->State().cursorX, seq.cursorX[20]);
        EXPECT_FALSE(f->State().cursorIcon.isNull());
    }
    {  // A target past the end, or before frame 0, changes nothing.
        auto f = Open(file);
        f->SeekTo(25);
        const QImage before = f->State().frameBitmap.copy();
        for (int32_t t : {31, -1}) {
            const auto seek = f->source->SeekTo(t);
            ASSERT_FALSE(seek.ok()) << t;
            EXPECT_EQ(seek.error().category, ErrorCategory::EndOfStream);
        }
        EXPECT_EQ(f->source->NextFrame(), 25);
        EXPECT_TRUE(SamePixels(f->State().frameBitmap, before));
        f->Next();
        EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[25]));
    }
    {  // 0 rewinds to frame 0's record and draws nothing.
        auto f = Open(file);
        f->SeekTo(25);
        f->SeekTo(0);
        f->Next();
        EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[0]));
    }
    {  // Past the last key frame the replay starts from it, not from frame 0.
        auto f = Open(file);
        f->SeekTo(28);
        EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[27]));
        EXPECT_LT(f->source->DecodedPictures(), 12);
    }
}

TEST(SeekTo, KeepsTheCursorImageShownButLoadsOneWhenThereIsNone) {
    const auto file = OverlappingRecording(PictureCoding::Extended2);
    {  // A fresh load that starts with a seek takes the latest shape up to the target:
       // frame 13's, after key frame 10 carried frame 0's.
        auto f = Open(file);
        ASSERT_TRUE(f->State().cursorIcon.isNull());
        f->SeekTo(16);
        EXPECT_EQ(f->State().cursorIcon.width(), 8 + 13 % 5);
    }
    {  // With a cursor on screen the replay leaves it until a record brings a new shape.
        auto f = Open(file);
        f->Next();
        f->SeekTo(16);
        EXPECT_EQ(f->State().cursorIcon.width(), 8);
    }
}

TEST(SeekTo, HundredsOfThousandsOfTilesReplayInLinearTime) {
    // 400,000 tiles of 2 × 2 pixels in one frame after the key frame, many covering each
    // other. Comparing every tile with every later one took minutes; the coverage walk
    // takes a moment (the watchdog only catches the old behaviour).
    constexpr int kTiles = 400000;
    RecordingOptions o;
    o.width = 640;
    o.height = 480;
    o.keyFrameInterval = 0;
    o.cursorRecorded = false;
    o.picture.coding = PictureCoding::Extended1;  // no zlib: quick to write
    RecordingWriter writer(o);
    writer.AddFrame(TestPicture(640, 480, 1), {});
    std::vector<std::pair<QRect, QImage>> tiles;
    QImage small(2, 2, QImage::Format_RGB32);
    std::mt19937 rng(3);
    for (int i = 0; i < kTiles; ++i) {
        small.fill(QColor::fromRgb(rng() & 0xFFFFFF));
        tiles.emplace_back(QRect(int(rng() % 638), int(rng() % 478), 2, 2), small);
    }
    writer.AddFrameTiles({}, tiles);
    writer.AddFrameTiles({}, {});
    const auto file = MakeSingleRecordingPlayerFile(ProgramImage(), writer);

    auto f = Open(file);
    test::Watchdog watchdog("seek over 400,000 tiles", std::chrono::seconds(120));
    f->SeekTo(2);
    // Every pixel the tiles reach shows the last tile that reached it.
    QImage expected = TestPicture(640, 480, 1);
    for (const auto& [rect, picture] : tiles) QPainter(&expected).drawImage(rect.topLeft(), picture);
    EXPECT_TRUE(SamePixels(f->State().frameBitmap, testing::ExpectedPictureOf(expected, o.picture)));
    EXPECT_LT(f->source->DecodedPictures(), kTiles);
}

TEST(Next, DecodesOnlyWhatLaterTilesOfTheRecordLeaveAndStopsAtThePaintingBudget) {
    // Frame 1 of each case: "whole" repeats a whole-frame picture 200 times; "sliding" has
    // 64 tiles [i, 64) × [0, 48), each keeping one column of its own, 32.5 frames of
    // pixels in all, twice the budget of 16.
    struct Case {
        const char* name;
        std::vector<QRect> rects;
        bool overBudget;
    };
    std::vector<Case> cases{{"whole", std::vector<QRect>(200, QRect(0, 0, kWidth, kHeight)), false}, {"sliding", {}, true}};
    for (int i = 0; i < kWidth; ++i) cases[1].rects.emplace_back(i, 0, kWidth - i, kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.keyFrameInterval = 0;
        RecordingWriter writer(o);
        writer.AddFrame(TestPicture(kWidth, kHeight, 1), Cursor(0));
        std::vector<std::pair<QRect, QImage>> tiles;
        for (size_t i = 0; i < c.rects.size(); ++i)
            tiles.emplace_back(c.rects[i], TestPicture(c.rects[i].width(), c.rects[i].height(), uint32_t(i + 2)));
        writer.AddFrameTiles(Cursor(1), tiles);
        const auto file = MakeSingleRecordingPlayerFile(ProgramImage(), writer);

        auto f = Open(file);
        ASSERT_TRUE(f->source->Next().ok());
        const int64_t before = f->source->DecodedPictures();
        const auto frame1 = f->source->Next();
        ASSERT_TRUE(frame1.ok()) << frame1.error();
        const int64_t decoded = f->source->DecodedPictures() - before;
        // What later tiles show is exact; the budget keeps the last tiles, which show.
        QImage expected = TestPicture(kWidth, kHeight, 1);
        for (const auto& [rect, picture] : tiles) QPainter(&expected).drawImage(rect.topLeft(), picture);
        expected = testing::ExpectedPictureOf(expected, o.picture);
        const QImage& shown = f->State().frameBitmap;
        if (!c.overBudget) {
            EXPECT_EQ(decoded, 1);
            EXPECT_TRUE(frame1->problems.empty());
            EXPECT_TRUE(SamePixels(shown, expected));
            continue;
        }
        ASSERT_EQ(testing::StructuresOf(frame1->problems), std::vector<Structure>{Structure::FrameRecord});
        int64_t painted = 0;
        for (size_t i = c.rects.size() - size_t(decoded); i < c.rects.size(); ++i)
            painted += int64_t{c.rects[i].width()} * c.rects[i].height();
        EXPECT_LE(painted, 16 * kWidth * kHeight);
        EXPECT_GT(decoded, 10);
        const int firstKept = kWidth - int(decoded);
        EXPECT_TRUE(SamePixels(shown.copy(firstKept, 0, kWidth - firstKept, kHeight),
                               expected.copy(firstKept, 0, kWidth - firstKept, kHeight)));
        // A jump to the frame paints the same tiles.
        auto jumped = Open(file);
        ASSERT_TRUE(jumped->source->JumpTo(1).ok());
        EXPECT_TRUE(SamePixels(jumped->State().frameBitmap.copy(firstKept, 0, kWidth - firstKept, kHeight),
                               shown.copy(firstKept, 0, kWidth - firstKept, kHeight)));
    }
}

// The coverage grid against a pixel-by-pixel reference, for rectangles of every shape in
// frames whose widths end inside, at and across 64-pixel words.
TEST(CoverageGrid, AnswersAsAPixelMapWould) {
    std::mt19937 rng(9);
    for (const int width : {1, 63, 64, 65, 200, 4100}) {
        const int height = 1 + int(rng() % 40);
        CoverageGrid grid;
        for (int round = 0; round < 3; ++round) {  // a reused grid forgets what it held
            grid.Reset(width, height);
            std::vector<uint8_t> reference(size_t(width) * height, 0);
            for (int i = 0; i < 300; ++i) {
                const int x = int(rng() % width), y = int(rng() % height);
                const QRect r(x, y, 1 + int(rng() % (width - x)), 1 + int(rng() % (height - y)));
                bool covered = true;
                for (int py = r.top(); py <= r.bottom() && covered; ++py)
                    for (int px = r.left(); px <= r.right(); ++px)
                        if (!reference[size_t(py) * width + px]) {
                            covered = false;
                            break;
                        }
                ASSERT_EQ(grid.Covers(r), covered) << width << " round " << round << " rect " << i;
                if (rng() % 2) {
                    grid.Add(r);
                    for (int py = r.top(); py <= r.bottom(); ++py)
                        for (int px = r.left(); px <= r.right(); ++px) reference[size_t(py) * width + px] = 1;
                }
            }
        }
    }
}

}  // namespace
}  // namespace recplay
