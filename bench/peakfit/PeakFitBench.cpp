// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "peakfit/FitOutcome.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/SinglePeakFit.h"
#include "qxtools.h"

namespace {

// n samples of a peak with a little deterministic noise.
void SamplePeak(const double* peak7, int n, std::vector<double>* x, std::vector<double>* y) {
  x->resize(n);
  y->resize(n);
  for (int i = 0; i < n; ++i) {
    (*x)[i] = i;
    (*y)[i] = QxEvalSinglePeak(peak7, i) + 0.01 * peak7[2] * std::sin(3.7 * i);
  }
}

// Single peak with automatic start values on data of its own type: a Gaussian on 50 points
// (type 0), an asymmetric mixture on a baseline on 200 points (type 11).
void BM_FitSinglePeak(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const double gauss[7] = {0, 0, 100, n / 10.0, n / 10.0, n * 0.52, 0};
  const double mixture[7] = {5, 0.02, 100, n / 10.0, n / 7.0, n * 0.52, 0.3};
  const double* truth = type == 0 ? gauss : mixture;
  std::vector<double> x, y;
  SamplePeak(truth, n, &x, &y);
  for (auto _ : state) {
    double p[7] = {0};
    if (QxFitSinglePeak2(n, y.data(), x.data(), type, p) != QxRvSuccess)
      state.SkipWithError("fit failed");
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_FitSinglePeak)->Args({0, 50})->Args({11, 200});

// Where the time of the type-11 fit on 200 points goes. The fit is recorded once (every
// parameter vector the minimiser asks for and the residuals it gets); then the minimiser runs
// again on the replayed residuals, which takes the identical path without any model work
// (its floor: the finite-difference bookkeeping, QR factorisations and norms), and the model
// alone evaluates the recorded vectors as the fit does.
struct RecordedFit {
  std::vector<double> x, y;
  std::vector<std::vector<double>> pars, residuals;
  double start[7];
  lm_control_struct control = qx::LibraryControl(qx::LibraryFit::kSinglePeak);

  RecordedFit() {
    const int n = 200;
    const double mixture[7] = {5, 0.02, 100, n / 10.0, n / 7.0, n * 0.52, 0.3};
    SamplePeak(mixture, n, &x, &y);
    // The start values the fit estimates, in the type-11 parameter layout.
    double v[7] = {0};
    qx::FitSinglePeak(n, y.data(), x.data(), qx::kEstimateOnlyType, v);
    const double p[7] = {0, 0, v[2], v[3], v[4], v[5], qx::MuBackTransform(0.5)};
    std::copy(p, p + 7, start);
    double par[7];
    std::copy(start, start + 7, par);
    lm_status_struct status;
    lmmin(7, par, n, this, Record, &control, &status, lm_printout_std);
  }
  static void Record(const double* par, int n, const void* data, double* fvec, int*) {
    auto& r = *const_cast<RecordedFit*>(static_cast<const RecordedFit*>(data));
    qx::GetPeakType(11).residuals(par, n, r.x.data(), r.y.data(), fvec, nullptr);
    r.pars.emplace_back(par, par + 7);
    r.residuals.emplace_back(fvec, fvec + n);
  }
};

struct Replay {
  const RecordedFit* fit;
  size_t next;
};

void ReplayResiduals(const double*, int n, const void* data, double* fvec, int*) {
  auto& r = *const_cast<Replay*>(static_cast<const Replay*>(data));
  const std::vector<double>& v = r.fit->residuals[r.next++ % r.fit->residuals.size()];
  std::copy(v.begin(), v.begin() + n, fvec);
}

void BM_FitSinglePeakMinimiserFloor(benchmark::State& state) {
  static const RecordedFit fit;
  for (auto _ : state) {
    Replay replay{&fit, 0};
    double par[7];
    std::copy(fit.start, fit.start + 7, par);
    lm_status_struct status;
    lmmin(7, par, 200, &replay, ReplayResiduals, &fit.control, &status, lm_printout_std);
    benchmark::DoNotOptimize(par);
  }
  state.counters["evaluations"] = static_cast<double>(fit.residuals.size());
}
BENCHMARK(BM_FitSinglePeakMinimiserFloor);

// The model's share: every recorded vector in order, with (1) and without (0) the fit's
// record of the parts of its last evaluation.
void BM_FitSinglePeakModelOnly(benchmark::State& state) {
  static const RecordedFit fit;
  const bool keepParts = state.range(0) != 0;
  std::vector<double> r(200);
  for (auto _ : state) {
    qx::PeakParts parts;
    parts.gauss.resize(200);
    parts.lorentz.resize(200);
    for (const auto& par : fit.pars)
      qx::GetPeakType(11).residuals(par.data(), 200, fit.x.data(), fit.y.data(), r.data(),
                                    keepParts ? &parts : nullptr);
    benchmark::DoNotOptimize(r.data());
  }
}
BENCHMARK(BM_FitSinglePeakModelOnly)->Arg(0)->Arg(1);

// Five overlapping peaks on 500 points with widths, shift and baseline fitted (options 88),
// and the same as asymmetric mixtures with mu fitted too (options 126).
void BM_MultiPeakFit(benchmark::State& state) {
  const int options = static_cast<int>(state.range(0));
  const int n = 500, m = 5;
  const double positions[m] = {100, 160, 230, 300, 390};
  const double heights[m] = {40, 80, 25, 60, 30};
  const double truth[6] = {3, 0.01, 22, 30, 0.3, 2.5};
  std::vector<double> x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = i;
    y[i] = QxEvalMultiPeak(m, positions, heights, truth, i) + 0.5 * std::sin(2.9 * i);
  }
  for (auto _ : state) {
    double amplitudes[m] = {0};
    double shared[6] = {0, 0, 20, 20, 0.5, 0};
    if (QxMultiPeakFit(n, x.data(), y.data(), m, positions, amplitudes, shared, options) !=
        QxRvSuccess)
      state.SkipWithError("fit failed");
    benchmark::DoNotOptimize(amplitudes);
  }
}
BENCHMARK(BM_MultiPeakFit)
    ->Arg(8 | 16 | 64)
    ->Arg(2 | 4 | 8 | 16 | 32 | 64)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
