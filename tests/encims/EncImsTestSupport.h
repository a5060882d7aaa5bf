// SPDX-License-Identifier: MIT
// Plain references for the correlation tests: a direct O(n^2) circular correlation with the
// engine's magnitude, baseline and scaling, random profiles and known primitive taps.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace enctest {

// Taps of a primitive feedback polynomial per register length 3..16.
inline int PrimitiveTaps(int order) {
  static const int taps[17] = {0, 0, 0, 3, 3, 5, 3, 3, 29, 17, 9, 5, 83, 27, 1091, 3, 4107};
  return taps[order];
}

inline int Packed(int order, int oversampling, int taps) {
  return order | (oversampling << 5) | (taps << 11);
}

// The register written out plainly: shift right, emit bit 0, parity of tapped bits to the top.
inline std::vector<float> PlainSequence(int order, int oversampling, int taps, int seed) {
  std::vector<float> s;
  std::uint32_t f = static_cast<std::uint32_t>(seed);
  for (int c = 0; c < (1 << order) - 1; ++c) {
    for (int k = 0; k < oversampling; ++k) s.push_back(static_cast<float>(f & 1U));
    int parity = 0;
    for (int b = 0; b < 32; ++b) parity ^= ((static_cast<std::uint32_t>(taps) & f) >> b) & 1U;
    f = (f | (static_cast<std::uint32_t>(parity) << order)) >> 1;
  }
  return s;
}

// Magnitudes n |sum_j s[j] d[(j + k) mod n]|, the baseline (mean of the magnitudes strictly
// within one standard deviation of their mean) removed, divided by n.
inline std::vector<double> ReferenceCorrelation(const std::vector<float>& s,
                                                const std::vector<float>& d,
                                                double* magnitudeScale = nullptr) {
  const int n = static_cast<int>(s.size());
  std::vector<double> mag(n);
  double sum = 0, sumSq = 0, top = 0;
  for (int k = 0; k < n; ++k) {
    double c = 0;
    for (int j = 0; j < n; ++j) c += double(s[j]) * d[(j + k) % n];
    mag[k] = n * std::fabs(c);
    sum += mag[k];
    sumSq += mag[k] * mag[k];
    top = std::fmax(top, mag[k]);
  }
  const double mean = sum / n;
  const double sd = std::sqrt((sumSq - sum * mean) / (n - 1));
  double base = 0;
  int cnt = 0;
  for (double m : mag) {
    if (sd > std::fabs(m - mean)) {
      base += m;
      ++cnt;
    }
  }
  base = cnt > 0 ? base / cnt : 0;
  for (double& m : mag) m = (m - base) / n;
  if (magnitudeScale != nullptr) *magnitudeScale = top / n;
  return mag;
}

inline std::vector<float> RandomProfile(int n, unsigned seed, float lo = 0, float hi = 1) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  std::vector<float> v(n);
  for (float& x : v) x = u(gen);
  return v;
}

}  // namespace enctest
