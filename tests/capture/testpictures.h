#pragma once
// The known pictures the test client shows and the capture tests expect: picture n is a
// pattern in which neighbouring pixels and every colour channel differ, so that a shifted,
// scaled or channel-swapped capture never matches.

#include <cstdint>

namespace recplay::testing {

// Pixel (x, y) of picture n as 0xRRGGBB.
inline uint32_t TestPixel(int n, int x, int y) {
    const uint32_t r = static_cast<uint32_t>(x * 7 + n * 50) & 0xff;
    const uint32_t g = static_cast<uint32_t>(y * 5 + n * 30) & 0xff;
    const uint32_t b = static_cast<uint32_t>(((x / 8) ^ (y / 8)) * 16 + n * 90) & 0xff;
    return (r << 16) | (g << 8) | b;
}

}  // namespace recplay::testing
