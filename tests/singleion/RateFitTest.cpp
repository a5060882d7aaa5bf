// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qxtools.h"
#include "singleion/PhdFit.h"
#include "singleion/RateFit.h"
#include "singleion/SingleIon.h"
#include "tests/support/BitDigest.h"

namespace {

TEST(SingleIonRateFit, FactorialAndPoisson) {
  // A negative argument gives 1, just as 0 does.
  EXPECT_EQ(CSingleIon::Fact(0), 1);
  EXPECT_EQ(CSingleIon::Fact(-3), 1);
  EXPECT_EQ(CSingleIon::Fact(5), 120);
  // 20! is still exact in a double.
  EXPECT_EQ(CSingleIon::Fact(20), 2432902008176640000.0);
  // These are e^−2 ≈ 0.1353 for no event at mean 2, and e^−2·2³/3! ≈ 0.1804 for three.
  EXPECT_NEAR(CSingleIon::Poisson(2, 0), 0.1353352832, 1e-10);
  EXPECT_NEAR(CSingleIon::Poisson(2, 3), 0.1804470443, 1e-10);
}

// The plain double loop the blocked convolution must match bit for bit.
std::vector<double> Reference(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out(a.size(), 0.0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t k = 0; k < b.size(); ++k) {
      // The condition k < i leaves out b[0], and i − k < b.size() keeps the index in range. The
      // output has a's length.
      if (i > k && i - k < b.size()) out[i] += a[k] * b[i - k];
    }
  }
  return out;
}

TEST(SingleIonRateFit, Convolve) {
  std::vector<double> a = {1, 2, 3}, b = {4, 5, 6}, out = {9, 9, 9, 9};
  // out starts with four entries and comes back with a's three: out[1] = a0·b1 = 5 and out[2] =
  // a0·b2 + a1·b1 = 6 + 10 = 16.
  CSingleIon::Convolve(a, b, out, false, 1.0);
  EXPECT_EQ(out, (std::vector<double>{0, 5, 16}));  // the term with b[0] never enters
  // Normalising divides by the sum 0 + 5 + 16 = 21 times the last argument, so 0.5 gives 16/10.5.
  CSingleIon::Convolve(a, b, out, true, 1.0);
  EXPECT_DOUBLE_EQ(out[1], 5.0 / 21);
  EXPECT_DOUBLE_EQ(out[2], 16.0 / 21);
  CSingleIon::Convolve(a, b, out, true, 0.5);
  EXPECT_DOUBLE_EQ(out[2], 16.0 / 10.5);

  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  // Lengths run from 0 to 16, in equal and unequal pairs. EXPECT_EQ on whole vectors means every
  // bit must match Reference.
  for (size_t la : {0, 1, 4, 5, 7, 8, 13}) {
    for (size_t lb : {la, la + 3, la > 2 ? la - 2 : 0}) {
      std::vector<double> x(la), y(lb);
      for (double& v : x) v = u(rng);
      for (double& v : y) v = u(rng);
      CSingleIon::Convolve(x, y, out, false, 1.0);
      EXPECT_EQ(out, Reference(x, y)) << la << " " << lb;
    }
  }
}

// A measured distribution drawn from a Poisson number of ions per waveform, each with a
// log-normal pulse height (median 5, log width 0.4); waveforms without an ion leave no event.
struct Mixture {
  std::vector<double> intensity, counts;
  const double phd[4] = {1.0, 0.4, 5.0, 0.0};
  // There are 500 bins of width 0.1, centred from 0.05 to 49.95; waveforms whose summed height
  // reaches 50 are not counted.
  explicit Mixture(double rate, int waveforms = 500000) {
    const int nbrBins = 500;
    counts.assign(nbrBins, 0.0);
    for (int j = 0; j < nbrBins; ++j) intensity.push_back(0.1 * (j + 0.5));
    // The fixed seed keeps each rate's histogram the same from run to run.
    std::mt19937_64 rng(11);
    std::poisson_distribution<int> ions(rate);
    std::lognormal_distribution<double> height(std::log(5.0), 0.4);
    for (int w = 0; w < waveforms; ++w) {
      const int n = ions(rng);
      if (n == 0) continue;
      double h = 0;
      for (int k = 0; k < n; ++k) h += height(rng);
      // The bin index is the summed height over the bin width 0.1, truncated.
      const int bin = static_cast<int>(h / 0.1);
      if (bin < nbrBins) counts[bin] += 1;
    }
  }
  int size() const { return static_cast<int>(intensity.size()); }
};

TEST(SingleIonRateFit, RecoversKnownRates) {
  for (double rate : {0.4, 1.0, 2.0}) {
    Mixture m(rate);
    double fitted = -1;
    std::vector<double> fit(m.size());
    EXPECT_EQ(QxSiFitRateFromPhd(m.size(), m.intensity.data(), m.counts.data(), m.phd, &fitted,
                                 fit.data(), nullptr, nullptr),
              QxRvSuccess);
    // The rate must lie within 2%, and the fitted curve's total count within 1% of the measured
    // total.
    EXPECT_NEAR(fitted, rate, 0.02 * rate) << rate;
    double measured = 0, model = 0;
    for (int j = 0; j < m.size(); ++j) {
      measured += m.counts[j];
      model += fit[j];
    }
    EXPECT_NEAR(model, measured, 0.01 * measured) << rate;
  }
}

TEST(SingleIonRateFit, ComponentsSumToTheFit) {
  Mixture m(2.0);
  const int n = m.size();
  double rate;
  std::vector<double> fit(n);
  // First ask for the number of components only.
  int nbrCurves = 0;
  // With null arrays and a curve count of 0, the call only reports how many components exist, as
  // QxRvValueAdjusted.
  ASSERT_EQ(QxSiFitRateFromPhd(n, m.intensity.data(), m.counts.data(), m.phd, &rate, nullptr,
                               &nbrCurves, nullptr),
            QxRvValueAdjusted);
  ASSERT_GE(nbrCurves, 4);

  std::vector<std::vector<double>> curves(nbrCurves, std::vector<double>(n, -1.0));
  std::vector<double*> pointers;
  pointers.reserve(curves.size());
  for (auto& c : curves) pointers.push_back(c.data());
  int asked = nbrCurves;
  // An exact count with arrays for all of them gives QxRvSuccess. The components must then add up
  // to the fit in every bin, to 1e-9 relative.
  ASSERT_EQ(QxSiFitRateFromPhd(n, m.intensity.data(), m.counts.data(), m.phd, &rate, fit.data(),
                               &asked, pointers.data()),
            QxRvSuccess);
  EXPECT_EQ(asked, nbrCurves);
  for (int j = 0; j < n; ++j) {
    double sum = 0;
    for (const auto& c : curves) sum += c[j];
    EXPECT_NEAR(sum, fit[j], 1e-9 * (1 + fit[j])) << j;
  }

  // Fewer arrays than components: the first ones are written, the full number reported.
  std::vector<double> first(n, -1.0), untouched(n, -1.0);
  double* two[2] = {first.data(), untouched.data()};
  asked = 1;
  // curves[0] from the full call must equal this array bit for bit, so a component does not depend
  // on how many are requested.
  ASSERT_EQ(QxSiFitRateFromPhd(n, m.intensity.data(), m.counts.data(), m.phd, &rate, nullptr,
                               &asked, two),
            QxRvValueAdjusted);
  EXPECT_EQ(asked, nbrCurves);
  EXPECT_EQ(first, curves[0]);
  EXPECT_EQ(untouched[0], -1.0);
}

TEST(SingleIonRateFit, Refusals) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mixture m(1.0, 20000);
  const int n = m.size();
  const double flat[4] = {1.0, 0.0, 5.0, 0.0};  // width 0: no weight anywhere
  std::vector<double> shifted = m.intensity, withNaN = m.counts, nanHeights = m.intensity;
  for (double& h : shifted) h -= 30;  // mean pulse height below 0
  withNaN[3] = nan;
  nanHeights[7] = nan;
  std::vector<double> zero(n, 0.0), tiny = {0.01, 0.02, 0.04}, tinyCounts = {1, 2, 1};
  std::vector<double> far(n), wide(n);
  for (int j = 0; j < n; ++j) {
    far[j] = 1200 + j;    // mean near 1250 for a single-ion mean near 5.4: > 200 ions
    wide[j] = 100.0 * j;  // largest height 49900: beyond 1,000,000 grid points
  }
  // The sentinels -7 and 5 must survive every refusal.
  double rate = -7, fit[1] = {-7};
  int curves = 5;
  double* curvePointers[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  struct Case {
    const char* name;
    int n;
    const double *intensity, *counts, *phd;
    double* rate;
    double** ionCurves;
  };
  // Each case breaks one input: a null pointer, no points, zero or NaN counts, a NaN height, a
  // shifted scale, a zero-width shape, a short grid, heights far beyond the single-ion mean of
  // 5·e^0.08 ≈ 5.42, too wide a grid, or null curve arrays.
  const Case cases[] = {
      {"null intensity", n, nullptr, m.counts.data(), m.phd, &rate, nullptr},
      {"null counts", n, m.intensity.data(), nullptr, m.phd, &rate, nullptr},
      {"null parameters", n, m.intensity.data(), m.counts.data(), nullptr, &rate, nullptr},
      {"null rate", n, m.intensity.data(), m.counts.data(), m.phd, nullptr, nullptr},
      {"no points", 0, m.intensity.data(), m.counts.data(), m.phd, &rate, nullptr},
      {"zero total", n, m.intensity.data(), zero.data(), m.phd, &rate, nullptr},
      {"NaN count", n, m.intensity.data(), withNaN.data(), m.phd, &rate, nullptr},
      {"NaN pulse height", n, nanHeights.data(), m.counts.data(), m.phd, &rate, nullptr},
      {"negative start rate", n, shifted.data(), m.counts.data(), m.phd, &rate, nullptr},
      {"no weight on the grid", n, m.intensity.data(), m.counts.data(), flat, &rate, nullptr},
      {"grid ends below the largest height", 3, tiny.data(), tinyCounts.data(), m.phd, &rate,
       nullptr},
      {"too many components", n, far.data(), m.counts.data(), m.phd, &rate, nullptr},
      {"too many grid points", n, wide.data(), m.counts.data(), m.phd, &rate, nullptr},
      {"null curve array", n, m.intensity.data(), m.counts.data(), m.phd, &rate, curvePointers},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        QxSiFitRateFromPhd(c.n, c.intensity, c.counts, c.phd, c.rate, fit, &curves, c.ionCurves),
        QxRvError)
        << c.name;
    EXPECT_EQ(rate, -7) << c.name;
    EXPECT_EQ(fit[0], -7) << c.name;
    // The curve count, passed as 5 in every case, stays 5 on refusal.
    EXPECT_EQ(curves, 5) << c.name;
  }
}

// One rule for every caller: below 0.4 events per extraction the Poisson-corrected count,
// from there on the fit, each with its standard error.
TEST(SingleIonRateFit, RuleCountsSparseWindowsAndFitsBusyOnes) {
  struct Case {
    const char* name;
    double rate;
    int waveforms;
    int method;
  };
  // The threshold applies to the share of waveforms with an event, 1 − e^(−rate): 0.095 at 0.1,
  // 0.39 at 0.5 and 0.63 at 1.0.
  const Case cases[] = {
      {"sparse: counted", 0.10, 200000, 0},
      {"just below the threshold: counted", 0.50, 200000, 0},  // 1 - e^-0.5 = 0.39 events
      {"busy: fitted", 1.0, 200000, 1},
      {"busier: fitted", 2.0, 200000, 1},
  };
  for (const Case& c : cases) {
    Mixture m(c.rate, c.waveforms);
    double events = 0;
    for (double v : m.counts) events += v;
    // This is events over waveforms; summed heights beyond the last bin are not counted, so it is
    // the share actually histogrammed.
    const double share = events / c.waveforms;
    double rate = -1, err = -1;
    int method = -1;
    ASSERT_EQ(QxSiIonRate(m.size(), m.intensity.data(), m.counts.data(), c.waveforms, m.phd, &rate,
                          &err, &method, nullptr),
              QxRvSuccess)
        << c.name;
    EXPECT_EQ(method, c.method) << c.name;
    EXPECT_NEAR(rate, c.rate, 0.03 * c.rate) << c.name;
    EXPECT_GT(err, 0) << c.name;
    EXPECT_LT(err, 0.03 * c.rate) << c.name;
    if (method == 0) {
      // The counted rate inverts the Poisson zero term. At 0.1 the share is about 0.0952, so −ln(1
      // − 0.0952) ≈ 0.1, and the error is sqrt(0.0952 / (200000 · 0.9048)) ≈ 7.3e-4.
      EXPECT_DOUBLE_EQ(rate, -std::log(1 - share)) << c.name;
      EXPECT_DOUBLE_EQ(err, std::sqrt(share / (c.waveforms * (1 - share)))) << c.name;
    }
  }
  Mixture m(0.1, 1000);
  double rate = -1, err = -1;
  int method = -1;
  // Zero waveforms are refused, and so is a null error pointer below.
  EXPECT_EQ(QxSiIonRate(m.size(), m.intensity.data(), m.counts.data(), 0, m.phd, &rate, &err,
                        &method, nullptr),
            QxRvError);
  EXPECT_EQ(QxSiIonRate(m.size(), m.intensity.data(), m.counts.data(), 1000, m.phd, &rate, nullptr,
                        &method, nullptr),
            QxRvError);
  // Neither refusal wrote the rate.
  EXPECT_EQ(rate, -1);
}

}  // namespace

namespace {

// Whole result vectors are compared through one stored 64-bit number built from the doubles' bits.
uint64_t DigestOf(const std::vector<double>& values) { return qxtest::BitDigest(values); }

// The expected mixture for a rate, without random draws (so no library distribution enters
// the stored digests), plus a deterministic ripple.
std::vector<double> SmoothMixture(double rate, const std::vector<double>& intensity) {
  std::vector<double> counts;
  for (size_t j = 0; j < intensity.size(); ++j) {
    double y = 0;
    // The sum runs up to seven ions; higher terms are left out.
    for (int n = 1; n < 8; ++n) {
      // The n-ion sum of log-normals approximated by a log-normal of n times the median.
      const double pn[4] = {1.0, 0.4 / std::sqrt(n), 5.0 * n, 0.0};
      y += CSingleIon::Poisson(rate, n) * CSingleIon::PhdFunction(intensity[j], pn);
    }
    // Multiplying by 2e4 and the bin width 0.1 turns the density into counts per bin. The 5% sine
    // ripple and the floor give integer counts that no fitted shape matches exactly.
    counts.push_back(std::floor(2e4 * 0.1 * y * (1 + 0.05 * std::sin(1.7 * j))));
  }
  return counts;
}

TEST(StoredRateAndPhdResults, FitsOfFixedHistograms) {
  std::vector<double> intensity;
  intensity.reserve(300);
  // There are 300 bins of width 0.1, centred from 0.05 to 29.95.
  for (int j = 0; j < 300; ++j) intensity.push_back(0.1 * (j + 0.5));
  const double phd[4] = {1.0, 0.4, 5.0, 0.0};
  struct Case {
    double rate;
    uint64_t phdDigest, rateDigest;
  };
  const Case cases[] = {{0.5, 8352992198888745856ull, 17230410565304835605ull},
                        {1.5, 15175973890427803756ull, 10782092965273052583ull},
                        {3.0, 11343846887087366609ull, 14755287566597751738ull}};
  for (const Case& c : cases) {
    const std::vector<double> counts = SmoothMixture(c.rate, intensity);
    const int n = static_cast<int>(counts.size());
    qx::PhdFitResult r{};
    // The success flag enters the digest, so a fit that starts failing also changes it.
    const bool phdOk = qx::FitPhd(n, intensity.data(), counts.data(), &r);
    std::vector<double> out(r.p, r.p + 4);
    out.insert(out.end(), r.stdErr, r.stdErr + 4);
    out.insert(out.end(), {r.fwhm, r.peakPos, r.reducedChi2, static_cast<double>(phdOk)});
    EXPECT_EQ(DigestOf(out), c.phdDigest)
        << c.rate << ", ok " << phdOk << ": " << DigestOf(out) << "ull";

    double rate = 0, stdErr = 0, chi2 = 0;
    std::vector<double> fit(n);
    // Three arrays are offered, and the returned count and the outcome enter the digest as well.
    int nbrCurves = 3;
    std::vector<std::vector<double>> curves(3, std::vector<double>(n));
    double* pointers[3] = {curves[0].data(), curves[1].data(), curves[2].data()};
    const auto outcome = qx::FitRateFromPhd(n, intensity.data(), counts.data(), phd, &rate,
                                            fit.data(), &nbrCurves, pointers, &stdErr, &chi2);
    out = fit;
    for (const auto& curve : curves) out.insert(out.end(), curve.begin(), curve.end());
    out.insert(out.end(),
               {rate, stdErr, chi2, static_cast<double>(nbrCurves), static_cast<double>(outcome)});
    // On a mismatch, the message prints the new digest in the same literal form as the table.
    EXPECT_EQ(DigestOf(out), c.rateDigest)
        << c.rate << ", outcome " << static_cast<int>(outcome) << ": " << DigestOf(out) << "ull";
  }
}

}  // namespace
