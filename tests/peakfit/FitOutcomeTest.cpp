// SPDX-License-Identifier: MIT
// The outcome codes each fit of the library accepts, pinned: changing any accepted range,
// or which fit uses which, fails here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "peakfit/FitOutcome.h"
#include "peakfit/lmcurve.h"
#include "qxtools.h"

namespace {

using qx::LibraryFit;

TEST(FitOutcome, EveryFitAcceptsExactlyItsOutcomes) {
  // Outcome codes 0..11, '+' accepted. 0-3 converged, 4 degenerate, 5 call limit, 6-8 no
  // further progress, 9 no memory, 10 invalid input, 11 stop request.
  struct Case {
    LibraryFit fit;
    const char* accepted;
    int maxcall;
  };
  const Case cases[] = {
      {LibraryFit::kSinglePeak, "+++++-------", 100},
      {LibraryFit::kMultiPeak, "++++--------", 100},
      {LibraryFit::kResolution, "+++++-------", 100},
      {LibraryFit::kCalibrationMode0, "++++--------", 100},
      {LibraryFit::kCalibrationMode1, "+++++-------", 100},
      {LibraryFit::kCalibrationModes2To5, "++++++------", 100},
      {LibraryFit::kPulseHeight, "+++++-------", 10000},
      {LibraryFit::kIonRate, "+++++-------", 10000},
  };
  ASSERT_EQ(qx::kNbrFitRules, static_cast<int>(sizeof cases / sizeof cases[0]));
  for (const Case& c : cases) {
    const qx::FitRule& rule = qx::RuleOf(c.fit);
    EXPECT_EQ(rule.fit, c.fit) << rule.name;  // the table is in LibraryFit order
    std::string got;
    for (int outcome = 0; outcome <= 11; ++outcome)
      got += qx::FitAccepted(c.fit, outcome) ? '+' : '-';
    EXPECT_EQ(got, c.accepted) << rule.name;
    EXPECT_FALSE(qx::FitAccepted(c.fit, -1)) << rule.name;
    EXPECT_FALSE(qx::FitAccepted(c.fit, 12)) << rule.name;
    const lm_control_struct control = qx::LibraryControl(c.fit);
    EXPECT_EQ(control.maxcall, c.maxcall) << rule.name;
    EXPECT_EQ(control.printflags, 0) << rule.name;
    EXPECT_EQ(control.ftol, lm_control_double.ftol) << rule.name;
    EXPECT_EQ(control.stepbound, lm_control_double.stepbound) << rule.name;
    EXPECT_EQ(control.scale_diag, lm_control_double.scale_diag) << rule.name;
  }
}

// The fits reach the minimiser's outcomes through their exported calls: exact data (the
// residual vanishes: outcome 0) succeed, too few points for the parameters (outcome 10) fail.
TEST(FitOutcome, FitsAcceptExactDataAndRefuseInvalidInput) {
  std::vector<double> x, y;
  for (int i = 0; i < 21; ++i) {
    x.push_back(i);
    y.push_back(100 * std::exp(-2.772588722239781 * (i - 10.25) * (i - 10.25) / 9));
  }
  struct Case {
    const char* name;
    int n;
    double start[7];
    QxRetVal wanted;
  };
  const Case cases[] = {
      {"exact Gaussian from its own parameters", 21, {0, 0, 100, 3, 3, 10.25, 0}, QxRvSuccess},
      {"exact Gaussian, estimated start", 21, {0, 0, 0, 0, 0, 0, 0}, QxRvSuccess},
      {"two points for three parameters", 2, {0, 0, 100, 3, 3, 10.25, 0}, QxRvError},
  };
  for (const Case& c : cases) {
    double p[7];
    for (int i = 0; i < 7; ++i) p[i] = c.start[i];
    EXPECT_EQ(QxFitSinglePeak2(c.n, y.data(), x.data(), 0, p), c.wanted) << c.name;
    if (c.wanted == QxRvSuccess) {
      EXPECT_NEAR(p[5], 10.25, 1e-9) << c.name;
    }
  }

  // Resolution: three parameters, exact logistic data.
  std::vector<double> mass, res;
  for (int i = 1; i <= 12; ++i) {
    mass.push_back(20.0 * i);
    const double par[3] = {5000, 60, 20};
    res.push_back(QxEvalResolution(par[0], par[1], par[2], mass.back()));
  }
  double r0 = 5000, m0 = 60, dm = 20;
  EXPECT_EQ(QxFitResolution(12, mass.data(), res.data(), &r0, &m0, &dm), QxRvSuccess);
  EXPECT_NEAR(m0, 60, 1e-9);
}

// Standard errors from the final Jacobian: for a straight line they are the textbook ones.
TEST(FitOutcome, StraightLineErrorsAreTheTextbookOnes) {
  const double t[6] = {0, 1, 2, 3, 4, 5}, y[6] = {0.1, 0.9, 2.2, 2.8, 4.1, 5.0};
  struct Line {
    static double f(double x, const double* p) { return p[0] + p[1] * x; }
  };
  double p[2] = {0, 1};
  lm_control_struct control = qx::LibraryControl(LibraryFit::kSinglePeak);
  lm_status_struct status;
  lmcurve_fit(2, p, 6, t, y, Line::f, &control, &status);
  const lmcurve_data_struct data = {t, y, Line::f};
  double se[2], chi2;
  ASSERT_TRUE(qx::ParameterErrors(2, p, 6, &data, lmcurve_evaluate, control, se, &chi2));
  double sxx = 0, ss = 0;
  for (int i = 0; i < 6; ++i) {
    sxx += (t[i] - 2.5) * (t[i] - 2.5);
    const double r = y[i] - Line::f(t[i], p);
    ss += r * r;
  }
  const double s2 = ss / 4;
  EXPECT_NEAR(chi2, s2, 1e-12);
  EXPECT_NEAR(se[1], std::sqrt(s2 / sxx), 1e-6 * se[1]);
  EXPECT_NEAR(se[0], std::sqrt(s2 * (1.0 / 6 + 2.5 * 2.5 / sxx)), 1e-6 * se[0]);
  // As many points as parameters: nothing to estimate the noise from.
  ASSERT_TRUE(qx::ParameterErrors(2, p, 2, &data, lmcurve_evaluate, control, se, &chi2));
  EXPECT_TRUE(std::isnan(se[0]) && std::isnan(chi2));
}

}  // namespace
