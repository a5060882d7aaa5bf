// SPDX-License-Identifier: MIT
// Histograms and measured baselines of fixed waveform sets, held against values stored when
// the processing path was rewritten: any change of a count, a bin or a last bit shows here.
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "SingleIonTesting.h"
#include "tests/support/BitDigest.h"

namespace {

// A reproducible waveform (no library distribution, whose output may differ between
// standard libraries): noise of about one code around a level and pulses at random places.
std::vector<float> Waveform(uint64_t seed, int n, float level, float sign) {
  uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<float>(s >> 40) / 16777216.0f;  // [0, 1)
  };
  std::vector<float> w(n);
  for (float& v : w) v = (level + (next() + next() + next() - 1.5f) * 2.0f) / 0.512f;
  for (int i = 0; i + 4 < n; ++i) {
    if (next() >= 0.004f) continue;
    const float pulse[4] = {20, 60, 35, 10};
    const float height = 0.5f + next();
    for (int k = 0; k < 4; ++k) w[i + k] += sign * height * pulse[k] / 0.512f;
  }
  return w;
}

// FNV-1a over every bin and count of every histogram, in index order.
uint64_t Digest(const CSingleIon& si) {
  qxtest::Fnv1a digest;
  for (size_t i = 0; i < si.NbrHistograms(); ++i) {
    for (bool amp : {false, true}) {
      digest.Add(int64_t{-1});
      for (const auto& [bin, count] : amp ? si.AmpHistogram(i) : si.Histogram(i))
        digest.Add(static_cast<int64_t>(bin)).Add(static_cast<int64_t>(count));
    }
  }
  return digest.Value();
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST_F(SingleIonTest, StoredResults) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> options;
    float level, sign;
    uint64_t digest;
    uint32_t baseline, threshold;  // bits of the last waveform's returned values
  };
  const Case cases[] = {
      {"fixed", {}, 5, 1, 8310234161291540672ull, 0x40A00000u, 0x41000000u},
      {"fixed, pre and post samples",
       {{"PreSamples", 2}, {"PostSamples", 3}},
       5,
       1,
       9462080961263683827ull,
       0x40A00000u,
       0x41000000u},
      {"fixed in sample units",
       {{"BaselineAndThresholdInCodes", 0}, {"Baseline", 11}, {"Threshold", 18}},
       5,
       1,
       6285168232479582489ull,
       0x41300000u,
       0x41900000u},
      {"fixed, negative",
       {{"NegativeSignal", 1}, {"Baseline", 100}, {"Threshold", 96}},
       100,
       -1,
       7519831584974589045ull,
       0x42C80000u,
       0x42C00000u},
      {"measured",
       {{"BaselineAndThresholdFromData", 1}, {"PostSamples", 2}},
       7,
       1,
       10342014665639121938ull,
       0x40E56E72u,
       0x419AD285u},
      {"measured in a window, in sample units",
       {{"BaselineAndThresholdFromData", 1},
        {"DynBaselineStartSample", 1000},
        {"DynBaselineEndSample", 9000},
        {"NbrStdDevs", 4},
        {"BaselineAndThresholdInCodes", 0}},
       7,
       1,
       14899007529972547108ull,
       0x415D3359u,
       0x41C7C8B8u},
      {"measured, negative",
       {{"BaselineAndThresholdFromData", 1}, {"NegativeSignal", 1}},
       100,
       -1,
       9695186173449485299ull,
       0x42C7B62Bu,
       0x42AF3F60u},
      {"measured by fit",
       {{"BaselineAndThresholdFromData", 2}},
       20,
       1,
       15269288408335209651ull,
       0x41A0155Du,
       0x41D0FA86u},
      {"mode 2 calibration",
       {{"MassCalibMode", 2},
        {"MassCalibParam1", 900},
        {"MassCalibParam2", 30},
        {"MassCalibParam3", 0.55}},
       5,
       1,
       7148186186196432874ull,
       0x40A00000u,
       0x41000000u},
  };
  constexpr int kSamples = 18500;
  // Windows of 1 u between mass 5 and 14.5 under 5000 * sqrt(m); the last one reaches past
  // the end of the waveform in mode 0.
  std::vector<double> lo, hi;
  for (int k = 0; k < 10; ++k) {
    lo.push_back(5 + k - 0.5);
    hi.push_back(5 + k + 0.5);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Create(lo, hi);
    ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam1", 5000, 0), QxRvSuccess);
    for (const auto& [key, value] : c.options)
      ASSERT_EQ(QxSiSetProcessingOptions(key, value, 0), QxRvSuccess) << key;
    float baseline = 0, threshold = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      const std::vector<float> w = Waveform(seed, kSamples, c.level, c.sign);
      ASSERT_EQ(Process(w, 0, &baseline, &threshold), QxRvSuccess);
    }
    uint64_t total = 0;
    for (size_t i = 0; i < singleIon->NbrHistograms(); ++i)
      for (const auto& bin : singleIon->Histogram(i)) total += bin.second;
    EXPECT_GT(total, 50u);  // the windows do see events
    EXPECT_EQ(Digest(*singleIon), c.digest);
    EXPECT_EQ(Bits(baseline), c.baseline);
    EXPECT_EQ(Bits(threshold), c.threshold);
    QxSiCleanup();
  }
}

}  // namespace
