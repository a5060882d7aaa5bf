// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "peaks/PeakFinder.h"
#include "qxtools.h"

namespace {

// 200 zeros with a three-sample flat top of 100 at 11.
std::vector<double> FlatTop() {
  std::vector<double> y(200, 0.0);
  // Shoulders of 50 at samples 9 and 13 around the top of 100 at 10 to 12 make a symmetric plateau
  // whose middle sample is 11, which DegenerateSpectra expects as both apex and centre.
  y[9] = y[13] = 50;
  y[10] = y[11] = y[12] = 100;
  return y;
}

// Position is a fractional sample index, height is measured above the baseline, and the two widths
// are full widths at half height of the left and right halves, as Synthesize uses them.
struct TruePeak {
  double position, height, fwhmLeft, fwhmRight;
};

// Gaussian halves of the given widths, on a baseline offset + slope * i, plus normal noise.
std::vector<double> Synthesize(size_t n, const std::vector<TruePeak>& peaks, double offset,
                               double slope, double sigma, unsigned seed) {
  // The fixed seed gives every run the same noise; with sigma 0 no draw is made, so noiseless
  // spectra are the exact baseline.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<double> y(n);
  for (size_t i = 0; i < n; ++i) y[i] = offset + slope * i + (sigma > 0 ? noise(rng) : 0.0);
  // With k = 4 ln 2, exp(-k d² / w²) is exactly one half at d = ±w/2, so each width is a full
  // width at half maximum; for example, d = 3 and w = 6 give exp(-ln 2) = 0.5.
  const double k = 4 * std::log(2.0);
  for (const TruePeak& p : peaks) {
    // A peak is added only within six widths of its centre on each side, where the Gaussian has
    // fallen to 2^-144; clamping to [0, n-1] keeps the indices inside the vector.
    long lo = std::max(0L, static_cast<long>(p.position - 6 * p.fwhmLeft));
    long hi = std::min(static_cast<long>(n) - 1, static_cast<long>(p.position + 6 * p.fwhmRight));
    for (long i = lo; i <= hi; ++i) {
      // The sign of d picks the side: samples left of the position use fwhmLeft, and the rest use
      // fwhmRight.
      double d = i - p.position, w = d < 0 ? p.fwhmLeft : p.fwhmRight;
      y[i] += p.height * std::exp(-k * d * d / (w * w));
    }
  }
  return y;
}

// Well separated peaks at random positions, heights from 8 to 100 noise units.
std::vector<TruePeak> RandomPeaks(size_t n, int count, double sigma, double fwhmLo, double fwhmHi,
                                  bool asymmetric, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<TruePeak> peaks;
  // Peak k sits near spacing * (k + 1) with a jitter of at most ±15 % of a spacing, so peaks stay
  // in position order and at least 0.7 spacings apart; 20000 samples and 60 peaks give a spacing
  // of about 327.9.
  double spacing = static_cast<double>(n) / (count + 1);
  for (int k = 0; k < count; ++k) {
    double w = fwhmLo + (fwhmHi - fwhmLo) * unit(rng);
    double pos = spacing * (k + 1) + (unit(rng) - 0.5) * 0.3 * spacing;
    // Heights run from 8 to 100 sigma, and asymmetric peaks get a right side twice as wide as the
    // left.
    double h = sigma * (8 + 92 * unit(rng));
    peaks.push_back({pos, h, w, asymmetric ? 2 * w : w});
  }
  return peaks;
}

// Each case gives n samples, count peaks with widths drawn from fwhmLo to fwhmHi, a baseline
// offset + slope * i, and noise sigma.
struct Case {
  const char* name;
  size_t n;
  int count;
  double fwhmLo, fwhmHi;
  bool asymmetric;
  double offset, slope, sigma;
};

const Case kCases[] = {
    {"gauss, flat", 20000, 60, 3, 8, false, 0, 0, 1.0},
    {"gauss, offset and slope", 20000, 60, 3, 8, false, 500, 0.05, 1.0},
    {"asymmetric, falling baseline", 30000, 80, 2.5, 6, true, 2000, -0.04, 2.0},
    {"narrow peaks, strong noise", 50000, 150, 3, 5, false, 10, 0.0, 5.0},
    {"wide peaks", 60000, 40, 15, 30, false, 100, 0.002, 1.0},
};

// Every true peak above 8 sigma is found at its place and nothing else is.
TEST(PeakFinder, FindsExactlyTheTruePeaks) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      auto truth = RandomPeaks(c.n, c.count, c.sigma, c.fwhmLo, c.fwhmHi, c.asymmetric, seed);
      // The noise seed is kept apart from the seed RandomPeaks used for placement.
      auto y = Synthesize(c.n, truth, c.offset, c.slope, c.sigma, seed + 100);
      qx::PeakFinder finder;
      ASSERT_EQ(finder.Find(y.data(), y.size(), {}), qx::PeakSearchOutcome::kDone);
      // The noise estimate must lie within 10 % of the true sigma.
      EXPECT_NEAR(finder.Noise(), c.sigma, 0.1 * c.sigma);
      const auto& found = finder.Peaks();
      for (const TruePeak& t : truth) {
        bool seen = false;
        // A true peak is seen if any found centre lies closer than its right width; this runs
        // before the count check so that a missed peak is named.
        for (const auto& f : found) seen = seen || std::fabs(f.centre - t.position) < t.fwhmRight;
        EXPECT_TRUE(seen) << "missed the peak at " << t.position << ", height " << t.height;
      }
      // Found and true peaks are matched index by index, which needs equal counts and found peaks
      // in position order.
      ASSERT_EQ(found.size(), truth.size());
      for (size_t k = 0; k < truth.size(); ++k) {
        const TruePeak& t = truth[k];
        const qx::FoundPeak& f = found[k];
        double widthOfSide = std::min(t.fwhmLeft, t.fwhmRight);
        // The tolerance is a quarter of the narrower side plus a term that grows as the ratio of
        // height to noise falls; width 3 and height 8 sigma give 0.75 + 3/8 * 3 = 1.875.
        EXPECT_NEAR(f.centre, t.position, 0.25 * widthOfSide + 3 * c.sigma / t.height * widthOfSide)
            << "peak " << k;
        // For sigma 1 and height 50, the tolerance is 4 + 1.5 = 5.5.
        EXPECT_NEAR(f.height, t.height, 4 * c.sigma + 0.03 * t.height) << "peak " << k;
        // The full width at half height of the two halves is wl/2 + wr/2, the mean of the two
        // widths.
        double fwhm = 0.5 * (t.fwhmLeft + t.fwhmRight);
        EXPECT_NEAR(f.fwhm, fwhm, 0.1 * fwhm + 0.3 + 2 * c.sigma / t.height * fwhm) << "peak " << k;
        // snr must equal height divided by the reported noise, up to rounding.
        EXPECT_NEAR(f.snr, f.height / finder.Noise(), 1e-9);
        EXPECT_FALSE(f.overlaps) << "peak " << k;
      }
    }
  }
}

// Noiseless peaks measure exactly: centre, half-height crossings, height and area.
TEST(PeakFinder, MeasuresNoiselessPeaks) {
  struct Shape {
    const char* name;
    TruePeak peak;
  } shapes[] = {{"symmetric", {300.3, 100, 6, 6}}, {"tailing", {500.6, 50, 4, 10}}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    // A baseline of 20 with no noise and no slope.
    auto y = Synthesize(1000, {s.peak}, 20, 0, 0, 1);
    // A little noise keeps the noise estimate away from zero without moving the peak.
    for (size_t i = 0; i < y.size(); ++i) y[i] += (i % 2 ? 0.01 : -0.01);
    qx::PeakFinder finder;
    ASSERT_EQ(finder.Find(y.data(), y.size(), {}), qx::PeakSearchOutcome::kDone);
    ASSERT_EQ(finder.Peaks().size(), 1u);
    const qx::FoundPeak& f = finder.Peaks()[0];
    EXPECT_NEAR(f.baseline, 20, 0.02);
    EXPECT_NEAR(f.height, s.peak.height, 0.02 * s.peak.height);
    // The half-height crossings lie half a side's width from the position.
    EXPECT_NEAR(f.left, s.peak.position - s.peak.fwhmLeft / 2, 0.1);
    EXPECT_NEAR(f.right, s.peak.position + s.peak.fwhmRight / 2, 0.1);
    // The symmetric peak must hit its position within 0.05, while the tailing one is allowed 0.5.
    EXPECT_NEAR(f.centre, s.peak.position, s.peak.fwhmLeft == s.peak.fwhmRight ? 0.05 : 0.5);
    // Each Gaussian half adds 0.5 * h * w * 1.0645, where 1.0645 is sqrt(pi / (4 ln 2)); the
    // tailing peak gives 50 * 1.0645 * 7 ≈ 372.6.
    double area = s.peak.height * 1.0645 * 0.5 * (s.peak.fwhmLeft + s.peak.fwhmRight);
    EXPECT_NEAR(f.area, area, 0.01 * area)
        << "baseline " << f.baseline << " noise " << finder.Noise();
  }
}

// Counts of a few levels tie all the time: the baseline line that leaves every block's centre
// (half a sample before the first sample on it) starts from the exact median of the block, the
// mean of the middle two, however the block is ordered and wherever the levels change.
TEST(PeakFinder, BlockMediansOfTiedCounts) {
  enum Arrangement { kShuffled, kSorted, kReversed };
  struct Case {
    const char* name;
    std::vector<int> counts;  // samples of the levels 0, 1, 2, ... in each block of 200
    Arrangement arrangement;
  } cases[] = {
      {"four levels", {50, 50, 50, 50}, kShuffled},
      {"sorted", {30, 70, 60, 40}, kSorted},
      {"reversed", {10, 90, 100}, kReversed},
      {"lowest level reaches the middle", {101, 99}, kShuffled},
      {"step just past the middle", {60, 41, 99}, kShuffled},
  };
  // Twenty blocks of 200 make 4000 samples; baselineWindow is set to one block.
  const size_t block = 200, blocks = 20;  // blocks small enough to enter their medians whole
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(11);
    std::vector<double> y;
    for (size_t b = 0; b < blocks; ++b) {
      // The offset where this block starts, taken before its samples are appended.
      auto first = y.end() - y.begin();
      for (size_t level = 0; level < c.counts.size(); ++level)
        y.insert(y.end(), c.counts[level], static_cast<double>(level));
      if (c.arrangement == kShuffled) std::shuffle(y.begin() + first, y.end(), rng);
      if (c.arrangement == kReversed) std::reverse(y.begin() + first, y.end());
    }
    qx::PeakSearchSettings s;
    s.baselineWindow = static_cast<int>(block);
    qx::PeakFinder finder;
    ASSERT_EQ(finder.Find(y.data(), y.size(), s), qx::PeakSearchOutcome::kDone);
    const auto& line = finder.Baseline();
    for (size_t b = 0; b + 1 < blocks; ++b) {
      std::vector<double> sorted(y.begin() + b * block, y.begin() + (b + 1) * block);
      std::sort(sorted.begin(), sorted.end());
      // The median is the mean of sorted[99] and sorted[100]; four levels of 50 give (1 + 2) / 2 =
      // 1.5, and 101 zeros followed by 99 ones give 0.
      double median = 0.5 * (sorted[block / 2 - 1] + sorted[block / 2]);
      size_t i = b * block + block / 2;
      // 1.5 * line[i] - 0.5 * line[i + 1] extrapolates the line from i and i + 1 back half a
      // sample to b * 200 + 99.5, the block's centre.
      EXPECT_NEAR(1.5 * line[i] - 0.5 * line[i + 1], median, 1e-9) << "block " << b;
    }
  }
}

// Pure noise gives no peak at the default threshold, whatever its offset and slope.
TEST(PeakFinder, NoFalsePeaksInAMillionNoiseSamples) {
  // A million samples at offset 300, rising by 100 over the run, with sigma 3.
  auto y = Synthesize(1000000, {}, 300, 1e-4, 3.0, 7);
  qx::PeakFinder finder;
  ASSERT_EQ(finder.Find(y.data(), y.size(), {}), qx::PeakSearchOutcome::kDone);
  EXPECT_EQ(finder.Peaks().size(), 0u);
  // The same data as float goes through the float overload and must also give no peaks.
  std::vector<float> f(y.begin(), y.end());
  ASSERT_EQ(finder.Find(f.data(), f.size(), {}), qx::PeakSearchOutcome::kDone);
  EXPECT_EQ(finder.Peaks().size(), 0u);
}

// Doublets whose half-height ranges touch (or whose valley stays above the smaller one's half
// height): both found, both flagged; a minimum distance keeps the higher.
TEST(PeakFinder, CloseDoublets) {
  struct Doublet {
    const char* name;
    double separation, secondHeight;
  } doublets[] = {{"equal", 8, 100}, {"smaller beside larger", 7.5, 70}, {"dip above half", 7, 60}};
  for (const Doublet& d : doublets) {
    SCOPED_TRACE(d.name);
    // The peaks have width 6 at separations of 8, 7.5 and 7, on a baseline of 10 with noise 0.5.
    auto y = Synthesize(2000, {{1000, 100, 6, 6}, {1000 + d.separation, d.secondHeight, 6, 6}}, 10,
                        0, 0.5, 3);
    qx::PeakFinder finder;
    ASSERT_EQ(finder.Find(y.data(), y.size(), {}), qx::PeakSearchOutcome::kDone);
    ASSERT_EQ(finder.Peaks().size(), 2u);
    EXPECT_TRUE(finder.Peaks()[0].overlaps);
    EXPECT_TRUE(finder.Peaks()[1].overlaps);
    EXPECT_NEAR(finder.Peaks()[1].apex, 1000 + d.separation, 1.5);
    qx::PeakSearchSettings s;
    // A minimum distance of 12 exceeds every separation, so only one peak of each pair can remain.
    s.minDistance = 12;
    ASSERT_EQ(finder.Find(y.data(), y.size(), s), qx::PeakSearchOutcome::kDone);
    ASSERT_EQ(finder.Peaks().size(), 1u);
    // Which peak survives is checked only when the heights differ.
    if (d.secondHeight < 100) {
      EXPECT_NEAR(finder.Peaks()[0].apex, 1000, 1.5);
    }
  }
}

// The width rule: a one-sample spike far above the noise is no peak unless minWidth is 1.
TEST(PeakFinder, SingleSampleSpikesNeedMinWidthOne) {
  auto y = Synthesize(5000, {}, 0, 0, 1.0, 9);
  // The spike stands 200 sigma above the noise, but it is one sample wide.
  y[2500] += 200;
  qx::PeakFinder finder;
  finder.Find(y.data(), y.size(), {});
  EXPECT_EQ(finder.Peaks().size(), 0u);
  qx::PeakSearchSettings s;
  s.minWidth = 1;
  finder.Find(y.data(), y.size(), s);
  ASSERT_EQ(finder.Peaks().size(), 1u);
  EXPECT_EQ(finder.Peaks()[0].apex, 2500);
}

TEST(PeakFinder, DegenerateSpectra) {
  struct Degenerate {
    const char* name;
    std::vector<double> y;
    qx::PeakSearchOutcome outcome;
  } cases[] = {
      {"too short", {1, 5}, qx::PeakSearchOutcome::kTooShort},
      {"constant", std::vector<double>(1000, 7.0), qx::PeakSearchOutcome::kDone},
      {"one NaN", {1, 2, NAN, 2, 1}, qx::PeakSearchOutcome::kNotFinite},
      {"infinity", {1, 2, INFINITY, 2, 1}, qx::PeakSearchOutcome::kNotFinite},
      {"flat top", FlatTop(), qx::PeakSearchOutcome::kDone},
  };
  for (const Degenerate& c : cases) {
    SCOPED_TRACE(c.name);
    qx::PeakFinder finder;
    // Every case except the flat top, including the constant spectrum, must leave no peaks.
    EXPECT_EQ(finder.Find(c.y.data(), c.y.size(), {}), c.outcome);
    if (std::string(c.name) == "flat top") {
      ASSERT_EQ(finder.Peaks().size(), 1u);
      EXPECT_EQ(finder.Peaks()[0].apex, 11);
      EXPECT_DOUBLE_EQ(finder.Peaks()[0].centre, 11.0);
    } else {
      EXPECT_TRUE(finder.Peaks().empty());
    }
  }
}

// The exported functions: capacity negotiation, defaults, float input, refused arguments.
TEST(PeakFinderApi, NegotiatesTheLengthAndChecksArguments) {
  auto truth = RandomPeaks(10000, 20, 1.0, 3, 6, false, 5);
  // Twenty peaks in 10000 samples on a baseline of 50 with sigma 1.
  auto y = Synthesize(10000, truth, 50, 0, 1.0, 6);
  std::vector<float> yf(y.begin(), y.end());
  int n = 0;
  // A null peak array with a count of 0 acts as a query: it returns QxRvValueAdjusted and sets n
  // to the number found.
  EXPECT_EQ(QxFindPeaks(10000, y.data(), 0, 0, 0, 0, nullptr, &n, nullptr), QxRvValueAdjusted);
  EXPECT_EQ(n, 20);
  std::vector<QxFoundPeak> peaks(25);
  // A capacity of 5 still reports all 20 peaks, but only five are written; peaks[5] keeps the zero
  // the vector was created with.
  n = 5;
  double noise = 0;
  EXPECT_EQ(QxFindPeaks(10000, y.data(), 0, 0, 0, 0, peaks.data(), &n, &noise), QxRvValueAdjusted);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(peaks[5].apex, 0);  // nothing beyond the capacity
  n = 25;
  // A capacity at or above the number found gives QxRvSuccess.
  EXPECT_EQ(QxFindPeaks(10000, y.data(), 0, 0, 0, 0, peaks.data(), &n, &noise), QxRvSuccess);
  EXPECT_EQ(n, 20);
  EXPECT_NEAR(noise, 1.0, 0.1);
  std::vector<QxFoundPeak> fromFloat(25);
  int nf = 25;
  // The float entry point, with its four setting arguments non-zero, must still find the same 20
  // apices, with centres within 1e-3.
  EXPECT_EQ(QxFindPeaksFloat(10000, yf.data(), 5, 2, 1, 512, fromFloat.data(), &nf, nullptr),
            QxRvSuccess);
  ASSERT_EQ(nf, 20);
  for (int k = 0; k < 20; ++k) {
    EXPECT_EQ(fromFloat[k].apex, peaks[k].apex);
    EXPECT_NEAR(fromFloat[k].centre, peaks[k].centre, 1e-3);
    // Both lists are in position order, so the k-th found peak is compared with the k-th true one.
    EXPECT_NEAR(peaks[k].centre, truth[k].position, 1.0);
  }
  // A higher threshold keeps only the taller peaks.
  int tall = 25;
  QxFindPeaks(10000, y.data(), 50, 0, 0, 0, peaks.data(), &tall, nullptr);
  int expected = 0;
  for (const auto& t : truth) expected += t.height > 52;
  EXPECT_NEAR(tall, expected, 1);

  struct Refused {
    const char* name;
    int samples;
    const double* y;
    QxFoundPeak* out;
    int capacity;
    bool nullCount;
  } refused[] = {
      {"two samples", 2, y.data(), peaks.data(), 25, false},
      {"null spectrum", 100, nullptr, peaks.data(), 25, false},
      {"null count", 100, y.data(), peaks.data(), 25, true},
      {"negative capacity", 100, y.data(), peaks.data(), -1, false},
      {"null peaks with capacity", 100, y.data(), nullptr, 3, false},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    // The count is loaded with the capacity and must come back unchanged on each refusal.
    int count = r.capacity;
    EXPECT_EQ(
        QxFindPeaks(r.samples, r.y, 0, 0, 0, 0, r.out, r.nullCount ? nullptr : &count, nullptr),
        QxRvError);
    EXPECT_EQ(count, r.capacity);
  }
  // One NaN in a 100-sample slice makes the call return QxRvError.
  std::vector<double> withNaN(y.begin(), y.begin() + 100);
  withNaN[40] = NAN;
  n = 25;
  EXPECT_EQ(QxFindPeaks(100, withNaN.data(), 0, 0, 0, 0, peaks.data(), &n, nullptr), QxRvError);
}

}  // namespace
