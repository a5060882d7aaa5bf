// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "chem/MassDecomp.h"

namespace {

const std::vector<double> kCHNOPS = {12.0,          1.00782503223, 14.0030740044,
                                     15.9949146196, 30.9737619984, 31.97207117};
const std::vector<std::string> kLabels = {"C", "H", "N", "O", "P", "S"};

double MassOf(const std::vector<unsigned>& counts) {
  double m = 0;
  for (size_t k = 0; k < counts.size(); ++k) m += counts[k] * kCHNOPS[k];
  return m;
}

void Decompose(benchmark::State& state, double target, double tolerance, size_t nbrComponents,
               const std::vector<int>& fc = {}, const std::vector<int>& fr = {},
               const std::vector<double>& fmin = {}, const std::vector<double>& fmax = {}) {
  const std::vector<double> masses(kCHNOPS.begin(), kCHNOPS.begin() + nbrComponents);
  const std::vector<std::string> labels(kLabels.begin(), kLabels.begin() + nbrComponents);
  const bool prune = state.range(0) != 0;
  for (auto _ : state) {
    TMassDecomp d(target, tolerance, masses, labels, fc, fr, fmin, fmax, prune);
    benchmark::DoNotOptimize(d.nbrResults);
    state.counters["results"] = d.nbrResults;
    state.counters["candidates"] = d.nbrCandidates;
    state.counters["aborted"] = d.aborted;
  }
}

// C19H27N4O8PS, 502.13 u, over C, H, N, O, P, S at 5 ppm.
void BM_MassDecomp500uCHNOPS5ppm(benchmark::State& state) {
  const double target = MassOf({19, 27, 4, 8, 1, 1});
  Decompose(state, target, target * 5e-6, 6);
}
BENCHMARK(BM_MassDecomp500uCHNOPS5ppm)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// C49H75N11O12, 1009.56 u, over C, H, N, O at 2 ppm.
void BM_MassDecomp1000uCHNO2ppm(benchmark::State& state) {
  const double target = MassOf({49, 75, 11, 12});
  Decompose(state, target, target * 2e-6, 4);
}
BENCHMARK(BM_MassDecomp1000uCHNO2ppm)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Searches that reach the candidate limit of 999999: every candidate recorded (a tolerance
// so wide that nothing is pruned), and the same walk with a filter that keeps few of them.
void BM_MassDecompToLimitAllRecorded(benchmark::State& state) { Decompose(state, 350, 50, 6); }
BENCHMARK(BM_MassDecompToLimitAllRecorded)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MassDecompToLimitFiltered(benchmark::State& state) {
  Decompose(state, 350, 50, 6, {5}, {-1}, {8}, {1e9});
}
BENCHMARK(BM_MassDecompToLimitFiltered)->Arg(1)->Unit(benchmark::kMillisecond);

// 2000 u over C, H, N, O, P, S at 5 ppm: far more plausible compositions than the limit.
void BM_MassDecompToLimit2000uCHNOPS(benchmark::State& state) {
  Decompose(state, 2000.5, 2000.5 * 5e-6, 6);
}
BENCHMARK(BM_MassDecompToLimit2000uCHNOPS)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
