// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "masscal/CurrentCalibration.h"
#include "masscal/MassCalibrationMultiParam.h"
#include "masscal/MassCalibrationTwoParam.h"
#include "qxtools.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Parameters of each mode for one instrument (i ~ 2000*sqrt(m) + 50), indexed by mode.
const std::vector<double> kParams[6] = {{2000, 50},
                                        {1e5, 100},
                                        {2000, 50, 0.49},
                                        {2000, 50, 1e-6, 200},
                                        {2000, 50, -5e-6, 0.001, -0.1},
                                        {2.5e-7, -2.5e-5, 6.25e-4}};

const std::vector<double> kMasses = {1, 4.5, 14, 18, 28, 44, 78, 130, 200, 400};

std::vector<double> Tofs(int mode, const std::vector<double>& p,
                         const std::vector<double>& masses) {
  std::vector<double> t;
  t.reserve(masses.size());
  for (double m : masses) t.push_back(QxMass2Tof(mode, p.data(), m));
  return t;
}

struct FitResult {
  QxRetVal rv;
  int nbrParams;
  std::vector<double> p;
  double two1 = kNaN, two2 = kNaN;
};

FitResult Fit(int mode, const std::vector<double>& mass, const std::vector<double>& tof,
              const double* weight = nullptr, int capacity = 5) {
  FitResult r{0, capacity, std::vector<double>(6, kNaN)};
  r.rv = QxMassCalibrate(mode, static_cast<int>(mass.size()), mass.data(), tof.data(), weight,
                         &r.nbrParams, r.p.data(), &r.two1, &r.two2);
  return r;
}

TEST(MassCalibration, ConversionsAreInverseOverMassGrid) {
  for (int mode = 0; mode < 6; ++mode) {
    // Mode 2 inverts to 1e-4 samples only.
    const double relTol = mode == 2 ? 1e-6 : 1e-10;
    for (double m = 0.5; m < 2000; m *= 1.37) {
      const double i = QxMass2Tof(mode, kParams[mode].data(), m);
      EXPECT_NEAR(QxTof2Mass(mode, kParams[mode].data(), i), m, relTol * m)
          << "mode " << mode << " mass " << m;
    }
  }
}

TEST(MassCalibration, FixedValuesOutsideTheLaw) {
  struct Case {
    const char* name;
    int mode;
    std::vector<double> p;
    bool tof2Mass;  // else mass2Tof
    double x, expected;
  } cases[] = {
      {"mode 0 index below p2", 0, {2000, 50}, true, 49.999, 0.0},
      {"mode 0 negative mass", 0, {2000, 50}, false, -1, 0.0},
      {"mode 0 mass 0 is p2", 0, {2000, 50}, false, 0, 50},
      {"mode 0 zero p1 uses 1e10", 0, {0, 0}, true, 1, 1e10},
      {"mode 1 mass 0", 1, {1e5, 100}, false, 0, 2e9},
      {"mode 1 negative mass", 1, {1e5, 100}, false, -3, 2e9},
      {"mode 2 before mass 1e-6", 2, {2000, 50, 0.5}, true, 51.9, 0.0},
      {"mode 2 negative mass", 2, {2000, 50, 0.5}, false, -1, 0.0},
      {"mode 3 negative mass", 3, {2000, 50, 1e-6, 200}, false, -1, 0.0},
      {"mode 4 before mass 1e-6", 4, {2000, 50, 0, 0, 0}, true, 40, 0.0},
      {"mode 5 index 0 is p3", 5, {1e-7, 1e-3, 2}, true, 0, 2},
      {"mode 5 below vertex", 5, {1e-7, 1e-3, 2}, false, -1, 0.0},
      {"mode 6", 6, {1, 1, 1, 1, 1}, true, 100, -1.0},
      {"mode -1", -1, {1, 1, 1, 1, 1}, false, 100, -1.0},
  };
  for (const Case& c : cases) {
    const double got =
        c.tof2Mass ? QxTof2Mass(c.mode, c.p.data(), c.x) : QxMass2Tof(c.mode, c.p.data(), c.x);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  for (int mode = 0; mode < 6; ++mode) {
    EXPECT_TRUE(std::isnan(QxTof2Mass(mode, kParams[mode].data(), kNaN))) << mode;
    EXPECT_TRUE(std::isnan(QxMass2Tof(mode, kParams[mode].data(), kNaN))) << mode;
  }
}

// With the extra terms switched off the Newton modes must agree with the square-root law.
TEST(MassCalibration, NewtonModesReduceToSquareRootLaw) {
  struct Case {
    int mode;
    std::vector<double> p;
    double relTol;
  } cases[] = {
      {2, {2000, 50, 0.5}, 1e-6}, {3, {2000, 50, 0, 200}, 1e-12}, {4, {2000, 50, 0, 0, 0}, 1e-11}};
  const double std[] = {2000, 50};
  for (const Case& c : cases)
    for (double i = 60; i < 1e6; i *= 1.9) {
      const double expected = QxTof2Mass(0, std, i);
      EXPECT_NEAR(QxTof2Mass(c.mode, c.p.data(), i), expected, c.relTol * expected)
          << "mode " << c.mode << " index " << i;
    }
}

// Huge, infinite or unreachable indices must come back (the Newton step count is bounded).
TEST(MassCalibration, NewtonModesReturnOnExtremeIndices) {
  const double extremes[] = {1e15, 1e300, std::numeric_limits<double>::max(), kInf, -kInf, kNaN};
  for (int mode = 2; mode <= 4; ++mode)
    for (double i : extremes) {
      const double m = QxTof2Mass(mode, kParams[mode].data(), i);
      EXPECT_TRUE(std::isnan(m) || m >= 0) << "mode " << mode << " index " << i;
    }
  // Where double precision is the limit, the last Newton value is still a close answer.
  const double m = QxTof2Mass(3, kParams[3].data(), 1e15);
  EXPECT_NEAR(QxMass2Tof(3, nullptr, m), 1e15, 1e15 * 1e-12);
}

TEST(MassCalibration, ModeSwitchResetsParameters) {
  const double p[] = {2000, 50};
  QxTof2Mass(0, p, 0);
  EXPECT_EQ(QxMass2Tof(0, nullptr, 100), 20050);  // same mode: the held parameters
  QxTof2Mass(1, p, 0);
  EXPECT_EQ(qx::CurrentCalibration::Current()->mode, 1);
  EXPECT_EQ(QxMass2Tof(0, nullptr, 100), 0.0);  // back in mode 0: all 0.0
  QxTof2Mass(0, p, 0);
  EXPECT_EQ(QxTof2Mass(6, p, 0), -1.0);
  EXPECT_EQ(qx::CurrentCalibration::Current(), nullptr);
  EXPECT_EQ(QxMass2Tof(0, nullptr, 100), 0.0);
  QxGetMassCalibInfo(0, nullptr, nullptr);
  EXPECT_EQ(QxMass2Tof(0, nullptr, 100), 0.0);
}

TEST(MassCalibration, InfoTextsAndCounts) {
  struct Case {
    int mode;
    const char* text;
    int nbrParams;
  } cases[] = {{0, "i = p1*sqrt(m) + p2", 2},
               {1, "i = p1*1/sqrt(m) + p2", 2},
               {2, "i = p1*m^p3 + p2", 3},
               {3, "i = p1*sqrt(m) + p2 + p3*(m-p4)^2", 4},
               {4, "i = p1*sqrt(m) + p2 + p3*m^2 + p4*m + p5", 5},
               {5, "m = p1*i^2 + p2*i + p3", 3}};
  for (const Case& c : cases) {
    char text[64];
    std::memset(text, 'x', sizeof text);
    int n = -1;
    EXPECT_EQ(QxGetMassCalibInfo(c.mode, text, &n), QxRvSuccess);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(n, c.nbrParams);
    EXPECT_EQ(text[63], '\0');  // all 64 bytes copied, the tail zeroed
  }
  EXPECT_EQ(QxGetMassCalibInfo(2, nullptr, nullptr), QxRvSuccess);
  EXPECT_EQ(qx::CurrentCalibration::Current()->mode, 2);
  for (int mode : {6, 7, -1}) {
    int n = -1;
    EXPECT_EQ(QxGetMassCalibInfo(mode, nullptr, &n), QxRvOutOfBounds);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(qx::CurrentCalibration::Current(), nullptr);
  }
}

// Exact points of each law give back its parameters (mode 4 has no joint fit, so its curve is
// only close); measured positions are rounded to 1e-6 samples, as an exact fit counts as a
// failure in the modes that do not accept outcome 0.
TEST(MassCalibration, FitRecoversKnownParameters) {
  for (int mode = 0; mode < 6; ++mode) {
    std::vector<double> tof = Tofs(mode, kParams[mode], kMasses);
    for (double& t : tof) t = std::round(t * 1e6) / 1e6;
    QxGetMassCalibInfo((mode + 1) % 6, nullptr, nullptr);  // start from a fresh model
    const FitResult r = Fit(mode, kMasses, tof);
    ASSERT_TRUE(r.rv == QxRvValueAdjusted || r.rv == QxRvSuccess) << "mode " << mode;
    EXPECT_EQ(r.nbrParams, static_cast<int>(kParams[mode].size()));
    if (mode != 4) {
      for (size_t k = 0; k < kParams[mode].size(); ++k)
        EXPECT_NEAR(r.p[k], kParams[mode][k], 1e-5 * std::fabs(kParams[mode][k]))
            << "mode " << mode << " parameter " << k;
    }
    for (size_t k = 0; k < kMasses.size(); ++k)
      EXPECT_NEAR(QxTof2Mass(mode, nullptr, tof[k]), kMasses[k], mode == 4 ? 1e-3 : 1e-6)
          << "mode " << mode << " mass " << kMasses[k];
  }
}

// Noisy points plus one wild point: weight 0 must take it out of the fit, and a null weight
// must equal all ones. Mode 1 ignores the weights.
TEST(MassCalibration, WeightsReachTheFit) {
  for (int mode = 0; mode < 6; ++mode) {
    std::vector<double> tof = Tofs(mode, kParams[mode], kMasses);
    for (size_t k = 0; k < tof.size(); ++k) tof[k] += 0.3 * std::sin(7.0 * k);
    std::vector<double> mass = kMasses;
    mass.push_back(100);
    tof.push_back(QxMass2Tof(0, kParams[0].data(), 100) + 500);
    std::vector<double> ones(mass.size(), 1.0), dropLast = ones;
    dropLast.back() = 0;

    auto fit = [&](const std::vector<double>& m, const std::vector<double>& t, const double* w) {
      QxGetMassCalibInfo((mode + 1) % 6, nullptr, nullptr);
      return Fit(mode, m, t, w);
    };
    const FitResult none = fit(mass, tof, nullptr), unit = fit(mass, tof, ones.data());
    const FitResult weighted = fit(mass, tof, dropLast.data());
    const FitResult without = fit(kMasses, {tof.begin(), tof.end() - 1}, nullptr);
    ASSERT_EQ(none.rv, unit.rv) << mode;
    for (int k = 0; k < none.nbrParams; ++k) {
      EXPECT_EQ(none.p[k], unit.p[k]) << mode;
      if (mode == 1) {
        EXPECT_EQ(weighted.p[k], none.p[k]);
      }
    }
    if (mode == 1) continue;
    ASSERT_TRUE(weighted.rv == QxRvValueAdjusted || weighted.rv == QxRvSuccess) << mode;
    for (int k = 0; k < without.nbrParams; ++k)
      EXPECT_NEAR(weighted.p[k], without.p[k], 1e-6 * std::fabs(without.p[k]) + 1e-12)
          << "mode " << mode << " parameter " << k;
    EXPECT_GT(std::fabs(none.p[0] - without.p[0]), 1e-6 * std::fabs(without.p[0])) << mode;
  }
}

TEST(MassCalibration, TwoPointSolutionsAreExact) {
  const std::vector<double> mass = {16, 100}, tof = {8050, 20050};
  FitResult r = Fit(0, mass, tof);
  EXPECT_EQ(r.rv, QxRvValueAdjusted);
  EXPECT_EQ(r.p[0], 2000);
  EXPECT_EQ(r.p[1], 50);
  EXPECT_EQ(r.two1, r.p[0]);
  EXPECT_EQ(r.two2, r.p[1]);
  // i = 1e5/sqrt(m) + 100.
  r = Fit(1, mass, {25100, 10100}, nullptr, 2);
  EXPECT_EQ(r.rv, QxRvSuccess);
  EXPECT_EQ(r.p[0], 1e5);
  EXPECT_EQ(r.p[1], 100);
  EXPECT_EQ(r.two1, 1e5);
  // Mode 2 with two points: the square-root law through them and exponent 0.5.
  r = Fit(2, mass, tof);
  EXPECT_EQ(r.rv, QxRvValueAdjusted);
  EXPECT_NEAR(r.p[0], 2000, 1e-9);
  EXPECT_NEAR(r.p[1], 50, 1e-9);
  EXPECT_EQ(r.p[2], 0.5);
}

TEST(MassCalibration, OnePointFitKeepsHeldOffset) {
  const double p[] = {2000, 50};
  QxMass2Tof(0, p, 0);
  const FitResult r = Fit(0, {100}, {20050}, nullptr, 2);
  EXPECT_EQ(r.rv, QxRvSuccess);
  EXPECT_EQ(r.p[0], 2000);
  EXPECT_EQ(r.p[1], 50);
  EXPECT_EQ(r.two1, 2000);
  EXPECT_EQ(r.two2, 50);
}

// Below its minimum a mode refuses at once. Mode 3 accepts three points but its final stage
// (four parameters) then cannot succeed, so it needs four. Mode 5 on three points is left out:
// it fits them exactly, and whether the residual reaches the underflow outcome (a failure in
// that mode) depends on the last bits.
TEST(MassCalibration, MinimumNumberOfPoints) {
  struct Case {
    int mode, tooFew, enough;
  } cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 1, 2}, {3, 3, 4}, {4, 4, 5}, {5, 2, 4}};
  for (const Case& c : cases) {
    const std::vector<double> tofAll = Tofs(c.mode, kParams[c.mode], kMasses);
    for (int n : {c.tooFew, c.enough}) {
      std::vector<double> mass(kMasses.begin(), kMasses.begin() + n);
      std::vector<double> tof(tofAll.begin(), tofAll.begin() + n);
      for (size_t k = 0; k < tof.size(); ++k) tof[k] += 1e-3 * k;  // off the exact law
      const FitResult r = Fit(c.mode, mass, tof, nullptr, 6);
      if (n == c.tooFew) {
        EXPECT_EQ(r.rv, QxRvError) << "mode " << c.mode << " points " << n;
        EXPECT_TRUE(std::isnan(r.p[0]) && std::isnan(r.two1));  // nothing written
      } else {
        EXPECT_EQ(r.rv, QxRvValueAdjusted) << "mode " << c.mode << " points " << n;
      }
    }
  }
}

TEST(MassCalibration, ReturnCodesAndParameterCount) {
  const std::vector<double> mass = {16, 100, 400}, tof = {8050, 20050, 40050.001};
  FitResult r = Fit(0, mass, tof, nullptr, 1);
  EXPECT_EQ(r.rv, QxRvError);
  EXPECT_EQ(r.nbrParams, 2);
  EXPECT_TRUE(std::isnan(r.p[0]));
  r = Fit(2, mass, tof, nullptr, 5);
  EXPECT_EQ(r.rv, QxRvValueAdjusted);
  EXPECT_EQ(r.nbrParams, 3);
  EXPECT_TRUE(std::isnan(r.p[3]));
  r = Fit(7, mass, tof);
  EXPECT_EQ(r.rv, QxRvOutOfBounds);
  EXPECT_EQ(r.nbrParams, 5);
  EXPECT_EQ(qx::CurrentCalibration::Current(), nullptr);
}

// Bad arguments are refused before anything changes: the held model keeps its parameters.
TEST(MassCalibration, BadArgumentsChangeNothing) {
  const double m[] = {16, 100, 400}, t[] = {8050, 20050, 40050};
  const double negative[] = {1, -1, 1}, nan[] = {1, kNaN, 1};
  double p[5];
  int n = 5;
  struct Case {
    const char* name;
    int mode, nbrPoints;
    const double *mass, *tof, *weight;
    int* nbrParams;
    double* p;
  } cases[] = {
      {"negative count", 0, -1, m, t, nullptr, &n, p},
      {"null mass", 0, 3, nullptr, t, nullptr, &n, p},
      {"null tof", 0, 3, m, nullptr, nullptr, &n, p},
      {"null nbrParams", 0, 3, m, t, nullptr, nullptr, p},
      {"null p", 0, 3, m, t, nullptr, &n, nullptr},
      {"negative weight", 0, 3, m, t, negative, &n, p},
      {"NaN weight", 0, 3, m, t, nan, &n, p},
      {"bad pointer before bad mode", 9, 3, nullptr, t, nullptr, &n, p},
  };
  const double held[] = {1234, 5};
  for (const Case& c : cases) {
    QxMass2Tof(0, held, 0);
    EXPECT_EQ(QxMassCalibrate(c.mode, c.nbrPoints, c.mass, c.tof, c.weight, c.nbrParams, c.p,
                              nullptr, nullptr),
              QxRvError)
        << c.name;
    ASSERT_NE(qx::CurrentCalibration::Current(), nullptr) << c.name;
    EXPECT_EQ(qx::CurrentCalibration::Parameters(), std::vector<double>(held, held + 2)) << c.name;
    EXPECT_EQ(n, 5) << c.name;
  }
}

// Weights are checked where the mode reads them: after the mode switch, never in mode 1.
TEST(MassCalibration, WeightCheckFollowsTheModeCheck) {
  const double m[] = {16, 100, 400}, t[] = {8050, 20050, 40050}, negative[] = {1, -1, 1};
  double p[5];
  int n = 5;
  EXPECT_EQ(QxMassCalibrate(7, 3, m, t, negative, &n, p, nullptr, nullptr), QxRvOutOfBounds);
  n = 1;
  EXPECT_EQ(QxMassCalibrate(0, 3, m, t, negative, &n, p, nullptr, nullptr), QxRvError);
  EXPECT_EQ(n, 2);
  n = 2;
  const QxRetVal modeOne = QxMassCalibrate(1, 3, m, t, negative, &n, p, nullptr, nullptr);
  const double ones[] = {1, 1, 1};
  double q[2];
  EXPECT_EQ(QxMassCalibrate(1, 3, m, t, ones, &n, q, nullptr, nullptr), modeOne);
}

// Equal masses leave the law undetermined: the two-point start divides zero by zero, and
// these modes' minimiser outcomes would still count the NaN result as success.
TEST(MassCalibration, DegeneratePointsFail) {
  const std::vector<double> mass(6, 28.0), tof = {10000, 10001, 10002, 9999, 10000.5, 10000};
  for (int mode : {0, 2, 4, 5}) {
    const FitResult r = Fit(mode, mass, tof, nullptr, 6);
    EXPECT_EQ(r.rv, QxRvError) << mode;
    EXPECT_TRUE(std::isnan(r.p[0]) && std::isnan(r.two1)) << mode;
  }
}

TEST(MassCalibration, ModelRangesAndFailedFitState) {
  MassCalibration_Inv inv;
  inv.parameters = {1e5, 100};
  EXPECT_EQ(inv.GetLargestMass(1000, 0), inv.Sample2Mass(101));
  const double largest = inv.GetLargestMass(1000, 0.1);
  const double k = std::round(inv.Mass2Sample(largest) - 100);
  EXPECT_LE(inv.Sample2Mass(100 + k) - inv.Sample2Mass(101 + k), 0.1);
  EXPECT_GT(inv.Sample2Mass(99 + k) - inv.Sample2Mass(100 + k), 0.1);
  EXPECT_TRUE(std::isnan(inv.GetLargestMass(1000, -1)));  // no step can meet it
  EXPECT_EQ(inv.GetSmallestMass(1000, 0), inv.Sample2Mass(1000));

  inv.twoParamP1 = inv.twoParamP2 = 7;
  const double m = 16, t = 25100;
  EXPECT_FALSE(inv.Calibrate(1, &m, &t, nullptr));
  EXPECT_EQ(inv.twoParamP1, 0.0);
  EXPECT_EQ(inv.twoParamP2, 0.0);

  MassCalibration_3p2 quad;
  quad.parameters = {1e-7, 1e-3, 2};
  EXPECT_EQ(quad.GetSmallestMass(1000, 0), 2);
  quad.parameters[2] = -2;
  EXPECT_EQ(quad.GetSmallestMass(1000, 0), 0.0);
  EXPECT_EQ(quad.GetLargestMass(1000, 0), quad.Sample2Mass(1000));
}

}  // namespace
