#include <benchmark/benchmark.h>

#include <vector>

#include "imaging/SpectraIntegration.h"

namespace {

// 1000 spectra of 100,000 samples over 100 adjacent windows that cover every sample once;
// arg 0 selects fractional edges. Bytes processed are the samples read.
void BM_IntegrateSpectra(benchmark::State& state) {
  const int n = 100000, nbrSpectra = 1000, nbrWindows = 100;
  std::vector<std::vector<float>> data(nbrSpectra, std::vector<float>(n));
  std::vector<const float*> spectra;
  for (int s = 0; s < nbrSpectra; ++s) {
    for (int i = 0; i < n; ++i) data[s][i] = static_cast<float>((i * 31 + s) % 97);
    spectra.push_back(data[s].data());
  }
  std::vector<std::vector<float>> out(nbrSpectra, std::vector<float>(nbrWindows));
  std::vector<float*> results;
  for (auto& r : out) results.push_back(r.data());
  const bool fractional = state.range(0) != 0;
  qx::SpectraIntegration integ(n, fractional);
  const double width = static_cast<double>(n) / nbrWindows;
  for (int k = 0; k < nbrWindows; ++k) {
    // Fractional edges just inside each whole-sample block.
    const double shift = fractional ? 0.25 : 0.0;
    integ.AddWindow(k * width + shift, (k + 1) * width - 1 + shift);
  }
  for (auto _ : state) {
    integ.Integrate(spectra.data(), nbrSpectra, 1.0f, results.data());
    benchmark::DoNotOptimize(results[0]);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(nbrSpectra) * n * sizeof(float));
}
BENCHMARK(BM_IntegrateSpectra)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
