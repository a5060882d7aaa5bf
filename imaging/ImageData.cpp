// SPDX-License-Identifier: MIT
#include "imaging/ImageData.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "imaging/Palette.h"

namespace qx {

unsigned char ValueToPaletteOffset(double value, double minimum, double maximum, double gamma) {
  if (value >= maximum) return 255;
  if (value <= minimum) return 0;
  if (minimum == maximum) return 127;
  return static_cast<unsigned char>(
      ValueToPaletteIndex(static_cast<float>(value), static_cast<float>(minimum),
                          static_cast<float>(maximum - minimum), static_cast<float>(gamma)) &
      0xFF);
}

double PaletteOffsetToValue(unsigned char index, double minimum, double maximum, double gamma) {
  if (index == 0) return minimum;
  return minimum + (maximum - minimum) * std::exp(std::log(index / 255.0) / gamma);
}

void PaletteColour(int palette, unsigned char index, unsigned char offset, bool invert,
                   unsigned char* bgr) {
  std::memcpy(bgr, PaletteTable(palette) + std::ptrdiff_t{3} * ShiftIndex(index, offset, invert),
              3);
}

ImageData::ImageData(int mode, const float* data, int64_t nbrPixels)
    : mode_(mode), nbrPlanes_(NbrPlanes(mode)), data_(data), nbrPixels_(nbrPixels) {}

namespace {

// Smallest and largest value of a plane, NaN skipped; an all-invalid plane gives 1e30, -1e30.
void ScanRange(const float* v, int64_t n, float& lo, float& hi) {
  float mn = std::numeric_limits<float>::infinity(), mx = -mn;
  for (int64_t i = 0; i < n; ++i) {
    mn = v[i] < mn ? v[i] : mn;
    mx = v[i] > mx ? v[i] : mx;
  }
  if (mn > mx) mn = 1e30f, mx = -1e30f;
  lo = mn;
  hi = mx;
}

}  // namespace

bool ImageData::Configure(const unsigned char* paletteOffset, const unsigned char* invert,
                          const float* range, const float* gamma,
                          const unsigned char* specialColours) {
  const bool palette = mode_ >= 0;
  // Special colours carry one byte per colour channel: red, green, blue in palette modes.
  const int nbrColourChannels = palette ? 3 : nbrPlanes_;
  unsigned char special[3][4];
  for (int k = 0; k < 3; ++k) {
    for (int ch = 0; ch < nbrColourChannels; ++ch) {
      const unsigned char byDefault = k == 0 ? 0 : k == 1 ? 255 : palette ? 127 : 0;
      special[k][ch] = specialColours ? specialColours[k * nbrColourChannels + ch] : byDefault;
    }
  }

  for (int c = 0; c < nbrPlanes_; ++c) {
    Channel& ch = channels_[c];
    const unsigned char offset = paletteOffset ? paletteOffset[c] : 0;
    const bool inverted = invert && invert[c] != 0;
    if (range) {
      ch.lo = range[std::ptrdiff_t{2} * c];
      ch.hi = range[std::ptrdiff_t{2} * c + 1];
    } else {
      ScanRange(data_ + c * nbrPixels_, nbrPixels_, ch.lo, ch.hi);
    }
    ch.gamma = gamma ? gamma[c] : 1.0f;
    if (!(ch.gamma > 0)) return false;  // NaN is not positive either
    ch.width = ch.hi - ch.lo;
    // No colour index can be formed from a range of zero, infinite or NaN width.
    ch.drawable = std::isfinite(ch.width) && ch.width != 0;

    for (int x = 0; x < kPaletteEntries; ++x) {
      const int shifted = ShiftIndex(x, offset, inverted);
      if (palette) {
        std::memcpy(colourOf_[x], PaletteTable(mode_) + std::ptrdiff_t{3} * shifted, 3);
      } else {
        ch.byteOf[x] = static_cast<unsigned char>(shifted);
      }
    }
  }
  // Special colours take the same byte reversal as the planes.
  for (int k = 0; k < 3; ++k) {
    for (int chan = 0; chan < nbrColourChannels; ++chan) {
      if (palette) {
        colourOf_[kBelow + k][2 - chan] = special[k][chan];
      } else {
        channels_[chan].byteOf[kBelow + k] = special[k][chan];
      }
    }
  }
  return true;
}

namespace {

// Inside the range the raised ratio lies in [0, 1] and x in [0.5, 255.5], so the clamp changes
// no truncated index there; it only keeps the conversion defined for the values that take a
// special colour instead.
template <class T>
inline int ClampedIndex(T x) {
  x = x > T(0) ? x : T(0);
  x = x < T(255) ? x : T(255);
  return static_cast<int>(x);
}

}  // namespace

// Written without branches so that the compiler can vectorise the loop over a block.
template <bool kPalette, bool kLinear>
inline int ImageData::Code(float v, const Channel& c) {
  const float raised = kLinear ? (v - c.lo) / c.width : std::pow((v - c.lo) / c.width, c.gamma);
  // The palette index is formed in single precision, the channel byte in double.
  int code =
      kPalette ? ClampedIndex(PaletteIndexValue(raised)) : ClampedIndex(raised * 255.0 + 0.5);
  code = c.drawable ? code : kInvalid;
  code = v > c.hi ? kAbove : code;
  code = v < c.lo ? kBelow : code;
  return v != v ? kInvalid : code;
}

template <bool kPalette>
void ImageData::Codes(const float* v, int n, const Channel& c, uint16_t* codes) {
  if (c.gamma == 1.0f) {  // powf(r, 1) == r: skip the power without changing a bit
    for (int i = 0; i < n; ++i) codes[i] = static_cast<uint16_t>(Code<kPalette, true>(v[i], c));
  } else {
    for (int i = 0; i < n; ++i) codes[i] = static_cast<uint16_t>(Code<kPalette, false>(v[i], c));
  }
}

void ImageData::Render(unsigned char* pixels) const {
  constexpr int kBlock = 2048;
  uint16_t codes[kBlock];
  if (mode_ >= 0) {
    const Channel& c = channels_[0];
    for (int64_t start = 0; start < nbrPixels_; start += kBlock) {
      const int n = static_cast<int>(std::min<int64_t>(kBlock, nbrPixels_ - start));
      Codes<true>(data_ + start, n, c, codes);
      unsigned char* out = pixels + 3 * start;
      for (std::ptrdiff_t i = 0; i < n; ++i) std::memcpy(out + 3 * i, colourOf_[codes[i]], 3);
    }
    return;
  }
  const int bpp = BytesPerPixel(mode_);
  for (int c = 0; c < nbrPlanes_; ++c) {
    const Channel& ch = channels_[c];
    const float* plane = data_ + c * nbrPixels_;
    for (int64_t start = 0; start < nbrPixels_; start += kBlock) {
      const int n = static_cast<int>(std::min<int64_t>(kBlock, nbrPixels_ - start));
      Codes<false>(plane + start, n, ch, codes);
      unsigned char* out = pixels + bpp * start + (bpp - 1 - c);
      for (std::ptrdiff_t i = 0; i < n; ++i) out[bpp * i] = ch.byteOf[codes[i]];
    }
  }
}

}  // namespace qx
