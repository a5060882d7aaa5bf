// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "qxtools.h"
#include "singleion/PhdFit.h"
#include "singleion/SingleIon.h"
#include "tests/peakfit/ConcurrentRuns.h"

namespace {

// The cases follow p0 / (p1·√(2π)·(x − p3)) · exp(−ln²((x − p3)/p2) / (2·p1²)). The median sits at
// p2 + p3, where the exponential is 1.
TEST(SingleIonPhd, FunctionValues) {
  struct Case {
    const char* name;
    double p[4];
    double x, value;
  };
  // For "off the median", x − p3 = 3 and p2 = 2 give ln 1.5, and 2·0.5² = 0.5 divides the squared
  // log.
  const Case cases[] = {
      {"unit parameters at the median", {1, 1, 1, 0}, 1, 1 / 2.506628274631},
      {"shifted, at the median", {2, 0.5, 2, 1}, 3, 2 / (0.5 * 2.506628274631 * 2)},
      {"off the median",
       {1, 0.5, 2, 1},
       4,
       1 / (0.5 * 2.506628274631 * 3) * std::exp(-std::log(1.5) * std::log(1.5) / 0.5)},
      {"at the offset", {1, 0.5, 2, 1}, 1, 0},
      {"below the offset", {1, 0.5, 2, 1}, -4, 0},
      {"width 0", {1, 0, 2, 1}, 3, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(QxSiEvalPhd(c.p, c.x), c.value, 1e-14) << c.name;
  }
  // A NaN width yields NaN while width 0 yields 0; a null parameter array also yields NaN.
  const double nanWidth[4] = {1, std::nan(""), 2, 1};
  EXPECT_TRUE(std::isnan(QxSiEvalPhd(nanWidth, 3)));
  EXPECT_TRUE(std::isnan(QxSiEvalPhd(nullptr, 3)));
}

struct PhdData {
  std::vector<double> x, y;
  // The shape is sampled without noise at 160 points from 1.05 to 9.0 in steps of 0.05, so a fit
  // can recover the parameters to 1e-6.
  explicit PhdData(const double* p) {
    for (int i = 0; i < 160; ++i) {
      x.push_back(1.05 + 0.05 * i);
      y.push_back(CSingleIon::PhdFunction(x.back(), p));
    }
  }
  int size() const { return static_cast<int>(x.size()); }
};

TEST(SingleIonPhd, FitRecoversKnownParameters) {
  const double truth[4] = {1, 0.5, 2, 1};
  PhdData d(truth);
  double fwhm = 0, peakPos = 0, p[4] = {0, 0, 0, 0};
  ASSERT_EQ(QxSiFitPhd(d.size(), d.x.data(), d.y.data(), &fwhm, &peakPos, p), QxRvSuccess);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(p[i], truth[i], 1e-6) << i;
  // The peak is the mode p3 + p2·e^(−p1²) = 1 + 2·e^(−0.25) ≈ 2.5576.
  EXPECT_NEAR(peakPos, 2.5576015661, 1e-6);
  // The log-normal half-maximum width is 2·e^(−0.25) · 2·sinh(0.5·√(2 ln 2)) ≈ 1.9417.
  EXPECT_NEAR(fwhm, 1.9417188609, 1e-6);
  // The parameter output is optional.
  ASSERT_EQ(QxSiFitPhd(d.size(), d.x.data(), d.y.data(), &fwhm, &peakPos, nullptr), QxRvSuccess);
}

TEST(SingleIonPhd, RefusalsLeaveTheOutputs) {
  const double truth[4] = {1, 0.5, 2, 1};
  PhdData d(truth);
  // Dropping the first 40 points starts the data at x = 3.05, past the peak at 2.56, so the
  // largest count sits on the first point.
  std::vector<double> falling(d.y.begin() + 40, d.y.end());  // maximum on the first point
  std::vector<double> fallingX(d.x.begin() + 40, d.x.end());
  // The -1 sentinels reveal any write by a refused fit.
  double fwhm = -1, peakPos = -1, p[4] = {-1, -1, -1, -1};
  struct Case {
    const char* name;
    int n;
    const double *x, *y;
    double *fwhm, *peakPos;
  };
  const Case cases[] = {
      {"gate fails", static_cast<int>(falling.size()), fallingX.data(), falling.data(), &fwhm,
       &peakPos},
      {"no points", 0, d.x.data(), d.y.data(), &fwhm, &peakPos},
      {"null counts", d.size(), d.x.data(), nullptr, &fwhm, &peakPos},
      {"null intensity", d.size(), nullptr, d.y.data(), &fwhm, &peakPos},
      {"null fwhm", d.size(), d.x.data(), d.y.data(), nullptr, &peakPos},
      {"null peak position", d.size(), d.x.data(), d.y.data(), &fwhm, nullptr},
  };
  for (const Case& c : cases) {
    // Every case passes the same array p, so an unchanged p[0] shows the refusal touched none of
    // the outputs.
    EXPECT_EQ(QxSiFitPhd(c.n, c.x, c.y, c.fwhm, c.peakPos, p), QxRvError) << c.name;
    EXPECT_EQ(fwhm, -1) << c.name;
    EXPECT_EQ(peakPos, -1) << c.name;
    EXPECT_EQ(p[0], -1) << c.name;
  }
}

// The pulse-height fit keeps no state: fits on two threads give the serial result.
TEST(SingleIonPhd, ConcurrentFitsEqualSerialOnes) {
  const double truth[4] = {1, 0.4, 3, 0.5};
  const PhdData d(truth);
  // Each run does five fits and appends four parameters, the width and the peak: 30 values per
  // run.
  ExpectConcurrentRunsEqualSerial([&d](std::vector<double>* out) {
    for (int k = 0; k < 5; ++k) {
      double p[4], fwhm, peakPos;
      ASSERT_EQ(QxSiFitPhd(d.size(), d.x.data(), d.y.data(), &fwhm, &peakPos, p), QxRvSuccess);
      out->insert(out->end(), p, p + 4);
      out->push_back(fwhm);
      out->push_back(peakPos);
    }
  });
}

// A sparse histogram: a few hundred pulse integrals of 15 to 800 spread over a few hundred
// bins, most of them empty or holding one event.
struct SparseHistogram {
  std::vector<double> x, y;
  SparseHistogram(unsigned seed, int events, int bins, double scale = 1) {
    // The generator is seeded, so each seed reproduces its histogram.
    std::mt19937_64 rng(seed);
    std::lognormal_distribution<double> height(std::log(120.0), 0.7);
    // Bins of width (800 − 15)/bins cover [15, 800); heights outside that range are dropped.
    const double lo = 15, hi = 800, width = (hi - lo) / bins;
    y.assign(bins, 0.0);
    // Only the bin centres are scaled. Bin indices come from the unscaled heights, so every scale
    // gets the same counts.
    for (int b = 0; b < bins; ++b) x.push_back((lo + (b + 0.5) * width) * scale);
    for (int e = 0; e < events; ++e) {
      const double h = height(rng);
      if (h >= lo && h < hi) y[static_cast<int>((h - lo) / width)] += 1;
    }
  }
  int size() const { return static_cast<int>(x.size()); }
};

// A fit that cannot find a distribution in the data must not report a spike as one.
TEST(SingleIonPhd, SparseHistogramsGiveAShapeOrARefusal) {
  int refused = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    // Between 210 and 600 events are spread over 300 bins of width 785/300 ≈ 2.6.
    const SparseHistogram h(seed, 200 + 10 * seed, 300);
    const double binWidth = h.x[1] - h.x[0];
    double fwhm = -1, peakPos = -1, p[4] = {-1, -1, -1, -1};
    if (QxSiFitPhd(h.size(), h.x.data(), h.y.data(), &fwhm, &peakPos, p) != QxRvSuccess) {
      EXPECT_EQ(fwhm, -1) << seed;
      EXPECT_EQ(p[0], -1) << seed;
      ++refused;
      continue;
    }
    EXPECT_TRUE(std::isfinite(fwhm)) << seed;
    // A success must give a finite width of at least one bin and a peak within the data's range.
    EXPECT_GE(fwhm, binWidth) << seed;
    EXPECT_GE(peakPos, h.x.front()) << seed;
    EXPECT_LE(peakPos, h.x.back()) << seed;
  }
  EXPECT_LT(refused, 40);  // most of them are distributions, just noisy ones
}

// The fit works in the data's own unit: scaling the pulse heights scales the fitted shape.
TEST(SingleIonPhd, ScaledPulseHeightsGiveTheShapeScaledAlike) {
  for (unsigned seed : {3u, 7u, 11u}) {
    const SparseHistogram base(seed, 2000, 300);
    double fwhm0, peak0, p0[4];
    ASSERT_EQ(QxSiFitPhd(base.size(), base.x.data(), base.y.data(), &fwhm0, &peak0, p0),
              QxRvSuccess)
        << seed;
    // The counts are identical at every scale. So peak, width and p0 must scale by the same
    // factor, and the log width p1 must stay put, to a relative 1e-6.
    for (double scale : {1e-3, 1e-2, 0.1, 10.0, 100.0, 1e3}) {
      const SparseHistogram h(seed, 2000, 300, scale);
      double fwhm, peak, p[4];
      ASSERT_EQ(QxSiFitPhd(h.size(), h.x.data(), h.y.data(), &fwhm, &peak, p), QxRvSuccess)
          << seed << " x" << scale;
      EXPECT_NEAR(peak / scale, peak0, 1e-6 * peak0) << seed << " x" << scale;
      EXPECT_NEAR(fwhm / scale, fwhm0, 1e-6 * fwhm0) << seed << " x" << scale;
      EXPECT_NEAR(p[1], p0[1], 1e-6 * p0[1]) << seed << " x" << scale;
      // p0 scales with x because the shape divides it by p1·√(2π)·(x − p3). Equal counts over
      // stretched x need the area times the scale.
      EXPECT_NEAR(p[0] / scale, p0[0], 1e-6 * p0[0]) << seed << " x" << scale;
    }
  }
}

TEST(SingleIonPhd, ShapesThatAreNoDistributionAreRefused) {
  std::vector<double> x;
  x.reserve(100);
  for (int i = 0; i < 100; ++i) x.push_back(10 + i);  // bins of width 1 from 10 to 109
  struct Case {
    const char* name;
    double p[4];
    bool usable;
  };
  // Each refused shape differs from the usable one in one respect. Width 1e-3 at median 40 gives a
  // half-maximum width near 0.09, under the bin of 1. Median 2 or offset 500 moves the peak
  // outside [10, 109].
  const Case cases[] = {
      {"a distribution inside the data", {100, 0.4, 40, 0}, true},
      {"width below one bin", {100, 1e-3, 40, 0}, false},
      {"width 1e-96", {100, 1e-96, 40, 0}, false},
      {"peak below the first bin", {100, 0.4, 2, 0}, false},
      {"peak beyond the last bin", {100, 0.4, 40, 500}, false},
      {"not finite", {100, std::nan(""), 40, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qx::PhdShapeUsable(c.p, 100, x.data()), c.usable) << c.name;
    // The rate fit refuses the same single-ion shapes.
    std::vector<double> counts(100);
    // Adding 1 keeps every bin above zero wherever the shape is finite.
    for (int i = 0; i < 100; ++i) counts[i] = 1000 * QxSiEvalPhd(c.p, x[i]) + 1;
    double rate = -1;
    const QxRetVal rv =
        QxSiFitRateFromPhd(100, x.data(), counts.data(), c.p, &rate, nullptr, nullptr, nullptr);
    // Only the unusable shapes are checked; the usable one may fit or not.
    if (!c.usable) {
      EXPECT_EQ(rv, QxRvError) << c.name;
      EXPECT_EQ(rate, -1) << c.name;
    }
  }
}

// The errors come with the fit: exact data give errors near 0, noisy data errors that grow
// with the noise.
TEST(SingleIonPhd, ErrorsComeWithTheFit) {
  const double truth[4] = {1, 0.5, 2, 1};
  PhdData d(truth);
  double fwhm, peak, p[4], err[4], chi2;
  ASSERT_EQ(QxSiFitPhdErrors(d.size(), d.x.data(), d.y.data(), &fwhm, &peak, p, err, &chi2),
            QxRvSuccess);
  // Exact data fitted to their own shape leave residuals near zero, hence errors below 1e-6 and a
  // chi-square below 1e-12.
  for (int i = 0; i < 4; ++i) EXPECT_LT(err[i], 1e-6) << i;
  EXPECT_LT(chi2, 1e-12);
  // Unlike the parameter output of QxSiFitPhd, the error array is required here, and null gives
  // QxRvError.
  EXPECT_EQ(QxSiFitPhdErrors(d.size(), d.x.data(), d.y.data(), &fwhm, &peak, p, nullptr, &chi2),
            QxRvError);
}

}  // namespace
