#pragma once
// Word run-length encoding of bitmap pictures, the inverse of DecodeWordRle: runs of one
// 16-bit word are written as the four words 0, 0, count, word.

#include <cstdint>
#include <span>
#include <vector>

namespace recplay {

// Encodes 16-bit words; the result is little-endian bytes that decode to exactly words.
// The first word and the last three words are always written literally, and a zero word
// that the decoder could read as the start of a run marker is itself written as a run.
std::vector<uint8_t> EncodeWordRle(std::span<const uint16_t> words);

// The same for bytes read as little-endian words; an odd byte count is padded with one
// zero byte first (the decoder ignores a trailing odd byte, so the pad must be there).
std::vector<uint8_t> EncodeWordRleBytes(std::span<const uint8_t> bytes);

}  // namespace recplay
