// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qxtools.h"

namespace {

// Parameters of each mode for one instrument (i ~ 2000*sqrt(m) + 50), indexed by mode.
const std::vector<double> kParams[6] = {{2000, 50},
                                        {1e5, 100},
                                        {2000, 50, 0.49},
                                        {2000, 50, 1e-6, 200},
                                        {2000, 50, -5e-6, 0.001, -0.1},
                                        {2.5e-7, -2.5e-5, 6.25e-4}};

// One conversion call per iteration (same mode, parameters passed each time, as callers do):
// direction 0 is QxTof2Mass over indices spread through a 100,000-sample spectrum, 1 is
// QxMass2Tof over masses 1..2350.
void BM_Convert(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const bool toMass = state.range(1) == 0;
  const double* p = kParams[mode].data();
  std::vector<double> x(1024);
  for (size_t k = 0; k < x.size(); ++k) x[k] = toMass ? 100 + 97.3 * k : 1 + 2.3 * k;
  double (*const convert)(int, const double*, double) = toMass ? QxTof2Mass : QxMass2Tof;
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(convert(mode, p, x[k]));
    k = (k + 1) & 1023;
  }
}
BENCHMARK(BM_Convert)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->ArgNames({"mode", "toTof"});

// A 100,000-sample spectrum at 1 ns per sample: Gaussian peaks of common ions under
// i = 1701.3*sqrt(m) + 301.7, a noise floor and ringing at the start; 10 peaks searched.
void BM_BruteForceCalibrate(benchmark::State& state) {
  const int searchMode = static_cast<int>(state.range(0));
  const double p1 = 1701.3, p2 = 301.7;
  const double ions[][2] = {{2.016, 300},   {4.003, 200},   {14.003, 150}, {15.995, 250},
                            {17.003, 400},  {18.011, 1200}, {27.995, 500}, {28.006, 3000},
                            {31.990, 800},  {39.962, 350},  {43.990, 180}, {77.940, 90},
                            {183.951, 120}, {1500.2, 70}};
  std::vector<double> y(100000, 0.0);
  for (const auto& ion : ions) {
    const double centre = p1 * std::sqrt(ion[0]) + p2;
    for (int i = static_cast<int>(centre) - 30; i <= static_cast<int>(centre) + 30; ++i) {
      const double z = (i - centre) / 2.0;
      y[i] += ion[1] * std::exp(-0.5 * z * z);
    }
  }
  for (size_t i = 0; i < y.size(); ++i) y[i] += 2 + std::sin(0.37 * i);
  for (int i = 0; i < 2500; ++i) y[i] += 5000 * std::fabs(std::cos(0.05 * i));
  double a = 0, b = 0;
  for (auto _ : state) {
    QxBruteForceCalibrate(100000, y.data(), 10, searchMode, 0, 2000, 1.0, &a, &b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  state.counters["p1"] = a;
  state.counters["p2"] = b;
}
BENCHMARK(BM_BruteForceCalibrate)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("searchMode")
    ->Unit(benchmark::kMillisecond);

}  // namespace
