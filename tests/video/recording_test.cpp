// Pixel truth: recordings written from known pictures decode, frame by frame, to exactly
// those pictures (JPEG within a tolerance), for every picture coding and protection.

#include <gtest/gtest.h>

#include "tests/video/fixtures.h"

namespace recplay {
namespace {

using testing::ExpectedPictureOf;
using testing::MaxChannelDifference;
using testing::Open;
using testing::ProgramImage;
using testing::TestPicture;

constexpr int kWidth = 120;
constexpr int kHeight = 80;

// Eight pictures: each changes a region of the one before, one repeats its predecessor.
std::vector<QImage> Pictures(bool noisy, int width = kWidth, int height = kHeight) {
    // Picture 0 is test picture 1. Each later one copies its predecessor and paints a 40 × 30
    // patch at (9k, 5k); for k = 7 that is (63, 35) to (103, 65), still inside 120 × 80.
    std::vector<QImage> pictures{TestPicture(width, height, 1, noisy)};
    for (uint32_t k = 1; k < 8; ++k) {
        QImage next = pictures.back().copy();
        // Picture 4 gets no patch, so it equals picture 3 and the recording holds an unchanged
        // frame.
        if (k != 4) {
            const QImage patch = TestPicture(width, height, 100 + k, noisy);
            QPainter p(&next);
            p.drawImage(QRect(int(k) * 9, int(k) * 5, 40, 30), patch, QRect(0, 0, 40, 30));
        }
        pictures.push_back(next);
    }
    return pictures;
}

// The cursor moves 7 pixels right and 3 down per frame. Only frames 0 and 5 carry a shape, 12 and
// 17 pixels wide, so the frames between must keep the last shape that was sent.
CursorSample CursorAt(int k) {
    CursorSample c;
    c.x = 10 + 7 * k;
    c.y = 5 + 3 * k;
    if (k == 0 || k == 5) {
        c.shape = QImage(12 + k, 16, QImage::Format_ARGB32);
        c.shape.fill(QColor(255, 255, 255, 200));
    }
    return c;
}

// Writes one frame per picture with that frame's cursor, then wraps the writer into a player file
// together with ProgramImage.
std::vector<uint8_t> WriteRecording(const RecordingOptions& options, const std::vector<QImage>& pictures) {
    RecordingWriter writer(options);
    for (size_t k = 0; k < pictures.size(); ++k) writer.AddFrame(pictures[k], CursorAt(int(k)));
    return MakeSingleRecordingPlayerFile(ProgramImage(), writer);
}

// Decodes every frame in order and compares it with its source picture.
void ExpectFramesDecodeTo(testing::OpenFile& f, const std::vector<QImage>& pictures, const PictureOptions& coding,
                          const std::string& what) {
    RecordingState& s = f.State();
    // Asserted first because the loop indexes pictures by frame number.
    ASSERT_EQ(s.FrameCount(), int(pictures.size())) << what;
    for (int k = 0; k < int(pictures.size()); ++k) {
        SCOPED_TRACE(what + " frame " + std::to_string(k));
        f.Next();
        // ExpectedPictureOf gives the picture as the coding can represent it, so the exact
        // comparison below holds for every coding except JPEG.
        const QImage expected = ExpectedPictureOf(pictures[size_t(k)], coding);
        if (coding.coding == PictureCoding::Jpeg) {
            // JPEG is lossy, so each channel may differ by up to 48.
            EXPECT_LE(MaxChannelDifference(s.frameBitmap, expected), 48) << what << " frame " << k;
        } else {
            ASSERT_TRUE(testing::SamePixels(s.frameBitmap, expected)) << what << " frame " << k;
        }
        EXPECT_EQ(s.cursorX, CursorAt(k).x) << what;
        EXPECT_EQ(s.cursorY, CursorAt(k).y) << what;
        // Frames 0 to 4 show the 12-pixel shape from frame 0; from frame 5 on they show the
        // 17-pixel one.
        EXPECT_EQ(s.cursorIcon.width(), k < 5 ? 12 : 17) << what << " frame " << k;
    }
}

const std::vector<PictureCoding> kAllCodings = {
    PictureCoding::Jpeg,      PictureCoding::Short1,    PictureCoding::Short2,     PictureCoding::Short3,
    PictureCoding::Extended1, PictureCoding::Extended2, PictureCoding::Extended3,  PictureCoding::Extended10,
    PictureCoding::Extended20, PictureCoding::Extended30,
};

TEST(PixelTruth, EveryCodingDecodesToItsPictures) {
    const auto pictures = Pictures(false);
    for (PictureCoding coding : kAllCodings) {
        for (bool alternate : {false, true}) {
            // The alternate palette is only tried with Extended20, which gives 11 recordings in
            // all.
            if (alternate && coding != PictureCoding::Extended20) continue;
            RecordingOptions o;
            o.width = kWidth;
            o.height = kHeight;
            o.keyFrameInterval = 3;
            o.picture.coding = coding;
            o.picture.alternatePalette = alternate;
            auto f = Open(WriteRecording(o, pictures));
            ASSERT_TRUE(f);
            ExpectFramesDecodeTo(*f, pictures, o.picture, "coding " + std::to_string(int(coding)));
        }
    }
}

TEST(PixelTruth, TwentyFourBitBitmapsInTheExtendedForm) {
    const auto pictures = Pictures(true);
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    // The third field asks for 24-bit pixels, as the test name says; noisy pictures exercise every
    // colour bit.
    o.picture = {PictureCoding::Extended2, 90, 24};
    auto f = Open(WriteRecording(o, pictures));
    ASSERT_TRUE(f);
    ExpectFramesDecodeTo(*f, pictures, o.picture, "24-bit");
}

TEST(PixelTruth, ProtectedRecordingsDecodeWithTheirKeyAndNotWithoutIt) {
    // Noisy pictures make the whole pictures longer than 10240 bytes, so they carry the
    // scrambled region; the smaller tiles stay plain.
    const int width = 200, height = 120;
    const auto pictures = Pictures(true, width, height);
    struct Case {
        ProtectionMode mode;
        PictureCoding coding;
    };
    for (const Case c : {Case{ProtectionMode::KeyNumber, PictureCoding::Short2},
                         Case{ProtectionMode::KeyNumber, PictureCoding::Jpeg},
                         Case{ProtectionMode::Password, PictureCoding::Extended1},
                         Case{ProtectionMode::Password, PictureCoding::Extended20},
                         Case{ProtectionMode::Password, PictureCoding::Short1}}) {
        RecordingOptions o;
        o.width = width;
        o.height = height;
        o.keyFrameInterval = 3;
        o.picture.coding = c.coding;
        o.protection = c.mode;
        o.keyNumber = 4711;
        o.password = "Secret pass";
        const auto file = WriteRecording(o, pictures);
        const std::string what = "mode " + std::to_string(int(c.mode)) + " coding " + std::to_string(int(c.coding));
        {
            auto f = Open(file, 0, "Secret pass");
            ASSERT_TRUE(f);
            ExpectFramesDecodeTo(*f, pictures, o.picture, what);
        }
        if (c.mode == ProtectionMode::Password) {
            // The wrong key leaves the scrambled regions scrambled. (The first character
            // never takes part, so the wrong password differs later.)
            auto f = Open(file, 0, "Secret pasS");
            ASSERT_TRUE(f);
            bool allEqual = true;
            bool problems = false;
            for (int k = 0; k < 8; ++k) {
                // Calls the source directly to get the report, so decoding problems are counted
                // instead of stopping the test.
                auto report = f->source->Next();
                problems = problems || !report.ok() || !report->problems.empty();
                allEqual = allEqual && testing::SamePixels(f->State().frameBitmap,
                                                           ExpectedPictureOf(pictures[size_t(k)], o.picture));
            }
            // Fails only when every frame decoded to its true picture without a single reported
            // problem.
            EXPECT_FALSE(allEqual && !problems) << what;
        }
    }
}

TEST(PixelTruth, OverlayTextIsReadUnscrambled) {
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    // 40 characters long, which is enough to cross any scrambled part if the overlay were
    // scrambled.
    o.overlay.text = "Forty characters of overlay text, whole!";
    o.overlay.x = 3;
    o.overlay.bold = true;
    auto f = Open(WriteRecording(o, Pictures(false)));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->State().overlay.text, o.overlay.text);
    EXPECT_TRUE(f->State().overlay.bold);
    // Italic was never set, so it must stay false while bold comes back true.
    EXPECT_FALSE(f->State().overlay.italic);
}

}  // namespace
}  // namespace recplay
