#pragma once
// Word run-length coding of bitmap pictures: 16-bit little-endian words where the triple
// 0, 0, count (count ≠ 0) at positions 1 … n − 4 is followed by a word to repeat count times.

#include <cstdint>
#include <optional>
#include <span>

namespace recplay {

// The number of words the coded bytes decode to (a trailing odd byte is ignored).
uint64_t WordRleDecodedLength(std::span<const uint8_t> coded);

// Decodes into out. Returns the number of words written, or nothing when the output would
// exceed out.size() words; nothing is written past out in either case.
std::optional<size_t> DecodeWordRle(std::span<const uint8_t> coded, std::span<uint16_t> out);

}  // namespace recplay
