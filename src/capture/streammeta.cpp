/*
 * Reads the metadata a screen-cast producer writes beside a picture: the cursor's position, hot
 * spot and optional bitmap, and the list of changed regions clipped to the picture. Every offset,
 * stride and size taken from the bytes is checked in 64 bits against the metadata's own size
 * before anything past the fixed headers is read, so a malformed buffer yields a cursor without a
 * picture or fewer regions rather than a read out of bounds.
 */
#include "capture/streammeta.h"

#include <spa/buffer/meta.h>

#include <algorithm>
#include <cstring>

#include "capture/pixelformats.h"

namespace recplay {

std::optional<CursorMeta> ReadCursorMeta(const void* data, uint32_t size) {
    if (!data || size < sizeof(spa_meta_cursor)) return std::nullopt;
    const auto* c = static_cast<const spa_meta_cursor*>(data);
    CursorMeta meta;
    // An id of 0 or SPA_ID_INVALID gives a meta with visible false, which is distinct from
    // nullopt: the header was there and says no cursor.
    if (c->id == SPA_ID_INVALID || c->id == 0) return meta;  // no cursor on the picture
    meta.visible = true;
    meta.position = QPoint(c->position.x, c->position.y);
    meta.hotSpot = QPoint(c->hotspot.x, c->hotspot.y);
    // An offset inside the cursor header would overlap it; the sum is widened so that an offset
    // near UINT32_MAX cannot wrap below size.
    if (c->bitmap_offset < sizeof(spa_meta_cursor) || uint64_t{c->bitmap_offset} + sizeof(spa_meta_bitmap) > size) {
        return meta;  // no new picture of the cursor
    }
    // The producer picks the offset: the bitmap header may lie at any byte, so it is copied
    // out rather than read in place.
    const uint8_t* at = static_cast<const uint8_t*>(data) + c->bitmap_offset;
    spa_meta_bitmap bitmap;
    std::memcpy(&bitmap, at, sizeof bitmap);
    const auto layout = LayoutOfSpaFormat(bitmap.format);
    const uint64_t w = bitmap.size.width, h = bitmap.size.height;
    // Bytes from the bitmap header to the end of the metadata, against which the pixels are
    // bounded.
    const uint64_t room = size - c->bitmap_offset;
    // Four bytes per pixel are assumed. For example 32 x 32 with stride 128 and offset 16 needs 16
    // + 128 * 31 + 128 = 4112 bytes of room; the last row is counted as w * 4, not a full stride.
    if (!layout || w == 0 || h == 0 || w > kMaxIconSide || h > kMaxIconSide || bitmap.stride < 0 ||
        uint64_t(bitmap.stride) < w * 4 || bitmap.offset < sizeof(spa_meta_bitmap) ||
        uint64_t{bitmap.offset} + uint64_t(bitmap.stride) * (h - 1) + w * 4 > room) {
        return meta;
    }
    meta.shape = ConvertToArgb32(at + bitmap.offset, bitmap.stride, *layout, static_cast<int>(w), static_cast<int>(h));
    return meta;
}

std::vector<QRect> ReadDamageRegions(const void* data, uint32_t size, const QRect& area) {
    std::vector<QRect> rects;
    if (!data) return rects;
    const auto* regions = static_cast<const spa_meta_region*>(data);
    // The division floors, so a trailing partial region is ignored.
    const size_t count = size / sizeof(spa_meta_region);
    for (size_t i = 0; i < count; ++i) {
        const spa_region& r = regions[i].region;
        if (r.size.width == 0 || r.size.height == 0) break;  // the list's end
        // Kept in 64 bits until clipped: a region may lie anywhere.
        const int64_t left = std::max<int64_t>(r.position.x, area.left());
        const int64_t top = std::max<int64_t>(r.position.y, area.top());
        // QRect's right() is inclusive, hence the + 1. With an area 1920 wide, a region at x 1900
        // that is 100 wide ends at 1920 and keeps a width of 20.
        const int64_t right = std::min<int64_t>(int64_t{r.position.x} + r.size.width, int64_t{area.right()} + 1);
        const int64_t bottom = std::min<int64_t>(int64_t{r.position.y} + r.size.height, int64_t{area.bottom()} + 1);
        if (left < right && top < bottom) {
            rects.emplace_back(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                               static_cast<int>(bottom - top));
        }
    }
    return rects;
}

}  // namespace recplay
