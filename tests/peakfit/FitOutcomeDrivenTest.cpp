// SPDX-License-Identifier: MIT
// Every fit of the library driven to the outcomes it can reach (a model that stops, a call
// limit of 1, data on which no parameter acts, exact data, too few points) through the test
// hook of the adapter; success or failure must be what the fit's accepted range says. The
// ranges are written here once more, so changing one in the library fails this test.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "masscal/MassCalibrationMultiParam.h"
#include "masscal/MassCalibrationTwoParam.h"
#include "peakfit/FitOutcome.h"
#include "peakfit/MultiPeakFit.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/ResolutionFit.h"
#include "peakfit/SinglePeakFit.h"
#include "singleion/PhdFit.h"
#include "singleion/RateFit.h"
#include "singleion/SingleIon.h"

namespace {

enum Scenario { kNoisy, kExact, kStop, kCallLimit1, kNoParameterActs, kTooFewPoints };
const char* const kScenarioNames[] = {"noisy data",   "exact data",        "model stops",
                                      "call limit 1", "no parameter acts", "too few points"};

// A fit run: returns whether the library reported success. `first` marks fits whose success
// follows their first stage (calibration mode 4); the others follow their last.
struct Fit {
  const char* name;
  int lo, hi;  // accepted outcome codes
  bool first;
  std::function<bool(Scenario, bool* ran)> run;
};

double Noise(int i) { return std::sin(12.9898 * i) * 0.01; }

std::vector<double> Range(int n, double x0, double step) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = x0 + step * i;
  return x;
}

bool SinglePeak(Scenario s, bool* ran) {
  const int n = s == kTooFewPoints ? 5 : 60;
  const std::vector<double> x = Range(n, 0, 1);
  const double truth[7] = {0, 0, 50, 6, 6, n / 2.0 + 0.3, 0};
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i)
    y[i] = qx::Voigt_asym_BL_noMutransform(x[i], truth) * (s == kExact ? 1 : 1 + Noise(i));
  // Far from the data with a tiny width, the peak is 0 at every point whatever its parameters.
  double v[7] = {0, 0, 0, 0, 0, 0, 0};
  if (s == kNoParameterActs) {
    const double far[7] = {0, 0, 10, 1e-3, 1e-3, 1e6, 0};
    std::copy(far, far + 7, v);
  }
  const int type = s == kTooFewPoints ? 11 : 0;
  const auto outcome = qx::FitSinglePeak(n, y.data(), x.data(), type, v);
  *ran = outcome == qx::SinglePeakOutcome::kFitted || outcome == qx::SinglePeakOutcome::kFitFailed;
  return outcome == qx::SinglePeakOutcome::kFitted;
}

bool MultiPeak(Scenario s, bool* ran) {
  const int n = s == kTooFewPoints ? 2 : 120;
  const std::vector<double> x = Range(n, 0, 0.5);
  const double positions[2] = {20, 35};
  const double heights[2] = {40, 25};
  const double truth[6] = {0, 0, 3, 3, 0, 0};
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i)
    y[i] = qx::EvalMultiPeak(2, positions, heights, truth, x[i]) * (s == kExact ? 1 : 1 + Noise(i));
  double amplitudes[2] = {30, 30};
  double shared[6] = {0, 0, 3, 3, 0, 0};
  const double farPositions[2] = {1e6, 2e6};
  if (s == kNoParameterActs) shared[qx::kMpfWidthLo] = shared[qx::kMpfWidthHi] = 1e-3;
  // Too few points: two amplitudes, the widths and the shift on two points.
  const int options = s == kTooFewPoints ? 16 | 64 : 0;
  *ran = true;
  return qx::MultiPeakFit(n, x.data(), y.data(), 2,
                          s == kNoParameterActs ? farPositions : positions, amplitudes, shared,
                          options);
}

bool Resolution(Scenario s, bool* ran) {
  const int n = s == kTooFewPoints ? 2 : 20;
  const double truth[3] = {5000, 100, 30};
  std::vector<double> mass = Range(n, 10, 25), r(n);
  for (int i = 0; i < n; ++i)
    r[i] = qx::ResolutionFunction(mass[i], truth) * (s == kExact ? 1 : 1 + Noise(i));
  // A step far above every mass and infinitely sharp: the curve is 0 at every point.
  double par[3] = {4000, 120, 40};
  if (s == kNoParameterActs) par[1] = 1e9, par[2] = 1e-3;
  *ran = true;
  return qx::FitResolution(n, mass.data(), r.data(), par);
}

std::function<bool(Scenario, bool*)> Calibration(int mode) {
  return [mode](Scenario s, bool* ran) {
    const int n = s == kTooFewPoints ? 1 : 10;
    std::vector<double> mass, tof;
    for (int k = 0; k < n; ++k) {
      const double m = 20 + 45.0 * k;
      mass.push_back(m);
      const double law = mode == 1 ? 40000 + 90000 / std::sqrt(m) : 2000 * std::sqrt(m) + 40;
      tof.push_back(law + (s == kExact ? 0 : 0.3 * std::sin(3.1 * k)));
    }
    std::unique_ptr<MassCalibration> model;
    switch (mode) {
      case 0:
        model = std::make_unique<MassCalibration_Std>();
        break;
      case 1:
        model = std::make_unique<MassCalibration_Inv>();
        break;
      case 2:
        model = std::make_unique<MassCalibration_3p>();
        break;
      case 3:
        model = std::make_unique<MassCalibration_4p>();
        break;
      case 4:
        model = std::make_unique<MassCalibration_5p>();
        break;
      default:
        model = std::make_unique<MassCalibration_3p2>();
        break;
    }
    if (mode == 1 || mode == 3) {  // these start from the held parameters
      model->SetCalibrationParameter(0, mode == 1 ? 80000 : 1900);
      model->SetCalibrationParameter(1, 30);
    }
    // The laws have no parameter without effect; too few points are refused before a fit.
    *ran = s != kTooFewPoints && s != kNoParameterActs;
    return model->Calibrate(n, mass.data(), tof.data(), nullptr);
  };
}

// A pulse-height histogram of the log-normal of median 5 and log width 0.4.
std::vector<double> Histogram(const std::vector<double>& h, bool exact) {
  const double p[4] = {1000, 0.4, 5, 0};
  std::vector<double> c;
  for (size_t j = 0; j < h.size(); ++j)
    c.push_back(CSingleIon::PhdFunction(h[j], p) * (exact ? 1 : 1 + 5 * Noise(j)));
  return c;
}

bool PulseHeight(Scenario s, bool* ran) {
  if (s == kNoParameterActs || s == kTooFewPoints) return *ran = false;
  const std::vector<double> h = Range(200, 0.05, 0.1), c = Histogram(h, s == kExact);
  qx::PhdFitResult r;
  *ran = true;
  return qx::FitPhd(200, h.data(), c.data(), &r);
}

bool Rate(Scenario s, bool* ran) {
  if (s == kNoParameterActs || s == kTooFewPoints) return *ran = false;
  const std::vector<double> h = Range(300, 0.05, 0.1), c = Histogram(h, s == kExact);
  const double phd[4] = {1, 0.4, 5, 0};
  double rate;
  *ran = true;
  return qx::FitRateFromPhd(300, h.data(), c.data(), phd, &rate, nullptr, nullptr, nullptr) !=
         qx::RateFitOutcome::kRefused;
}

TEST(FitOutcomeDriven, EveryFitSucceedsExactlyOnItsAcceptedOutcomes) {
  const Fit fits[] = {
      {"single-peak", 0, 4, false, SinglePeak},
      {"multi-peak", 0, 3, false, MultiPeak},
      {"resolution", 0, 4, false, Resolution},
      {"calibration mode 0", 0, 3, false, Calibration(0)},
      {"calibration mode 1", 0, 4, false, Calibration(1)},
      {"calibration mode 2", 0, 5, false, Calibration(2)},
      {"calibration mode 3", 0, 5, false, Calibration(3)},
      {"calibration mode 4", 0, 5, true, Calibration(4)},
      {"calibration mode 5", 0, 5, false, Calibration(5)},
      {"pulse-height", 0, 4, false, PulseHeight},
      {"ion rate", 0, 4, false, Rate},
  };
  std::set<int> reachedAll;
  for (const Fit& f : fits) {
    std::set<int> reached;
    for (Scenario s : {kNoisy, kExact, kStop, kCallLimit1, kNoParameterActs, kTooFewPoints}) {
      qx::FitTestHook hook;
      hook.stop = s == kStop;
      hook.maxcall = s == kCallLimit1 ? 1 : 0;
      qx::SetFitTestHook(&hook);
      bool ran = false;
      const bool ok = f.run(s, &ran);
      qx::SetFitTestHook(nullptr);
      const std::string what = std::string(f.name) + ", " + kScenarioNames[s];
      if (!ran) continue;
      ASSERT_FALSE(hook.outcomes.empty()) << what;
      const int outcome = f.first ? hook.outcomes.front() : hook.outcomes.back();
      reached.insert(outcome);
      EXPECT_EQ(ok, outcome >= f.lo && outcome <= f.hi) << what << ": outcome " << outcome;
      const int expected[] = {-1, -1, 11, 5, 4, 10};  // -1: whatever the data give
      if (expected[s] >= 0) {
        EXPECT_EQ(outcome, expected[s]) << what;
      }
    }
    std::string list;
    for (int o : reached) list += " " + std::to_string(o);
    EXPECT_TRUE(reached.count(11)) << f.name << " reached" << list;
    reachedAll.insert(reached.begin(), reached.end());
  }
  // The boundaries of every range are met somewhere: 0 (exact data), 4, 5, and beyond.
  for (int o : {0, 4, 5, 10, 11}) EXPECT_TRUE(reachedAll.count(o)) << o;
}

}  // namespace
