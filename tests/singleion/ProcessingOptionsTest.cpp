// SPDX-License-Identifier: MIT
#include <functional>
#include <limits>
#include <string>

#include "SingleIonTesting.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(SingleIonTest, LifeCycle) {
  const double lo[2] = {10, 20}, hi[2] = {15, 25};
  const int negative[2] = {0, -1};
  // Without an instance, both reset and options are refused.
  EXPECT_EQ(QxSiResetHistograms(), QxRvError);
  EXPECT_EQ(QxSiSetProcessingOptions("FullScale", 1, 0), QxRvError);
  // Both mass arrays are required, and neither the count nor any type may be negative. None of
  // these refused calls creates an instance.
  EXPECT_EQ(QxSiInitializeHistograms(2, nullptr, hi, nullptr), QxRvError);
  EXPECT_EQ(QxSiInitializeHistograms(2, lo, nullptr, nullptr), QxRvError);
  EXPECT_EQ(QxSiInitializeHistograms(-1, lo, hi, nullptr), QxRvError);
  EXPECT_EQ(QxSiInitializeHistograms(2, lo, hi, negative), QxRvError);
  EXPECT_EQ(singleIon, nullptr);

  // The types may be null; each window then gets type 0.
  ASSERT_EQ(QxSiInitializeHistograms(2, lo, hi, nullptr), QxRvSuccess);
  CSingleIon* first = singleIon;
  // A second initialisation is refused while an instance exists, and the first instance stays in
  // place.
  EXPECT_EQ(QxSiInitializeHistograms(1, lo, hi, nullptr), QxRvError);
  EXPECT_EQ(singleIon, first);
  EXPECT_EQ(singleIon->NbrHistograms(), 2u);
  EXPECT_EQ(singleIon->Definition(1).specType, 0);  // no types given: all are type 0
  EXPECT_EQ(QxSiSetProcessingOptions("FullScale", 250, 0), QxRvSuccess);
  // Only type 0 exists, so type 1 has no options to set.
  EXPECT_EQ(QxSiSetProcessingOptions("FullScale", 250, 1), QxRvInvalidValue);
  EXPECT_EQ(QxSiSetProcessingOptions(nullptr, 250, 0), QxRvError);
  EXPECT_EQ(QxSiCleanup(), QxRvSuccess);
  // Cleanup destroys the instance and clears singleIon, so a second cleanup is refused.
  EXPECT_EQ(QxSiCleanup(), QxRvError);
  EXPECT_EQ(singleIon, nullptr);
}

TEST_F(SingleIonTest, DroppedDefinitions) {
  // The windows [30,25] and [-1,5] are dropped; [10,20] and the NaN one remain, leaving types 0
  // and 2.
  Create({10, 30, -1, kNaN}, {20, 25, 5, 40}, {0, 0, 1, 2});
  ASSERT_EQ(singleIon->NbrHistograms(), 2u);  // the NaN window fails no test and stays
  EXPECT_EQ(singleIon->Definition(0).hiMass, 20);
  EXPECT_EQ(singleIon->Definition(1).specType, 2);
  EXPECT_EQ(singleIon->NbrHistograms(), 2u);
  EXPECT_EQ(singleIon->NbrHistograms(), 2u);
  // No kept window has type 1, so it holds no options and setting one is refused.
  EXPECT_EQ(singleIon->FindSpecProps(1), nullptr);
  EXPECT_EQ(QxSiSetProcessingOptions("Threshold", 3, 1), QxRvInvalidValue);
  uint32_t length = 0;
  // Index 1 now names the NaN window, the second one kept; index 2 lies beyond the two kept.
  EXPECT_EQ(QxSiGetHistogram(1, nullptr, nullptr, &length, nullptr, nullptr), QxRvSuccess);
  EXPECT_EQ(QxSiGetHistogram(2, nullptr, nullptr, &length, nullptr, nullptr), QxRvError);
}

TEST_F(SingleIonTest, DefaultsAndConversions) {
  Create({10}, {20});
  const SpecPropElement& d = Props(0);
  // The calibration holds two parameters, the count that mode 0 keeps below.
  EXPECT_EQ(d.MassCalibParam, (std::vector<double>{1000.0, 0.0}));
  EXPECT_EQ(d.NbrBits, 8u);
  EXPECT_EQ(d.NbrStdDevs, 6u);
  EXPECT_EQ(d.Baseline, 5.0f);
  EXPECT_EQ(d.Threshold, 8.0f);
  EXPECT_TRUE(d.BaselineAndThresholdInCodes);
  EXPECT_EQ(d.DynBaselineEndSample, -1);

  struct Case {
    const char* key;
    double value;
    std::function<bool(const SpecPropElement&)> holds;
  };
  // The cases run in order on the same type, each checked right after its call. Counts and sample
  // numbers round to nearest with halves up: 11.5 gives 12 and 0.49 gives 0. Floating options are
  // stored as given. The data option maps 0, 1 and 2 to neither, from data, and from data by fit.
  const Case cases[] = {
      {"NbrBits", 11.5, [](auto& e) { return e.NbrBits == 12; }},
      {"NbrBits", 11.4, [](auto& e) { return e.NbrBits == 11; }},
      {"NbrBits", 30.2, [](auto& e) { return e.NbrBits == 30; }},
      {"PreSamples", 2.5, [](auto& e) { return e.PreSamples == 3; }},
      {"PostSamples", 0.49, [](auto& e) { return e.PostSamples == 0; }},
      {"NbrStdDevs", 3, [](auto& e) { return e.NbrStdDevs == 3; }},
      {"FullScale", 0.25, [](auto& e) { return e.FullScale == 0.25; }},
      {"SampleInterval", 0.5, [](auto& e) { return e.SampleInterval == 0.5; }},
      {"PreampGain", 7.5, [](auto& e) { return e.PreampGain == 7.5; }},
      {"Baseline", 0.1, [](auto& e) { return e.Baseline == 0.1f; }},
      {"Threshold", -2.5, [](auto& e) { return e.Threshold == -2.5f; }},
      {"BaselineAndThresholdFromData", 1,
       [](auto& e) { return e.BaselineAndThresholdFromData && !e.BaselineAndThresholdByFit; }},
      {"BaselineAndThresholdFromData", 2,
       [](auto& e) { return e.BaselineAndThresholdFromData && e.BaselineAndThresholdByFit; }},
      {"BaselineAndThresholdFromData", 0,
       [](auto& e) { return !e.BaselineAndThresholdFromData && !e.BaselineAndThresholdByFit; }},
      {"NegativeSignal", kNaN, [](auto& e) { return e.NegativeSignal; }},  // NaN is not 0
      {"NegativeSignal", 0, [](auto& e) { return !e.NegativeSignal; }},
      {"BaselineAndThresholdInCodes", 0, [](auto& e) { return !e.BaselineAndThresholdInCodes; }},
      {"DynBaselineStartSample", 99.5, [](auto& e) { return e.DynBaselineStartSample == 100; }},
      {"DynBaselineEndSample", -2, [](auto& e) { return e.DynBaselineEndSample == -1; }},
      // Through 64 bits, keeping the low 32.
      {"DynBaselineEndSample", 4294967296.0 + 7,
       [](auto& e) { return e.DynBaselineEndSample == 7; }},
  };
  // A negative end sample such as -2 reads back as -1.
  for (const Case& c : cases) {
    EXPECT_EQ(QxSiSetProcessingOptions(c.key, c.value, 0), QxRvSuccess) << c.key << " " << c.value;
    EXPECT_TRUE(c.holds(Props(0))) << c.key << " " << c.value;
  }
}

TEST_F(SingleIonTest, RefusedKeysAndValuesLeaveTheOptionUnchanged) {
  Create({10}, {20});
  struct Case {
    const char* key;
    double value;
  };
  // Keys must match exactly, case and spacing included. NbrBits refuses 0 and 31, though 30.2 is
  // accepted above. PostSamples refuses -0.2 even though it would round to 0. Parameter keys need
  // an index from 1 up to the mode's count, which is 2 here.
  const Case cases[] = {
      {"fullscale", 1},
      {"FullScale ", 1},
      {"Nonsense", 1},
      {"NbrBits", 0},
      {"NbrBits", 31},
      {"NbrBits", -3},
      {"NbrBits", kNaN},
      {"PreSamples", -1},
      {"PostSamples", -0.2},
      {"PostSamples", 5e9},
      {"NbrStdDevs", -6},
      {"NbrStdDevs", kNaN},
      {"PreSamples", 1e300},
      {"DynBaselineEndSample", kNaN},
      {"DynBaselineStartSample", -1e30},
      {"MassCalibMode", kNaN},
      {"MassCalibParam0", 1},
      {"MassCalibParam3", 1},
      {"MassCalibParamX", 1},
      {"MassCalibParam", 1},
      {"XMassCalibParam2", 1},
  };
  // This copy is taken before the refusals; none of the refused calls may change these fields.
  const SpecPropElement before = Props(0);
  for (const Case& c : cases) {
    EXPECT_EQ(QxSiSetProcessingOptions(c.key, c.value, 0), QxRvInvalidValue) << c.key;
  }
  const SpecPropElement& after = Props(0);
  EXPECT_EQ(after.NbrBits, before.NbrBits);
  EXPECT_EQ(after.PreSamples, before.PreSamples);
  EXPECT_EQ(after.PostSamples, before.PostSamples);
  EXPECT_EQ(after.NbrStdDevs, before.NbrStdDevs);
  EXPECT_EQ(after.DynBaselineEndSample, before.DynBaselineEndSample);
  EXPECT_EQ(after.DynBaselineStartSample, before.DynBaselineStartSample);
  EXPECT_EQ(after.MassCalibMode, before.MassCalibMode);
  EXPECT_EQ(after.MassCalibParam, before.MassCalibParam);
}

TEST_F(SingleIonTest, CalibrationModeAndParameters) {
  Create({10}, {20});
  // Parameter keys count from 1, so MassCalibParam2 writes the second element.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibParam2", 3.5, 0), QxRvSuccess);
  EXPECT_EQ(Props(0).MassCalibParam, (std::vector<double>{1000.0, 3.5}));
  // The number is read from the fifteenth character on, as a decimal prefix.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibParam 1x", 900, 0), QxRvSuccess);
  // " 1" with its leading space reads as 1, so 900 goes to the first parameter.
  EXPECT_EQ(Props(0).MassCalibParam[0], 900);

  // 2.6 rounds to mode 3, which pads the parameters to four with zeros and keeps the first two.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibMode", 2.6, 0), QxRvSuccess);  // mode 3
  EXPECT_EQ(Props(0).MassCalibMode, 3);
  EXPECT_EQ(Props(0).MassCalibParam, (std::vector<double>{900.0, 3.5, 0.0, 0.0}));
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibParam4", 8, 0), QxRvSuccess);
  // Going back to mode 0 cuts them to two, dropping the 8 set as the fourth.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibMode", 0, 0), QxRvSuccess);
  EXPECT_EQ(Props(0).MassCalibParam, (std::vector<double>{900.0, 3.5}));

  // An unknown mode is refused but stays stored, with the parameters as they were.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibMode", 9, 0), QxRvInvalidValue);
  EXPECT_EQ(Props(0).MassCalibMode, 9);
  EXPECT_EQ(Props(0).MassCalibParam, (std::vector<double>{900.0, 3.5}));
}

TEST_F(SingleIonTest, SpectrumTypeSelection) {
  Create({10, 10, 10}, {20, 20, 20}, {0, 1, 3});
  // -2 is out of range, 2 is a type that no window has, and -1 means every type.
  EXPECT_EQ(QxSiSetProcessingOptions("Threshold", 3, -2), QxRvOutOfBounds);
  EXPECT_EQ(QxSiSetProcessingOptions("Threshold", 3, 2), QxRvInvalidValue);
  EXPECT_EQ(QxSiSetProcessingOptions("Threshold", 3, -1), QxRvSuccess);
  for (int t : {0, 1, 3}) EXPECT_EQ(Props(t).Threshold, 3.0f);
  // A single type changes on its own.
  EXPECT_EQ(QxSiSetProcessingOptions("Threshold", 9, 1), QxRvSuccess);
  EXPECT_EQ(Props(0).Threshold, 3.0f);
  EXPECT_EQ(Props(1).Threshold, 9.0f);

  // With -1 the types are visited in ascending order and the first refusal ends the walk.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibMode", 3, 0), QxRvSuccess);
  // Only type 0 has four parameters. It takes the value before type 1, which has two, refuses, so
  // the call returns QxRvInvalidValue even though one type changed.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibParam3", 7, -1), QxRvInvalidValue);
  EXPECT_EQ(Props(0).MassCalibParam[2], 7);
  EXPECT_EQ(Props(1).MassCalibParam.size(), 2u);
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibMode", 3, 3), QxRvSuccess);
  // Type 0 accepts, and type 1 refuses and ends the walk. Type 3, now in mode 3 as well, keeps the
  // zero its fourth parameter got from the mode change.
  EXPECT_EQ(QxSiSetProcessingOptions("MassCalibParam4", 5, -1), QxRvInvalidValue);
  EXPECT_EQ(Props(3).MassCalibParam[3], 0);  // not visited after type 1 refused
}

TEST_F(SingleIonTest, AllTypesWithoutAnyTypeAcceptsAnyKey) {
  // A negative low mass drops the only window, so no type exists.
  Create({-5}, {20});
  EXPECT_EQ(singleIon->NbrSpecTypes(), 0u);
  // With -1 and no types nothing is visited, so even an unknown key succeeds.
  EXPECT_EQ(QxSiSetProcessingOptions("Nonsense", 1, -1), QxRvSuccess);
  EXPECT_EQ(QxSiSetProcessingOptions("Nonsense", 1, 0), QxRvInvalidValue);
}

TEST_F(SingleIonTest, ResetKeepsOptions) {
  CreateSampleWindow(0, 3);
  // This option is set before processing so the reset below can be seen to keep it.
  ASSERT_EQ(QxSiSetProcessingOptions("PreSamples", 1, 0), QxRvSuccess);
  ASSERT_EQ(Process(FromCodes({5, 12, 5, 5})), QxRvSuccess);
  ASSERT_EQ(singleIon->Histogram(0).size(), 1u);
  EXPECT_EQ(QxSiResetHistograms(), QxRvSuccess);
  // Reset clears both histograms and the type's spectrum count, while the options stay.
  EXPECT_TRUE(singleIon->Histogram(0).empty());
  EXPECT_TRUE(singleIon->AmpHistogram(0).empty());
  EXPECT_EQ(Props(0).NbrSpectra, 0u);
  EXPECT_EQ(Props(0).PreSamples, 1u);
  EXPECT_EQ(Props(0).MassCalibParam[0], 1.0);
}

}  // namespace
