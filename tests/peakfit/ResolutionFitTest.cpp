// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qxtools.h"
#include "tests/peakfit/ConcurrentRuns.h"

namespace {

// The curve is r0 / (1 + exp(-(m - m0) / dm)). It gives half of r0, 3000, at m0, r0 / (1 + e^-1)
// one dm above, and r0 or 0 far out.
TEST(ResolutionFit, EvaluatesTheLogisticCurve) {
  EXPECT_DOUBLE_EQ(QxEvalResolution(6000, 150, 40, 150), 3000);
  EXPECT_EQ(QxEvalResolution(6000, 150, 40, 1e6), 6000);  // the exponential overflows
  EXPECT_EQ(QxEvalResolution(6000, 150, 40, -1e6), 0);
  EXPECT_NEAR(QxEvalResolution(6000, 150, 40, 190), 6000 / (1 + std::exp(-1.0)), 1e-9);
}

struct Points {
  std::vector<double> mass, resolution;
};

// Masses are 20 + 35 i; the noise term noise * sin(3.3 i) is added, not scaled, and is 0 by
// default.
Points Sample(double r0, double m0, double dm, int n, double noise = 0) {
  Points p;
  for (int i = 0; i < n; ++i) {
    p.mass.push_back(20 + 35.0 * i);
    p.resolution.push_back(QxEvalResolution(r0, m0, dm, p.mass.back()) + noise * std::sin(3.3 * i));
  }
  return p;
}

TEST(ResolutionFit, RecoversKnownParameters) {
  const Points p = Sample(6000, 150, 40, 12);
  double r0 = 5000, m0 = 120, dm = 30;
  // Exact data and a start that is off in every parameter: the fit must return to the truth.
  EXPECT_EQ(QxFitResolution(12, p.mass.data(), p.resolution.data(), &r0, &m0, &dm), QxRvSuccess);
  EXPECT_NEAR(r0, 6000, 1e-6);
  EXPECT_NEAR(m0, 150, 1e-8);
  EXPECT_NEAR(dm, 40, 1e-8);
}

TEST(ResolutionFit, RefusesTooFewPointsAndNulls) {
  const Points p = Sample(6000, 150, 40, 3);
  double r0 = 5000, m0 = 120, dm = 30;
  const double* ms = p.mass.data();
  const double* rs = p.resolution.data();
  // Two points are fewer than the three parameters; every refusal must leave the start values
  // untouched.
  EXPECT_EQ(QxFitResolution(2, ms, rs, &r0, &m0, &dm), QxRvError);
  EXPECT_EQ(QxFitResolution(3, nullptr, rs, &r0, &m0, &dm), QxRvError);
  EXPECT_EQ(QxFitResolution(3, ms, nullptr, &r0, &m0, &dm), QxRvError);
  EXPECT_EQ(QxFitResolution(3, ms, rs, nullptr, &m0, &dm), QxRvError);
  EXPECT_EQ(QxFitResolution(3, ms, rs, &r0, nullptr, &dm), QxRvError);
  EXPECT_EQ(QxFitResolution(3, ms, rs, &r0, &m0, nullptr), QxRvError);
  EXPECT_EQ(r0, 5000);
  EXPECT_EQ(m0, 120);
  EXPECT_EQ(dm, 30);
}

TEST(ResolutionFit, ConcurrentFitsEqualSerialOnes) {
  // Noise of 50 on the curve, and 20 starts with r0 from 6000 in steps of 100, each writing its
  // three results.
  const Points p = Sample(8000, 300, 80, 20, 50);
  auto fit = [&](std::vector<double>* out) {
    for (int k = 0; k < 20; ++k) {
      double par[3] = {6000.0 + 100 * k, 250, 60};
      QxFitResolution(20, p.mass.data(), p.resolution.data(), &par[0], &par[1], &par[2]);
      out->insert(out->end(), par, par + 3);
    }
  };
  ExpectConcurrentRunsEqualSerial(fit);
}

}  // namespace
