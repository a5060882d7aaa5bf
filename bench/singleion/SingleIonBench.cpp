// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "qxtools.h"

namespace {

constexpr int kSamples = 100000;
constexpr int kWindows = 10;

// A digitizer waveform: noise of about one code around code 5 and an ion every 500 samples
// on average, in sample units of the default scale (0.512 codes per unit).
std::vector<float> Waveform() {
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(5.0f, 1.0f);
  std::uniform_int_distribution<int> arrival(0, 499);
  std::vector<float> w(kSamples);
  for (float& s : w) s = noise(rng) / 0.512f;
  for (int i = 0; i + 4 < kSamples; ++i) {
    if (arrival(rng) != 0) continue;
    const float pulse[4] = {20, 60, 35, 10};
    for (int k = 0; k < 4; ++k) w[i + k] += pulse[k] / 0.512f;
  }
  return w;
}

// Ten windows of 1 u between mass 20 and 380 over a waveform calibrated as 5000 * sqrt(m).
void SetUpProcessor(double fromData) {
  QxSiCleanup();
  double lo[kWindows], hi[kWindows];
  for (int i = 0; i < kWindows; ++i) {
    lo[i] = 20 + 40 * i - 0.5;
    hi[i] = 20 + 40 * i + 0.5;
  }
  QxSiInitializeHistograms(kWindows, lo, hi, nullptr);
  QxSiSetProcessingOptions("MassCalibParam1", 5000, 0);
  QxSiSetProcessingOptions("BaselineAndThresholdFromData", fromData, 0);
  QxSiSetProcessingOptions("PostSamples", 2, 0);
}

// Arg: 0 fixed baseline and threshold, 1 measured, 2 measured with the noise-peak fit.
// Best of three on a loaded 2-core x86-64 host (CPU time): 0: 4.1 G samples/s, 1: 1.1 G/s,
// 2: 0.26 G/s (the noise fit), beside 7.5 G/s for the plain read below and 24 G/s for the
// copy. Before the vector conversion and moment sums: 1.3, 0.60 and 0.21 G/s.
void BM_SiProcessSpectrum(benchmark::State& state) {
  const std::vector<float> w = Waveform();
  SetUpProcessor(static_cast<double>(state.range(0)));
  float baseline, threshold;
  for (auto _ : state) {
    QxSiProcessSpectrum(w.data(), kSamples, 0, &baseline, &threshold);
    benchmark::DoNotOptimize(baseline);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);  // samples per second
  QxSiCleanup();
}
BENCHMARK(BM_SiProcessSpectrum)->Arg(0)->Arg(1)->Arg(2);

// The memory limit beside it: one plain pass over the same waveform (Arg 0: read, folding the
// sample bits together; 1: read and write to an integer buffer, the traffic of the conversion
// to codes).
void BM_SiPlainPass(benchmark::State& state) {
  const std::vector<float> w = Waveform();
  std::vector<uint32_t> bits(kSamples);
  const bool write = state.range(0) != 0;
  for (auto _ : state) {
    uint32_t folded = 0;
    if (write) {
      std::memcpy(bits.data(), w.data(), kSamples * sizeof(float));
      benchmark::ClobberMemory();
    } else {
      for (float s : w) {
        uint32_t u;
        std::memcpy(&u, &s, sizeof u);
        folded |= u;
      }
    }
    benchmark::DoNotOptimize(folded);
  }
  state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BM_SiPlainPass)->Arg(0)->Arg(1);

// A 500-bin pulse-height distribution of 2 ions per waveform on average.
void BM_SiFitRateFromPhd(benchmark::State& state) {
  const int nbrBins = 500;
  std::vector<double> intensity(nbrBins), counts(nbrBins, 0.0), fit(nbrBins);
  for (int j = 0; j < nbrBins; ++j) intensity[j] = 0.1 * (j + 0.5);
  std::mt19937_64 rng(11);
  std::poisson_distribution<int> ions(2.0);
  std::lognormal_distribution<double> height(std::log(5.0), 0.4);
  for (int k = 0; k < 200000; ++k) {
    const int n = ions(rng);
    double h = 0;
    for (int i = 0; i < n; ++i) h += height(rng);
    if (n > 0 && h < 50) counts[static_cast<int>(h / 0.1)] += 1;
  }
  const double phd[4] = {1.0, 0.4, 5.0, 0.0};
  double rate = 0;
  for (auto _ : state) {
    QxSiFitRateFromPhd(nbrBins, intensity.data(), counts.data(), phd, &rate, fit.data(), nullptr,
                       nullptr);
    benchmark::DoNotOptimize(rate);
  }
  state.counters["rate"] = rate;
}
BENCHMARK(BM_SiFitRateFromPhd)->Unit(benchmark::kMillisecond);

}  // namespace
