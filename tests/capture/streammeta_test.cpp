// The reading of a screen-cast stream's metadata from the bytes a producer wrote: changed
// areas clipped to the picture whatever their numbers, and cursor pictures only where their
// header fits.

#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <functional>
#include <vector>

#include "capture/streammeta.h"

namespace recplay {
namespace {

TEST(StreamMeta, ChangedAreasAreClippedToThePictureAndEndAtAnEmptyOne) {
    const QRect area(0, 0, 640, 480);
    struct Case {
        spa_region region;
        QRect expected;  // null: dropped
    };
    const Case cases[] = {
        {SPA_REGION(10, 20, 30, 40), QRect(10, 20, 30, 40)},
        {SPA_REGION(600, 450, 100, 100), QRect(600, 450, 40, 30)},         // runs past the corner
        {SPA_REGION(-20, -5, 30, 10), QRect(0, 0, 10, 5)},                 // starts before it
        {SPA_REGION(700, 10, 5, 5), QRect()},                              // outside
        {SPA_REGION(2147483000, 0, 4294967295u, 10), QRect()},             // would wrap in 32 bits
        {SPA_REGION(-2147483647 - 1, 0, 4294967295u, 480), QRect(0, 0, 640, 480)},
    };
    std::vector<spa_meta_region> regions;
    std::vector<QRect> expected;
    for (const Case& c : cases) {
        regions.push_back({c.region});
        if (!c.expected.isNull()) expected.push_back(c.expected);
    }
    regions.push_back({SPA_REGION(0, 0, 0, 0)});     // the end of the list
    regions.push_back({SPA_REGION(1, 1, 10, 10)});   // after the end: not read
    const auto size = static_cast<uint32_t>(regions.size() * sizeof(spa_meta_region));
    EXPECT_EQ(ReadDamageRegions(regions.data(), size, area), expected);
    // A size that cuts the last region short reads only whole regions.
    EXPECT_EQ(ReadDamageRegions(regions.data(), sizeof(spa_meta_region) * 2 - 1, area).size(), 1u);
}

TEST(StreamMeta, CursorPicturesAreReadOnlyWhereTheyFit) {
    constexpr uint32_t side = 4;
    std::vector<uint64_t> storage(64);
    auto* c = reinterpret_cast<spa_meta_cursor*>(storage.data());
    c->id = 7;
    c->position = SPA_POINT(-3, 12);  // partly off the picture: still a cursor
    c->hotspot = SPA_POINT(1, 2);
    c->bitmap_offset = sizeof(spa_meta_cursor);
    auto* bitmap = SPA_PTROFF(c, c->bitmap_offset, spa_meta_bitmap);
    bitmap->format = SPA_VIDEO_FORMAT_ARGB;  // alpha first in memory
    bitmap->size = SPA_RECTANGLE(side, side);
    bitmap->stride = side * 4;
    bitmap->offset = sizeof(spa_meta_bitmap);
    auto* pixels = SPA_PTROFF(bitmap, bitmap->offset, uint8_t);
    for (uint32_t i = 0; i < side * side; ++i) {
        pixels[i * 4 + 0] = 0x80;  // alpha
        pixels[i * 4 + 1] = 0x11;  // red
        pixels[i * 4 + 2] = 0x22;
        pixels[i * 4 + 3] = static_cast<uint8_t>(i);
    }
    const uint32_t size = sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + side * side * 4;

    auto meta = ReadCursorMeta(storage.data(), size);
    ASSERT_TRUE(meta && meta->visible);
    EXPECT_EQ(meta->position, QPoint(-3, 12));
    EXPECT_EQ(meta->hotSpot, QPoint(1, 2));
    ASSERT_EQ(meta->shape.size(), QSize(side, side));
    EXPECT_EQ(meta->shape.pixel(3, 1), qRgba(0x11, 0x22, 7, 0x80));

    struct Damage {
        const char* what;
        uint32_t metaSize;
        std::function<void()> spoil;
    };
    const Damage damaged[] = {
        {"the picture runs past the metadata", size - 1, [] {}},
        {"an unknown layout", size, [&] { bitmap->format = SPA_VIDEO_FORMAT_I420; }},
        {"rows shorter than the picture", size, [&] { bitmap->stride = side * 4 - 1; }},
        {"a picture larger than a cursor", size, [&] { bitmap->size = SPA_RECTANGLE(side, 100000); }},
        {"the bitmap header's offset past the end", size, [&] { c->bitmap_offset = 1u << 31; }},
        {"pixels before the bitmap header's end", size, [&] { bitmap->offset = 4; }},
    };
    const spa_meta_bitmap good = *bitmap;
    for (const Damage& d : damaged) {
        *bitmap = good;
        c->bitmap_offset = sizeof(spa_meta_cursor);
        d.spoil();
        meta = ReadCursorMeta(storage.data(), d.metaSize);
        ASSERT_TRUE(meta) << d.what;
        EXPECT_TRUE(meta->visible) << d.what;
        EXPECT_EQ(meta->position, QPoint(-3, 12)) << d.what;
        EXPECT_TRUE(meta->shape.isNull()) << d.what;
    }

    // A cursor header at an odd offset (the producer chooses it) is read all the same.
    *bitmap = good;
    std::vector<uint8_t> shifted(size + 1);
    std::memcpy(shifted.data(), storage.data(), sizeof(spa_meta_cursor));
    std::memcpy(shifted.data() + sizeof(spa_meta_cursor) + 1, bitmap, size - sizeof(spa_meta_cursor));
    std::vector<uint64_t> aligned((shifted.size() + 7) / 8);
    std::memcpy(aligned.data(), shifted.data(), shifted.size());
    reinterpret_cast<spa_meta_cursor*>(aligned.data())->bitmap_offset = sizeof(spa_meta_cursor) + 1;
    meta = ReadCursorMeta(aligned.data(), size + 1);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->shape.size(), QSize(side, side));
    EXPECT_EQ(meta->shape.pixel(3, 1), qRgba(0x11, 0x22, 7, 0x80));

    c->id = 0;
    meta = ReadCursorMeta(storage.data(), size);
    ASSERT_TRUE(meta);
    EXPECT_FALSE(meta->visible);
    EXPECT_FALSE(ReadCursorMeta(storage.data(), sizeof(spa_meta_cursor) - 1)) << "too small for a cursor header";
}

}  // namespace
}  // namespace recplay
