// SPDX-License-Identifier: MIT
// False-colour image data: one data plane through a palette, or three or four planes straight
// into the colour channels, with per-channel range, gamma, palette offset and inversion.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

namespace qx {

// powf(r, 1) is r exactly, so the common gamma of 1 skips the power without changing a bit.
inline float RaiseToGamma(float ratio, float gamma) {
  return gamma == 1.0f ? ratio : std::pow(ratio, gamma);
}

// Truncation towards zero that stays defined for every input: NaN gives 0, values beyond the
// int range saturate (so their low byte is still 0 below and 255 above).
inline int TruncateToInt(float x) {
  if (std::isnan(x)) return 0;
  if (x <= -2147483648.0f) return INT_MIN;
  if (x >= 2147483648.0f) return INT_MAX;
  return static_cast<int>(x);
}

// A ratio in [0, 1] raised to gamma as a colour index before truncation, in single precision.
inline float PaletteIndexValue(float raised) { return raised * 255.0f + 0.5f; }

// Colour index of a value: trunc(((value - minimum) / width)^gamma * 255 + 0.5), all in single
// precision. No range checks; only the low byte is a colour index.
inline int ValueToPaletteIndex(float value, float minimum, float width, float gamma) {
  return TruncateToInt(PaletteIndexValue(RaiseToGamma((value - minimum) / width, gamma)));
}

// The same with range checks: 255 at or above maximum, 0 at or below minimum, 127 for an empty
// range, otherwise the low byte of ValueToPaletteIndex in single precision.
unsigned char ValueToPaletteOffset(double value, double minimum, double maximum, double gamma);

// Inverse of ValueToPaletteOffset: the value whose colour index is `index`.
double PaletteOffsetToValue(unsigned char index, double minimum, double maximum, double gamma);

// Colour index after a palette offset (added modulo 256) and an optional inversion.
inline int ShiftIndex(int index, unsigned char offset, bool invert) {
  const int x = static_cast<int>((static_cast<unsigned>(index) + offset) & 0xFFu);
  return invert ? 255 - x : x;
}

// Copies entry `index` of palette 0..6, shifted as by ShiftIndex, as blue, green, red.
void PaletteColour(int palette, unsigned char index, unsigned char offset, bool invert,
                   unsigned char* bgr);

// One image: set up once per call with the data and the channel settings, then rendered.
class ImageData {
 public:
  // Modes 0..6 draw one plane through that palette (3 bytes per pixel, blue, green, red);
  // mode -1 maps three planes to red, green, blue (3 bytes), mode -2 four planes to alpha, red,
  // green, blue (4 bytes, a little-endian packed pixel).
  static bool ValidMode(int mode) { return mode >= -2 && mode <= 6; }
  static int NbrPlanes(int mode) { return mode == -1 ? 3 : mode == -2 ? 4 : 1; }
  static int BytesPerPixel(int mode) { return mode == -2 ? 4 : 3; }

  // data: NbrPlanes(mode) planes of nbrPixels values each, plane after plane; kept, not copied.
  ImageData(int mode, const float* data, int64_t nbrPixels);

  // Channel settings, each an optional array indexed by channel (null for the defaults:
  // offset 0, no inversion, the plane's own range, gamma 1) and the optional special colours
  // (below, above, invalid; one byte per channel each). False if a gamma is not positive.
  bool Configure(const unsigned char* paletteOffset, const unsigned char* invert,
                 const float* range, const float* gamma, const unsigned char* specialColours);

  // Writes nbrPixels pixels of BytesPerPixel(mode) bytes each.
  void Render(unsigned char* pixels) const;

 private:
  // A value's code: 0..255 a colour index before offset and inversion, then the special colours.
  enum : int { kBelow = 256, kAbove = 257, kInvalid = 258, kNbrCodes = 259 };

  struct Channel {
    float lo = 0, hi = 0, width = 0, gamma = 1;
    bool drawable = false;                 // the range has a finite positive width
    unsigned char byteOf[kNbrCodes] = {};  // plane modes: the channel's byte per code
  };

  template <bool kPalette, bool kLinear>
  static int Code(float v, const Channel& c);
  // Codes of n values of one channel, in blocks small enough to stay in cache.
  template <bool kPalette>
  static void Codes(const float* v, int n, const Channel& c, uint16_t* codes);

  int mode_;
  int nbrPlanes_;
  const float* data_;
  int64_t nbrPixels_;
  Channel channels_[4];
  unsigned char colourOf_[kNbrCodes][3] = {};  // palette modes: the pixel's bytes per code
};

}  // namespace qx
