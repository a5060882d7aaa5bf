// SPDX-License-Identifier: MIT
#include "imaging/Palette.h"

#include <cmath>

namespace qx {

namespace {

using Table = unsigned char[kNbrPalettes][kPaletteEntries][3];

// The colour is kept in double so that each channel is rounded only once, by Nearest at the end.
struct Rgb {
  double r, g, b;
};

// The bytes are stored as blue, green, red; the ints are narrowed to bytes, so every builder must
// pass values in 0..255.
void Store(unsigned char* entry, int r, int g, int b) {
  entry[0] = static_cast<unsigned char>(b);
  entry[1] = static_cast<unsigned char>(g);
  entry[2] = static_cast<unsigned char>(r);
}

// std::round rounds halves away from zero, so 2.5 becomes 3.
int Nearest(double v) { return static_cast<int>(std::round(v)); }

// Red -> yellow -> green -> cyan -> blue -> magenta, one channel ramping per sector.
void BuildHueWheel(unsigned char (*pal)[3]) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    // s stays in [0, 6) because i is at most 255 (s = 5.977), so k indexes sectors within 0..5.
    // For example, i = 64 gives s = 1.5, k = 1, down = 127, and the colour is (127, 253, 1).
    const double s = 6.0 * i / 256.0;
    const int k = static_cast<int>(s);
    const double up = 1.0 + 252.0 * (s - k), down = 253.0 - 252.0 * (s - k);
    const Rgb sectors[6] = {{253, up, 1},   {down, 253, 1}, {1, 253, up},
                            {1, down, 253}, {up, 1, 253},   {253, 1, down}};
    const Rgb& c = sectors[k];
    Store(pal[i], Nearest(c.r), Nearest(c.g), Nearest(c.b));
  }
}

// Linear between anchor entries 0, 32, ..., 224, 255, rounded to the nearest whole number.
void BuildFromAnchors(unsigned char (*pal)[3], const int (*anchors)[3]) {
  // The last segment, 224..255, is 31 entries wide and the others 32. Each shared boundary entry
  // is written twice, with the same anchor value both times.
  const int at[9] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
  for (int seg = 0; seg < 8; ++seg) {
    const int e0 = at[seg], e1 = at[seg + 1];
    for (int i = e0; i <= e1; ++i) {
      const double t = static_cast<double>(i - e0) / (e1 - e0);
      int c[3];
      for (int ch = 0; ch < 3; ++ch) {
        c[ch] = Nearest(anchors[seg][ch] + (anchors[seg + 1][ch] - anchors[seg][ch]) * t);
      }
      Store(pal[i], c[0], c[1], c[2]);
    }
  }
}

struct Breakpoint {
  double x, value;
};
struct Channel {
  const Breakpoint* points;
  int count;
};

// Breakpoints must ascend in x. An x beyond the last breakpoint gets the last value; with x
// starting at 0 and the first breakpoint at 0, no extrapolation occurs below.
double PiecewiseLinear(const Channel& ch, double x) {
  for (int j = 1; j < ch.count; ++j) {
    const Breakpoint &a = ch.points[j - 1], &b = ch.points[j];
    if (x <= b.x) return a.value + (b.value - a.value) * (x - a.x) / (b.x - a.x);
  }
  return ch.points[ch.count - 1].value;
}

// Each channel evaluated at x = i / 255; byte = 255 x value, truncated. The tiny lift keeps
// channel values that are whole numbers exactly (jet blue 25 at entry 158) from falling one
// short through rounding in the interpolation.
void BuildFromBreakpoints(unsigned char (*pal)[3], const Channel (&rgb)[3]) {
  for (int i = 0; i < kPaletteEntries; ++i) {
    const double x = i / 255.0;
    int c[3];
    for (int ch = 0; ch < 3; ++ch) {
      c[ch] = static_cast<int>(255.0 * PiecewiseLinear(rgb[ch], x) + 1e-9);
    }
    Store(pal[i], c[0], c[1], c[2]);
  }
}

const int kAnchors2[9][3] = {{123, 2, 144},  {131, 55, 216}, {106, 106, 254},
                             {81, 151, 224}, {57, 186, 177}, {75, 210, 120},
                             {98, 229, 72},  {164, 236, 85}, {209, 235, 91}};
const int kAnchors3[9][3] = {{120, 0, 133},  {127, 59, 220}, {98, 125, 246},
                             {60, 174, 197}, {73, 208, 126}, {106, 231, 75},
                             {184, 236, 88}, {226, 214, 92}, {249, 150, 91}};
const int kAnchors4[9][3] = {{4, 4, 4},     {45, 23, 71},    {27, 57, 127},
                             {0, 100, 109}, {0, 142, 63},    {55, 178, 0},
                             {176, 199, 0}, {248, 215, 186}, {255, 255, 255}};

const Breakpoint kJetR[] = {{0, 0}, {0.35, 0}, {0.66, 1}, {0.89, 1}, {1, 0.5}};
const Breakpoint kJetG[] = {{0, 0}, {0.125, 0}, {0.375, 1}, {0.64, 1}, {0.91, 0}, {1, 0}};
const Breakpoint kJetB[] = {{0, 0.5}, {0.11, 1}, {0.34, 1}, {0.65, 0}, {1, 0}};
const Breakpoint kHotR[] = {{0, 0.0416}, {0.365079, 1}, {1, 1}};
const Breakpoint kHotG[] = {{0, 0}, {0.365079, 0}, {0.746032, 1}, {1, 1}};
const Breakpoint kHotB[] = {{0, 0}, {0.746032, 0}, {1, 1}};

// The breakpoint count is deduced from the array length, so the tables above need no separate
// counts.
template <int N>
constexpr Channel Of(const Breakpoint (&p)[N]) {
  return {p, N};
}

struct Palettes {
  Table table;
  Palettes() {
    // Palette 0 is grey: entry i has all three channels equal to i.
    for (int i = 0; i < kPaletteEntries; ++i) Store(table[0][i], i, i, i);
    BuildHueWheel(table[1]);
    BuildFromAnchors(table[2], kAnchors2);
    BuildFromAnchors(table[3], kAnchors3);
    BuildFromAnchors(table[4], kAnchors4);
    // The braced list builds the three-channel array that binds to the reference parameter, in the
    // order red, green, blue.
    BuildFromBreakpoints(table[5], {Of(kJetR), Of(kJetG), Of(kJetB)});
    BuildFromBreakpoints(table[6], {Of(kHotR), Of(kHotG), Of(kHotB)});
  }
};

}  // namespace

const unsigned char* PaletteTable(int palette) {
  // Built on first use; the initialisation of a local static is thread-safe.
  static const Palettes palettes;
  // The table has static storage, so the returned pointer to the palette's 768 bytes stays valid
  // for the program's life.
  return &palettes.table[palette][0][0];
}

}  // namespace qx
