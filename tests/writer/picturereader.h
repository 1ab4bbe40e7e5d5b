#pragma once
// Decodes one tile's picture data the way the player reads it, from the pieces of the video
// library: scrambled region, zlib, word run-length coding, bitmap and palette pictures.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>
#include <span>

#include "video/scramble.h"

namespace recplay::test {

// The picture of picture data written with the recording's picture coding kind (0 JPEG, 1 to
// 3 bitmap) for a tile rectangle of the given size; nothing when the data does not decode
// within the capacities the player allows.
std::optional<QImage> ReadPicture(std::span<const uint8_t> data, int32_t codingKind, QSize rect,
                                  const Protection& protection);

}  // namespace recplay::test
