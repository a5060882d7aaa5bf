// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/SpectraIntegration.h"

namespace {

// Samples per test spectrum, so valid whole positions are 0..49.
constexpr int kN = 50;

// Eleven spectra, so that both the blocked and the single-spectrum paths run.
struct Spectra {
  std::vector<std::vector<float>> data;
  std::vector<const float*> ptrs;
  explicit Spectra(int count = 11) {
    for (int s = 0; s < count; ++s) {
      std::vector<float> v(kN);
      // The modulo term takes 17 values, giving samples between 1 and about 6.97 (spectrum 0,
      // sample 3 is 2.483). No sample is zero, so an empty window cannot be confused with a zero
      // sample.
      for (int i = 0; i < kN; ++i) v[i] = 1.0f + 0.37f * ((i * 7 + s * 13) % 17) + 0.001f * i;
      data.push_back(v);
    }
    // Pointers are collected after all spectra are stored.
    for (auto& v : data) ptrs.push_back(v.data());
  }
};

// Runs one SpectraIntegration over all given spectra. Column k of each returned row belongs to the
// k-th window added. Slots start at -99, so any slot left unwritten shows.
std::vector<std::vector<float>> Integrate(const Spectra& sp, bool fractional,
                                          const std::vector<std::pair<double, double>>& windows,
                                          float scale = 1.0f) {
  qx::SpectraIntegration integ(kN, fractional);
  for (const auto& [lo, hi] : windows) integ.AddWindow(lo, hi);
  std::vector<std::vector<float>> out(sp.data.size(), std::vector<float>(windows.size(), -99));
  std::vector<float*> res;
  res.reserve(out.size());
  for (auto& r : out) res.push_back(r.data());
  // Every spectrum is integrated in one call with the given scale.
  integ.Integrate(sp.ptrs.data(), static_cast<int>(sp.ptrs.size()), scale, res.data());
  return out;
}

// Samples a..b added in order in single precision.
float InclusiveSum(const std::vector<float>& v, int a, int b) {
  float sum = 0;
  for (int i = a; i <= b; ++i) sum += v[i];
  return sum;
}

// The fractional-edge integral written directly as weights: sample i counts with the share of
// it that lies inside the window, where whole positions a..b hold samples a..b.
double WeightedSum(const std::vector<float>& v, double lo, double hi) {
  // Edges may come in either order; the integral is the same.
  if (lo > hi) std::swap(lo, hi);
  // Such a window gives every sample weight zero, so the early return matches what the loop would
  // give.
  if (hi <= -1 || lo >= kN) return 0;
  // For any sample index in 0..kN-1, these clamps change no weight; they only keep huge edges such
  // as ±1e300 inside the range.
  lo = std::max(lo, 0.0);
  hi = std::min(hi, kN - 1.0);
  double sum = 0;
  for (int i = 0; i < kN; ++i) {
    // For the window 9.6..20.4, sample 9 gets 0.4, samples 10..20 get 1 and sample 21 gets 0.4. At
    // whole edges 10..20, samples 9 and 21 get exactly 0.
    const double w = std::clamp(hi - i + 1, 0.0, 1.0) * std::clamp(i - lo + 1, 0.0, 1.0);
    sum += w * v[i];
  }
  return sum;
}

TEST(SpectraIntegration, WholeSamplesRoundEachEdgeToTheNearestSample) {
  const Spectra sp;
  struct Case {
    const char* name;
    double lo, hi;
    int a, b;  // expected inclusive samples; a > b for an empty window
  } cases[] = {
      {"9.6 .. 20.4", 9.6, 20.4, 10, 20},
      {"swapped", 20.4, 9.6, 10, 20},
      {"whole spectrum and beyond", -7, kN + 7, 0, kN - 1},
      {"one sample", 3.4, 2.6, 3, 3},
      {"beyond the last sample", kN - 0.5, kN + 10, 1, 0},
      {"just reaching the last sample", kN - 0.6, kN + 10, kN - 1, kN - 1},
      {"before the first sample", -5, -0.6, 1, 0},
      {"just reaching the first sample", -5, -0.4, 0, 0},
      {"huge positions", -1e300, 1e300, 0, kN - 1},
      {"beyond the int range", 3e9, 4e9, 1, 0},
  };
  std::vector<std::pair<double, double>> windows;
  for (const Case& c : cases) windows.emplace_back(c.lo, c.hi);
  // Scale 0.5 is exact in binary, so the scaled sum can still be compared bit for bit.
  const auto got = Integrate(sp, false, windows, 0.5f);
  for (size_t s = 0; s < sp.data.size(); ++s) {
    for (size_t k = 0; k < windows.size(); ++k) {
      const Case& c = cases[k];
      // Exact equality: the integrator must add the same samples in order in single precision and
      // then scale.
      const float want = c.a > c.b ? 0.0f : InclusiveSum(sp.data[s], c.a, c.b) * 0.5f;
      EXPECT_EQ(got[s][k], want) << c.name << ", spectrum " << s;
    }
  }
}

TEST(SpectraIntegration, FractionalEdgesWeighTheEdgeSamples) {
  const Spectra sp;
  // Covers swapped edges, a zero-width window at 5.3, windows partly or wholly outside the
  // samples, and huge edges.
  const std::vector<std::pair<double, double>> windows = {
      {9.6, 20.4},     {20.4, 9.6},        {5.3, 5.3},
      {5.3, 5.8},      {-3, 4.25},         {-3, -0.01},
      {kN, kN + 4},    {kN - 0.5, kN + 4}, {kN - 1.75, kN - 0.5},
      {-1e300, 1e300}, {0, kN - 1}};
  const auto got = Integrate(sp, true, windows, 2.0f);
  for (size_t s = 0; s < sp.data.size(); ++s) {
    for (size_t k = 0; k < windows.size(); ++k) {
      const auto [lo, hi] = windows[k];
      const double want = 2.0 * WeightedSum(sp.data[s], lo, hi);
      // Tolerance is 1e-4 absolute plus 1e-5 relative, because the integrator works in float and
      // the reference in double.
      EXPECT_NEAR(got[s][k], want, 1e-4 + 1e-5 * want)
          << "window " << lo << " .. " << hi << ", spectrum " << s;
    }
  }
}

// When every edge is a whole number, the two modes must agree bit for bit, including the window
// clamped at -4.
TEST(SpectraIntegration, FractionalEqualsWholeAtWholePositions) {
  const Spectra sp;
  const std::vector<std::pair<double, double>> windows = {{10, 20}, {0, kN - 1}, {7, 7}, {-4, 3}};
  const auto whole = Integrate(sp, false, windows), fractional = Integrate(sp, true, windows);
  EXPECT_EQ(whole, fractional);
  EXPECT_EQ(whole[0][0], InclusiveSum(sp.data[0], 10, 20));
}

TEST(SpectraIntegration, FractionalSumIsContinuousAndMonotoneInBothEdges) {
  const Spectra sp(1);
  std::vector<std::pair<double, double>> lower, upper;
  // 401 windows each: the lower edge sweeps 9..13 and the upper edge sweeps 20..24.
  for (int i = 0; i <= 400; ++i) {
    lower.emplace_back(9.0 + 0.01 * i, 30.0);  // lower edge 9 .. 13
    upper.emplace_back(5.0, 20.0 + 0.01 * i);  // upper edge 20 .. 24
  }
  // A second sweep is appended at index 401: a lower edge crossing the end of the samples and an
  // upper edge crossing the start.
  for (int i = 0; i <= 300; ++i) {
    lower.emplace_back(kN - 2.0 + 0.01 * i, kN + 3.0);  // lower edge past the last sample
    upper.emplace_back(-3.0, -1.5 + 0.01 * i);          // upper edge onto the first
  }
  const auto lo = Integrate(sp, true, lower)[0], hi = Integrate(sp, true, upper)[0];
  // Bounds the jump one 0.01 step of an edge may cause.
  const float maxSample = *std::max_element(sp.data[0].begin(), sp.data[0].end());
  for (size_t i = 1; i < lo.size(); ++i) {
    // Index 401 is the first window of the second sweep, so it is not compared with index 400.
    if (i == 401) continue;  // the sweeps at the ends start afresh
    // Raising the lower edge must not increase the sum.
    EXPECT_LE(lo[i], lo[i - 1] + 1e-4) << "lower edge " << lower[i].first;
    EXPECT_LE(lo[i - 1] - lo[i], 0.01f * maxSample + 1e-4) << "lower edge " << lower[i].first;
    // Raising the upper edge must not decrease the sum.
    EXPECT_GE(hi[i], hi[i - 1] - 1e-4) << "upper edge " << upper[i].second;
    EXPECT_LE(hi[i] - hi[i - 1], 0.01f * maxSample + 1e-4) << "upper edge " << upper[i].second;
  }
  // 9.6 lies between the sums from 9 and from 10.
  EXPECT_LT(lo[60], lo[0]);
  // Index 60 is lower edge 9.6, index 0 is 9 and index 100 is 10.
  EXPECT_GT(lo[60], lo[100]);
  // The last lower edge is kN + 1, past every sample, so the sum is exactly zero.
  EXPECT_EQ(lo.back(), 0.0f);
  // An upper edge of -1.5 covers no sample.
  EXPECT_EQ(hi[401], 0.0f);
}

// A NaN edge makes only its own window NaN, in both modes. The next window is still computed
// exactly. Nine spectra are used here.
TEST(SpectraIntegration, UndefinedEdgeGivesNaN) {
  const Spectra sp(9);
  for (bool fractional : {false, true}) {
    const auto got = Integrate(sp, fractional, {{NAN, 4}, {2, 4}});
    for (const auto& r : got) {
      EXPECT_TRUE(std::isnan(r[0]));
      // The row's address minus the first row's address gives its spectrum index.
      EXPECT_EQ(r[1], InclusiveSum(sp.data[&r - &got[0]], 2, 4));
    }
  }
}

}  // namespace
