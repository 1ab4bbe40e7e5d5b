/*
 * Expands word run-length data and predicts its length, both walking the words alike: word 0 is
 * literal, a 0, 0, count, value group starting where four words still fit expands to count copies,
 * other words are literals, and the last words too few for a group are copied as they stand. For
 * words 7, 0, 0, 3, 9, 5 the length is 5: 7, 9, 9, 9, 5.
 */
#include "wordrle.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace recplay {

// The memcpy calls copy words in host order, which matches Word only on little-endian hosts.
static_assert(std::endian::native == std::endian::little, "words are copied as they lie in memory");

namespace {
inline uint16_t Word(const uint8_t* p, size_t j) { return static_cast<uint16_t>(p[2 * j] | (p[2 * j + 1] << 8)); }
}  // namespace

uint64_t WordRleDecodedLength(std::span<const uint8_t> coded) {
    // An odd trailing byte is dropped by the division.
    const size_t n = coded.size() / 2;
    if (n == 0) return 0;
    const uint8_t* p = coded.data();
    uint64_t length = 1;
    size_t j = 1;
    while (j + 3 < n) {
        if (Word(p, j) == 0 && Word(p, j + 1) == 0 && Word(p, j + 2) != 0) {
            length += Word(p, j + 2);
            j += 4;
        } else {
            ++length;
            ++j;
        }
    }
    return length + (n - j);
}

std::optional<size_t> DecodeWordRle(std::span<const uint8_t> coded, std::span<uint16_t> out) {
    const size_t n = coded.size() / 2;
    if (n == 0) return 0;
    const uint8_t* p = coded.data();
    uint16_t* dst = out.data();
    const size_t capacity = out.size();
    size_t o = 0;
    if (capacity == 0) return std::nullopt;
    dst[o++] = Word(p, 0);
    size_t j = 1;
    while (j + 3 < n) {
        // Copy the literal stretch up to the next 0, 0, non-zero triple in one go.
        size_t k = j;
        while (k + 3 < n && !(p[2 * k] == 0 && p[2 * k + 1] == 0 && p[2 * k + 2] == 0 && p[2 * k + 3] == 0 &&
                              (p[2 * k + 4] | p[2 * k + 5]) != 0))
            ++k;
        const size_t literals = k - j;
        if (literals > 0) {
            // o never exceeds capacity, so capacity − o cannot wrap.
            if (literals > capacity - o) return std::nullopt;
            std::memcpy(dst + o, p + 2 * j, literals * 2);  // little-endian host
            o += literals;
            j = k;
        }
        // Here the scan stopped at a group, or too few words remain to start one.
        if (j + 3 < n) {
            const uint16_t count = Word(p, j + 2);
            if (count > capacity - o) return std::nullopt;
            std::fill_n(dst + o, count, Word(p, j + 3));
            o += count;
            j += 4;
        }
    }
    // Up to three words that cannot begin a group are copied as literals.
    const size_t tail = n - j;
    if (tail > capacity - o) return std::nullopt;
    std::memcpy(dst + o, p + 2 * j, tail * 2);
    return o + tail;
}

}  // namespace recplay
