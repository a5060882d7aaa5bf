// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "peakfit/lmcurve.h"

namespace {

double Gauss3(double t, const double* p) {
  const double z = (t - p[1]) / p[2];
  return p[0] * std::exp(-0.5 * z * z);
}

// A 3-parameter Gaussian fitted through lmcurve_fit to 50 points.
void BM_LmcurveGauss50(benchmark::State& state) {
  std::vector<double> t(50), y(50);
  const double truth[3] = {100, 25, 4};
  for (int i = 0; i < 50; ++i) {
    t[i] = i;
    // A deterministic sine ripple keeps the residual nonzero and every run identical.
    y[i] = Gauss3(i, truth) + 0.5 * std::sin(3.7 * i);
  }
  lm_control_struct c = lm_control_double;
  lm_status_struct st;
  for (auto _ : state) {
    // The start values are reset on each pass because the fit overwrites par, so later passes
    // would otherwise start at the solution.
    double par[3] = {80, 23, 5};
    lmcurve_fit(3, par, 50, t.data(), y.data(), Gauss3, &c, &st);
    benchmark::DoNotOptimize(par);
  }
}
BENCHMARK(BM_LmcurveGauss50);

}  // namespace
