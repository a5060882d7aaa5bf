// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "peakfit/PeakShapes.h"
#include "peakfit/SinglePeakFit.h"
#include "qxtools.h"
#include "tests/peakfit/ConcurrentRuns.h"

namespace {

struct Data {
  std::vector<double> x, y;
};

// Samples of a general peak description at x = x0 + step * i.
Data Sample(const double* peak7, int n, double x0 = 0, double step = 1) {
  Data d;
  for (int i = 0; i < n; ++i) {
    d.x.push_back(x0 + step * i);
    d.y.push_back(QxEvalSinglePeak(peak7, d.x.back()));
  }
  return d;
}

void ExpectPeak(const double* expected, const double* got, double tol) {
  for (int i = 0; i < 7; ++i)
    EXPECT_NEAR(got[i], expected[i], tol * (1 + std::fabs(expected[i]))) << "value " << i;
}

TEST(FindApex, ExactForASampledGaussian) {
  const double truth[7] = {0, 0, 7, 3.3, 3.3, 10.4, 0};
  const Data d = Sample(truth, 21);
  double p[7] = {9, 9, 9, 9, 9, 9, 9};  // type -1 always estimates and clears the rest
  EXPECT_EQ(QxFitSinglePeak2(21, d.y.data(), nullptr, -1, p), QxRvSuccess);
  ExpectPeak(truth, p, 1e-12);
  // Far from the origin, with a fine step: the same, thanks to the local abscissa.
  const double far[7] = {0, 0, 7, 0.033, 0.033, 100000.104, 0};
  const Data e = Sample(far, 21, 100000, 0.01);
  EXPECT_EQ(QxFitSinglePeak2(21, e.y.data(), e.x.data(), -1, p), QxRvSuccess);
  ExpectPeak(far, p, 1e-8);
}

TEST(FindApex, Fallbacks) {
  struct Case {
    const char* name;
    std::vector<double> y;
    QxRetVal rv;
    double position, amplitude, width;
  };
  const Case cases[] = {
      // A neighbour at 0: the parabola through the values themselves, width 1.
      {"non-positive neighbour", {0, 0, 4, 3, 0}, QxRvSuccess, 2.3, 4.225, 1},
      // Its vertex is above twice the maximum: the height falls back to the maximum.
      {"steep parabola", {-20, -10, 1, 0.99, -3}, QxRvSuccess, 2 + 5.495 / 11.01, 1, 1},
      // Equal neighbours: no apex, the maximum point itself with width 1.
      {"flat top", {0, 1, 5, 5, 1}, QxRvError, 2, 5, 1},
      {"NaN neighbour", {0, NAN, 5, 4, 1}, QxRvError, 2, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double p[7] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(QxFitSinglePeak2(static_cast<int>(c.y.size()), c.y.data(), nullptr, -1, p), c.rv);
    const double expected[7] = {0, 0, c.amplitude, c.width, c.width, c.position, 0};
    ExpectPeak(expected, p, 1e-12);
  }
  double pos, height, width;
  EXPECT_FALSE(qx::FindApex(1, 1, 1, 2, 3, 1, &pos, &height, &width));  // x not ascending
  EXPECT_FALSE(qx::FindApex(1, 0, 2, 1, 3, 2, &pos, &height, &width));  // no curvature
  EXPECT_FALSE(qx::FindApex(1, 3, 2, 1, 3, 3, &pos, &height, &width));  // a minimum
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(width, 0);
}

// Every type recovers the parameters of exact data from automatic start values.
TEST(SinglePeakFit, EveryTypeRecoversItsParameters) {
  for (int type = 0; type < qx::kNbrPeakTypes; ++type) {
    SCOPED_TRACE(type);
    const qx::PeakType& t = qx::GetPeakType(type);
    const double mu = t.shape == qx::kGaussShape ? 0 : t.shape == qx::kLorentzShape ? 1 : 0.3;
    const double truth[7] = {t.baseline ? 2.0 : 0.0,
                             t.baseline ? 0.05 : 0.0,
                             100,
                             4,
                             t.asymmetric ? 6.0 : 4.0,
                             30.3,
                             mu};
    const Data d = Sample(truth, 61);
    double p[7] = {0};
    // x null for half of the types: the abscissa is then the index.
    const double* x = type % 2 ? nullptr : d.x.data();
    ASSERT_EQ(QxFitSinglePeak2(61, d.y.data(), x, type, p), QxRvSuccess);
    ExpectPeak(truth, p, 1e-7);
  }
}

TEST(SinglePeakFit, MaximumAtAnEndRefusesEstimation) {
  const double truth[7] = {0, 0, 10, 4, 4, 21, 0};
  const Data d = Sample(truth, 21);  // rising to the last point
  for (int type = -1; type < qx::kNbrPeakTypes; ++type) {
    SCOPED_TRACE(type);
    double p[7] = {0};
    EXPECT_EQ(QxFitSinglePeak2(21, d.y.data(), d.x.data(), type, p), QxRvError);
    for (double v : p) EXPECT_EQ(v, 0);
  }
  std::vector<double> falling(d.y.rbegin(), d.y.rend());
  double p[7] = {3, 3, 3, 3, 3, 3, 3};
  EXPECT_EQ(QxFitSinglePeak2(21, falling.data(), nullptr, -1, p), QxRvError);
  for (double v : p) EXPECT_EQ(v, 3);
  const double flat[3] = {NAN, NAN, NAN};
  EXPECT_EQ(QxFitSinglePeak2(3, flat, nullptr, -1, p), QxRvError);
  EXPECT_EQ(QxFitSinglePeak2(1, flat, nullptr, 0, p), QxRvError);
}

TEST(SinglePeakFit, GivenStartValuesSkipTheEstimation) {
  // The centre lies beyond the data: estimation is refused, given start values reach it.
  const double truth[7] = {0, 0, 10, 4, 4, 21, 0};
  const Data d = Sample(truth, 21);
  double p[7] = {0, 0, 8, 3, 3, 19, 0};
  EXPECT_EQ(QxFitSinglePeak2(21, d.y.data(), d.x.data(), 0, p), QxRvSuccess);
  ExpectPeak(truth, p, 1e-8);

  // A negative start width stays negative in the fit (only its square counts); the result
  // reports its absolute value.
  double q[7] = {0, 0, 8, -3, -3, 19, 0};
  EXPECT_EQ(QxFitSinglePeak2(21, d.y.data(), d.x.data(), 0, q), QxRvSuccess);
  ExpectPeak(truth, q, 1e-8);
}

TEST(SinglePeakFit, MixturesIgnoreTheMuPassedIn) {
  for (int type : {2, 5, 8, 11}) {
    SCOPED_TRACE(type);
    const double truth[7] = {0, 0, 50, 3, 3, 20.2, 0.7};
    const Data d = Sample(truth, 41);
    double a[7] = {0, 0, 45, 3.5, 3.5, 20, 0.01};
    double b[7] = {0, 0, 45, 3.5, 3.5, 20, 0.99};
    EXPECT_EQ(QxFitSinglePeak2(41, d.y.data(), nullptr, type, a), QxRvSuccess);
    EXPECT_EQ(QxFitSinglePeak2(41, d.y.data(), nullptr, type, b), QxRvSuccess);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], b[i]);
    EXPECT_NEAR(a[6], 0.7, 1e-7);
  }
}

TEST(SinglePeakFit, FailedFitLeavesTheStartValues) {
  // Five points for seven parameters: the minimiser refuses, the estimates stay.
  const double truth[7] = {0, 0, 7, 1.5, 1.5, 2.2, 0};
  const Data d = Sample(truth, 5);
  double estimate[7] = {0};
  ASSERT_EQ(QxFitSinglePeak2(5, d.y.data(), nullptr, -1, estimate), QxRvSuccess);
  double p[7] = {0};
  EXPECT_EQ(QxFitSinglePeak2(5, d.y.data(), nullptr, 11, p), QxRvError);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p[i], estimate[i]);
  double given[7] = {1, 2, 3, 4, 5, 6, 0.5};
  double q[7] = {1, 2, 3, 4, 5, 6, 0.5};
  EXPECT_EQ(QxFitSinglePeak2(5, d.y.data(), nullptr, 11, q), QxRvError);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(q[i], given[i]);
}

TEST(SinglePeakFit, BadArguments) {
  const double y[5] = {0, 1, 3, 1, 0};
  double v[7] = {0, 0, 0, 0, 0, 0, 0};
  double* p[7];
  for (int i = 0; i < 7; ++i) p[i] = &v[i];
  EXPECT_EQ(QxFitSinglePeak(0, y, nullptr, 0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]), QxRvError);
  EXPECT_EQ(QxFitSinglePeak(5, nullptr, nullptr, 0, p[0], p[1], p[2], p[3], p[4], p[5], p[6]),
            QxRvError);
  EXPECT_EQ(QxFitSinglePeak(5, y, nullptr, -2, p[0], p[1], p[2], p[3], p[4], p[5], p[6]),
            QxRvOutOfBounds);
  EXPECT_EQ(QxFitSinglePeak(5, y, nullptr, 12, p[0], p[1], p[2], p[3], p[4], p[5], p[6]),
            QxRvOutOfBounds);
  for (int i = 0; i < 7; ++i) {
    double* q[7];
    for (int j = 0; j < 7; ++j) q[j] = i == j ? nullptr : p[j];
    EXPECT_EQ(QxFitSinglePeak(5, y, nullptr, -1, q[0], q[1], q[2], q[3], q[4], q[5], q[6]),
              QxRvError);
  }
  for (double value : v) EXPECT_EQ(value, 0);
  EXPECT_EQ(QxFitSinglePeak2(5, y, nullptr, 0, nullptr), QxRvError);
  EXPECT_EQ(QxFitSinglePeak2(5, y, nullptr, 99, nullptr), QxRvOutOfBounds);
  // The pointer form writes the same values as the array form.
  double w[7] = {0};
  EXPECT_EQ(QxFitSinglePeak(5, y, nullptr, -1, p[0], p[1], p[2], p[3], p[4], p[5], p[6]),
            QxRvSuccess);
  EXPECT_EQ(QxFitSinglePeak2(5, y, nullptr, -1, w), QxRvSuccess);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], w[i]);
  EXPECT_EQ(v[5], 2);
}

TEST(SinglePeakFit, ConcurrentFitsEqualSerialOnes) {
  const double truth[7] = {1, 0.01, 40, 2.5, 3.5, 50.5, 0.4};
  Data d = Sample(truth, 101);
  for (int i = 0; i < 101; ++i) d.y[i] += 0.3 * std::sin(7.3 * i);
  auto fitAll = [&](std::vector<double>* out) {
    for (int type = 0; type < qx::kNbrPeakTypes; ++type) {
      double p[7] = {0};
      QxFitSinglePeak2(101, d.y.data(), d.x.data(), type, p);
      out->insert(out->end(), p, p + 7);
    }
  };
  ExpectConcurrentRunsEqualSerial(fitAll);
}

}  // namespace
