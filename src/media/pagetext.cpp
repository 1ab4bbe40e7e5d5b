#include "media/pagetext.h"

namespace recplay {

namespace {

// The escape index of a group, or -1 when the group is written as itself.
int EscapeOf(uint32_t group) {
    for (size_t i = 0; i < kPageTextEscapes.size(); ++i)
        if (kPageTextEscapes[i] == group) return static_cast<int>(i);
    return -1;
}

}  // namespace

void AppendPageText(std::span<const uint8_t> bytes, std::string& out) {
    const int64_t groups = (int64_t(bytes.size()) * 8 + 6) / 7;
    // Few groups are escaped: about one in forty.
    out.reserve(out.size() + size_t(groups + groups / 32));
    // The next group from a bit buffer refilled a byte at a time.
    size_t next = 0;
    uint32_t bits = 0;
    int count = 0;
    for (int64_t g = 0; g < groups; ++g) {
        while (count < 7) {
            bits = (bits << 8) | (next < bytes.size() ? bytes[next] : 0);
            ++next;
            count += 8;
        }
        count -= 7;
        const uint32_t value = (bits >> count) & 0x7F;
        const int escape = EscapeOf(value);
        if (escape < 0) {
            out.push_back(static_cast<char>(value));
            continue;
        }
        const uint32_t code = kPageTextEscapeBase + uint32_t(escape);
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace recplay
