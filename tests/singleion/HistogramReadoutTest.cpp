// SPDX-License-Identifier: MIT
#include <string>

#include "SingleIonTesting.h"

namespace {

using GetOne = QxRetVal (*)(int, float*, uint32_t*, uint32_t*, uint32_t*, double*);
using GetSum = QxRetVal (*)(int, float*, uint32_t*, uint32_t*, uint32_t*, double*, double, double,
                            double, double);

constexpr double kCode = 500.0 / 256.0;  // sample units per code with the default options

TEST_F(SingleIonTest, BinValuesAndMeans) {
  Create({10}, {20});
  // The bins are set out of key order, but the read-out returns them by ascending key: key 10 with
  // 3 counts comes first and key 21 second.
  singleIon->histograms[0] = {{21, 1}, {10, 3}};
  singleIon->ampHistograms[0] = {{10, 2}};
  // The reported spectrum count is this stored value, not a number derived from the bins.
  singleIon->specProps[0].NbrSpectra = 12;
  float intensity[2];
  uint32_t counts[2], length = 2, spectra = 0;
  double mean = 0;
  ASSERT_EQ(QxSiGetHistogram(0, intensity, counts, &length, &spectra, &mean), QxRvSuccess);
  EXPECT_EQ(intensity[0], 10 * 1.953125f);
  EXPECT_EQ(intensity[1], 41.015625f);
  EXPECT_EQ(counts[0], 3u);
  EXPECT_EQ(counts[1], 1u);
  EXPECT_EQ(spectra, 12u);
  // The mean weights each key by its count: (21·1 + 10·3)/4 = 12.75 codes, times kCode.
  EXPECT_DOUBLE_EQ(mean, (21.0 + 30.0) / 4 * kCode);

  // length is both capacity and result. The amplitude histogram has one bin, so a capacity of
  // exactly 1 keeps the call at QxRvSuccess.
  length = 1;
  ASSERT_EQ(QxSiGetHistogramAmp(0, intensity, counts, &length, &spectra, &mean), QxRvSuccess);
  EXPECT_EQ(intensity[0], 19.53125f);
  EXPECT_DOUBLE_EQ(mean, 10 * kCode);

  // The sample interval scales the integrated signal only.
  ASSERT_EQ(QxSiSetProcessingOptions("SampleInterval", 0.5, 0), QxRvSuccess);
  length = 2;
  ASSERT_EQ(QxSiGetHistogram(0, intensity, counts, &length, nullptr, nullptr), QxRvSuccess);
  // This is half of 41.015625, so the integrated signal is multiplied by the sample interval. The
  // amplitude read next keeps 19.53125.
  EXPECT_EQ(intensity[1], 20.5078125f);
  length = 1;
  // counts, spectra and mean may all be null; only intensity is requested here.
  ASSERT_EQ(QxSiGetHistogramAmp(0, intensity, nullptr, &length, nullptr, nullptr), QxRvSuccess);
  EXPECT_EQ(intensity[0], 19.53125f);

  // Gain, full scale and resolution all enter the scale.
  ASSERT_EQ(QxSiSetProcessingOptions("PreampGain", 4, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("FullScale", 2000, 0), QxRvSuccess);
  ASSERT_EQ(QxSiSetProcessingOptions("NbrBits", 10, 0), QxRvSuccess);
  ASSERT_EQ(QxSiGetHistogramAmp(0, intensity, nullptr, &length, nullptr, nullptr), QxRvSuccess);
  // The scale per code follows full scale over gain over 2^bits: 2000/4/1024 ≈ 0.488, so key 10
  // reads 4.8828125. The sample interval of 0.5 set above still leaves the amplitude alone.
  EXPECT_EQ(intensity[0], 10 * 2000.0f / 4 / 1024);
}

TEST_F(SingleIonTest, LengthNegotiation) {
  Create({10}, {20});
  // There are three bins, so every case below must end with length 3, whatever capacity it started
  // with.
  singleIon->histograms[0] = {{1, 1}, {2, 1}, {3, 1}};
  singleIon->ampHistograms[0] = {{1, 3}};
  struct Case {
    const char* name;
    bool arrays;
    uint32_t capacity;
    QxRetVal result;
    uint32_t length;
  };
  // A capacity below the bin count is an error that still reports the needed length. A larger
  // capacity, or no arrays at all, is shrunk to the bin count with QxRvValueAdjusted. Only an
  // exact capacity gives QxRvSuccess.
  const Case cases[] = {
      {"too small", true, 0, QxRvError, 3},
      {"too small by one", true, 2, QxRvError, 3},
      {"exact", true, 3, QxRvSuccess, 3},
      {"larger", true, 10, QxRvValueAdjusted, 3},
      {"no arrays: only reports", false, 0, QxRvValueAdjusted, 3},
      {"no arrays, exact", false, 3, QxRvSuccess, 3},
  };
  for (const Case& c : cases) {
    // The sentinels -1, 77 and -1 show whether a refused call wrote anything.
    float intensity[10] = {-1};
    uint32_t counts[10] = {0}, length = c.capacity, spectra = 77;
    double mean = -1;
    EXPECT_EQ(QxSiGetHistogram(0, c.arrays ? intensity : nullptr, c.arrays ? counts : nullptr,
                               &length, &spectra, &mean),
              c.result)
        << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    if (c.result == QxRvError) {  // refused: nothing else written
      EXPECT_EQ(intensity[0], -1) << c.name;
      EXPECT_EQ(spectra, 77u) << c.name;
      EXPECT_EQ(mean, -1) << c.name;
    }
  }
  // Each kind negotiates its own length.
  uint32_t length = 3;
  float intensity[3];
  // counts may be null while intensity is given.
  EXPECT_EQ(QxSiGetHistogramAmp(0, intensity, nullptr, &length, nullptr, nullptr),
            QxRvValueAdjusted);
  // The amplitude histogram has one bin, so the 3 offered are cut to 1.
  EXPECT_EQ(length, 1u);
}

TEST_F(SingleIonTest, ReadOutRefusals) {
  uint32_t length = 0;
  const GetOne one[] = {QxSiGetHistogram, QxSiGetHistogramAmp};
  const GetSum sum[] = {QxSiGetSumHistogram, QxSiGetSumHistogramAmp};
  // Before Create there is no instance, so each read-out is refused even with a valid length
  // pointer.
  for (GetOne f : one) EXPECT_EQ(f(0, nullptr, nullptr, &length, nullptr, nullptr), QxRvError);
  for (GetSum f : sum) {
    // The last four arguments are mass and rate limits wide enough to let any window through, so
    // the refusal comes from the missing instance alone.
    EXPECT_EQ(f(0, nullptr, nullptr, &length, nullptr, nullptr, 0, 1e9, -1, 2), QxRvError);
  }
  Create({10}, {20});
  for (GetOne f : one) {
    // With one window only index 0 exists, so -1 and 1 are both out of range.
    EXPECT_EQ(f(-1, nullptr, nullptr, &length, nullptr, nullptr), QxRvError);
    EXPECT_EQ(f(1, nullptr, nullptr, &length, nullptr, nullptr), QxRvError);
    // A null length pointer is refused by each of the four read-outs.
    EXPECT_EQ(f(0, nullptr, nullptr, nullptr, nullptr, nullptr), QxRvError);
  }
  for (GetSum f : sum) {
    EXPECT_EQ(f(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1e9, -1, 2), QxRvError);
  }
}

TEST_F(SingleIonTest, EmptyHistograms) {
  Create({10}, {20});
  uint32_t length = 5;
  double mean = -1;
  // An empty histogram offered room for 5 reports length 0 and writes a mean of 0.
  EXPECT_EQ(QxSiGetHistogram(0, nullptr, nullptr, &length, nullptr, &mean), QxRvValueAdjusted);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(mean, 0.0);
  length = 0;
  mean = -1;
  uint32_t spectra = 9;
  // Length 0 matches the empty sum exactly, hence QxRvSuccess rather than QxRvValueAdjusted.
  EXPECT_EQ(QxSiGetSumHistogram(0, nullptr, nullptr, &length, &spectra, &mean, 0, 1e9, -1, 2),
            QxRvSuccess);
  EXPECT_EQ(mean, -1);  // an empty sum leaves the mean alone
  // No waveform has been processed, so the spectrum count written back is 0.
  EXPECT_EQ(spectra, 0u);
}

TEST_F(SingleIonTest, SumHistogramSelection) {
  // Centres 15, 30 and 50 of type 0, one window of type 1.
  Create({10, 25, 40, 10}, {20, 35, 60, 20}, {0, 0, 0, 1});
  singleIon->histograms[0] = {{4, 1}, {6, 2}};  // 3 waveforms with events
  singleIon->histograms[1] = {{6, 1}, {8, 4}};  // 5
  singleIon->histograms[2] = {{9, 2}};          // 2
  // The bins of this type-1 window must stay out of every type-0 sum below.
  singleIon->histograms[3] = {{100, 5}};
  singleIon->ampHistograms[1] = {{3, 5}};
  // With 10 spectra the window rates are events over spectra: 3/10 = 0.3, 5/10 = 0.5 and 2/10 =
  // 0.2.
  singleIon->specProps[0].NbrSpectra = 10;
  singleIon->specProps[1].NbrSpectra = 10;
  struct Case {
    const char* name;
    double minMass, maxMass, minRate, maxRate;
    std::map<int, uint32_t> sum;
  };
  // Bins of equal key add across windows, so key 6 gives 2 + 1 = 3. Both limits are exclusive:
  // mass 15 to 50 keeps only centre 30, and rate 0.2 to 0.5 keeps only window 0 at 0.3.
  const Case cases[] = {
      {"all of type 0", 0, 100, 0, 1, {{4, 1}, {6, 3}, {8, 4}, {9, 2}}},
      {"centre equal to a limit is excluded", 15, 50, 0, 1, {{6, 1}, {8, 4}}},
      {"mass range", 14, 31, 0, 1, {{4, 1}, {6, 3}, {8, 4}}},
      {"rate equal to a limit is excluded", 0, 100, 0.2, 0.5, {{4, 1}, {6, 2}}},
      {"rate range", 0, 100, 0.25, 0.6, {{4, 1}, {6, 3}, {8, 4}}},
      {"nothing in range", 60, 100, 0, 1, {}},
  };
  for (const Case& c : cases) {
    float intensity[8];
    uint32_t counts[8], length = 8, spectra = 0;
    double mean = -1;
    const QxRetVal rv = QxSiGetSumHistogram(0, intensity, counts, &length, &spectra, &mean,
                                            c.minMass, c.maxMass, c.minRate, c.maxRate);
    // With room for 8 and at most 4 summed bins, every case is adjusted, the empty one included.
    EXPECT_EQ(rv, QxRvValueAdjusted) << c.name;
    ASSERT_EQ(length, c.sum.size()) << c.name;
    // The sum reports the type's count of 10, not a total over the selected windows.
    EXPECT_EQ(spectra, 10u);
    uint64_t n = 0, weighted = 0;
    size_t i = 0;
    for (const auto& [key, count] : c.sum) {
      EXPECT_EQ(intensity[i], float(key) * float(kCode)) << c.name;
      EXPECT_EQ(counts[i], count) << c.name;
      n += count;
      weighted += uint64_t(key) * count;
      ++i;
    }
    if (n > 0) {
      // For "all of type 0" the weighted keys give (4 + 18 + 32 + 18)/10 = 7.2 codes before
      // scaling.
      EXPECT_DOUBLE_EQ(mean, double(weighted) / n * double(float(kCode))) << c.name;
    }
  }
  // The amplitude kind selects by its own counts.
  uint32_t length = 0;
  // Only window 1 has amplitude counts: 5 of 10 spectra, a rate of 0.5 inside (0.4, 0.6). Windows
  // with empty amplitude histograms fall out, leaving one bin.
  EXPECT_EQ(
      QxSiGetSumHistogramAmp(0, nullptr, nullptr, &length, nullptr, nullptr, 0, 100, 0.4, 0.6),
      QxRvValueAdjusted);
  EXPECT_EQ(length, 1u);
}

TEST_F(SingleIonTest, SumOfATypeWithoutHistograms) {
  Create({10}, {20});
  uint32_t length = 0, spectra = 5;
  float intensity[1];
  // Type 4 does not exist, so the sum is simply empty. The exact length 0 gives QxRvSuccess, and
  // the spectrum count is written as 0.
  EXPECT_EQ(QxSiGetSumHistogram(4, intensity, nullptr, &length, &spectra, nullptr, 0, 1e9, -1, 2),
            QxRvSuccess);
  EXPECT_EQ(spectra, 0u);
  length = 3;
  EXPECT_EQ(QxSiGetSumHistogramAmp(4, intensity, nullptr, &length, nullptr, nullptr, 0, 1e9, -1, 2),
            QxRvValueAdjusted);
  EXPECT_EQ(length, 0u);
  // Reading creates no type.
  EXPECT_EQ(QxSiSetProcessingOptions("Threshold", 3, 4), QxRvInvalidValue);
}

// From waveforms to read-out: events in 3 of 10 waveforms give the rate 0.3.
TEST_F(SingleIonTest, RateOfProcessedWaveforms) {
  CreateSampleWindow(0, 3);
  const auto event = FromCodes({5, 12, 5, 5});
  const auto quiet = FromCodes({5, 5, 5, 5});
  // Events fall on k = 0, 3 and 6 only, because k = 9 is excluded by k < 9; that makes 3 of 10.
  for (int k = 0; k < 10; ++k) ASSERT_EQ(Process(k % 3 == 0 && k < 9 ? event : quiet), QxRvSuccess);
  for (GetSum f : {QxSiGetSumHistogram, QxSiGetSumHistogramAmp}) {
    uint32_t length = 0, spectra = 0;
    // The rate of 0.3 lies inside (0.29, 0.31), so one bin is found; both kinds count all 10
    // processed waveforms.
    EXPECT_EQ(f(0, nullptr, nullptr, &length, &spectra, nullptr, 0, 100, 0.29, 0.31),
              QxRvValueAdjusted);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(spectra, 10u);
    // A lower limit equal to the rate of 0.3 excludes the window.
    EXPECT_EQ(f(0, nullptr, nullptr, &length, nullptr, nullptr, 0, 100, 0.3, 1), QxRvValueAdjusted);
    EXPECT_EQ(length, 0u);
  }
  float intensity[1];
  uint32_t counts[1], length = 1;
  ASSERT_EQ(QxSiGetHistogram(0, intensity, counts, &length, nullptr, nullptr), QxRvSuccess);
  EXPECT_EQ(counts[0], 3u);
  // Key 7 equals 12 − 5, the event sample less the default baseline of 5 codes.
  EXPECT_EQ(intensity[0], 7 * float(kCode));
}

}  // namespace
