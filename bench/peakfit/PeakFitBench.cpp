#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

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
