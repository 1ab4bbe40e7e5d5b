/*
 * Checks that each picture coding the encoder offers comes back through the player-style reader in
 * test::ReadPicture. Bitmap codings must decode exactly to the picture ExpectedPicture quantises
 * to, JPEG must land within a small mean error, and standalone bitmaps must match what Qt reads.
 * Extended forms are checked for their 20-byte header and short forms for its absence, and a
 * bitmap too large for the short form must be refused. Protected pictures are compared byte by
 * byte with plain ones to show that scrambling touches only one 20-byte window and that the reader
 * undoes it with the same key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "picturereader.h"
#include "platform/stream.h"
#include "testpictures.h"
#include "video/bitmapfile.h"
#include "video/palettes.h"
#include "writer/pictureencoder.h"

namespace recplay {
namespace {

using test::MixedPicture;
using test::NoisePicture;
using test::ReadPicture;

// Averages the per-channel absolute difference over every pixel of a, giving a value from 0 to
// 255; b is read at a's coordinates, so it must be at least as large as a.
double MeanAbsoluteDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// One encoder setting, the tile size it is run on and the capacity the extended header must report
// for it.
struct CodingCase {
    const char* name;
    PictureOptions options;
    QSize tile;
    int32_t capacity;  // expected capacity field of the extended form; 0: short form or JPEG
};

// Builds options for one coding; depth is the bitmap bit depth and alternate picks the alternate
// palette, left at 16 and the standard palette unless given.
PictureOptions Options(PictureCoding coding, int depth = 16, bool alternate = false) {
    PictureOptions o;
    o.coding = coding;
    o.bmpDepth = depth;
    o.alternatePalette = alternate;
    return o;
}

// 67 × 45: 16-bit rows of 136 bytes; 24-bit rows of 204 bytes; 3015 palette bytes (odd).
const CodingCase kCodings[] = {
    {"Short1", Options(PictureCoding::Short1), {67, 45}, 0},
    {"Short2", Options(PictureCoding::Short2), {67, 45}, 0},
    {"Short3", Options(PictureCoding::Short3), {67, 45}, 0},
    {"Short2 24-bit tiny", Options(PictureCoding::Short2, 24), {9, 7}, 0},
    {"Extended1", Options(PictureCoding::Extended1), {67, 45}, 66 + 136 * 45},
    {"Extended2", Options(PictureCoding::Extended2), {67, 45}, 66 + 136 * 45},
    {"Extended3", Options(PictureCoding::Extended3), {67, 45}, 66 + 136 * 45},
    {"Extended2 24-bit", Options(PictureCoding::Extended2, 24), {67, 45}, 54 + 204 * 45},
    {"Extended10", Options(PictureCoding::Extended10), {67, 45}, 8 + 67 * 45 + 1},
    {"Extended20", Options(PictureCoding::Extended20), {67, 45}, 8 + 67 * 45 + 1},
    {"Extended30", Options(PictureCoding::Extended30), {67, 45}, 8 + 67 * 45 + 1},
    {"Extended20 grey", Options(PictureCoding::Extended20, 16, true), {67, 45}, 8 + 67 * 45 + 1},
};

TEST(PictureEncoder, BitmapCodingsDecodeExactlyToTheirQuantisedPicture) {
    for (const CodingCase& c : kCodings) {
        SCOPED_TRACE(c.name);
        const QImage tile = MixedPicture(c.tile.width(), c.tile.height());
        const std::vector<uint8_t> data = EncodePicture(tile, c.options, Protection{});
        if (c.capacity > 0) {
            ASSERT_GE(data.size(), 20u);
            // For 67×45 at 16 bits the capacity is a header plus rows padded to 136 bytes, 66 +
            // 136 × 45 = 6186; palette forms hold 8 header bytes plus one byte per pixel, 3023,
            // rounded up to 3024 so the word run-length coding sees whole words.
            EXPECT_EQ(LoadInt32(&data[12]), c.capacity);
            // The size field at offset 16 counts exactly the bytes after the 20-byte header, as
            // the reader requires.
            EXPECT_EQ(static_cast<size_t>(LoadInt32(&data[16])), data.size() - 20);
        } else {
            // A short form must not begin with the two −1 words that mark the extended form, or
            // the reader would take it down the extended path.
            EXPECT_FALSE(LoadInt32(&data[0]) == -1 && LoadInt32(&data[4]) == -1);
        }
        // The recording's coding kind only chooses between the short and extended paths; on the
        // extended path the header's own kind picks the unpacking.
        const auto decoded =
            ReadPicture(data, RecordingCodingKind(c.options.coding), c.tile, Protection{});
        ASSERT_TRUE(decoded.has_value());
        // Equality rather than closeness: every bitmap coding must be lossless once the picture is
        // quantised.
        EXPECT_EQ(*decoded, ExpectedPicture(tile, c.options));
    }
}

TEST(PictureEncoder, PalettesAreDistinctAndExpectedPictureIsNotTheTile) {
    // Guards the comparison above against passing for a picture that nothing changed.
    const QImage tile = MixedPicture(67, 45);
    const QImage standard = ExpectedPicture(tile, Options(PictureCoding::Extended10));
    const QImage grey = ExpectedPicture(tile, Options(PictureCoding::Extended10, 16, true));
    // The grey palette must map the tile differently from the standard one, and each quantisation
    // must actually alter the tile.
    EXPECT_NE(standard, grey);
    EXPECT_NE(standard, tile);
    EXPECT_NE(QuantizeTo565(tile), tile);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x) {
            const QRgb p = grey.pixel(x, y);
            // Grey entries keep red equal to blue; green, which has one more bit in 565 form, may
            // differ from red by up to 7.
            ASSERT_TRUE(qRed(p) == qBlue(p) && std::abs(qRed(p) - qGreen(p)) <= 7) << x << "," << y;
        }
}

TEST(PictureEncoder, JpegDecodesCloseToTheTile) {
    const QImage tile = MixedPicture(64, 48);
    // Kind 0 takes the JPEG path, which unscrambles the whole data and decodes it with no capacity
    // limit.
    const auto decoded =
        ReadPicture(EncodePicture(tile, Options(PictureCoding::Jpeg), Protection{}), 0, tile.size(),
                    Protection{});
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), tile.size());
    // The smooth top half stays close; the noise below it is what JPEG gives up.
    const QRect smooth(0, 0, 64, 24);
    // The bound is a mean per channel on the 0–255 scale, measured only over rows 0 to 23.
    EXPECT_LT(MeanAbsoluteDifference(decoded->copy(smooth), tile.copy(smooth)), 4.0);
}

TEST(PictureEncoder, BitmapsAreStandardFilesThatQtReadsAlike) {
    const QImage tile = MixedPicture(31, 17);
    // A 16-bit file drops the low colour bits, so it is compared with the 565-quantised tile; a
    // 24-bit file must match the tile exactly.
    const auto bmp16 = LoadBmpWithQt(EncodeBmp(tile, 16));
    const auto bmp24 = LoadBmpWithQt(EncodeBmp(tile, 24));
    ASSERT_TRUE(bmp16 && bmp24);
    EXPECT_EQ(*bmp16, QuantizeTo565(tile));
    EXPECT_EQ(*bmp24, tile);
    EXPECT_THROW(EncodeBmp(tile, 8), std::invalid_argument);
}

TEST(PictureEncoder, PaletteIndexIsTheNearestEntry) {
    // A fixed seed keeps the 300 random colours per palette the same on every run.
    std::mt19937 rng(3);
    for (const bool alternate : {false, true}) {
        const Palette565& palette = alternate ? kAlternatePalette : kStandardPalette;
        for (int i = 0; i < 300; ++i) {
            // Opaque alpha over a random 24-bit colour.
            const QRgb colour = 0xFF000000u | (rng() & 0xFFFFFF);
            const QRgb shown =
                QuantizeToPalette(test::FlatPicture(1, 1, colour), alternate).pixel(0, 0);
            auto distance = [&](QRgb e) {
                const int dr = qRed(colour) - qRed(e), dg = qGreen(colour) - qGreen(e),
                          db = qBlue(colour) - qBlue(e);
                return dr * dr + dg * dg + db * db;
            };
            for (uint16_t entry : palette)
                ASSERT_LE(distance(shown), distance(Rgb32From565(entry)));
        }
    }
}

// An 80×80 tile at 24 bits needs 240 × 80 = 19200 bytes of rows alone, while the short form allows
// the 16-bit size 160 × 80 = 12800 plus 5120, which is 17920 bytes.
TEST(PictureEncoder, ShortFormRefusesABitmapBeyondItsCapacity) {
    // 24 bits per pixel overflow the short form's 16-bit capacity once the tile is larger
    // than its 5120 spare bytes.
    EXPECT_THROW(
        EncodePicture(MixedPicture(80, 80), Options(PictureCoding::Short1, 24), Protection{}),
        std::invalid_argument);
}

struct ProtectedCase {
    const char* name;
    PictureCoding coding;
    size_t prefix;  // bytes before the data that counts for the scrambled region
};

// JPEG and short forms count from their first byte; extended forms count only after their 20-byte
// header, which the reader strips before unscrambling.
const ProtectedCase kProtectedCodings[] = {
    {"Jpeg", PictureCoding::Jpeg, 0},
    {"Short1", PictureCoding::Short1, 0},
    {"Short3", PictureCoding::Short3, 0},
    {"Extended2", PictureCoding::Extended2, 20},
    {"Extended20", PictureCoding::Extended20, 20},
};

Protection ByKeyNumber(int32_t n) {
    Protection p;
    p.mode = ProtectionMode::KeyNumber;
    p.keyNumber = n;
    return p;
}

// The text must fit in the password array; bytes past it are left as Protection initialises them.
Protection ByPassword(std::string_view text) {
    Protection p;
    p.mode = ProtectionMode::Password;
    std::copy(text.begin(), text.end(), p.password.begin());
    return p;
}

TEST(PictureEncoder, ProtectedPicturesDifferOnlyInTheirRegionAndDecodeWithTheKey) {
    // Noise keeps the coded data large, since the check below needs more than 10240 counted bytes,
    // and keeps it varied from byte to byte.
    const QImage tile = NoisePicture(200, 150);
    for (const ProtectedCase& c : kProtectedCodings) {
        for (const Protection& protection : {ByKeyNumber(987654), ByPassword("open sesame")}) {
            SCOPED_TRACE(std::string(c.name) +
                         (protection.mode == ProtectionMode::KeyNumber ? " key" : " password"));
            const PictureOptions options = Options(c.coding);
            const std::vector<uint8_t> plain = EncodePicture(tile, options, Protection{});
            const std::vector<uint8_t> scrambled = EncodePicture(tile, options, protection);
            // Scrambling keeps the size, so the two outputs can be compared position by position.
            ASSERT_EQ(plain.size(), scrambled.size());
            const size_t length = plain.size() - c.prefix;
            ASSERT_GT(length, 10240u);
            // The window begins halfway through the counted data; for example, an extended picture
            // of 30020 bytes counts 30000, so only bytes 15020 to 15039 may change.
            const size_t region = c.prefix + length / 2;
            size_t changed = 0;
            for (size_t i = 0; i < plain.size(); ++i) {
                if (plain[i] == scrambled[i]) continue;
                ++changed;
                ASSERT_TRUE(i >= region && i < region + 20)
                    << "byte " << i << " changed outside the region";
            }
            // At least one byte must differ, or the picture was never protected.
            EXPECT_GT(changed, 0u);
            const int32_t kind = RecordingCodingKind(c.coding);
            const auto decoded = ReadPicture(scrambled, kind, tile.size(), protection);
            // The scrambled data read with the key must decode to the same picture as the plain
            // data read with no key.
            const auto reference = ReadPicture(plain, kind, tile.size(), Protection{});
            ASSERT_TRUE(decoded && reference);
            EXPECT_EQ(*decoded, *reference);
        }
    }
}

// A 20×20 tile codes too small to be protected: with a key, the output must be byte-identical to
// the unprotected output for the JPEG, short and extended forms alike.
TEST(PictureEncoder, SmallProtectedPicturesStayPlain) {
    const QImage tile = MixedPicture(20, 20);
    for (const PictureCoding coding :
         {PictureCoding::Jpeg, PictureCoding::Short2, PictureCoding::Extended1})
        EXPECT_EQ(EncodePicture(tile, Options(coding), ByKeyNumber(5)),
                  EncodePicture(tile, Options(coding), Protection{}));
}

}  // namespace
}  // namespace recplay
