// Replay truth: ReplayToFrame(t) leaves the same picture and stream position as decoding
// frames 0 … t in order, and decodes only the tiles that no later tile covers.

#include <gtest/gtest.h>

#include "tests/video/fixtures.h"
#include "video/framereader.h"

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
    std::vector<QImage> pictures;      // after frame k
    std::vector<int64_t> nextRecord;   // where the record of frame k + 1 starts
    std::vector<float> cursorX;
};

Sequential DecodeInOrder(const std::vector<uint8_t>& file) {
    Sequential seq;
    auto f = Open(file);
    for (int k = 0; k < f->State().FrameCount(); ++k) {
        EXPECT_TRUE(k == 0 ? DecodeFirstFrame(*f->decoder) : ReadFrame(*f->decoder, k));
        seq.pictures.push_back(f->State().frameBitmap.copy());
        seq.nextRecord.push_back(f->stream->Position() - 8);  // the cursor position was read ahead
        seq.cursorX.push_back(f->State().cursorX);
    }
    return seq;
}

bool IsKeyFrame(const RecordingState& s, int frame) {
    for (const KeyFrame& k : s.keyFrameIndex)
        if (k.frame == frame) return true;
    return false;
}

TEST(ReplayToFrame, GivesThePictureAndPositionOfDecodingInOrder) {
    for (PictureCoding coding : {PictureCoding::Extended2, PictureCoding::Jpeg}) {
        const auto file = OverlappingRecording(coding);
        const Sequential seq = DecodeInOrder(file);
        ASSERT_EQ(seq.pictures.size(), 30u);
        for (int t = -1; t < 30; ++t) {
            auto f = Open(file);
            RecordingState& s = f->State();
            const QImage before = s.frameBitmap.copy();
            ASSERT_TRUE(f->decoder->ReplayToFrame(t)) << t;
            const bool nextIsKey = t == -1 || IsKeyFrame(s, t + 1);
            if (nextIsKey) {
                // Only the stream moves; the key frame repaints everything when it is shown.
                EXPECT_EQ(f->decoder->Pictures().DecodedCount(), 0) << t;
                EXPECT_TRUE(SamePixels(s.frameBitmap, before)) << t;
            } else {
                EXPECT_TRUE(SamePixels(s.frameBitmap, seq.pictures[size_t(t)])) << "coding " << int(coding) << " t " << t;
                EXPECT_EQ(f->stream->Position(), seq.nextRecord[size_t(t)]) << t;
            }
            // Playing on from there shows the next frame as playing in order does.
            if (t + 1 < 30) {
                ASSERT_TRUE(ReadCursorAhead(s));
                ASSERT_TRUE(ReadFrame(*f->decoder, t + 1));
                EXPECT_TRUE(SamePixels(s.frameBitmap, seq.pictures[size_t(t + 1)])) << "after " << t;
                EXPECT_EQ(s.cursorX, seq.cursorX[size_t(t + 1)]);
            }
        }
    }
}

TEST(ReplayToFrame, DecodesOnlyTilesNoLaterTileContains) {
    // Frame 1: A; frame 2: B containing A; frame 3: B again; frame 4: C apart from them.
    // Replaying to frame 4 decodes frame 0, the second B and C: three pictures.
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.keyFrameInterval = 0;
    RecordingWriter writer(o);
    writer.AddFrame(TestPicture(kWidth, kHeight, 1), Cursor(0));
    const QRect a(10, 10, 5, 5), b(8, 8, 10, 10), c(40, 30, 6, 6);
    writer.AddFrameTiles(Cursor(1), {{a, TestPicture(5, 5, 2)}});
    writer.AddFrameTiles(Cursor(2), {{b, TestPicture(10, 10, 3)}});
    writer.AddFrameTiles(Cursor(3), {{b, TestPicture(10, 10, 4)}});
    writer.AddFrameTiles(Cursor(4), {{c, TestPicture(6, 6, 5)}});
    const auto file = MakeSingleRecordingPlayerFile(ProgramImage(), writer);
    const Sequential seq = DecodeInOrder(file);

    auto f = Open(file);
    std::vector<std::pair<int, int>> progress;
    int finished = 0;
    ReplayProgress report{[&](int drawn, int total) { progress.emplace_back(drawn, total); }, [&] { ++finished; }};
    ASSERT_TRUE(f->decoder->ReplayToFrame(4, &report));
    EXPECT_EQ(f->decoder->Pictures().DecodedCount(), 3);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[4]));
}

TEST(ReplayToFrame, KeyFramesTargetsBeyondTheEndAndTheRewind) {
    const auto file = OverlappingRecording(PictureCoding::Extended2);
    const Sequential seq = DecodeInOrder(file);

    {  // A key frame as the target is decoded whole, with its cursor.
        auto f = Open(file);
        ASSERT_TRUE(f->decoder->ReplayToFrame(20));
        EXPECT_EQ(f->decoder->Pictures().DecodedCount(), 1);
        EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[20]));
        EXPECT_EQ(f->State().cursorX, seq.cursorX[20]);
        EXPECT_FALSE(f->State().cursorIcon.isNull());
        EXPECT_EQ(f->stream->Position(), seq.nextRecord[20]);
    }
    {  // A target at or past the frame count changes nothing.
        auto f = Open(file);
        const int64_t position = f->stream->Position();
        EXPECT_FALSE(f->decoder->ReplayToFrame(30));
        EXPECT_FALSE(f->decoder->ReplayToFrame(-2));
        EXPECT_EQ(f->stream->Position(), position);
        EXPECT_EQ(f->decoder->Pictures().DecodedCount(), 0);
    }
    {  // −1 rewinds to frame 0's record and draws nothing.
        auto f = Open(file);
        ASSERT_TRUE(f->decoder->ReplayToFrame(25));
        ASSERT_TRUE(f->decoder->ReplayToFrame(-1));
        EXPECT_EQ(f->stream->Position(), f->State().frameStreamStart + 160);
    }
    {  // Past the last key frame the replay starts from it, not from frame 0.
        auto f = Open(file);
        ASSERT_TRUE(f->decoder->ReplayToFrame(27));
        EXPECT_TRUE(SamePixels(f->State().frameBitmap, seq.pictures[27]));
        EXPECT_EQ(f->stream->Position(), seq.nextRecord[27]);
    }
}

TEST(ReplayToFrame, KeepsTheCursorImageShownButLoadsOneWhenThereIsNone) {
    const auto file = OverlappingRecording(PictureCoding::Extended2);
    {  // A fresh load that starts with a replay takes the latest shape up to the target:
       // frame 13's, after key frame 10 carried frame 0's.
        auto f = Open(file);
        ASSERT_TRUE(f->State().cursorIcon.isNull());
        ASSERT_TRUE(f->decoder->ReplayToFrame(15));
        EXPECT_EQ(f->State().cursorIcon.width(), 8 + 13 % 5);
    }
    {  // With a cursor on screen the replay leaves it until a record brings a new shape.
        auto f = Open(file);
        ASSERT_TRUE(DecodeFirstFrame(*f->decoder));
        ASSERT_TRUE(f->decoder->ReplayToFrame(15));
        EXPECT_EQ(f->State().cursorIcon.width(), 8);
    }
}

}  // namespace
}  // namespace recplay
