// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "peakfit/lmcurve.h"

namespace {

// Gaussian model for the two-argument form of lmcurve_fit: p[0] is the height, p[1] the centre and
// p[2] the width, and z counts the distance from the centre in widths.
double Gauss3(double t, const double* p) {
  const double z = (t - p[1]) / p[2];
  return p[0] * std::exp(-0.5 * z * z);
}
// The three-argument form needed by lmcurve_fit_custom; the data pointer is ignored, and the test
// passes nullptr.
double Line(double t, const double* p, const void*) { return p[0] + p[1] * t; }
// Model with one parameter; data that are all equal to p[0] give a zero residual from the start.
double Constant(double, const double* p) { return p[0]; }

// Copies the double-precision defaults and switches printflags off, so every fit in these tests
// starts from the same settings.
lm_control_struct Control() {
  lm_control_struct c = lm_control_double;
  c.printflags = 0;
  return c;
}

// A noisy Gaussian on 40 points: deterministic pseudo-noise so fits are repeatable.
struct GaussData {
  std::vector<double> t, y;
  // Builds 40 samples at t = 0, 0.25, …, 9.75 of a Gaussian with height 10, centre 5 and width
  // 1.2, plus 0.05*sin(17 i). Each object built this way holds the same data.
  GaussData() {
    for (int i = 0; i < 40; ++i) {
      const double ti = i * 0.25;
      const double p[3] = {10, 5, 1.2};
      t.push_back(ti);
      y.push_back(Gauss3(ti, p) + 0.05 * std::sin(17.0 * i));
    }
  }
};

// Overwrites par with the fixed start (8, 4.5, 1) on every call, so repeated fits begin alike. A
// null w means no weights.
void FitGauss(const GaussData& d, const double* w, double* par, lm_status_struct* st) {
  const lm_control_struct c = Control();
  par[0] = 8;
  par[1] = 4.5;
  par[2] = 1;
  lmcurve_fit_weighted(3, par, static_cast<int>(d.t.size()), d.t.data(), d.y.data(), w, Gauss3, &c,
                       st);
}

// Pins the default controls and message texts. The double ftol and epsilon equal 30 ×
// 2.220446e-16.
TEST(CurveFitAdapter, ControlDefaults) {
  EXPECT_EQ(lm_control_double.ftol, 6.661338147750939e-15);
  EXPECT_EQ(lm_control_double.epsilon, 6.661338147750939e-15);
  EXPECT_EQ(lm_control_double.stepbound, 100);
  EXPECT_EQ(lm_control_double.maxcall, 100);
  EXPECT_EQ(lm_control_double.scale_diag, 1);
  EXPECT_EQ(lm_control_float.xtol, 1e-7);
  EXPECT_EQ(lm_control_float.scale_diag, 0);
  EXPECT_STREQ(lm_shortmsg[10], "invalid input");
  EXPECT_STREQ(lm_infmsg[5], "timeout (number of calls to fcn has reached maxcall*(n+1))");
}

// Unit weights must match a null weight array bit for bit. Here an info of at most 3 counts as
// converged.
TEST(CurveFitAdapter, UnitWeightsEqualNoWeights) {
  GaussData d;
  std::vector<double> ones(d.t.size(), 1.0);
  double a[3], b[3];
  lm_status_struct sa, sb;
  FitGauss(d, nullptr, a, &sa);
  FitGauss(d, ones.data(), b, &sb);
  EXPECT_LE(sa.info, 3);
  EXPECT_EQ(sa.info, sb.info);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]);
  EXPECT_NEAR(a[1], 5, 0.05);
}

// Point 20 is raised by 3 and given weight 0. The fit must match the 39-point fit without it to
// 1e-9 relative.
TEST(CurveFitAdapter, ZeroWeightEqualsLeavingThePointOut) {
  GaussData d;
  d.y[20] += 3;  // an outlier that the zero weight must remove
  std::vector<double> w(d.t.size(), 1.0);
  w[20] = 0;
  double a[3], b[3];
  lm_status_struct sa, sb;
  FitGauss(d, w.data(), a, &sa);
  // Erasing index 20 from both t and y keeps the remaining pairs aligned.
  GaussData less = d;
  less.t.erase(less.t.begin() + 20);
  less.y.erase(less.y.begin() + 20);
  FitGauss(less, nullptr, b, &sb);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-9 * std::fabs(b[i]));
}

// Exact data y = 3 - 0.5 t, fitted from the start (1, 1), must be found to 1e-12.
TEST(CurveFitAdapter, ExactStraightLine) {
  std::vector<double> t, y;
  for (int i = 0; i < 10; ++i) {
    t.push_back(i);
    y.push_back(3.0 - 0.5 * i);
  }
  const lm_control_struct c = Control();
  lm_status_struct st;
  double par[2] = {1, 1};
  lmcurve_fit_custom(2, par, 10, t.data(), y.data(), nullptr, Line, &c, &st);
  EXPECT_GE(st.info, 0);
  EXPECT_LE(st.info, 3);
  EXPECT_NEAR(par[0], 3.0, 1e-12);
  EXPECT_NEAR(par[1], -0.5, 1e-12);
}

// The start value 2 is already exact, so the residual norm is 0 at once, info is 0 and par stays
// unchanged.
TEST(CurveFitAdapter, ZeroResidualStopsWithOutcomeZero) {
  const double t[3] = {0, 1, 2}, y[3] = {2, 2, 2};
  const lm_control_struct c = Control();
  lm_status_struct st;
  double par[1] = {2};
  lmcurve_fit(1, par, 3, t, y, Constant, &c, &st);
  EXPECT_EQ(st.info, 0);
  EXPECT_EQ(par[0], 2);
  EXPECT_EQ(st.fnorm, 0);
}

// Each case breaks one input rule: more parameters than points, no parameters, negative ftol,
// maxcall 0 or stepbound 0. Each must give info 10 and leave 7, 8, 9 in place.
TEST(CurveFitAdapter, ImproperInputLeavesParametersUntouched) {
  const double t[2] = {0, 1}, y[2] = {1, 2};
  struct Case {
    const char* name;
    int n, m;
    void (*tweak)(lm_control_struct&);
  };
  const Case cases[] = {
      {"fewer points than parameters", 3, 2, [](lm_control_struct&) {}},
      {"no parameters", 0, 2, [](lm_control_struct&) {}},
      {"negative tolerance", 1, 2, [](lm_control_struct& c) { c.ftol = -1; }},
      {"call limit below 1", 1, 2, [](lm_control_struct& c) { c.maxcall = 0; }},
      {"step bound not positive", 1, 2, [](lm_control_struct& c) { c.stepbound = 0; }},
  };
  for (const auto& k : cases) {
    lm_control_struct c = Control();
    k.tweak(c);
    double par[3] = {7, 8, 9};
    lm_status_struct st;
    lmcurve_fit(k.n, par, k.m, t, y, Gauss3, &c, &st);
    EXPECT_EQ(st.info, 10) << k.name;
    EXPECT_EQ(par[0], 7);
    EXPECT_EQ(par[1], 8);
    EXPECT_EQ(par[2], 9);
  }
}

// With maxcall 1 and three parameters the message allows 1*(3+1) calls. Because the limit is
// checked once per iteration, nfev is bounded by twice that.
TEST(CurveFitAdapter, CallLimitGivesFive) {
  GaussData d;
  lm_control_struct c = Control();
  c.maxcall = 1;
  double par[3] = {1, 2, 3};
  lm_status_struct st;
  lmcurve_fit(3, par, static_cast<int>(d.t.size()), d.t.data(), d.y.data(), Gauss3, &c, &st);
  EXPECT_EQ(st.info, 5);
  EXPECT_LE(st.nfev, 2 * (3 + 1));  // lmdif checks the limit once per iteration
}

// data points to the caller's call counter. The residuals are par[0] - i, and the third call sets
// *info to -1 to ask lmmin to stop.
void StopAtThirdCall(const double* par, int m, const void* data, double* fvec, int* info) {
  int& calls = *static_cast<int*>(const_cast<void*>(data));
  for (int i = 0; i < m; ++i) fvec[i] = par[0] - i;
  if (++calls == 3) *info = -1;
}

// A stop request from the evaluation function must end the fit with info 11 after exactly three
// calls.
TEST(CurveFitAdapter, StopRequestGivesEleven) {
  int calls = 0;
  const lm_control_struct c = Control();
  double par[1] = {10};
  lm_status_struct st;
  lmmin(1, par, 5, &calls, StopAtThirdCall, &c, &st, lm_printout_std);
  EXPECT_EQ(st.info, 11);
  EXPECT_EQ(calls, 3);
}

// Each thread runs 200 fits into its own par and status. Results equal to the serial fit show that
// concurrent fits do not disturb each other.
TEST(CurveFitAdapter, ConcurrentFitsEqualSerialOnes) {
  GaussData d;
  double serial[3];
  lm_status_struct st;
  FitGauss(d, nullptr, serial, &st);
  double parA[3], parB[3];
  lm_status_struct stA, stB;
  std::thread a([&] {
    for (int k = 0; k < 200; ++k) FitGauss(d, nullptr, parA, &stA);
  });
  std::thread b([&] {
    for (int k = 0; k < 200; ++k) FitGauss(d, nullptr, parB, &stB);
  });
  a.join();
  b.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parA[i], serial[i]);
    EXPECT_EQ(parB[i], serial[i]);
  }
}

}  // namespace
