#pragma once
// zlib streams (RFC 1950) made with libdeflate.

#include <cstdint>
#include <span>
#include <vector>

namespace recplay {

// Compresses bytes into one zlib stream at a libdeflate level (1 … 12).
std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> bytes, int level);

}  // namespace recplay
