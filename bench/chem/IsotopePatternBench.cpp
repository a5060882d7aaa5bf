// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <vector>

#include "chem/IsotopePattern.h"
#include "chem/Molecule.h"

namespace {

// Atom counts of a formula and the probability of its most probable isotope composition,
// which turns a threshold relative to the top line into the absolute limit of the method.
struct Target {
  std::vector<unsigned> counts;
  double topProbability = 1.0;
};

Target MakeTarget(const char* formula) {
  C_Molecule m(formula);
  Target t;
  t.counts.assign(m.atomCounts.begin(), m.atomCounts.end());
  for (unsigned e = 0; e < 100; ++e)
    if (t.counts[e] != 0)
      t.topProbability *=
          QxIsoPat::QxIsoPat::MostProbableComposition(m.table.elements[e], t.counts[e]);
  return t;
}

void RunPattern(benchmark::State& state, const char* formula, double threshold, bool relative,
                bool exact) {
  Target t = MakeTarget(formula);
  double limit = relative ? threshold * t.topProbability : threshold;
  std::vector<double> masses, abundances;
  for (auto _ : state) {
    QxIsoPat::QxIsoPat calc(masses, abundances, t.counts, 0, limit, exact);
    benchmark::DoNotOptimize(masses.data());
  }
  state.counters["lines"] = static_cast<double>(masses.size());
}

// Bovine insulin, relative threshold 1e-6 (about 3,000 lines).
void BM_ExactInsulin(benchmark::State& state) {
  RunPattern(state, "C254H377N65O75S6", 1e-6, true, true);
}
BENCHMARK(BM_ExactInsulin)->Unit(benchmark::kMicrosecond);

// Serum albumin, relative threshold 1e-3 (about 120,000 lines).
void BM_ExactAlbumin(benchmark::State& state) {
  RunPattern(state, "C2934H4615N781O897S39", 1e-3, true, true);
}
BENCHMARK(BM_ExactAlbumin)->Unit(benchmark::kMicrosecond);

// Estimated method for insulin at the absolute limit 1e-10.
void BM_EstimatedInsulin(benchmark::State& state) {
  RunPattern(state, "C254H377N65O75S6", 1e-10, false, false);
}
BENCHMARK(BM_EstimatedInsulin)->Unit(benchmark::kMicrosecond);

}  // namespace
