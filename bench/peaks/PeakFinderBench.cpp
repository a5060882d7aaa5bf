// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "qxtools.h"

namespace {

// n samples of normal noise on an offset, with `count` Gaussian peaks of 4 to 8 samples FWHM.
std::vector<double> Spectrum(size_t n, int count) {
  // The fixed seed gives the same spectrum, and so the same peak count, for every argument set in
  // one build.
  std::mt19937_64 rng(42);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> y(n);
  for (auto& v : y) v = 100 + noise(rng);
  // With k = 4 ln 2, w is the full width at half maximum: at i - pos = w / 2 the exponent is -ln
  // 2, so the peak is at half height.
  const double k = 4 * std::log(2.0);
  for (int p = 0; p < count; ++p) {
    // Centres are evenly spaced; with n = 100000 and count = 200 they fall at 250, 750, 1250 and
    // so on. Widths are 4 to 8 samples and heights 10 to 510 above the offset of 100.
    double pos = (p + 0.5) * n / count, w = 4 + 4 * unit(rng), h = 10 + 500 * unit(rng);
    // Each peak is added over ±5 widths around its centre. The bounds test clips peaks that reach
    // past either end.
    for (long i = static_cast<long>(pos - 5 * w); i <= static_cast<long>(pos + 5 * w); ++i)
      if (i >= 0 && i < static_cast<long>(n))
        y[i] += h * std::exp(-k * (i - pos) * (i - pos) / (w * w));
  }
  return y;
}

void BM_FindPeaks(benchmark::State& state) {
  const auto y = Spectrum(static_cast<size_t>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<float> yf(y.begin(), y.end());
  std::vector<QxFoundPeak> peaks(4096);
  const bool single = state.range(2) != 0;
  int found = 0;
  for (auto _ : state) {
    // found is set back to the room in peaks before every call, since the call receives it by
    // pointer and may overwrite it.
    found = static_cast<int>(peaks.size());
    QxRetVal rv = single ? QxFindPeaksFloat(static_cast<int>(yf.size()), yf.data(), 0, 0, 0, 0,
                                            peaks.data(), &found, nullptr)
                         : QxFindPeaks(static_cast<int>(y.size()), y.data(), 0, 0, 0, 0,
                                       peaks.data(), &found, nullptr);
    benchmark::DoNotOptimize(rv);
  }
  // Reports the count from the last timed call.
  state.counters["peaks"] = found;
  // Counting samples as items makes the reported rate samples per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The size (100,000 samples, 200 peaks) in double and single precision, and a long one.
BENCHMARK(BM_FindPeaks)
    ->Args({100000, 200, 0})
    ->Args({100000, 200, 1})
    ->Args({10000000, 20000, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
