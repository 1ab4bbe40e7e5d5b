/*
 * Tests DecodeWordRle and WordRleDecodedLength on 16-bit little-endian words. A run is written as
 * 0, 0, count, value, and it is expanded only when it starts after the first word and its value
 * word is present. A count of 0 is not a run. The decoder rejects output that would overflow the
 * buffer it is given.
 */
#include "video/wordrle.h"

#include <gtest/gtest.h>

#include <vector>

namespace recplay {
namespace {

// Packs each word low byte first, the order the decoder reads.
std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> b;
    for (uint16_t w : words) {
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    return b;
}

// Decodes into a buffer of capacity words. Returns nullopt when the decoder refuses the input,
// otherwise trims the buffer to the count the decoder reports.
std::optional<std::vector<uint16_t>> Decode(const std::vector<uint8_t>& coded, size_t capacity) {
    std::vector<uint16_t> out(capacity);
    auto n = DecodeWordRle(coded, out);
    if (!n) return std::nullopt;
    out.resize(*n);
    return out;
}

TEST(WordRle, DecodesRunsOnlyInsideTheLiteralBorders) {
    struct Case {
        std::vector<uint16_t> coded;
        std::vector<uint16_t> decoded;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{}, {}, "empty"},
        {{7}, {7}, "one word"},
        {{1, 0, 0, 3, 9}, {1, 9, 9, 9}, "a run after the first word"},
        {{0, 0, 2, 5, 8, 8, 8}, {0, 0, 2, 5, 8, 8, 8}, "a triple at position 0 is literal"},
        {{1, 2, 0, 0, 3}, {1, 2, 0, 0, 3}, "a triple within the last three words is literal"},
        {{1, 0, 0, 3, 4}, {1, 4, 4, 4}, "a run ending on the last word"},
        {{1, 0, 0, 0, 4, 6}, {1, 0, 6, 6, 6, 6}, "count 0 is no run, but the next word may start one"},
        {{1, 0, 0, 2, 6, 0, 0, 1, 7, 5, 5, 5}, {1, 6, 6, 7, 5, 5, 5}, "runs back to back"},
    };
    for (const Case& c : cases) {
        auto out = Decode(Bytes(c.coded), 64);
        ASSERT_TRUE(out.has_value()) << c.why;
        EXPECT_EQ(*out, c.decoded) << c.why;
        // The length-only function must agree with the decoder without needing a buffer.
        EXPECT_EQ(WordRleDecodedLength(Bytes(c.coded)), c.decoded.size()) << c.why;
    }
}

TEST(WordRle, IgnoresATrailingOddByte) {
    auto coded = Bytes({1, 2});
    // A single byte left over cannot form a word and must add nothing.
    coded.push_back(0xAB);
    EXPECT_EQ(*Decode(coded, 8), (std::vector<uint16_t>{1, 2}));
}

TEST(WordRle, OutputExactlyAtCapacityIsAcceptedOneMoreWordIsNot) {
    // 1, then 0, 0, 1000, 9 gives 1000 nines, then 2, 3 and 4: 1004 words in all, so 1003 is one
    // too few.
    const auto coded = Bytes({1, 0, 0, 1000, 9, 2, 3, 4});  // 1 + 1000 + 3 words
    EXPECT_TRUE(Decode(coded, 1004).has_value());
    EXPECT_FALSE(Decode(coded, 1003).has_value());
    // A long run never writes past the buffer it was given.
    std::vector<uint16_t> guarded(12, 0xEEEE);
    // The span covers 10 of the 12 words; a run of 65535 must fail without touching words 10 and
    // 11.
    EXPECT_FALSE(DecodeWordRle(Bytes({1, 0, 0, 65535, 9, 2, 3, 4}), std::span(guarded.data(), 10)).has_value());
    EXPECT_EQ(guarded[10], 0xEEEE);
    EXPECT_EQ(guarded[11], 0xEEEE);
}

}  // namespace
}  // namespace recplay
