// The capacity rules of bitmap pictures and the kind an extended picture carries.

#include "video/picturedecoder.h"

#include <gtest/gtest.h>

#include "platform/stream.h"
#include "tests/video/fixtures.h"
#include "video/bitmapfile.h"
#include "writer/bitmapencoder.h"
#include "writer/paletteencoder.h"
#include "writer/wordrleencoder.h"
#include "writer/zlibencoder.h"

namespace recplay {
namespace {

// A 16-bit bitmap file of w × h padded with zero bytes to exactly `size` bytes.
std::vector<uint8_t> PaddedBmp(int w, int h, size_t size) {
    // The encoded file is padded with zero bytes up to size; if size were smaller than the file,
    // resize would cut it instead.
    auto bmp = EncodeBmp(testing::TestPicture(w, h, 9), 16);
    bmp.resize(size, 0);
    return bmp;
}

// The extended form: −1, −1, kind, capacity, data size, data.
std::vector<uint8_t> Extended(int32_t kind, int32_t capacity, const std::vector<uint8_t>& data) {
    // A 20-byte header of five 32-bit fields at offsets 0, 4, 8, 12 and 16, with the data starting
    // at offset 20.
    std::vector<uint8_t> picture(20 + data.size());
    StoreInt32(&picture[0], -1);
    StoreInt32(&picture[4], -1);
    StoreInt32(&picture[8], kind);
    StoreInt32(&picture[12], capacity);
    StoreInt32(&picture[16], int32_t(data.size()));
    std::copy(data.begin(), data.end(), picture.begin() + 20);
    return picture;
}

TEST(Capacity, AShortFormPictureMayFillItsCapacityButNotExceedIt) {
    const int w = 21, h = 9;  // capacity: row bytes 44 × 9 + 5120 = 5516 bytes
    // For w = 21 and h = 9 this is 44 × 9 + 5120 = 5516. It is a size_t so it compares directly
    // with the loop's sizes.
    const size_t capacity = size_t(RowBytes16(w) * h + 5120);
    PictureDecoder decoder;
    // Two sizes are tried: exactly the capacity must decode, and two bytes over it must be
    // refused.
    for (size_t size : {capacity, capacity + 2}) {
        auto data = EncodeWordRleBytes(PaddedBmp(w, h, size));
        // Recording kind 1 with the short form, so the decoder applies the capacity derived from w
        // and h.
        const auto image = decoder.DecodeBitmap(data, 1, w, h, Protection{});
        if (size == capacity) {
            ASSERT_TRUE(image.ok()) << image.error();
        } else {
            ASSERT_FALSE(image.ok());
            EXPECT_EQ(image.error().structure, Structure::PictureRunLength);
        }
    }
}

TEST(Capacity, AnExtendedPictureIsHeldToTheCapacityItDeclares) {
    const int w = 10, h = 6;
    const auto bmp = EncodeBmp(testing::TestPicture(w, h, 4), 16);
    const auto coded = EncodeWordRleBytes(bmp);
    auto zlib = ZlibCompress(coded, 6);
    // The packed form is the coded length as a 32-bit prefix, followed by the zlib output of the
    // coded bytes.
    std::vector<uint8_t> packed(4);
    StoreInt32(&packed[0], int32_t(coded.size()));
    packed.insert(packed.end(), zlib.begin(), zlib.end());
    PictureDecoder decoder;
    // Kind 1 carries the run-length bytes directly; kinds 2 and 3 carry the packed form.
    for (int32_t kind : {1, 2, 3}) {
        const auto& data = kind == 1 ? coded : packed;
        // A capacity equal to the bitmap size passes and two bytes below it fails, so the limit
        // applies to the decoded bitmap, not to the coded or compressed data.
        for (int32_t capacity : {int32_t(bmp.size()), int32_t(bmp.size()) - 2}) {
            auto picture = Extended(kind, capacity, data);
            // The recording's kind does not matter: the picture carries its own.
            const auto image = decoder.DecodeBitmap(picture, 3, w, h, Protection{});
            EXPECT_EQ(image.ok(), capacity == int32_t(bmp.size())) << kind << " " << capacity;
            if (!image.ok()) {
                EXPECT_EQ(image.error().structure, Structure::ExtendedRunLength);
            }
        }
    }
}

TEST(ExtendedForm, APalettePictureInABitmapRecordingDecodesAsAPalettePicture) {
    const QImage tile = testing::TestPicture(12, 7, 3);
    const auto content = EncodePalettePicture(tile, false);
    const auto coded = EncodeWordRleBytes(content);
    // The capacity is that of the decoded content (the coded size may be smaller).
    auto picture = Extended(10, int32_t(content.size()), coded);
    PictureDecoder decoder;
    const auto image = decoder.DecodeBitmap(picture, 1, 12, 7, Protection{});
    ASSERT_TRUE(image.ok()) << image.error();
    // The expected pixels come from quantizing the tile with the same flag the encoder used.
    EXPECT_TRUE(testing::SamePixels(*image, QuantizeToPalette(tile, false)));
}

TEST(ExtendedForm, KindsThatDoNotExistAreRefusedUntouched) {
    PictureDecoder decoder;
    // Kind −1 is also the value of the two leading marker fields.
    for (int32_t kind : {0, 4, 11, 40, -1}) {
        // The capacity and data are arbitrary, because the refusal depends only on the kind.
        auto picture = Extended(kind, 100, std::vector<uint8_t>(10, 1));
        const auto image = decoder.DecodeBitmap(picture, 1, 4, 4, Protection{});
        ASSERT_FALSE(image.ok()) << kind;
        EXPECT_EQ(image.error().category, ErrorCategory::Unsupported) << kind;
        EXPECT_EQ(image.error().structure, Structure::PictureImage) << kind;
    }
    // So are short-form kinds outside 1 … 3.
    std::vector<uint8_t> data(30, 7);
    // A recording kind of 4 with short-form bytes; only the error category is checked here.
    const auto image = decoder.DecodeBitmap(data, 4, 4, 4, Protection{});
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().category, ErrorCategory::Unsupported);
}

}  // namespace
}  // namespace recplay
