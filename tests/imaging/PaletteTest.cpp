// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>

#include "qxtools.h"

namespace {

// Channel values as ints, so comparisons print numbers rather than characters.
struct Rgb {
  int r, g, b;
};

// Looks up one palette entry. The function fills blue, green, red in that order, which is reversed
// here into r, g, b. Index and offset are cast to unsigned char, so they wrap modulo 256. A failed
// call still records a test failure and returns black.
Rgb Entry(int palette, int index, int offset = 0, bool invert = false) {
  unsigned char bgr[3] = {0, 0, 0};
  EXPECT_EQ(QxImageGetPaletteRGB(palette, static_cast<unsigned char>(index),
                                 static_cast<unsigned char>(offset), invert, bgr),
            QxRvSuccess);
  return {bgr[2], bgr[1], bgr[0]};
}

// One palette entry with its expected colour.
struct Case {
  const char* name;
  int palette, index;
  Rgb expected;
};

// The grey ramp is the identity. The hue palette (1) is checked at the start of each sector, where
// a channel begins to move. Jet (5) and hot (6) are checked where a channel saturates or starts to
// rise.
TEST(Palette, EntriesAtEndsSectorsAndBreakpoints) {
  const Case cases[] = {
      {"grey 0", 0, 0, {0, 0, 0}},
      {"grey 128", 0, 128, {128, 128, 128}},
      {"grey 255", 0, 255, {255, 255, 255}},
      {"hue start red", 1, 0, {253, 1, 1}},
      {"hue sector 0 green ramps up", 1, 21, {253, 125, 1}},
      {"hue sector 1 red ramps down", 1, 64, {127, 253, 1}},
      {"hue half-way rounds up", 1, 48, {222, 253, 1}},
      {"hue sector 2 blue ramps up", 1, 100, {1, 253, 88}},
      {"hue sector 3 starts cyan", 1, 128, {1, 253, 253}},
      {"hue sector 4 red ramps up", 1, 200, {174, 1, 253}},
      {"hue sector 5 blue ramps down", 1, 230, {253, 1, 155}},
      {"hue last entry", 1, 255, {253, 1, 7}},
      {"ramp 2 between anchors", 2, 8, {125, 15, 162}},
      {"ramp 4 in the short last segment", 4, 240, {252, 236, 222}},
      {"jet dark blue", 5, 0, {0, 0, 127}},
      {"jet blue saturates", 5, 29, {0, 0, 255}},
      {"jet green reaches 1", 5, 96, {21, 255, 225}},
      {"jet middle", 5, 128, {125, 255, 121}},
      {"jet whole-number blue kept", 5, 158, {221, 255, 25}},
      {"jet blue gone", 5, 166, {247, 244, 0}},
      {"jet whole-number green kept", 5, 228, {250, 15, 0}},
      {"jet red falling", 5, 233, {227, 0, 0}},
      {"jet dark red", 5, 255, {127, 0, 0}},
      {"hot dark red", 6, 0, {10, 0, 0}},
      {"hot red below 1", 6, 93, {254, 0, 0}},
      {"hot green starts", 6, 94, {255, 2, 0}},
      {"hot green below 1", 6, 190, {255, 254, 0}},
      {"hot blue starts", 6, 191, {255, 255, 2}},
      {"hot white", 6, 255, {255, 255, 255}},
  };
  // Each channel is compared separately, so a failure names both the case and the channel.
  for (const Case& c : cases) {
    const Rgb got = Entry(c.palette, c.index);
    EXPECT_EQ(got.r, c.expected.r) << c.name;
    EXPECT_EQ(got.g, c.expected.g) << c.name;
    EXPECT_EQ(got.b, c.expected.b) << c.name;
  }
}

// Palettes 2, 3 and 4 must give exactly these colours at every 32nd index and at 255.
TEST(Palette, RampsPassThroughTheirAnchors) {
  const int at[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
  const Rgb anchors[3][9] = {{{123, 2, 144},
                              {131, 55, 216},
                              {106, 106, 254},
                              {81, 151, 224},
                              {57, 186, 177},
                              {75, 210, 120},
                              {98, 229, 72},
                              {164, 236, 85},
                              {209, 235, 91}},
                             {{120, 0, 133},
                              {127, 59, 220},
                              {98, 125, 246},
                              {60, 174, 197},
                              {73, 208, 126},
                              {106, 231, 75},
                              {184, 236, 88},
                              {226, 214, 92},
                              {249, 150, 91}},
                             {{4, 4, 4},
                              {45, 23, 71},
                              {27, 57, 127},
                              {0, 100, 109},
                              {0, 142, 63},
                              {55, 178, 0},
                              {176, 199, 0},
                              {248, 215, 186},
                              {255, 255, 255}}};
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < 9; ++k) {
      // Row p of the table belongs to palette p + 2.
      const Rgb got = Entry(p + 2, at[k]), want = anchors[p][k];
      EXPECT_EQ(got.r, want.r) << "palette " << p + 2 << " entry " << at[k];
      EXPECT_EQ(got.g, want.g) << "palette " << p + 2 << " entry " << at[k];
      EXPECT_EQ(got.b, want.b) << "palette " << p + 2 << " entry " << at[k];
    }
  }
}

// On the grey palette, 250 + 10 wraps to 4. Inverting that gives 255 - 4 = 251, so the offset is
// applied before the inversion. Index 3 with no offset inverts to 252.
TEST(Palette, OffsetWrapsBeforeInversion) {
  EXPECT_EQ(Entry(0, 250, 10).r, 4);
  EXPECT_EQ(Entry(0, 250, 10, true).r, 251);
  EXPECT_EQ(Entry(0, 3, 0, true).r, 252);
}

// Out-of-range palettes, including the int extremes, give QxRvOutOfBounds even with a null output.
// The palette is therefore checked before the output pointer, and the buffer stays untouched.
TEST(Palette, GetPaletteRgbChecksPaletteThenOutput) {
  unsigned char bgr[3] = {9, 9, 9};
  for (int palette : {7, -1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(QxImageGetPaletteRGB(palette, 0, 0, false, bgr), QxRvOutOfBounds) << palette;
    EXPECT_EQ(QxImageGetPaletteRGB(palette, 0, 0, false, nullptr), QxRvOutOfBounds) << palette;
  }
  EXPECT_EQ(bgr[0], 9);
  // Palette 6 is valid, so the null output pointer is what now gives QxRvError.
  EXPECT_EQ(QxImageGetPaletteRGB(6, 0, 0, false, nullptr), QxRvError);
}

}  // namespace
