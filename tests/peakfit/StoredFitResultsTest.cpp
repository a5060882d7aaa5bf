// SPDX-License-Identifier: MIT
// Results of fixed single-peak, multi-peak and resolution fits, held against digests stored
// when the models were rewritten to evaluate whole residual vectors: the minimiser must take
// the same path, so any change of a last bit of a result or of its errors shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "peakfit/MultiPeakFit.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/ResolutionFit.h"
#include "peakfit/SinglePeakFit.h"
#include "tests/support/BitDigest.h"

namespace {

uint64_t Digest(const std::vector<double>& values) { return qxtest::BitDigest(values); }

// Reproducible noise in [-1, 1) without a library distribution.
struct Noise {
  uint64_t s;
  explicit Noise(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  double operator()() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) / 4503599627370496.0 - 1.0;
  }
};

// n samples of peak7 (general description) at x0 + step * i with noise of relative size noise.
void Sample(const double* peak7, int n, double x0, double step, double noise, uint64_t seed,
            std::vector<double>* x, std::vector<double>* y) {
  Noise r(seed);
  x->clear();
  y->clear();
  for (int i = 0; i < n; ++i) {
    const double xi = x0 + step * i;
    x->push_back(xi);
    y->push_back(qx::Voigt_asym_BL_noMutransform(xi, peak7) + noise * peak7[2] * r());
  }
}

TEST(StoredFitResults, SinglePeakFitsOfEveryType) {
  // Every type on the same noisy asymmetric mixture on a baseline, once from estimated and
  // once from given start values; the digest covers outcome, result, errors and chi-square.
  const double truth[7] = {4, 0.01, 120, 3.1, 4.4, 52.3, 0.35};
  std::vector<double> x, y;
  Sample(truth, 120, 10, 0.75, 0.02, 7, &x, &y);
  const uint64_t stored[2][qx::kNbrPeakTypes] = {
      {6577393602325134177ull, 11674427851189728926ull, 6033031053160785543ull,
       9070774034303404107ull, 17811316166222439332ull, 15458804425023521963ull,
       10399599916291148859ull, 1732903290243583903ull, 9238216517969240325ull,
       3702631394841828439ull, 16789090049402194355ull, 1790022584781958603ull},
      {7095436489332918478ull, 2728513805740629672ull, 7681709319913805903ull,
       7577057138558651127ull, 18133803340866447059ull, 1100877260101334108ull,
       6790799437926485685ull, 12652837893029944532ull, 18040691269209857548ull,
       14111180935687575554ull, 6495453471116628632ull, 7436851478282583122ull},
  };
  for (int given = 0; given < 2; ++given) {
    for (int type = 0; type < qx::kNbrPeakTypes; ++type) {
      double v[7] = {0, 0, 0, 0, 0, 0, 0};
      if (given) {
        const double start[7] = {2, 0, 100, 3, 3, 51, 0.5};
        std::memcpy(v, start, sizeof v);
      }
      qx::PeakErrors e;
      const auto outcome =
          qx::FitSinglePeak(static_cast<int>(x.size()), y.data(), x.data(), type, v, &e);
      std::vector<double> out(v, v + 7);
      out.push_back(static_cast<double>(outcome));
      if (outcome == qx::SinglePeakOutcome::kFitted) {
        out.insert(out.end(), e.stdErr7, e.stdErr7 + 7);
        out.push_back(e.reducedChi2);
      }
      EXPECT_EQ(Digest(out), stored[given][type])
          << "type " << type << (given ? " given" : " estimated") << ", outcome "
          << static_cast<int>(outcome) << ": " << Digest(out) << "ull";
    }
  }
}

TEST(StoredFitResults, SinglePeakFitsOnIndices) {
  // Null abscissae (the indices) and a pure Lorentzian without noise, for the types without
  // and with baseline.
  const double truth[7] = {0, 0, 50, 6, 6, 40.2, 1};
  std::vector<double> x, y;
  Sample(truth, 80, 0, 1, 0, 1, &x, &y);
  const uint64_t stored[] = {9807033353495844882ull, 12758791228901235601ull,
                             7550945001594279559ull, 12591080455608385020ull};
  const int types[] = {1, 4, 7, 10};
  for (int k = 0; k < 4; ++k) {
    double v[7] = {0, 0, 0, 0, 0, 0, 0};
    const auto outcome = qx::FitSinglePeak(80, y.data(), nullptr, types[k], v);
    std::vector<double> out(v, v + 7);
    out.push_back(static_cast<double>(outcome));
    EXPECT_EQ(Digest(out), stored[k]) << "type " << types[k] << ", outcome "
                                      << static_cast<int>(outcome) << ": " << Digest(out) << "ull";
  }
}

TEST(StoredFitResults, MultiPeakFits) {
  struct Case {
    const char* name;
    int options;
    double truth[6];  // offset, slope, w_lo, w_hi, mu, shift
    double start[6];
    bool guess;  // start amplitudes 0: guessed
    uint64_t digest;
  };
  const Case cases[] = {
      {"amplitudes only", 0, {0, 0, 5, 5, 0, 0}, {0, 0, 5, 5, 0, 0}, true, 134065618090909749ull},
      {"Lorentz, baseline",
       1 | 8,
       {2, 0.01, 4, 4, 1, 0},
       {0, 0, 4, 4, 0, 0},
       true,
       15879722631144297830ull},
      {"asymmetric Gauss, widths",
       4 | 16,
       {0, 0, 4, 6, 0, 0},
       {0, 0, 5, 5, 0, 0},
       false,
       46086289293733036ull},
      {"mixture, everything",
       2 | 4 | 8 | 16 | 32 | 64,
       {3, 0.02, 4, 6, 0.35, 0.6},
       {0, 0, 5, 5, 0.5, 0},
       true,
       35199633325150762ull},
      {"mixture, mu held, shift",
       2 | 16 | 64,
       {1, 0, 5, 5, 0.3, -0.4},
       {0, 0, 4, 4, 0.3, 0},
       false,
       3697276837191815802ull},
      {"normalised",
       2 | 8 | 16 | 128,
       {1, 0, 5, 5, 0.3, 0},
       {0, 0, 4, 4, 0.3, 0},
       true,
       1875579775930031890ull},
  };
  const std::vector<double> positions = {40, 55, 90, 130};
  const double heights[4] = {50, 30, 80, 20};
  for (const Case& c : cases) {
    std::vector<double> x, y;
    Noise r(5);
    for (int i = 0; i < 300; ++i) {
      const double xi = 0.5 * i;
      x.push_back(xi);
      y.push_back(qx::EvalMultiPeak(4, positions.data(), heights, c.truth, xi) + 0.3 * r());
    }
    double amplitudes[4] = {0, 0, 0, 0};
    if (!c.guess)
      for (int k = 0; k < 4; ++k) amplitudes[k] = heights[k] * 0.8;
    double shared[6];
    std::memcpy(shared, c.start, sizeof shared);
    const bool ok = qx::MultiPeakFit(300, x.data(), y.data(), 4, positions.data(), amplitudes,
                                     shared, c.options);
    std::vector<double> out(amplitudes, amplitudes + 4);
    out.insert(out.end(), shared, shared + 6);
    out.push_back(ok);
    EXPECT_EQ(Digest(out), c.digest) << c.name << ", ok " << ok << ": " << Digest(out) << "ull";
  }
}

TEST(StoredFitResults, ResolutionFit) {
  std::vector<double> mass, resolution;
  Noise r(9);
  const double truth[3] = {6000, 80, 40};
  for (int k = 0; k < 25; ++k) {
    mass.push_back(10 + 20 * k);
    resolution.push_back(qx::ResolutionFunction(mass.back(), truth) * (1 + 0.01 * r()));
  }
  double par[3] = {5000, 100, 50};
  const bool ok = qx::FitResolution(25, mass.data(), resolution.data(), par);
  const std::vector<double> out = {par[0], par[1], par[2], static_cast<double>(ok)};
  EXPECT_EQ(Digest(out), 12695697887164555656ull) << "ok " << ok << ": " << Digest(out) << "ull";
}

}  // namespace
