// SPDX-License-Identifier: MIT
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "SingleIonTesting.h"

namespace {

using Bins = std::map<int, uint32_t>;

struct EventCase {
  const char* name;
  std::vector<int> codes;
  int lo, hi;                                           // the mass window in samples
  std::vector<std::pair<const char*, double>> options;  // set for type 0 before processing
  Bins integrated, amplitude;                           // expected histograms
};

TEST_F(SingleIonTest, EventSearch) {
  const EventCase cases[] = {
      // Defaults: baseline 5, threshold 8; the first sample back at or below it is included.
      {"worked waveform", {5, 5, 12, 15, 9, 5, 5}, 0, 6, {}, {{21, 1}}, {{10, 1}}},
      {"two events: summed integral, larger maximum",
       {5, 12, 5, 5, 15, 5},
       0,
       5,
       {},
       {{17, 1}},
       {{10, 1}}},
      {"a code equal to the threshold is no event", {5, 8, 8, 5, 8}, 0, 4, {}, {}, {}},
      {"a code equal to the threshold ends an event",
       {5, 9, 8, 9, 5},
       0,
       4,
       {},
       {{11, 1}},
       {{4, 1}}},
      {"negative signal",
       {5, 1, 0, 5},
       0,
       3,
       {{"NegativeSignal", 1}, {"Threshold", 2}},
       {{9, 1}},
       {{5, 1}}},
      {"negative signal ignores positive excursions",
       {5, 15, 5},
       0,
       2,
       {{"NegativeSignal", 1}, {"Threshold", 2}},
       {},
       {}},
      // Beyond the threshold up to hi: the event ends at hi + 1, which is integrated unread.
      {"event running to the window end", {5, 12, 12, 12, 12, 5}, 0, 3, {}, {{28, 1}}, {{7, 1}}},
      {"post samples stop at the waveform end",
       {5, 5, 12, 5},
       0,
       3,
       {{"PostSamples", 10}},
       {{7, 1}},
       {{7, 1}}},
      {"pre samples stop at sample 0", {6, 12, 5}, 1, 2, {{"PreSamples", 5}}, {{8, 1}}, {{7, 1}}},
      {"pre and post samples",
       {5, 6, 12, 13, 5, 7, 5},
       0,
       6,
       {{"PreSamples", 1}, {"PostSamples", 1}},
       {{18, 1}},
       {{8, 1}}},
      // The post samples of the first event hide the start of the second.
      {"next search after the post samples",
       {5, 12, 5, 12, 5, 5},
       0,
       5,
       {{"PostSamples", 2}},
       {{14, 1}},
       {{7, 1}}},
      {"events outside the window are ignored", {12, 5, 5, 5, 12}, 1, 3, {}, {}, {}},
      {"window beyond the waveform", {5, 12, 12}, 2, 5, {}, {}, {}},
      {"thresholds in sample units",
       {5, 12, 5},
       0,
       2,
       {{"BaselineAndThresholdInCodes", 0}, {"Baseline", 5 / 0.512}, {"Threshold", 8 / 0.512}},
       {{7, 1}},
       {{7, 1}}},
      // A refused calibration mode makes every window the first sample.
      {"refused calibration mode", {12, 5, 12}, 2, 2, {{"MassCalibMode", 9}}, {{7, 1}}, {{7, 1}}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    CreateSampleWindow(c.lo, c.hi);
    for (const auto& [key, value] : c.options) {
      const QxRetVal rv = QxSiSetProcessingOptions(key, value, 0);
      EXPECT_TRUE(rv == QxRvSuccess || std::string(key) == "MassCalibMode") << key;
    }
    ASSERT_EQ(Process(FromCodes(c.codes)), QxRvSuccess);
    EXPECT_EQ(singleIon->Codes(), c.codes);
    EXPECT_EQ(singleIon->Histogram(0), c.integrated);
    EXPECT_EQ(singleIon->AmpHistogram(0), c.amplitude);
    EXPECT_EQ(Props(0).NbrSpectra, 1u);
    QxSiCleanup();
  }
}

TEST_F(SingleIonTest, EachWindowCountsOncePerWaveform) {
  Create({0, 9, 0, 0}, {16, 25, 25, 25}, {0, 0, 0, 1});  // samples 0..4, 3..5, 0..5
  SampleCalibration();
  const auto waveform = FromCodes({5, 12, 5, 5, 15, 5});
  for (int k = 0; k < 3; ++k) ASSERT_EQ(Process(waveform), QxRvSuccess);
  EXPECT_EQ(singleIon->Histogram(0), (Bins{{17, 3}}));
  EXPECT_EQ(singleIon->Histogram(1), (Bins{{10, 3}}));
  EXPECT_EQ(singleIon->AmpHistogram(2), (Bins{{10, 3}}));
  EXPECT_TRUE(singleIon->Histogram(3).empty());  // another type
  EXPECT_EQ(Props(0).NbrSpectra, 3u);
  EXPECT_EQ(Props(1).NbrSpectra, 0u);
}

// Windows go through the calibration of their type: here mode 2, i = p1 * m^p3 + p2, set up
// as sample = mass + 2, and the default mode 0 of another type, sample = 1000 * sqrt(mass).
TEST_F(SingleIonTest, WindowsFollowTheTypeCalibration) {
  Create({2, 0.000004}, {4, 0.000016}, {0, 1});  // samples 4..6 and 2..4
  ASSERT_EQ(QxSiSetProcessingOptions("MassCalibMode", 2, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam1", 1, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam2", 2, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam3", 1, 0), QxRvSuccess);
  const auto w = FromCodes({5, 5, 12, 5, 15, 5, 5});
  ASSERT_EQ(Process(w, 0), QxRvSuccess);
  ASSERT_EQ(Process(w, 1), QxRvSuccess);
  EXPECT_EQ(singleIon->Histogram(0), (Bins{{10, 1}}));
  EXPECT_EQ(singleIon->Histogram(1), (Bins{{17, 1}}));
}

TEST_F(SingleIonTest, ProcessRefusals) {
  const std::vector<float> w = FromCodes({5, 12, 5});
  EXPECT_EQ(Process(w), QxRvError);  // no processor
  CreateSampleWindow(0, 2);
  EXPECT_EQ(QxSiProcessSpectrum(nullptr, 3, 0, nullptr, nullptr), QxRvError);
  EXPECT_EQ(QxSiProcessSpectrum(w.data(), 0, 0, nullptr, nullptr), QxRvError);
  EXPECT_EQ(QxSiProcessSpectrum(w.data(), -5, 0, nullptr, nullptr), QxRvError);
  EXPECT_EQ(Process(w, 1), QxRvOutOfBounds);
  EXPECT_EQ(Props(0).NbrSpectra, 0u);
  EXPECT_TRUE(singleIon->Histogram(0).empty());
}

TEST_F(SingleIonTest, FixedValuesAreReturnedInTheirOwnUnit) {
  CreateSampleWindow(0, 2);
  ASSERT_EQ(QxSiSetProcessingOptions("BaselineAndThresholdInCodes", 0, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("Baseline", 2.5, 0), QxRvSuccess);
  float baseline = 0, threshold = 0;
  ASSERT_EQ(Process(FromCodes({5, 5, 5}), 0, &baseline, &threshold), QxRvSuccess);
  EXPECT_EQ(baseline, 2.5f);
  EXPECT_EQ(threshold, 8.0f);
}

// Every float a waveform may hold, and scales that make the codes overflow, must neither
// crash nor overflow (the sanitizer run checks the latter).
TEST_F(SingleIonTest, ExtremeSamplesAndScales) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> w = {3e38f, inf, -inf, nan, 3e38f, 3e38f, 1e9f, -3e38f, 0.0f};
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> options;
  };
  const Case cases[] = {
      {"defaults", {}},
      {"measured", {{"BaselineAndThresholdFromData", 1}}},
      {"negative measured", {{"BaselineAndThresholdFromData", 1}, {"NegativeSignal", 1}}},
      {"zero full scale", {{"FullScale", 0}, {"BaselineAndThresholdInCodes", 0}}},
      {"huge options",
       {{"Baseline", -1e300},
        {"Threshold", 1e300},
        {"PreSamples", 4e9},
        {"PostSamples", 4e9},
        {"NbrBits", 30}}},
      {"baseline window outside",
       {{"BaselineAndThresholdFromData", 1},
        {"DynBaselineStartSample", 50},
        {"DynBaselineEndSample", -7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateSampleWindow(0, 8);
    for (const auto& [key, value] : c.options) {
      ASSERT_EQ(QxSiSetProcessingOptions(key, value, 0), QxRvSuccess) << key;
    }
    float baseline, threshold;
    EXPECT_EQ(Process(w, 0, &baseline, &threshold), QxRvSuccess);
    QxSiCleanup();
  }
}

TEST_F(SingleIonTest, MeasuredBaselineAndThreshold) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::vector<std::pair<const char*, double>> options;
    float baseline, threshold;  // as returned
  };
  // 88 fives and 12 sixes: mean 5.12, sample deviation sqrt(88 * 12 / 100 / 99).
  std::vector<int> noise(88, 5);
  noise.insert(noise.end(), 12, 6);
  const double s = std::sqrt(88.0 * 12.0 / 100.0 / 99.0);
  std::vector<int> withEvent = noise;
  withEvent[40] = 60;  // far outside the noise band: left out of baseline and deviation
  std::vector<int> twoHalves(50, 5);
  twoHalves.insert(twoHalves.end(), 50, 20);
  const Case cases[] = {
      // Equal values: deviation 1, so the threshold lies k = 6 codes above the baseline.
      {"equal codes", std::vector<int>(20, 5), {}, 5.0f, 11.0f},
      {"noise in codes", noise, {}, 5.12f, float(5.12 + 6 * s)},
      {"noise in sample units",
       noise,
       {{"BaselineAndThresholdInCodes", 0}},
       float(5.12 / double(0.512f)),
       float((5.12 + 6 * s) / double(0.512f))},
      {"negative signal",
       noise,
       {{"NegativeSignal", 1}, {"NbrStdDevs", 5}},
       5.12f,
       float(5.12 - 5 * s)},
      {"an event outside the band", withEvent, {}, float(5 + 12.0 / 99), 0.0f},
      {"baseline window", twoHalves, {{"DynBaselineEndSample", 49}}, 5.0f, 11.0f},
      {"baseline window at the end",
       twoHalves,
       {{"DynBaselineStartSample", 60}, {"DynBaselineEndSample", 500}},
       20.0f,
       26.0f},
      {"window start beyond its end",
       twoHalves,
       {{"DynBaselineStartSample", 90}, {"DynBaselineEndSample", 10}},
       5.0f,
       11.0f},
      {"window start below 0",
       twoHalves,
       {{"DynBaselineStartSample", -20}, {"DynBaselineEndSample", 0}},
       5.0f,
       11.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreateSampleWindow(0, 0);
    ASSERT_EQ(QxSiSetProcessingOptions("BaselineAndThresholdFromData", 1, 0), QxRvSuccess);
    for (const auto& [key, value] : c.options) {
      ASSERT_EQ(QxSiSetProcessingOptions(key, value, 0), QxRvSuccess) << key;
    }
    float baseline = 0, threshold = 0;
    ASSERT_EQ(Process(FromCodes(c.codes), 0, &baseline, &threshold), QxRvSuccess);
    EXPECT_FLOAT_EQ(baseline, c.baseline);
    if (c.threshold != 0.0f) {
      EXPECT_FLOAT_EQ(threshold, c.threshold);
    }
    QxSiCleanup();
  }
}

// The default scale turns 5.12 codes into 10 sample units.
TEST_F(SingleIonTest, MeasuredBaselineInSampleUnits) {
  CreateSampleWindow(0, 0);
  ASSERT_EQ(QxSiSetProcessingOptions("BaselineAndThresholdFromData", 1, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("BaselineAndThresholdInCodes", 0, 0), QxRvSuccess);
  std::vector<int> noise(88, 5);
  noise.insert(noise.end(), 12, 6);
  float baseline = 0;
  ASSERT_EQ(Process(FromCodes(noise), 0, &baseline, nullptr), QxRvSuccess);
  EXPECT_NEAR(baseline, 10.0f, 1e-5);
}

// The measured values, not the fixed ones, decide the events.
TEST_F(SingleIonTest, MeasuredValuesDecideEvents) {
  CreateSampleWindow(0, 99);
  ASSERT_EQ(QxSiSetProcessingOptions("BaselineAndThresholdFromData", 1, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("NbrStdDevs", 3, 0), QxRvSuccess);
  std::vector<int> codes(100);
  for (int i = 0; i < 100; ++i) codes[i] = 40 + (i % 2);  // baseline 40.5 rounds to 41
  codes[50] = 60;
  ASSERT_EQ(Process(FromCodes(codes)), QxRvSuccess);
  // Threshold 40.5 + 3 * 0.5025 rounds to 42; the event is sample 50 and sample 51 (41).
  EXPECT_EQ(singleIon->Histogram(0), (Bins{{19, 1}}));
  EXPECT_EQ(singleIon->AmpHistogram(0), (Bins{{19, 1}}));
}

// With a noise-peak fit the band is the fitted position plus and minus the narrower fitted
// width, which large events do not widen the way they widen the deviation.
TEST_F(SingleIonTest, NoiseBandByFit) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(20.0, 2.0);
  std::vector<int> codes(4000);
  for (int& c : codes) c = static_cast<int>(std::lround(noise(rng)));
  for (int i = 100; i < 4000; i += 200) codes[i] = 400;  // events
  CreateSampleWindow(0, 0);
  ASSERT_EQ(QxSiSetProcessingOptions("BaselineAndThresholdFromData", 2, 0), QxRvSuccess);
  float baseline = 0, threshold = 0;
  ASSERT_EQ(Process(FromCodes(codes), 0, &baseline, &threshold), QxRvSuccess);
  const double* p = singleIon->NoiseFitParam();
  EXPECT_NEAR(p[5], 20.0, 0.2);
  const double w = std::min(p[3], p[4]);
  EXPECT_NEAR(w, 2.0 * 2.3548, 0.3);  // FWHM of the noise
  const int upper = static_cast<int>(p[5] + w + 0.5), lower = static_cast<int>(p[5] - w + 0.5);
  std::vector<int> inside;
  for (int c : codes) {
    if (lower < c && c < upper) inside.push_back(c);
  }
  double mean, stdDev;
  CSingleIon::CalculateMeanAndStdDev(inside.data(), static_cast<int>(inside.size()), mean, stdDev);
  EXPECT_FLOAT_EQ(baseline, float(mean));
  EXPECT_FLOAT_EQ(threshold, float(mean + 6 * stdDev));

  // A fit that fails (a single code value) falls back on the band from the moments.
  ASSERT_EQ(Process(FromCodes(std::vector<int>(50, 9)), 0, &baseline, &threshold), QxRvSuccess);
  EXPECT_EQ(baseline, 9.0f);
  EXPECT_EQ(threshold, 15.0f);
}

TEST(SingleIonMoments, MeanAndStdDev) {
  struct Case {
    const char* name;
    std::vector<int> data;
    double mean, stdDev;
  };
  const Case cases[] = {
      {"empty", {}, 0, 1},
      {"one value", {7}, 7, 1},
      {"two values", {1, 3}, 2, 1},  // fewer than three values: deviation 1
      {"equal values", {4, 4, 4, 4}, 4, 1},
      {"three values", {1, 2, 6}, 3, std::sqrt(7.0)},
      {"spread", {2, 4, 4, 4, 5, 5, 7, 9}, 5, std::sqrt(32.0 / 7)},
      {"extreme values",
       {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
       -0.5,
       2147483647.5 * std::sqrt(4.0 / 3)},
  };
  for (const Case& c : cases) {
    double mean = -1, stdDev = -1;
    CSingleIon::CalculateMeanAndStdDev(c.data.data(), static_cast<int>(c.data.size()), mean,
                                       stdDev);
    EXPECT_DOUBLE_EQ(mean, c.mean) << c.name;
    EXPECT_DOUBLE_EQ(stdDev, c.stdDev) << c.name;
  }
}

// The exact sums agree with a running-mean computation on noisy data.
TEST(SingleIonMoments, AgreesWithRunningMean) {
  std::mt19937 rng(5);
  std::normal_distribution<double> g(100.0, 7.0);
  std::vector<int> data(10007);
  for (int& x : data) x = static_cast<int>(std::lround(g(rng)));
  double m = 0, q = 0;
  for (size_t t = 1; t <= data.size(); ++t) {
    const double x = data[t - 1], prev = m;
    m += (x - m) / double(t);
    q += (x - m) * (x - prev);
  }
  double mean, stdDev;
  CSingleIon::CalculateMeanAndStdDev(data.data(), static_cast<int>(data.size()), mean, stdDev);
  EXPECT_NEAR(mean, m, 1e-12 * m);
  EXPECT_NEAR(stdDev, std::sqrt(q / (data.size() - 1)), 1e-12);
}

}  // namespace

namespace {

// The moment sums take a short path for blocks of small codes, a 64-bit one for larger codes
// and a value-by-value one beyond; every length and range must give the exact moments.
TEST(SingleIonMoments, EveryPathGivesTheExactMoments) {
  struct Case {
    const char* name;
    int lowest, highest;
  };
  const Case cases[] = {
      {"small codes", -300, 300},
      {"up to the short path's limit", -32767, 32767},
      {"just past it", 32760, 32768},
      {"its negative limit", -32768, -32760},
      {"64-bit path", -(1 << 25) + 1, (1 << 25) - 1},
      {"value by value", INT32_MIN, INT32_MAX},
  };
  std::mt19937 rng(9);
  for (const Case& c : cases) {
    std::uniform_int_distribution<int> value(c.lowest, c.highest);
    for (int n : {1, 3, 15, 16, 17, 40, 4095, 4096, 4097, 4111, 9000}) {
      std::vector<int> data(n);
      for (int& x : data) x = value(rng);
      __int128 sum = 0;
      unsigned __int128 squares = 0;
      for (int x : data) {
        sum += x;
        squares += static_cast<unsigned __int128>(static_cast<__int128>(x) * x);
      }
      const double mean = static_cast<double>(sum) / n;
      const unsigned __int128 spread =
          static_cast<unsigned __int128>(n) * squares - static_cast<unsigned __int128>(sum * sum);
      const double stdDev =
          n > 2 && spread > 0
              ? std::sqrt(static_cast<double>(spread) / (static_cast<double>(n) * (n - 1)))
              : 1.0;
      double m = 0, s = 0;
      CSingleIon::CalculateMeanAndStdDev(data.data(), n, m, s);
      EXPECT_EQ(m, mean) << c.name << ", " << n << " values";
      EXPECT_EQ(s, stdDev) << c.name << ", " << n << " values";
    }
  }
}

}  // namespace
