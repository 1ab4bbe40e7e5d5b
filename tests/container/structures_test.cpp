/*
 * Checks the decoding of overlay blocks from their fixed byte layout, including unscrambling the
 * text and reading the style flags. Also checks the full-screen and title rules of player
 * settings, the password hash and the key-number text.
 */
#include "container/structures.h"

#include <gtest/gtest.h>

#include <cstring>

#include "container/formatconstants.h"
#include "platform/stream.h"

namespace recplay {
namespace {

// Layout: 40 scrambled text bytes, x at 40, y at 44, font size at 48, a 20-byte face name at 52,
// colour at 72 and four style bytes at 76. Text longer than 40 bytes is cut.
std::array<uint8_t, format::kOverlayBlockSize> OverlayBytes(const std::string& text, std::array<uint8_t, 4> style) {
    std::array<uint8_t, format::kOverlayBlockSize> b{};
    std::memcpy(b.data(), text.data(), std::min<size_t>(text.size(), 40));
    ScrambleOverlayText(std::span<uint8_t, 40>(b.data(), 40));
    StoreInt32(&b[40], 12);
    StoreInt32(&b[44], -3);
    StoreInt32(&b[48], 14);
    std::memcpy(&b[52], "ABCDEFGHIJKLMNOPQRST", 20);  // a face name filling its whole field
    StoreInt32(&b[72], 0x0000FF);
    std::copy(style.begin(), style.end(), &b[76]);
    return b;
}

TEST(OverlayBlock, UnscramblesTheTextAndTakesStylesOnlyWhenExactlyOne) {
    // Style bytes 1, 2, 255 and 1 should give bold and strike-out only, since only a value of
    // exactly 1 sets a flag.
    const OverlayBlock o = OverlayBlock::FromBytes(OverlayBytes("Hello", {1, 2, 255, 1}));
    EXPECT_EQ(o.text, "Hello");
    EXPECT_EQ(o.x, 12);
    EXPECT_EQ(o.y, -3);
    EXPECT_EQ(o.fontSize, 14);
    EXPECT_EQ(o.fontName, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(o.color, 0xFF);
    EXPECT_TRUE(o.bold);
    EXPECT_FALSE(o.italic);
    EXPECT_FALSE(o.underline);
    EXPECT_TRUE(o.strikeOut);
}

TEST(OverlayBlock, TextOfFortyCharactersIsWholeAndALeadingNulIsEmpty) {
    const std::string forty(40, 'x');
    EXPECT_EQ(OverlayBlock::FromBytes(OverlayBytes(forty, {})).text, forty);
    // A NUL in the first byte ends the text at once, even though bytes follow it.
    EXPECT_EQ(OverlayBlock::FromBytes(OverlayBytes(std::string("\0abc", 4), {})).text, "");
}

TEST(OverlayBlock, ScramblingKeyFollowsTheFixedSequence) {
    std::array<uint8_t, 40> zeros{};
    ScrambleOverlayText(zeros);
    EXPECT_EQ(zeros[0], 165);
    EXPECT_EQ(zeros[1], 158);
    EXPECT_EQ(zeros[24], static_cast<uint8_t>(165 - 168));
    EXPECT_EQ(zeros[39], static_cast<uint8_t>(165 - 273));
}

TEST(PlayerSettings, MaximizedWithoutBorderCountsAsFullScreen) {
    struct Case {
        int32_t fullScreen, border, maximized, expected;
    };
    // Full screen becomes 1 when maximized is exactly 1 and border is 0. Maximized 5 or a border
    // of 1 or 2 leaves it 0, and an existing 1 is kept.
    for (const Case c : {Case{0, 0, 1, 1}, Case{0, 0, 5, 0}, Case{0, 1, 1, 0}, Case{0, 2, 1, 0}, Case{1, 1, 0, 1}}) {
        PlayerSettings s;
        s.Set(PlayerSettings::kFullScreen, c.fullScreen);
        s.Set(PlayerSettings::kBorder, c.border);
        s.Set(PlayerSettings::kMaximized, c.maximized);
        s.NormaliseFullScreen();
        EXPECT_EQ(s.Get(PlayerSettings::kFullScreen), c.expected)
            << c.fullScreen << " " << c.border << " " << c.maximized;
    }
}

TEST(PlayerSettings, TitleOfTwentyThreeCharactersIsWhole) {
    PlayerSettings s;
    s.SetTitle("12345678901234567890123");
    EXPECT_EQ(s.Title(), "12345678901234567890123");
    // A 27-character title is cut to its first 23 characters.
    s.SetTitle("123456789012345678901234567");
    EXPECT_EQ(s.Title(), "12345678901234567890123");
}

TEST(PasswordHash, IsTheWeightedSumOverTheBytes) {
    const uint8_t ab[] = {'a', 'b'};
    // The hash starts at 7919 and adds each byte times a weight: 3 for the first byte and 5 for
    // the second.
    EXPECT_EQ(format::PasswordHash(ab), 7919 + 'a' * 3 + 'b' * 5);
    const uint8_t upper[] = {'A', 'b'};
    EXPECT_NE(format::PasswordHash(upper), format::PasswordHash(ab));
}

TEST(KeyNumberText, IsDecimalInTwentyOneZeroBytes) {
    const auto key = format::KeyNumberText(-1234);
    // The decimal text is followed by zero bytes through index 20, so it reads as a NUL-terminated
    // string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data())), "-1234");
    EXPECT_EQ(key[5], 0);
    EXPECT_EQ(key[20], 0);
}

}  // namespace
}  // namespace recplay
