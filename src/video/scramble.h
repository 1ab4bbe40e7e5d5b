#pragma once
// The scrambled region of protected pictures and the key that restores it.

#include <cstdint>
#include <span>

#include "container/formatconstants.h"
#include "container/structures.h"

namespace recplay {

// How a recording is protected, and what it takes to restore its pictures.
struct Protection {
    ProtectionMode mode = ProtectionMode::None;
    int32_t keyNumber = 0;
    format::PictureKey password{};  // the accepted password, zero-filled

    bool IsProtected() const { return mode != ProtectionMode::None; }
};

// The 21-byte key text: the password itself, or the key number written as text.
format::PictureKey MakePictureKey(const Protection& protection);

// XORs the 20-byte region at data.size() / 2 with head bytes 4 … 23 and the key read
// backwards (key[20] … key[1]). Its own inverse: it scrambles and restores alike. Does
// nothing for data of at most 10240 bytes.
void ScrambleRegion(std::span<uint8_t> data, const format::PictureKey& key);

// Restores the scrambled region of one picture's data when the recording is protected.
void UnscrambleRegion(std::span<uint8_t> data, const Protection& protection);

}  // namespace recplay
