// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include "qxtools.h"

namespace {

// A 30-character formula through the C interface; the two texts alternate so that every
// call parses a new molecule.
void BM_MoleculeMassNewMolecule(benchmark::State& state) {
  const char* texts[2] = {"C12H22O11(CH2OH)2Na[13C]H4SO4+", "C12H22O11(CH2OH)3Na[13C]H4SO4+"};
  double mass = 0;
  int i = 0;
  for (auto _ : state) {
    if (QxGetMoleculeMass(texts[i ^= 1], &mass) != QxRvSuccess) state.SkipWithError("rejected");
    benchmark::DoNotOptimize(mass);
  }
}
BENCHMARK(BM_MoleculeMassNewMolecule)->Unit(benchmark::kMicrosecond);

// The same formula again: the molecule is reused.
void BM_MoleculeMassReused(benchmark::State& state) {
  double mass = 0;
  for (auto _ : state) {
    QxGetMoleculeMass("C12H22O11(CH2OH)2Na[13C]H4SO4+", &mass);
    benchmark::DoNotOptimize(mass);
  }
}
BENCHMARK(BM_MoleculeMassReused)->Unit(benchmark::kMicrosecond);

}  // namespace
