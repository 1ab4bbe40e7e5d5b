/*
 * Builds two 256-entry tables of 5-6-5 pixels at compile time from the format's entry functions,
 * and picks one for a picture by its palette selector.
 */
#pragma once
// The two fixed palettes of palette pictures, as 5-6-5 pixels.

#include <array>
#include <cstdint>

#include "container/formatconstants.h"

namespace recplay {

using Palette565 = std::array<uint16_t, 256>;

// entry must be usable in a constant expression, since the results initialize constexpr tables.
constexpr Palette565 MakePalette(uint16_t (*entry)(int)) {
    Palette565 p{};
    for (int i = 0; i < 256; ++i) p[i] = entry(i);
    return p;
}

inline constexpr Palette565 kStandardPalette = MakePalette(format::StandardPaletteEntry);
inline constexpr Palette565 kAlternatePalette = MakePalette(format::AlternatePaletteEntry);

// Any selector other than the alternate one gets the standard palette.
inline const Palette565& PaletteFor(int16_t selector) {
    return selector == format::kAlternatePaletteSelector ? kAlternatePalette : kStandardPalette;
}

}  // namespace recplay
