// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "peakfit/MultiPeakFit.h"
#include "qxtools.h"
#include "tests/peakfit/ConcurrentRuns.h"

namespace {

// A group of peaks sharing shape, widths and shift, on a linear baseline, built from single
// peak descriptions so that the data do not depend on the code under test.
struct Group {
  // Peak centres before the shared shift, and the true amplitudes, one entry per peak; peak k is
  // drawn at positions[k] + shared[5].
  std::vector<double> positions, heights;
  double shared[6];  // offset, slope, w_lo, w_hi, mu, shift
  std::vector<double> x, y;

  // Samples n points at x0 + step * i, each the straight baseline s[0] + s[1] x plus every peak;
  // with step 0.075 from 95, the 200 points span 95 to 109.925.
  Group(std::vector<double> pos, std::vector<double> h, const double (&s)[6], int n, double x0,
        double step)
      : positions(pos), heights(h) {
    for (int i = 0; i < 6; ++i) shared[i] = s[i];
    for (int i = 0; i < n; ++i) {
      const double xi = x0 + step * i;
      double yi = s[0] + s[1] * xi;
      for (size_t k = 0; k < pos.size(); ++k) {
        // The peak's own offset and slope stay 0 so that the baseline is counted once, at the
        // start of yi; the shared mu goes last, and the shift moves the centre, e.g. 20 + 0.5
        // gives 20.5.
        const double peak[7] = {0, 0, h[k], s[2], s[3], pos[k] + s[5], s[4]};
        yi += QxEvalSinglePeak(peak, xi);
      }
      x.push_back(xi);
      y.push_back(yi);
    }
  }
  int n() const { return static_cast<int>(x.size()); }
  int m() const { return static_cast<int>(positions.size()); }
};

// Each case fits exact data from zero amplitudes and the given shared start, so every output must
// match the truth to a relative 1e-6, and evaluating the outputs must give back y.
TEST(MultiPeakFit, RecoversKnownGroups) {
  struct Case {
    const char* name;
    Group truth;
    double start[6];
    int options;
  };
  const Case cases[] = {
      {"amplitudes only",
       Group({20, 60}, {50, 30}, {0, 0, 5, 5, 0, 0}, 81, 0, 1),
       {0, 0, 5, 5, 0, 0},
       0},
      {"Lorentz amplitudes only",
       Group({20, 30}, {50, 30}, {0, 0, 4, 4, 1, 0}, 81, 0, 1),
       {0, 0, 4, 4, 0.3, 0},
       1},
      {"asymmetric Gauss, widths fitted",
       Group({100.2, 103.1, 107.0}, {10, 20, 5}, {0, 0, 0.8, 1.3, 0, 0}, 200, 95, 0.075),
       {0, 0, 1, 1, 0, 0},
       0 | 4 | 16},
      {"everything fitted",
       Group({100.2, 103.1, 107.0}, {10, 20, 5}, {3, 0.02, 0.8, 1.3, 0.35, 0.12}, 200, 95, 0.075),
       {0, 0, 1, 1, 0.5, 0},
       2 | 4 | 8 | 16 | 32 | 64},
      {"symmetric, falling baseline, shift",
       Group({10, 14, 22}, {40, 25, 60}, {8, -0.2, 2.5, 2.5, 0, -0.4}, 151, 0, 0.2),
       {0, 0, 2, 2, 0, 0},
       0 | 8 | 16 | 64},
      {"normalised",
       Group({20, 30}, {50, 30}, {1, 0.01, 4, 4, 0.4, 0}, 81, 0, 0.5),
       {1, 0.01, 4, 4, 0.4, 0},
       2 | 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Group& g = c.truth;
    std::vector<double> amplitudes(g.m(), 0.0);
    double shared[6];
    for (int i = 0; i < 6; ++i) shared[i] = c.start[i];
    ASSERT_EQ(QxMultiPeakFit(g.n(), g.x.data(), g.y.data(), g.m(), g.positions.data(),
                             amplitudes.data(), shared, c.options),
              QxRvSuccess);
    for (int k = 0; k < g.m(); ++k) EXPECT_NEAR(amplitudes[k], g.heights[k], 1e-6 * g.heights[k]);
    // The scale 1 + |value| gives shared entries whose truth is 0 an absolute bound of 1e-6.
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(shared[i], g.shared[i], 1e-6 * (1 + std::fabs(g.shared[i]))) << "shared " << i;
    // The outputs reproduce the fitted model, here the data.
    for (int i = 0; i < g.n(); ++i)
      EXPECT_NEAR(QxEvalMultiPeak(g.m(), g.positions.data(), amplitudes.data(), shared, g.x[i]),
                  g.y[i], 1e-6);
  }
}

TEST(MultiPeakFit, SharedValuesFollowTheShape) {
  const Group g({20, 35}, {50, 30}, {0, 0, 4, 4, 0.3, 0}, 61, 0, 1);
  struct Case {
    int options;
    double mu;
  };
  // Gauss 0, Lorentz 1; with bit 32 both become the even mixture; a mixture keeps its mu.
  const Case cases[] = {{0, 0}, {1, 1}, {0 | 32, 0.5}, {1 | 32, 0.5}, {2, 0.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::vector<double> amplitudes(2, 0.0);
    double shared[6] = {0, 0,   -4,
                        7, 0.3, 0};  // a negative width and a w_hi a symmetric fit ignores
    // The return value is ignored: only the shared values written back are checked, mu compared
    // exactly.
    QxMultiPeakFit(g.n(), g.x.data(), g.y.data(), 2, g.positions.data(), amplitudes.data(), shared,
                   c.options | 16);
    EXPECT_EQ(shared[4], c.mu);
    EXPECT_GE(shared[2], 0);
    EXPECT_EQ(shared[3], shared[2]);
  }
}

TEST(MultiPeakFit, FittedBaselineNeverNegativeOverTheData) {
  // The true baselines dip below zero at their low ends; the fitted ones stop at zero.
  for (double slope : {0.3, -0.3}) {
    SCOPED_TRACE(slope);
    // The true baseline is -1 at its low end: with slope 0.3 at x = 0; with slope -0.3 the offset
    // is -1 + 12 = 11, and at x = 40, the last of the 81 points of step 0.5, 11 - 12 = -1.
    const double offset = slope > 0 ? -1.0 : -1.0 - slope * 40;
    const Group g({12, 25}, {30, 20}, {offset, slope, 3, 3, 0, 0}, 81, 0, 0.5);
    std::vector<double> amplitudes(2, 0.0);
    double shared[6] = {0, 0, 3, 3, 0, 0};
    QxMultiPeakFit(g.n(), g.x.data(), g.y.data(), 2, g.positions.data(), amplitudes.data(), shared,
                   8);
    EXPECT_GT(shared[1] * slope, 0);  // the slope keeps its sign
    const double lowEnd = slope > 0 ? g.x.front() : g.x.back();
    // The small negative margin allows for rounding at exactly zero.
    EXPECT_GE(shared[0] + shared[1] * lowEnd, -1e-9);
  }
}

TEST(MultiPeakFit, GuessReadsTheResidualAtTheShiftedPositions) {
  // Peaks far apart, on sample points once shifted: the guess is exact.
  const Group g({9.5, 39.5}, {50, 30}, {2, 0.1, 3, 3, 0, 0.5}, 51, 0, 1);
  std::vector<double> amplitudes(2, 0.0);
  // The baseline 2 + 0.1 x and the shift 0.5 sit in the slots of the single-peak description. With
  // them the positions 9.5 and 39.5 fall on x = 10 and 40, where y minus the baseline is the
  // height, since the other peak is 30 away.
  const double peak7[7] = {2, 0.1, 0, 3, 3, 0.5, 0};
  qx::MpfGuessAmplitudes(g.n(), g.x.data(), g.y.data(), 2, g.positions.data(), amplitudes.data(),
                         peak7);
  EXPECT_NEAR(amplitudes[0], 50, 1e-9);
  EXPECT_NEAR(amplitudes[1], 30, 1e-9);
  // A given positive amplitude is kept; a position outside the data gets the last y.
  const std::vector<double> positions = {9.5, 80};
  amplitudes = {7, 0};
  qx::MpfGuessAmplitudes(g.n(), g.x.data(), g.y.data(), 2, positions.data(), amplitudes.data(),
                         peak7);
  EXPECT_EQ(amplitudes[0], 7);
  EXPECT_EQ(amplitudes[1], g.y.back());
}

// The transformed offset puts the baseline's lower end at |offset|. For the rising line, 2 - 0.5 *
// 10 = -3 gives 2 at x = 10. For the falling line, 2 + 0.5 * 20 = 12 gives 2 at x = 20. A flat
// line just takes |offset|.
TEST(MultiPeakFit, BaselineParameterTransform) {
  EXPECT_EQ(qx::BlOffsetTransform(2, 0.5, 10, 20), 2 - 5);
  EXPECT_EQ(qx::BlOffsetTransform(-2, -0.5, 10, 20), 2 + 10);
  EXPECT_EQ(qx::BlOffsetTransform(-2, 0, 10, 20), 2);
}

// Each malformed call, one argument at a time, must return QxRvError and leave the amplitudes and
// shared values as given; the option set 3 | 16 is among those refused.
TEST(MultiPeakFit, BadArgumentsChangeNothing) {
  const Group g({20, 35}, {50, 30}, {0, 0, 4, 4, 0, 0}, 61, 0, 1);
  const double* x = g.x.data();
  const double* y = g.y.data();
  const double* pos = g.positions.data();
  double amp[2] = {1, 2};
  double sh[6] = {1, 2, 3, 4, 0.5, 6};
  EXPECT_EQ(QxMultiPeakFit(1, x, y, 2, pos, amp, sh, 0), QxRvError);
  EXPECT_EQ(QxMultiPeakFit(61, x, y, 0, pos, amp, sh, 0), QxRvError);
  EXPECT_EQ(QxMultiPeakFit(61, nullptr, y, 2, pos, amp, sh, 0), QxRvError);
  EXPECT_EQ(QxMultiPeakFit(61, x, nullptr, 2, pos, amp, sh, 0), QxRvError);
  EXPECT_EQ(QxMultiPeakFit(61, x, y, 2, nullptr, amp, sh, 0), QxRvError);
  EXPECT_EQ(QxMultiPeakFit(61, x, y, 2, pos, nullptr, sh, 0), QxRvError);
  EXPECT_EQ(QxMultiPeakFit(61, x, y, 2, pos, amp, nullptr, 0), QxRvError);
  EXPECT_EQ(QxMultiPeakFit(61, x, y, 2, pos, amp, sh, 3 | 16), QxRvError);
  EXPECT_EQ(amp[0], 1);
  EXPECT_EQ(amp[1], 2);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sh[i], i == 4 ? 0.5 : i + 1);
  // A null array makes the evaluator return NaN.
  EXPECT_TRUE(std::isnan(QxEvalMultiPeak(2, nullptr, amp, sh, 1)));
  EXPECT_TRUE(std::isnan(QxEvalMultiPeak(2, pos, nullptr, sh, 1)));
  EXPECT_TRUE(std::isnan(QxEvalMultiPeak(2, pos, amp, nullptr, 1)));
  // More parameters than points: the minimiser refuses, the start values come back.
  EXPECT_EQ(QxMultiPeakFit(2, x, y, 2, pos, amp, sh, 8 | 16), QxRvError);
  EXPECT_EQ(amp[0], 1);
  EXPECT_EQ(sh[2], 3);
}

TEST(MultiPeakFit, ConcurrentFitsEqualSerialOnes) {
  // Noise of amplitude 0.2 keeps the fits from ending on exact data. Each run appends 3 amplitudes
  // and 6 shared values for each of the three option sets, 27 numbers in all, for the helper to
  // compare.
  Group g({100.2, 103.1, 107.0}, {10, 20, 5}, {3, 0.02, 0.8, 1.3, 0.35, 0.12}, 200, 95, 0.075);
  for (int i = 0; i < g.n(); ++i) g.y[i] += 0.2 * std::sin(5.1 * i);
  auto fit = [&](std::vector<double>* out) {
    for (int options : {0, 2 | 4 | 8 | 16 | 32 | 64, 2 | 16 | 128}) {
      std::vector<double> amplitudes(3, 0.0);
      double shared[6] = {0, 0, 1, 1, 0.5, 0};
      QxMultiPeakFit(g.n(), g.x.data(), g.y.data(), 3, g.positions.data(), amplitudes.data(),
                     shared, options);
      out->insert(out->end(), amplitudes.begin(), amplitudes.end());
      out->insert(out->end(), shared, shared + 6);
    }
  };
  ExpectConcurrentRunsEqualSerial(fit);
}

}  // namespace
