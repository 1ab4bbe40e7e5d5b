/*
 * Applies or restores the XOR scramble of protected pictures: the key text comes from the
 * protection's mode, then a fixed-size region in the middle of the picture's data is XORed with
 * early bytes of the same data and with the key read backwards.
 */
#include "scramble.h"

namespace recplay {

format::PictureKey MakePictureKey(const Protection& protection) {
    // Every mode other than key number uses the stored password as the key text.
    if (protection.mode == ProtectionMode::KeyNumber) return format::KeyNumberText(protection.keyNumber);
    return protection.password;
}

void ScrambleRegion(std::span<uint8_t> data, const format::PictureKey& key) {
    if (data.size() <= static_cast<size_t>(format::kScrambleThreshold)) return;
    uint8_t* region = data.data() + data.size() / 2;
    // The head bytes lie far before the mid-data region, so they are never changed, and a second
    // pass undoes the first.
    const uint8_t* head = data.data() + format::kScrambleHeadOffset;
    for (int i = 0; i < format::kScrambleRegionSize; ++i)
        region[i] ^= static_cast<uint8_t>(head[i] ^ key[format::kScrambleRegionSize - i]);
}

void UnscrambleRegion(std::span<uint8_t> data, const Protection& protection) {
    if (!protection.IsProtected()) return;
    ScrambleRegion(data, MakePictureKey(protection));
}

}  // namespace recplay
