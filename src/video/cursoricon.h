#pragma once
// Cursor shapes: icon files checked by their headers before anything is decoded, then
// loaded with their transparency.

#include <QImage>
#include <cstdint>
#include <span>

#include "container/result.h"

namespace recplay {

// Shapes larger than these are not cursors.
inline constexpr int32_t kMaxCursorShapeBytes = 4 * 1024 * 1024;
inline constexpr int32_t kMaxCursorSide = 1024;

// Loads the first image of an icon file as an ARGB32 (premultiplied) picture. Its headers
// are read first: the image must be at most 1024 × 1024 pixels and, for a bitmap image, its
// colour rows and mask rows must all be in the file, so that nothing is drawn from bytes
// the file does not hold and nothing large is allocated for a small file.
Result<QImage> LoadCursorIcon(std::span<const uint8_t> bytes);

}  // namespace recplay
