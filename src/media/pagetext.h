#pragma once
// The text form of the share page's binary block: bytes written as UTF-8 text that an HTML
// parser hands to the page's script unchanged, about 8 / 7 of their size (base64 takes 4 / 3).
//
// The bytes are read as a stream of bits, most significant first, in groups of 7 (the last
// group filled with zero bits). A group is written as the character of its value, except the
// three values an HTML parser would not keep inside a script element: NUL (replaced), CR
// (turned into LF) and '<' (which could end the element). Such a group and the group after it
// (zero when there is none) are written together as one two-byte character:
// U+00A0 + (i << 7 | next), i being the group's place in kPageTextEscapes. Either way every
// byte of text carries 7 bits. The reader knows the number of bytes and drops the bits left.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace recplay {

inline constexpr std::array<uint8_t, 3> kPageTextEscapes = {0x00, 0x0D, 0x3C};
inline constexpr uint32_t kPageTextEscapeBase = 0xA0;

// Appends the text of bytes to out.
void AppendPageText(std::span<const uint8_t> bytes, std::string& out);

// The most UTF-8 bytes AppendPageText writes for byteCount bytes: one per group, and one more
// when the last group is escaped alone.
constexpr int64_t MaxPageTextBytes(int64_t byteCount) {
    return (byteCount * 8 + 6) / 7 + 1;
}

}  // namespace recplay
