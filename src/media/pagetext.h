#pragma once
// The text form of the share page's binary block: bytes written as UTF-8 text that an HTML
// parser hands to the page's script unchanged, about 1.17 times their size (base64 takes
// 4 / 3).
//
// The bytes are read as a stream of bits, most significant first, in groups of 7 (the last
// group filled with zero bits). A group is written as the character of its value, except the
// three values an HTML parser would not keep inside a script element: NUL (replaced), CR
// (turned into LF) and '<' (which could end the element). Such a group is written as the
// character U+00C0 + i, two bytes of UTF-8, i being its place in kPageTextEscapes. Every
// character stays below U+0100, which browsers parse and hold as one byte a character (text
// with higher characters took twice as long to parse). The reader knows the number of bytes
// and drops the bits left.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace recplay {

inline constexpr std::array<uint8_t, 3> kPageTextEscapes = {0x00, 0x0D, 0x3C};
inline constexpr uint32_t kPageTextEscapeBase = 0xC0;

// Appends the text of bytes to out.
void AppendPageText(std::span<const uint8_t> bytes, std::string& out);

// The most UTF-8 bytes AppendPageText writes for byteCount bytes: two per group.
constexpr int64_t MaxPageTextBytes(int64_t byteCount) {
    return (byteCount * 8 + 6) / 7 * 2;
}

}  // namespace recplay
