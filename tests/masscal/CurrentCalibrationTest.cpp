// SPDX-License-Identifier: MIT
// The library's own entry point to the one current calibration, without the C interface:
// what it selects, loads, converts and counts, and what it leaves behind for the next caller.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "masscal/CurrentCalibration.h"

namespace {

using qx::CurrentCalibration;

class CurrentCalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override { CurrentCalibration::Select(-1); }  // no model
  void TearDown() override { CurrentCalibration::Select(-1); }
};

TEST_F(CurrentCalibrationTest, SelectKeepsOrReplacesTheModel) {
  const double p[] = {2000, 50};
  ASSERT_NE(CurrentCalibration::Load(0, p), nullptr);
  MassCalibration* same = CurrentCalibration::Select(0);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same, CurrentCalibration::Current());
  EXPECT_EQ(CurrentCalibration::Parameters(), (std::vector<double>{2000, 50}));  // kept

  ASSERT_NE(CurrentCalibration::Select(1), nullptr);
  ASSERT_NE(CurrentCalibration::Current(), nullptr);
  EXPECT_EQ(CurrentCalibration::Current()->mode, 1);
  ASSERT_NE(CurrentCalibration::Select(0), nullptr);
  EXPECT_EQ(CurrentCalibration::Parameters(), (std::vector<double>{0, 0}));  // a fresh model

  for (int mode : {6, -1, 1 << 30}) {
    CurrentCalibration::Load(0, p);
    EXPECT_EQ(CurrentCalibration::Select(mode), nullptr) << mode;
    EXPECT_EQ(CurrentCalibration::Current(), nullptr) << mode;
    EXPECT_TRUE(CurrentCalibration::Parameters().empty()) << mode;
  }
}

TEST_F(CurrentCalibrationTest, LoadedParametersStay) {
  const double p[] = {280, -7.5, 0.53, 99};  // one value beyond the mode's three
  const MassCalibration* model = CurrentCalibration::Load(2, p);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(CurrentCalibration::Parameters(), (std::vector<double>{280, -7.5, 0.53}));
  // A null array converts with the held parameters.
  const double expected = 280 * std::pow(100.0, 0.53) - 7.5;
  EXPECT_EQ(CurrentCalibration::Mass2Sample(2, nullptr, 100), expected);
  EXPECT_EQ(CurrentCalibration::Mass2Sample(2, p, 100), expected);
  EXPECT_EQ(CurrentCalibration::Current(), model);  // the same model throughout
}

// Each conversion is the current model's own function after loading the parameters; an
// invalid mode gives -1 and leaves no model.
TEST_F(CurrentCalibrationTest, ConversionsFollowTheModel) {
  struct Case {
    int mode;
    std::vector<double> p;
    double mass, sample;
  };
  const Case cases[] = {
      {0, {2000, 50}, 100, 20050},
      {1, {-2000, 2950}, 4, 1950},
      {2, {280, -7.5, 0.53}, 100, 3000},
      {3, {2000, 50, 1e-3, 60}, 100, 20051.6},
      {4, {2000, 50, 1e-6, 1e-3, 2}, 100, 20052.11},
      {5, {2.5e-5, 0.001, 0.2}, 100, 1980},
  };
  for (const Case& c : cases) {
    const double toSample = CurrentCalibration::Mass2Sample(c.mode, c.p.data(), c.mass);
    const double toMass = CurrentCalibration::Sample2Mass(c.mode, c.p.data(), c.sample);
    const MassCalibration* model = CurrentCalibration::Current();
    ASSERT_NE(model, nullptr) << c.mode;
    EXPECT_EQ(model->mode, c.mode);
    EXPECT_EQ(CurrentCalibration::Parameters(), c.p) << c.mode;
    EXPECT_EQ(toSample, model->Mass2Sample(c.mass)) << c.mode;
    EXPECT_EQ(toMass, model->Sample2Mass(c.sample)) << c.mode;
    EXPECT_NEAR(model->Mass2Sample(toMass), c.sample, 1e-3) << c.mode;
  }
  const double p[] = {2000, 50};
  EXPECT_EQ(CurrentCalibration::Mass2Sample(6, p, 100), -1.0);
  EXPECT_EQ(CurrentCalibration::Current(), nullptr);
  CurrentCalibration::Load(0, p);
  EXPECT_EQ(CurrentCalibration::Sample2Mass(-1, p, 20050), -1.0);
  EXPECT_EQ(CurrentCalibration::Current(), nullptr);
}

// The count comes from the model it selects, so asking for another mode's count discards the
// held parameters, as every caller that names a mode does.
TEST_F(CurrentCalibrationTest, ParameterCountSelectsTheMode) {
  const int expected[] = {2, 2, 3, 4, 5, 3};
  for (int mode = 0; mode < 6; ++mode) {
    int n = -1;
    ASSERT_TRUE(CurrentCalibration::NbrParameters(mode, n)) << mode;
    EXPECT_EQ(n, expected[mode]) << mode;
    ASSERT_NE(CurrentCalibration::Current(), nullptr) << mode;
    EXPECT_EQ(CurrentCalibration::Current()->mode, mode);
  }
  const double p[] = {2000, 50};
  CurrentCalibration::Load(0, p);
  int n = -1;
  ASSERT_TRUE(CurrentCalibration::NbrParameters(0, n));
  EXPECT_EQ(CurrentCalibration::Parameters(), (std::vector<double>{2000, 50}));
  ASSERT_TRUE(CurrentCalibration::NbrParameters(1, n));
  ASSERT_TRUE(CurrentCalibration::NbrParameters(0, n));
  EXPECT_EQ(CurrentCalibration::Parameters(), (std::vector<double>{0, 0}));
  n = -1;
  EXPECT_FALSE(CurrentCalibration::NbrParameters(7, n));
  EXPECT_EQ(n, -1);  // not written
  EXPECT_EQ(CurrentCalibration::Current(), nullptr);
}

}  // namespace
