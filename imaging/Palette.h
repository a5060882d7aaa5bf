// SPDX-License-Identifier: MIT
// The seven built-in 256-colour palettes, built once and read-only afterwards.
#pragma once

namespace qx {

constexpr int kNbrPalettes = 7;
constexpr int kPaletteEntries = 256;

// The 256 entries of palette 0..6, three bytes each in the order blue, green, red; entry 0
// stands for the low end of a range, entry 255 for the high end. The caller checks the number.
const unsigned char* PaletteTable(int palette);

}  // namespace qx
