#pragma once
// The metadata a screen-cast stream sends beside each picture, read from the bytes the
// producer wrote: the areas that changed, and the cursor (position, hot spot, picture).
// Every offset and size is checked against the metadata's own size.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>

#include "writer/iconencoder.h"

namespace recplay {

// Cursor pictures larger than a recording holds (kMaxIconSide on a side) are passed over.

// What one buffer says about the cursor.
struct CursorMeta {
    bool visible = false;  // false: no cursor on the picture (the others are then unset)
    QPoint position;       // the hot spot, in picture pixels
    QPoint hotSpot;
    QImage shape;          // ARGB32 when the buffer carries a new picture of it, else null
};

// Reads a cursor header (SPA_META_Cursor) of `size` bytes at `data` (aligned as the
// header); none when it is too small to hold one. A picture that is out of bounds, too
// large or in an unknown layout is left out (the position still counts).
std::optional<CursorMeta> ReadCursorMeta(const void* data, uint32_t size);

// Reads the changed areas (SPA_META_VideoDamage: regions up to the first empty one) of `size`
// bytes at `data`, clipped to `area`; empty areas are dropped.
std::vector<QRect> ReadDamageRegions(const void* data, uint32_t size, const QRect& area);

}  // namespace recplay
