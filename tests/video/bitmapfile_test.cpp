#include "video/bitmapfile.h"

#include <gtest/gtest.h>

#include <QImageReader>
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
                const auto direct = LoadBmp(file, width, std::abs(height));
                const auto qt = LoadBmpWithQt(file);
                ASSERT_TRUE(direct.ok() && qt) << width << "x" << height;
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
        EXPECT_FALSE(LoadBmp(bad).ok());
}

// A bitmap file of any depth and compression: headers, a grey colour table for the
// paletted depths, then the given pixel data.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, int bpp, int32_t compression, std::vector<uint8_t> pixels) {
    const int32_t colours = bpp <= 8 ? 1 << bpp : 0;
    const int32_t offset = 54 + colours * 4;
    std::vector<uint8_t> file(static_cast<size_t>(offset));
    WriteBitmapHeaders(file.data(), width, height, bpp, compression, offset, int64_t(pixels.size()));
    for (int32_t i = 0; i < colours; ++i) {
        const auto grey = uint8_t(i * 255 / std::max(colours - 1, 1));
        file[size_t(54 + 4 * i)] = file[size_t(55 + 4 * i)] = file[size_t(56 + 4 * i)] = grey;
    }
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

std::vector<uint8_t> Filled(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// Run-length 8-bit rows of one run each, an end of line after each, an end of picture.
std::vector<uint8_t> Rle8Rows(int32_t width, int32_t rows, uint8_t value) {
    std::vector<uint8_t> data;
    for (int32_t r = 0; r < rows; ++r) data.insert(data.end(), {uint8_t(width), value, 0, 0});
    data.insert(data.end(), {0, 1});
    return data;
}

TEST(LoadBmp, EveryLayoutLoadsWhenWholeAndIsRefusedWhenItsPixelsAreNotAllThere) {
    // The layouts that go through Qt's reader: 8-bit plain and run-length, 32-bit, 1-bit,
    // 4-bit. Each whole file loads to the expected grey; each cut one is refused the same
    // way every time (before, Qt handed back the missing rows as whatever memory held).
    constexpr int32_t w = 24, h = 16;
    struct Case {
        const char* name;
        std::vector<uint8_t> whole;
        std::vector<uint8_t> cut;
    };
    std::vector<uint8_t> rleJump = Rle8Rows(w, h - 1, 200);
    rleJump.insert(rleJump.end() - 2, {0, 2, 1, 1});  // a jump leaves pixels undefined
    std::vector<uint8_t> rleShortRow = Rle8Rows(w, h, 200);
    rleShortRow[0] = w - 1;  // the first row ends one pixel early
    std::vector<uint8_t> rleEarlyEnd = Rle8Rows(w, h - 1, 200);
    std::vector<uint8_t> rleCut = Rle8Rows(w, h, 200);
    rleCut.resize(20);
    const std::vector<Case> cases = {
        {"8-bit", Bmp(w, h, 8, 0, Filled(w * h, 200)), Bmp(w, h, 8, 0, Filled(w * h / 2, 200))},
        {"32-bit", Bmp(w, h, 32, 0, Filled(w * h * 4, 200)), Bmp(w, h, 32, 0, Filled(w * h * 4 - 4, 200))},
        {"1-bit", Bmp(w, h, 1, 0, Filled(4 * h, 0xFF)), Bmp(w, h, 1, 0, Filled(4 * h - 1, 0xFF))},
        {"4-bit", Bmp(w, h, 4, 0, Filled(12 * h, 0xFF)), Bmp(w, h, 4, 0, Filled(12, 0xFF))},
        {"run-length 8-bit, cut", Bmp(w, h, 8, 1, Rle8Rows(w, h, 200)), Bmp(w, h, 8, 1, rleCut)},
        {"run-length 8-bit, jump", Bmp(w, h, 8, 1, Rle8Rows(w, h, 200)), Bmp(w, h, 8, 1, rleJump)},
        {"run-length 8-bit, short row", Bmp(w, h, 8, 1, Rle8Rows(w, h, 200)), Bmp(w, h, 8, 1, rleShortRow)},
        {"run-length 8-bit, early end", Bmp(w, h, 8, 1, Rle8Rows(w, h, 200)), Bmp(w, h, 8, 1, rleEarlyEnd)},
    };
    for (const Case& c : cases) {
        const auto whole = LoadBmp(c.whole, w, h);
        ASSERT_TRUE(whole.ok()) << c.name << ": " << whole.error();
        const QRgb first = whole->pixel(0, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(whole->pixel(x, y), first) << c.name << " at " << x << "," << y;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto cut = LoadBmp(c.cut, w, h);
            ASSERT_FALSE(cut.ok()) << c.name;
            EXPECT_EQ(cut.error().structure, Structure::PictureImage) << c.name;
        }
    }
}

TEST(LoadBmp, ASizeThatDisagreesWithTheRectangleIsRefusedBeforeDecoding) {
    // 70 bytes that declare 5700 × 5700 pixels for a 1 × 1 tile. Decoding first would
    // allocate some 130 MB; with Qt held to a small allocation it would fail as unreadable
    // instead of as the size mismatch found from the header alone.
    std::vector<uint8_t> bmp = Bmp(5700, 5700, 1, 0, Filled(8, 0));
    ASSERT_LE(bmp.size(), 80u);
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(8);
    const auto image = LoadBmp(bmp, 1, 1);
    QImageReader::setAllocationLimit(previousLimit);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().structure, Structure::PictureSize);
    EXPECT_EQ(image.error().category, ErrorCategory::Damaged);
}

TEST(InspectBmp, RefusesLayoutsNoReaderAgreesOn) {
    constexpr int32_t w = 8, h = 4;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ErrorCategory category;
    };
    auto pixelsInsideHeaders = Bmp(w, h, 24, 0, Filled(24 * h, 1));
    StoreInt32(&pixelsInsideHeaders[10], 40);
    auto topDownRle = Bmp(w, h, 8, 1, Rle8Rows(w, h, 1));
    StoreInt32(&topDownRle[22], -h);
    auto tooManyColours = Bmp(w, h, 8, 0, Filled(w * h, 1));
    StoreInt32(&tooManyColours[46], 257);
    const std::vector<Case> cases = {
        {"pixels inside the headers", pixelsInsideHeaders, ErrorCategory::Damaged},
        {"top-down run-length", topDownRle, ErrorCategory::Unsupported},
        {"more than 256 colours", tooManyColours, ErrorCategory::Damaged},
        {"JPEG inside a bitmap", Bmp(w, h, 24, 4, Filled(100, 1)), ErrorCategory::Unsupported},
        {"larger than any frame", Bmp(20000, 1, 24, 0, {}), ErrorCategory::Unsupported},
    };
    for (const Case& c : cases) {
        const auto info = InspectBmp(c.file);
        ASSERT_FALSE(info.ok()) << c.name;
        EXPECT_EQ(info.error().category, c.category) << c.name;
    }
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
        const auto direct = DecodePalettePicture(content, width, height);
        const auto qt = LoadBmpWithQt(bmp);
        ASSERT_TRUE(direct.ok() && qt);
        ExpectSamePixels(*direct, *qt, "selector " + std::to_string(selector));
    }
}

TEST(PalettePicture, RefusesAHeadThatDoesNotFitItsBytes) {
    std::vector<uint8_t> content(8 + 10);
    StoreInt16(&content[0], 4);
    StoreInt16(&content[2], 3);  // 12 pixels, 10 bytes
    EXPECT_EQ(DecodePalettePicture(content, 4, 3).error().structure, Structure::PictureImage);
    EXPECT_EQ(DecodePalettePicture(content, 5, 3).error().structure, Structure::PictureSize);
    StoreInt16(&content[0], -4);
    EXPECT_FALSE(DecodePalettePicture(content, -4, 3).ok());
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
