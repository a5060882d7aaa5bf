// Conversions of the single-ion processor between sample values, digitizer codes and integer
// options: rounding half away from zero on the side of a reference value, and conversions
// that saturate or refuse instead of overflowing.
#pragma once

#include <cstdint>

namespace qx {

// v + 0.5 truncated toward zero as a 64-bit integer; false for NaN or a result outside the
// 64-bit range (where the conversion would be undefined).
inline bool HalfUpToInt64(double v, int64_t& out) {
  const double t = v + 0.5;
  if (!(t > -9.2e18 && t < 9.2e18)) return false;
  out = static_cast<int64_t>(t);
  return true;
}

// v rounded away from zero on the side of r (r >= 0 adds 0.5, otherwise, NaN included,
// subtracts it), then truncated. Saturates at the int range; a NaN becomes 0.
inline int RoundWithReference(float v, float r) {
  float t = v + (r >= 0.0f ? 0.5f : -0.5f);
  t = (t == t) ? t : 0.0f;
  t = t < -2147483648.0f ? -2147483648.0f : t;
  t = t > 2147483520.0f ? 2147483520.0f : t;  // the largest float below 2^31
  return static_cast<int>(t);
}

inline int RoundWithReference(double v, double r) {
  double t = v + (r >= 0.0 ? 0.5 : -0.5);
  t = (t == t) ? t : 0.0;
  t = t < -2147483648.0 ? -2147483648.0 : t;
  t = t > 2147483647.0 ? 2147483647.0 : t;
  return static_cast<int>(t);
}

// A 64-bit sum as a histogram key, saturated at the int range.
inline int SaturateToInt(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : static_cast<int>(v));
}

// 1 shifted left by nbrBits as a 32-bit int, as a double: the number of digitizer codes.
// Options keep nbrBits within 1 to 30; the mask only keeps the shift defined for any value.
inline double CodeRange(uint32_t nbrBits) {
  return static_cast<double>(static_cast<int32_t>(UINT32_C(1) << (nbrBits & 31u)));
}

}  // namespace qx
