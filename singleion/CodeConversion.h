// SPDX-License-Identifier: MIT
// Conversions of the single-ion processor between sample values, digitizer codes and integer
// options: rounding half away from zero on the side of a reference value, and conversions
// that saturate or refuse instead of overflowing.
#pragma once

#include <emmintrin.h>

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

// codes[i] = RoundWithReference(samples[i] * factor, samples[i]) for i < n, four samples per
// step with the same float operations (vector code, since the compiler alone keeps the
// clamps as masked selections at several times the cost):
// - the half takes the sign bit of the sample; this differs from the test r >= 0 only for -0
//   and NaN samples, whose codes are 0 either way;
// - the truncation gives INT_MIN for every t outside the int range and for NaN, which is the
//   lower clamp already; t >= 2^31 turns it into the upper clamp (INT_MIN ^ 0xFFFFFF80 =
//   2147483520) and a NaN into 0.
inline void SamplesToCodes(const float* samples, int n, float factor, int* codes) {
  const __m128 f = _mm_set1_ps(factor);
  const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 two31 = _mm_set1_ps(2147483648.0f);
  const __m128i toUpper = _mm_set1_epi32(static_cast<int>(0xFFFFFF80u));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 s = _mm_loadu_ps(samples + i);
    const __m128 t = _mm_add_ps(_mm_mul_ps(s, f), _mm_or_ps(_mm_and_ps(s, sign), half));
    __m128i c = _mm_cvttps_epi32(t);
    c = _mm_xor_si128(c, _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(t, two31)), toUpper));
    c = _mm_and_si128(c, _mm_castps_si128(_mm_cmpord_ps(t, t)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), c);
  }
  for (; i < n; ++i) codes[i] = RoundWithReference(samples[i] * factor, samples[i]);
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
