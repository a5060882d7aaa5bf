#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "PeaksTable.h"
#include "qxtools.h"

namespace {

// 100,000 samples under the law i = 2800 sqrt(m) - 150 with 200 Gaussian peaks of resolving
// power 3000 at masses 2..1200, on noise; the settings of qx peaks with a given calibration and
// assignment over C, H, N, O at 5 ppm.
void BM_PeakTable(benchmark::State& state) {
  const size_t n = 100000;
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> y(n);
  for (auto& v : y) v = 50 + noise(rng);
  const double k = 4 * std::log(2.0);
  for (int p = 0; p < 200; ++p) {
    double pos = 500 + (p + 0.5) * (n - 1000) / 200.0, w = std::max(3.0, pos / 3000);
    double h = 20 + 400 * unit(rng);
    for (long i = static_cast<long>(pos - 6 * w); i <= static_cast<long>(pos + 6 * w); ++i)
      y[i] += h * std::exp(-k * (i - pos) * (i - pos) / (w * w));
  }
  qxcli::PeakTableSettings s;
  s.mode = 0;
  s.params = {2800, -150};
  s.elements = {"C", "H", "N", "O"};
  s.ppm = 5;
  size_t peaks = 0;
  for (auto _ : state) {
    qxcli::PeakTable table = qxcli::BuildPeakTable(y, s);
    peaks = table.peaks.size();
    benchmark::DoNotOptimize(table);
  }
  state.counters["peaks"] = static_cast<double>(peaks);
}
BENCHMARK(BM_PeakTable)->Unit(benchmark::kMillisecond);

}  // namespace
