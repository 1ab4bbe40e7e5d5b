#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "video/wordrle.h"
#include "writer/wordrleencoder.h"

namespace recplay {
namespace {

using Words = std::vector<uint16_t>;

Words ToWords(const std::vector<uint8_t>& bytes) {
    Words w(bytes.size() / 2);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return w;
}

Words Repeat(uint16_t value, size_t n) {
    return Words(n, value);
}

Words Join(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes, then checks that the player's decoder gives back exactly the input within a
// capacity of exactly the input's length, and that the first word and the last three
// words of the coded form are the input's own (always literal).
void ExpectRoundTrip(const Words& input) {
    SCOPED_TRACE("input of " + std::to_string(input.size()) + " words");
    const std::vector<uint8_t> coded = EncodeWordRle(input);
    ASSERT_EQ(coded.size() % 2, 0u);
    EXPECT_EQ(WordRleDecodedLength(coded), input.size());
    Words decoded(input.size());
    const auto n = DecodeWordRle(coded, decoded);
    ASSERT_TRUE(n.has_value()) << "decoded form is longer than the input";
    ASSERT_EQ(*n, input.size());
    EXPECT_EQ(decoded, input);

    const Words out = ToWords(coded);
    if (input.empty()) {
        EXPECT_TRUE(out.empty());
        return;
    }
    EXPECT_EQ(out.front(), input.front());
    if (input.size() >= 4) {
        ASSERT_GE(out.size(), 4u);
        EXPECT_TRUE(std::equal(out.end() - 3, out.end(), input.end() - 3));
    }
}

TEST(WordRleEncoder, TrickyInputsRoundTrip) {
    const std::vector<Words> cases = {
        {},
        {5},
        {0},
        {0, 0},
        {0, 0, 1},
        {0, 0, 1, 2},  // a would-be marker at position 0 is literal
        {0, 0, 1, 2, 3},
        {1, 0, 0, 5},     // the triple lies in the literal tail
        {1, 0, 0, 5, 6},  // the triple at position 1 must become a run
        {1, 0, 0, 5, 6, 7},
        {7, 0, 0, 3, 0, 0, 9},
        {1, 2, 0, 0, 9, 4},  // zero pair straddling the end of the coded middle
        {1, 2, 3, 0, 0, 9},  // zero pair in the tail only
        {1, 2, 0, 0, 9},
        {1, 0, 5, 6, 7},  // a lone zero followed by the tail
        {1, 2, 3, 0, 0, 1, 8},
        {1, 5, 0, 0, 1, 0, 0, 1, 0, 0, 1, 4, 4},
        {1, 0, 0, 0, 0, 0, 0, 1, 2, 3},
        {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
        Join({{1, 2, 3}, Repeat(0, 8)}),  // ends in zeros
        Join({{3}, Repeat(0, 1), Repeat(7, 9), {0, 5, 6}}),
        Repeat(0, 10),
        Repeat(0xFFFF, 40),
        Join({{2}, Repeat(0, 70000), {1, 2, 3}}),  // zero run split past 65535
        Join({{2}, Repeat(0, 65536), {0, 7, 8}}),  // split leaves a lone zero before 0, 7
        Join({{2}, Repeat(0x1234, 65535), {4, 5, 6}}),
        Join({{2}, Repeat(0x1234, 65536), {4, 5, 6}}),
        Join({{2}, Repeat(0x1234, 65540), {4, 5, 6}}),
        Repeat(0x4321, 200000),
    };
    for (const Words& input : cases) ExpectRoundTrip(input);
}

TEST(WordRleEncoder, RandomInputsRoundTrip) {
    std::mt19937 rng(20240611);
    const uint16_t alphabet[] = {0, 0, 0, 1, 2, 0xFFFF, 0x8000};
    for (int round = 0; round < 400; ++round) {
        Words input;
        const size_t length = rng() % 300;
        while (input.size() < length) {
            const uint16_t v = rng() % 3 == 0 ? static_cast<uint16_t>(rng())
                                              : alphabet[rng() % std::size(alphabet)];
            const size_t run = rng() % 4 == 0 ? 1 + rng() % 12 : 1;
            input.insert(input.end(), run, v);
        }
        input.resize(length);
        ExpectRoundTrip(input);
        if (HasFailure()) return;
    }
}

TEST(WordRleEncoder, RunsShrinkAndLiteralDataDoesNotGrow) {
    // A long run costs a marker per 65535 words, plus the literal first and last words.
    const Words longRun = Repeat(0x1234, 3 * 65535 + 10);
    EXPECT_LE(EncodeWordRle(longRun).size() / 2, 4u * 4 + 4);
    // Data without repeats and without zeros is written word for word.
    Words plain(1000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint16_t>(i + 1);
    EXPECT_EQ(EncodeWordRle(plain).size(), plain.size() * 2);
}

TEST(WordRleEncoder, OddByteCountIsPaddedSoNoByteIsLost) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::vector<uint8_t> coded = EncodeWordRleBytes(bytes);
    Words decoded(6);
    ASSERT_EQ(DecodeWordRle(coded, decoded), 6u);
    EXPECT_EQ(decoded, (Words{0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x000B}));
}

}  // namespace
}  // namespace recplay
