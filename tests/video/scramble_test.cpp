/*
 * Tests the scrambling of a picture's middle region and how protection settings become a picture
 * key. Pictures larger than 10240 bytes get 20 bytes at their midpoint XORed with earlier bytes of
 * the picture and with the key. Applying the same call twice restores the input. Key-number and
 * password protection are checked through UnscrambleRegion and MakePictureKey.
 */
#include "video/scramble.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace recplay {
namespace {

// Bytes counting 1, 2, 3, …; the uint8_t wraps after 255, so long sequences repeat with period 256
// and never hold a long run of zeros.
std::vector<uint8_t> Sequence(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{1});
    return v;
}

// 10240 bytes is the largest size left untouched; the next test starts at 10241.
TEST(ScrambleRegion, LeavesPicturesOfAtMost10240BytesPlain) {
    format::PictureKey key;
    key.fill(0x5A);
    auto plain = Sequence(10240);
    auto data = plain;
    ScrambleRegion(data, key);
    EXPECT_EQ(data, plain);
}

TEST(ScrambleRegion, ChangesTwentyBytesAtTheMiddleAndIsItsOwnInverse) {
    format::PictureKey key{};
    for (int i = 0; i < 21; ++i) key[i] = static_cast<uint8_t>(0x80 + i);
    // 10241 bytes is the smallest scrambled size; its region starts at 10241 / 2 = 5120 in integer
    // division and covers bytes 5120 to 5139.
    const auto plain = Sequence(10241);
    auto data = plain;
    ScrambleRegion(data, key);
    for (size_t i = 0; i < data.size(); ++i) {
        const bool inRegion = i >= 5120 && i < 5140;
        if (!inRegion) {
            ASSERT_EQ(data[i], plain[i]) << i;
        } else {
            const size_t r = i - 5120;
            // Byte 5120 + r takes plain[4 + r] and key[20 - r], so the key is read backwards from
            // index 20; this is why 21 key bytes are filled. For example, byte 5120 is XORed with
            // plain[4] and key[20].
            EXPECT_EQ(data[i], plain[i] ^ plain[4 + r] ^ key[20 - r]) << i;
        }
    }
    // The mask comes from bytes 4 to 23 and the key, all outside the region, so a second pass
    // removes exactly what the first one added.
    ScrambleRegion(data, key);
    EXPECT_EQ(data, plain);
}

TEST(PictureKey, KeyNumberTextNeverUsesItsFirstCharacter) {
    // Two key numbers that differ only in their first digit restore the same bytes.
    Protection a{ProtectionMode::KeyNumber, 12345, {}};
    // Only the first digit differs from a, so the scrambled results must match.
    Protection b{ProtectionMode::KeyNumber, 92345, {}};
    auto da = Sequence(20000), db = Sequence(20000);
    UnscrambleRegion(da, a);
    UnscrambleRegion(db, b);
    EXPECT_EQ(da, db);
    // A change in the last digit must reach the key, or the two results would be equal.
    Protection c{ProtectionMode::KeyNumber, 12346, {}};
    auto dc = Sequence(20000);
    UnscrambleRegion(dc, c);
    EXPECT_NE(da, dc);
}

TEST(PictureKey, ShortPasswordLeavesTheRestOfTheKeyZero) {
    Protection p{ProtectionMode::Password, 0, {}};
    // Only two characters are set; the key must carry the second one and nothing from index 2 to
    // 20.
    p.password[0] = 'a';
    p.password[1] = 'b';
    const auto key = MakePictureKey(p);
    EXPECT_EQ(key[1], 'b');
    for (int i = 2; i < 21; ++i) EXPECT_EQ(key[i], 0);
    // Without protection nothing changes.
    auto d = Sequence(20000);
    // A default Protection must leave the data as it was.
    UnscrambleRegion(d, Protection{});
    EXPECT_EQ(d, Sequence(20000));
}

}  // namespace
}  // namespace recplay
