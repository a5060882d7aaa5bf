// SPDX-License-Identifier: MIT
// Shared set-up of the single-ion tests: a fixture that leaves no processor behind, and
// waveforms given as digitizer codes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frame/ModuleObjects.h"
#include "qxtools.h"
#include "singleion/SingleIon.h"

class SingleIonTest : public ::testing::Test {
 protected:
  void SetUp() override { QxSiCleanup(); }
  void TearDown() override { QxSiCleanup(); }

  // One processor with the given windows of type 0 (or of the given types).
  static void Create(const std::vector<double>& lo, const std::vector<double>& hi,
                     const std::vector<int>& types = {}) {
    ASSERT_EQ(QxSiInitializeHistograms(static_cast<int>(lo.size()), lo.data(), hi.data(),
                                       types.empty() ? nullptr : types.data()),
              QxRvSuccess);
  }

  // Calibration i = sqrt(m) in mode 0, so that mass s*s maps onto sample s.
  static void SampleCalibration(int specType = -1) {
    ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam1", 1.0, specType), QxRvSuccess);
    ASSERT_EQ(QxSiSetProcessingOptions("MassCalibParam2", 0.0, specType), QxRvSuccess);
  }

  // One window of type 0 over samples lo..hi.
  static void CreateSampleWindow(int lo, int hi) {
    Create({double(lo) * lo}, {double(hi) * hi});
    SampleCalibration();
  }

  // Sample values that the default scale (256 codes per 500 units) turns into these codes.
  static std::vector<float> FromCodes(const std::vector<int>& codes, double factor = 0.512) {
    std::vector<float> samples;
    samples.reserve(codes.size());
    for (int c : codes) samples.push_back(static_cast<float>(c / factor));
    return samples;
  }

  static QxRetVal Process(const std::vector<float>& samples, int specType = 0,
                          float* baseline = nullptr, float* threshold = nullptr) {
    return QxSiProcessSpectrum(samples.data(), static_cast<int>(samples.size()), specType, baseline,
                               threshold);
  }

  static const SpecPropElement& Props(int specType) { return *singleIon->FindSpecProps(specType); }
};
