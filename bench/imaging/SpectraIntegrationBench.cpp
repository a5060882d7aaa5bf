// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <vector>

#include "qxtools.h"

namespace {

// 1000 spectra of 100,000 samples over 100 adjacent mass windows that together cover every
// sample once; arg 0 is the integration mode. Bytes processed are the samples read.
void BM_IntegrateTofSpectra(benchmark::State& state) {
  const int n = 100000, nbrSpectra = 1000, nbrWindows = 100;
  std::vector<std::vector<float>> data(nbrSpectra, std::vector<float>(n));
  std::vector<float*> spectra;
  for (int s = 0; s < nbrSpectra; ++s) {
    for (int i = 0; i < n; ++i) data[s][i] = static_cast<float>((i * 31 + s) % 97);
    spectra.push_back(data[s].data());
  }
  std::vector<std::vector<float>> out(nbrSpectra, std::vector<float>(nbrWindows));
  std::vector<float*> results;
  results.reserve(out.size());
  for (auto& r : out) results.push_back(r.data());
  // Sample position = 1000 sqrt(mass): window k spans positions 1000 k .. 1000 k + 999, shifted
  // by a quarter sample in the fractional mode.
  const int mode = static_cast<int>(state.range(0));
  const double p[2] = {1000, 0};
  const double shift = mode == 1 ? 0.25 : 0.0;
  std::vector<IntegrationWindow> windows(nbrWindows);
  for (int k = 0; k < nbrWindows; ++k) {
    const double lo = (1000.0 * k + shift) / 1000, hi = (1000.0 * k + 999 + shift) / 1000;
    windows[k].loMass = static_cast<float>(lo * lo);
    windows[k].hiMass = static_cast<float>(hi * hi);
  }
  for (auto _ : state) {
    QxIntegrateTofSpectra(spectra.data(), n, nbrSpectra, 0, p, nbrWindows, 1.0f, windows.data(),
                          results.data(), mode, nullptr);
    benchmark::DoNotOptimize(results[0]);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(nbrSpectra) * n * sizeof(float));
}
BENCHMARK(BM_IntegrateTofSpectra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
