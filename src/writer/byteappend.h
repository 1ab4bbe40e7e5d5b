#pragma once
// Appending the little-endian fields of the file format to a byte buffer.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/stream.h"

namespace recplay {

inline void AppendBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void AppendInt32(std::vector<uint8_t>& out, int32_t value) {
    const size_t at = out.size();
    out.resize(at + 4);
    StoreInt32(&out[at], value);
}

}  // namespace recplay
