/*
 * Checks EncodeIco, which writes a cursor picture as a one-image ICO file. Qt must read back the
 * same size and premultiplied pixels, and the directory, bitmap header and transparency mask are
 * read at fixed byte offsets. The arrow and text cursor shapes are checked for a transparent
 * surround and an opaque body. Pictures an icon cannot hold must throw.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "platform/stream.h"
#include "writer/cursorshapes.h"
#include "writer/iconencoder.h"

namespace recplay {
namespace {

// A cursor with opaque, half-transparent and fully transparent pixels of many colours.
QImage AlphaPattern(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Alpha cycles along diagonals through 0, 255 and 128, so every kind of transparency
            // appears next to the others.
            const int alpha = (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : 128;
            image.setPixel(x, y, qRgba(x * 8 % 256, y * 8 % 256, (x * y) % 256, alpha));
        }
    return image;
}

QImage LoadIco(const std::vector<uint8_t>& ico) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(ico.data(), static_cast<int>(ico.size()), "ICO"));
    return image;
}

TEST(IconEncoder, QtReadsBackTheSamePixelsAndAlpha) {
    const QImage cases[] = {AlphaPattern(32, 32), AlphaPattern(13, 7), AlphaPattern(48, 40),
                            MakeArrowCursor(), MakeTextCursor()};
    for (const QImage& cursor : cases) {
        SCOPED_TRACE(std::to_string(cursor.width()) + "x" + std::to_string(cursor.height()));
        const QImage loaded = LoadIco(EncodeIco(cursor));
        ASSERT_EQ(loaded.size(), cursor.size());
        ASSERT_TRUE(loaded.hasAlphaChannel());
        // In premultiplied form every fully transparent pixel becomes zero, so its colour channels
        // cannot make the comparison fail.
        EXPECT_EQ(loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  cursor.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

TEST(IconEncoder, DirectoryAndMaskDescribeTheImage) {
    const QImage cursor = AlphaPattern(13, 7);
    const std::vector<uint8_t> ico = EncodeIco(cursor);
    // ICO header: type at byte 2, image count at 4, then the directory entry from byte 6 with
    // width and height bytes, data size at 14 and data offset at 18.
    EXPECT_EQ(LoadInt16(&ico[2]), 1);  // type: icon
    EXPECT_EQ(LoadInt16(&ico[4]), 1);  // one image
    EXPECT_EQ(ico[6], 13);
    EXPECT_EQ(ico[7], 7);
    const int32_t offset = LoadInt32(&ico[18]);
    EXPECT_EQ(static_cast<size_t>(offset + LoadInt32(&ico[14])), ico.size());
    // The bitmap header's height counts the colour rows and the mask rows together, so 7 rows read
    // as 14.
    EXPECT_EQ(LoadInt32(&ico[offset + 8]), 14);  // colour rows and mask rows
    // Mask rows (4 bytes each) are bottom-up; set bits mark the fully transparent pixels.
    const uint8_t* mask = &ico[offset + 40 + 13 * 4 * 7];
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) {
            // Row y is stored at 6 - y, and the leftmost pixel of each byte is its highest bit.
            const bool set = mask[(6 - y) * 4 + x / 8] & (0x80 >> (x % 8));
            EXPECT_EQ(set, qAlpha(cursor.pixel(x, y)) == 0) << x << "," << y;
        }
}

TEST(IconEncoder, CursorShapesHaveTransparentSurroundAndOpaqueBody) {
    for (const QImage& cursor : {MakeArrowCursor(), MakeTextCursor()}) {
        EXPECT_EQ(qAlpha(cursor.pixel(31, 31)), 0);
        int opaque = 0;
        for (int y = 0; y < cursor.height(); ++y)
            for (int x = 0; x < cursor.width(); ++x) opaque += qAlpha(cursor.pixel(x, y)) == 255;
        EXPECT_GT(opaque, 30);
    }
    EXPECT_EQ(qAlpha(MakeArrowCursor().pixel(kArrowHotSpot)), 255);
}

TEST(IconEncoder, RefusesPicturesAnIconCannotHold) {
    EXPECT_THROW(EncodeIco(QImage()), std::invalid_argument);
    // 257 is wider than the directory's one-byte width can describe.
    EXPECT_THROW(EncodeIco(AlphaPattern(257, 16)), std::invalid_argument);
}

}  // namespace
}  // namespace recplay
