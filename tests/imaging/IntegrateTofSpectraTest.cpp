// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qxtools.h"

namespace {

// Samples per test spectrum; positions 0..39 hold real samples, so any position from 39.5 upward
// lies past the end.
constexpr int kN = 40;
// Under this law, mass m sits at position sqrt(m): 92.16 maps to 9.6, 416.16 to 20.4, and position
// 3 maps back to mass 9.
const double kSqrtLaw[2] = {1, 0};  // mode 0 with sample position = sqrt(mass)

// The reserved bytes get a non-zero fill, so the integration runs with junk there and the results
// show they are not used.
IntegrationWindow Window(float loMass, float hiMass) {
  IntegrationWindow w;
  std::memset(w.reserved, 0xFF, sizeof w.reserved);  // never read
  w.loMass = loMass;
  w.hiMass = hiMass;
  return w;
}

// Builds spectra where sample i of spectrum s is 0.5*i + s (spectrum 1, sample 4 is 3.0). Every
// result slot starts at -99, so a slot the integration did not write stays visible.
struct Data {
  std::vector<std::vector<float>> spectra, results;
  std::vector<float*> spectraPtrs, resultPtrs;
  Data(int nbrSpectra, int nbrWindows) {
    for (int s = 0; s < nbrSpectra; ++s) {
      std::vector<float> v(kN);
      for (int i = 0; i < kN; ++i) v[i] = 0.5f * i + s;
      spectra.push_back(v);
      // One result row per spectrum, one slot per window, all set to the -99 sentinel.
      results.emplace_back(nbrWindows, -99.0f);
    }
    // The pointer tables are taken only after both outer vectors are complete.
    for (auto& v : spectra) spectraPtrs.push_back(v.data());
    for (auto& r : results) resultPtrs.push_back(r.data());
  }
};

// Adds samples a..b inclusive, in order, in single precision, so the whole-spectrum case can be
// compared exactly.
float Sum(const std::vector<float>& v, int a, int b) {
  float sum = 0;
  for (int i = a; i <= b; ++i) sum += v[i];
  return sum;
}

TEST(IntegrateTofSpectra, ConvertsMassWindowsThroughTheCalibration) {
  // Positions 9.6 .. 20.4, swapped 20.4 .. 9.6, the whole spectrum, beyond the last sample.
  const IntegrationWindow windows[4] = {Window(92.16f, 416.16f), Window(416.16f, 92.16f),
                                        Window(0, 5000), Window(2000, 3000)};
  // Mode 0 rounds each edge to a whole sample; mode 1 weights the edge samples by fraction.
  for (int mode : {0, 1}) {
    // A fresh Data per mode, so a slot left unwritten in mode 1 cannot pass with a mode 0 value.
    Data d(3, 4);
    // Calibration mode 0 with the sqrt law, four windows and scale 2, which is why every
    // expectation below is doubled.
    ASSERT_EQ(QxIntegrateTofSpectra(d.spectraPtrs.data(), kN, 3, 0, kSqrtLaw, 4, 2.0f, windows,
                                    d.resultPtrs.data(), mode, nullptr),
              QxRvSuccess);
    for (int s = 0; s < 3; ++s) {
      const auto& v = d.spectra[s];
      // Positions 9.6..20.4 give sample 9 weight 0.4, samples 10..20 full weight and sample 21
      // weight 0.4. That equals the sum 9..20 minus 0.6*v[9] plus 0.4*v[21].
      const double fractional = Sum(v, 9, 20) - 0.6 * v[9] + 0.4 * v[21];
      // In whole mode, 9.6 rounds to 10 and 20.4 to 20.
      const double want = mode == 0 ? Sum(v, 10, 20) : fractional;
      EXPECT_NEAR(d.results[s][0], 2 * want, 1e-3) << "mode " << mode;
      // The swapped window must give the same bits, not just a close value.
      EXPECT_EQ(d.results[s][1], d.results[s][0]) << "mode " << mode;
      // Mass 5000 maps past the last sample, so the window clamps to all 40 samples and must match
      // the in-order float sum exactly.
      EXPECT_EQ(d.results[s][2], 2 * Sum(v, 0, kN - 1)) << "mode " << mode;
      // Masses 2000..3000 map to about 44.7..54.8, entirely past sample 39, so the integral is
      // zero.
      EXPECT_EQ(d.results[s][3], 0.0f) << "mode " << mode;
    }
  }
  // The conversion leaves its calibration current.
  EXPECT_DOUBLE_EQ(QxTof2Mass(0, kSqrtLaw, 3), 9);
}

// Each case changes one argument from a valid call. Results are checked afterwards for writes.
TEST(IntegrateTofSpectra, RefusalsWriteNothing) {
  const IntegrationWindow windows[1] = {Window(1, 100)};
  Data d(2, 1);
  // Two-entry tables whose second pointer is null, used to test checks on each entry of the outer
  // arrays.
  float* nullSpectrum[2] = {d.spectraPtrs[0], nullptr};
  float* nullResult[2] = {d.resultPtrs[0], nullptr};
  // Fields mirror the arguments of QxIntegrateTofSpectra except the scale, which is fixed at 1.0
  // in the call.
  struct Case {
    const char* name;
    float** spectra;
    int n, nbrSpectra, calibMode;
    const double* p;
    int nbrWindows;
    const void* windows;
    float** results;
    int integrationMode;
    QxRetVal expected;
  } cases[] = {
      {"null spectra", nullptr, kN, 2, 0, kSqrtLaw, 1, windows, d.resultPtrs.data(), 0, QxRvError},
      {"null parameters", d.spectraPtrs.data(), kN, 2, 0, nullptr, 1, windows, d.resultPtrs.data(),
       0, QxRvError},
      {"null windows", d.spectraPtrs.data(), kN, 2, 0, kSqrtLaw, 1, nullptr, d.resultPtrs.data(), 0,
       QxRvError},
      {"no samples", d.spectraPtrs.data(), 0, 2, 0, kSqrtLaw, 1, windows, d.resultPtrs.data(), 0,
       QxRvError},
      {"negative samples", d.spectraPtrs.data(), -3, 2, 0, kSqrtLaw, 1, windows,
       d.resultPtrs.data(), 0, QxRvError},
      {"no windows", d.spectraPtrs.data(), kN, 2, 0, kSqrtLaw, 0, windows, d.resultPtrs.data(), 0,
       QxRvError},
      {"integration mode 2", d.spectraPtrs.data(), kN, 2, 0, kSqrtLaw, 1, windows,
       d.resultPtrs.data(), 2, QxRvError},
      {"integration mode -1", d.spectraPtrs.data(), kN, 2, 0, kSqrtLaw, 1, windows,
       d.resultPtrs.data(), -1, QxRvError},
      {"null results", d.spectraPtrs.data(), kN, 2, 0, kSqrtLaw, 1, windows, nullptr, 0, QxRvError},
      {"null spectrum inside", nullSpectrum, kN, 2, 0, kSqrtLaw, 1, windows, d.resultPtrs.data(), 0,
       QxRvError},
      {"null result inside", d.spectraPtrs.data(), kN, 2, 0, kSqrtLaw, 1, windows, nullResult, 0,
       QxRvError},
      {"calibration mode 6", d.spectraPtrs.data(), kN, 2, 6, kSqrtLaw, 1, windows,
       d.resultPtrs.data(), 0, QxRvOutOfBounds},
      {"calibration mode -1", d.spectraPtrs.data(), kN, 2, -1, kSqrtLaw, 1, windows,
       d.resultPtrs.data(), 1, QxRvOutOfBounds},
      {"no spectra, no results", d.spectraPtrs.data(), kN, 0, 0, kSqrtLaw, 1, windows, nullptr, 0,
       QxRvSuccess},
      {"negative spectra", nullSpectrum, kN, -2, 0, kSqrtLaw, 1, windows, nullptr, 1, QxRvSuccess},
  };
  // Bad pointers, sizes and integration modes give QxRvError. Calibration mode 6 or -1 gives
  // QxRvOutOfBounds, whichever integration mode is used. A zero or negative spectrum count
  // succeeds even with null results and a null spectrum entry.
  for (const Case& c : cases) {
    EXPECT_EQ(QxIntegrateTofSpectra(c.spectra, c.n, c.nbrSpectra, c.calibMode, c.p, c.nbrWindows,
                                    1.0f, c.windows, c.results, c.integrationMode, nullptr),
              c.expected)
        << c.name;
  }
  // Both sentinels survive. This includes spectrum 0 in the "null result inside" case, whose own
  // result pointer was valid, so that refusal happens before any result is written.
  EXPECT_EQ(d.results[0][0], -99.0f);
  EXPECT_EQ(d.results[1][0], -99.0f);
}

}  // namespace
