// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "masscal/BruteForceMassCalib.h"
#include "qxtools.h"

namespace {

// Output sentinel: a refused call must leave both outputs as NaN.
const double kNaN = std::nan("");

// Six equal single-sample peaks on an empty spectrum, at the law (600, 0) for masses 1..36.
std::vector<double> SixPeaks() {
  // 4000 samples with peaks of 100 at 600, 1200 .. 3600; every other sample is zero.
  std::vector<double> y(4000, 0.0);
  for (int k = 1; k <= 6; ++k) y[size_t{600} * k] = 100;
  return y;
}

// A residual-gas spectrum: Gaussian peaks at the exact masses of common ions under the law
// i = 1701.3*sqrt(m) + 301.7, a little pseudo-noise and strong ringing at the start.
struct GasSpectrum {
  // Law parameters used to place each ion; the calibration tests expect to recover them.
  static constexpr double p1 = 1701.3, p2 = 301.7;
  struct Ion {
    double mass, height;
  };
  static constexpr Ion ions[] = {{2.01565, 300},  {4.00260, 200},   {14.00307, 150},
                                 {15.99491, 250}, {17.00274, 400},  {18.01056, 1200},
                                 {27.99491, 500}, {28.00615, 3000}, {31.98983, 800},
                                 {39.96238, 350}, {43.98983, 180},  {19.99244, 60}};
  // 14000 samples hold the heaviest ion, whose centre is near sample 11586.
  std::vector<double> y = std::vector<double>(14000, 0.0);
  GasSpectrum() {
    for (const Ion& ion : ions) {
      // Mass 2.01565 centres near sample 2717; each peak is a Gaussian of width 1.5 samples, added
      // over ±20 samples.
      const double centre = p1 * std::sqrt(ion.mass) + p2;
      for (int i = static_cast<int>(centre) - 20; i <= static_cast<int>(centre) + 20; ++i) {
        const double z = (i - centre) / 1.5;
        y[i] += ion.height * std::exp(-0.5 * z * z);
      }
    }
    // The baseline stays between 1 and 3.
    for (size_t i = 0; i < y.size(); ++i) y[i] += 2 + std::sin(0.37 * i);
    // Ringing of up to 5000 is taller than any peak, and it ends just before the lightest peak
    // near 2717.
    for (int i = 0; i < 2500; ++i) y[i] += 5000 * std::fabs(std::cos(0.05 * i));
  }
};

// Passes the spectrum and its length, with 0 for the argument after the search mode.
QxRetVal Calibrate(const std::vector<double>& y, int nbrPeaks, int searchMode, int blankingTime,
                   double* p1, double* p2, double sampleInterval = 1.0) {
  return QxBruteForceCalibrate(static_cast<int>(y.size()), y.data(), nbrPeaks, searchMode, 0,
                               blankingTime, sampleInterval, p1, p2);
}

// Each case breaks one argument. 59 samples are too few for six peaks but 60 succeed. Intervals
// that are zero, negative, NaN, infinite or below 0.01 are refused.
TEST(BruteForceCalibrate, ArgumentChecks) {
  const std::vector<double> y = SixPeaks();
  double p1 = kNaN, p2 = kNaN;
  struct Case {
    const char* name;
    int nbrSamples, nbrPeaks;
    const double* spectrum;
    double sampleInterval;
    double *p1, *p2;
    QxRetVal expected;
  } cases[] = {
      {"one peak", 4000, 1, y.data(), 1, &p1, &p2, QxRvError},
      {"spectrum one short", 59, 6, y.data(), 1, &p1, &p2, QxRvError},
      {"ten samples per peak", 60, 6, y.data(), 1, &p1, &p2, QxRvSuccess},
      {"null spectrum", 4000, 6, nullptr, 1, &p1, &p2, QxRvError},
      {"null p1", 4000, 6, y.data(), 1, nullptr, &p2, QxRvError},
      {"null p2", 4000, 6, y.data(), 1, &p1, nullptr, QxRvError},
      {"peak count overflowing", 4000, 1 << 30, y.data(), 1, &p1, &p2, QxRvError},
      {"zero interval", 4000, 6, y.data(), 0, &p1, &p2, QxRvError},
      {"negative interval", 4000, 6, y.data(), -1, &p1, &p2, QxRvError},
      {"NaN interval", 4000, 6, y.data(), kNaN, &p1, &p2, QxRvError},
      {"infinite interval", 4000, 6, y.data(), HUGE_VAL, &p1, &p2, QxRvError},
      {"interval below 0.01", 4000, 6, y.data(), 0.005, &p1, &p2, QxRvError},
  };
  for (const Case& c : cases) {
    // Outputs are reset for each case so a refusal that left them untouched is detected.
    p1 = p2 = kNaN;
    EXPECT_EQ(QxBruteForceCalibrate(c.nbrSamples, c.spectrum, c.nbrPeaks, 0, 0, -700,
                                    c.sampleInterval, c.p1, c.p2),
              c.expected)
        << c.name;
    // A refused call must not write either output.
    if (c.expected == QxRvError) {
      EXPECT_TRUE(std::isnan(p1) && std::isnan(p2)) << c.name;
    }
  }
}

// The whole-number criterion cannot tell (600, 0) from a law that puts the six peaks near
// 0, 1, 4, 9, 16 and 25; the search is expected to land on that one.
TEST(BruteForceCalibrate, SixEqualPeaks) {
  BruteForceMassCalib calib(SixPeaks().data(), 4000);
  // A blanking time of -700 zeroes nothing (see the blanking cases below).
  calib.blankingTime = -700;
  calib.eliminateRinging();
  // All six peaks are found, listed here in sample order.
  calib.findPeaks(6);
  EXPECT_EQ(calib.peaks, (std::vector<int>{600, 1200, 1800, 2400, 3000, 3600}));
  double a = 0, b = 0;
  // The first range covers 600. The search settles on 599 and 603, which gives the error the other
  // two ranges must exceed.
  const double e1 = calib.gridFindMassCalib(a, b, 500, 840, 3, 0, 1000, 3);
  EXPECT_EQ(a, 599);
  EXPECT_EQ(b, 603);
  double c = 0, d = 0;
  EXPECT_GT(calib.gridFindMassCalib(c, d, 1500, 1900, 3, 0, 1000, 3), e1);
  EXPECT_GT(calib.gridFindMassCalib(c, d, 3000, 3700, 3, 0, 1000, 3), e1);

  double p1 = 0, p2 = 0;
  ASSERT_EQ(Calibrate(SixPeaks(), 6, 0, -700, &p1, &p2), QxRvSuccess);
  EXPECT_NEAR(p1, 599.667, 1e-3);
  EXPECT_NEAR(p2, 601.333, 1e-3);
  // Only the low byte of the search mode counts; modes above 1 do not search.
  double q1 = 0, q2 = 0;
  // 256 has a low byte of 0, so it must match mode 0 bit for bit.
  ASSERT_EQ(Calibrate(SixPeaks(), 6, 256, -700, &q1, &q2), QxRvSuccess);
  EXPECT_EQ(q1, p1);
  EXPECT_EQ(q2, p2);
  // Mode 2 reports success but leaves both parameters at 0.
  ASSERT_EQ(Calibrate(SixPeaks(), 6, 2, -700, &q1, &q2), QxRvSuccess);
  EXPECT_EQ(q1, 0.0);
  EXPECT_EQ(q2, 0.0);
}

TEST(BruteForceCalibrate, RealisticSpectrumLandsOnWholeMasses) {
  const GasSpectrum gas;
  for (int searchMode : {0, 1}) {
    double p1 = 0, p2 = 0;
    // Ten peaks, with blanking 2000, which zeroes the first 2700 samples and so removes the
    // ringing.
    ASSERT_EQ(Calibrate(gas.y, 10, searchMode, 2000, &p1, &p2), QxRvSuccess);
    // p1 must be within 0.5 % and p2 within 10 samples of the law used to build the spectrum.
    EXPECT_NEAR(p1, GasSpectrum::p1, 0.005 * GasSpectrum::p1) << searchMode;
    EXPECT_NEAR(p2, GasSpectrum::p2, 10) << searchMode;
    for (const GasSpectrum::Ion& ion : GasSpectrum::ions) {
      const double i = GasSpectrum::p1 * std::sqrt(ion.mass) + GasSpectrum::p2;
      // Under the found law, every ion's true position must convert to within 0.1 of its whole
      // mass.
      EXPECT_NEAR(BruteForceMassCalib::tofToMass(i, p1, p2), std::round(ion.mass), 0.1)
          << "mode " << searchMode << " mass " << ion.mass;
    }
  }
}

// Mode 1 adds a wide search and keeps whichever result has the smaller error.
TEST(BruteForceCalibrate, WideSearchNeverWorse) {
  const GasSpectrum gas;
  const std::vector<double> six = SixPeaks();
  for (const std::vector<double>* y : {&six, &gas.y}) {
    BruteForceMassCalib calib(y->data(), static_cast<int>(y->size()));
    calib.blankingTime = y == &gas.y ? 2000 : -700;
    // The copy lets both searches start from the same state.
    BruteForceMassCalib wide = calib;
    double a = 0, b = 0, c = 0, d = 0;
    calib.calibrateSpectrum(0, 6, a, b);
    wide.calibrateSpectrum(1, 6, c, d);
    // The wide search's error must be at most the plain search's error for both spectra.
    EXPECT_LE(wide.errorFunction(c, d), calib.errorFunction(a, b));
  }
}

TEST(BruteForceCalibrate, BlankingAndPeakPicking) {
  struct Case {
    const char* name;
    int length, blankingTime, startDelay;
    float sampleInterval;
    int zeroed;
  } cases[] = {
      {"default blanking", 5000, 2000, 0, 1, 2700},
      {"spectrum no longer than the blanking", 2700, 2000, 0, 1, 0},
      {"start delay counts against it", 5000, 2000, 1000, 1, 1700},
      {"half-ns samples", 9000, 2000, 0, 0.5f, 5400},
      {"nothing to blank", 5000, -700, 0, 1, 0},
  };
  // Every case fits a zeroed count of (blanking + 700 - start delay) / sample interval, for
  // example (2000 + 700 - 1000) / 1 = 1700. Nothing is zeroed when that count would reach the
  // spectrum's length.
  for (const Case& c : cases) {
    const std::vector<double> ones(c.length, 1.0);
    BruteForceMassCalib calib(ones.data(), c.length);
    calib.blankingTime = c.blankingTime;
    calib.startDelay = c.startDelay;
    calib.sampleInterval = c.sampleInterval;
    calib.eliminateRinging();
    // Counts the leading zeros left by the blanking.
    int zeroed = 0;
    while (zeroed < c.length && calib.spectrum[zeroed] == 0) ++zeroed;
    EXPECT_EQ(zeroed, c.zeroed) << c.name;
    // The last sample is never blanked in these cases.
    EXPECT_EQ(calib.spectrum[c.length - 1], 1.0) << c.name;
  }

  // Two equal triangles whose maxima lie at indices 2 and 9.
  const double twin[] = {0, 5, 9, 5, 0, 0, 0, 0, 5, 9, 5, 0, 0, 0, 0, 0};
  EXPECT_EQ(BruteForceMassCalib::getMaxIndex(twin, 0, 15), 2);  // first of equal maxima
  EXPECT_EQ(BruteForceMassCalib::getMaxIndex(twin, 5, 3), 0);
  const double low[] = {-1e201, kNaN, -1e300};
  // The NaN is not picked, and -1e201 beats -1e300.
  EXPECT_EQ(BruteForceMassCalib::getMaxIndex(low, 0, 2), 0);

  // Each peak is removed out to twice its half-maximum distance; an empty spectrum gives 0s.
  BruteForceMassCalib calib(twin, 16);
  calib.findPeaks(4);
  // Only two peaks exist, so the two remaining requested slots stay 0.
  EXPECT_EQ(calib.peaks, (std::vector<int>{2, 9, 0, 0}));
  for (double v : calib.spectrum) EXPECT_EQ(v, 0.0);
}

}  // namespace
