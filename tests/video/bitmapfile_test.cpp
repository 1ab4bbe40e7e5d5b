#include "video/bitmapfile.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/stream.h"
#include "video/palettes.h"
#include "video/picturedecoder.h"

namespace recplay {
namespace {

// A 16-bit 5-6-5 bitmap file of random pixels; negative height stores rows top-down.
std::vector<uint8_t> Random565Bmp(int32_t width, int32_t height, std::mt19937& rng) {
    const auto header = MakeBitmapHeader(width, height < 0 ? -height : height);
    std::vector<uint8_t> file(header.begin(), header.end());
    StoreInt32(&file[22], height);
    const int64_t rows = height < 0 ? -height : height;
    for (int64_t i = 0; i < RowBytes16(width) * rows; ++i) file.push_back(static_cast<uint8_t>(rng()));
    return file;
}

std::vector<uint8_t> Random24Bmp(int32_t width, int32_t height, std::mt19937& rng) {
    const int64_t rowBytes = ((int64_t{width} * 24 + 31) / 32) * 4;
    std::vector<uint8_t> file(54 + rowBytes * std::abs(height));
    WriteBitmapHeaders(file.data(), width, height, 24, 0, 54, rowBytes * std::abs(height));
    for (size_t i = 54; i < file.size(); ++i) file[i] = static_cast<uint8_t>(rng());
    return file;
}

void ExpectSamePixels(const QImage& a, const QImage& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (int y = 0; y < a.height(); ++y)
        ASSERT_EQ(std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4), 0)
            << what << " row " << y;
}

TEST(LoadBmp, DirectPathsMatchQtsReader) {
    std::mt19937 rng(7);
    for (int32_t width : {1, 2, 3, 5, 64, 333}) {
        for (int32_t height : {1, 7, -7}) {
            for (const auto& file : {Random565Bmp(width, height, rng), Random24Bmp(width, height, rng)}) {
                const auto direct = LoadBmp(file);
                const auto qt = LoadBmpWithQt(file);
                ASSERT_TRUE(direct && qt) << width << "x" << height;
                ExpectSamePixels(*direct, *qt, std::to_string(width) + "x" + std::to_string(height));
            }
        }
    }
}

TEST(LoadBmp, RefusesWhatIsNotABitmapAndCutBitmaps) {
    std::mt19937 rng(3);
    auto cut565 = Random565Bmp(20, 20, rng);
    cut565.resize(cut565.size() / 2);
    auto cut24 = Random24Bmp(20, 20, rng);
    cut24.resize(cut24.size() - 1);
    // Qt's reader would hand back a cut file with its missing rows uninitialised.
    for (const auto& bad : {std::vector<uint8_t>{}, std::vector<uint8_t>(100, 0x41), cut565, cut24})
        EXPECT_FALSE(LoadBmp(bad).has_value());
}

TEST(PalettePicture, MatchesTheBitmapItDescribes) {
    // The palette picture converted directly equals a 16-bit bitmap of the same palette
    // entries loaded through Qt's reader.
    for (int16_t selector : {0, 64}) {
        const int16_t width = 7, height = 3;
        std::vector<uint8_t> content(8 + width * height);
        StoreInt16(&content[0], width);
        StoreInt16(&content[2], height);
        StoreInt16(&content[6], selector);
        for (size_t i = 8; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 37);
        const Palette565& palette = PaletteFor(selector);
        const int64_t rowBytes = ((2 * width + 3) / 4) * 4;
        const auto header = MakeBitmapHeader(width, height);
        std::vector<uint8_t> bmp(header.begin(), header.end());
        bmp.resize(66 + rowBytes * height);
        for (int row = 0; row < height; ++row)
            for (int x = 0; x < width; ++x)
                StoreInt16(&bmp[66 + row * rowBytes + 2 * x],
                           static_cast<int16_t>(palette[content[8 + row * width + x]]));
        const auto direct = DecodePalettePicture(content);
        const auto qt = LoadBmpWithQt(bmp);
        ASSERT_TRUE(direct && qt);
        ExpectSamePixels(*direct, *qt, "selector " + std::to_string(selector));
    }
}

TEST(PalettePicture, RefusesAHeadThatDoesNotFitItsBytes) {
    std::vector<uint8_t> content(8 + 10);
    StoreInt16(&content[0], 4);
    StoreInt16(&content[2], 3);  // 12 pixels, 10 bytes
    EXPECT_FALSE(DecodePalettePicture(content).has_value());
    StoreInt16(&content[0], -4);
    EXPECT_FALSE(DecodePalettePicture(content).has_value());
}

TEST(Palettes, FollowTheFixedTables) {
    EXPECT_EQ(kStandardPalette[0], 0);
    EXPECT_EQ(kStandardPalette[215], 0xFFFF);                      // white corner of the cube
    EXPECT_EQ(kStandardPalette[36], format::To565(51, 0, 0));      // one red step
    EXPECT_EQ(kStandardPalette[255], 0xFFFF);                      // last grey is white
    EXPECT_EQ(kStandardPalette[217], format::To565(6, 6, 6));      // 255 / 39 = 6
    EXPECT_EQ(kAlternatePalette[128], format::To565(128, 128, 128));
}

}  // namespace
}  // namespace recplay
