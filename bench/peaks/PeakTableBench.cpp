// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "PeaksTable.h"
#include "qxtools.h"

namespace {

constexpr double kP1 = 2800, kP2 = -150;

// 100,000 samples under the law i = 2800 sqrt(m) - 150 holding 200 singly charged CHNO ions
// (one per nominal mass from 12 up, the first formula of a small enumeration) with resolving
// power 3000, on noise. Returns the spectrum and ten of the ions as calibrants.
std::vector<double> Spectrum(std::vector<std::string>& calibrants) {
  const size_t n = 100000;
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> y(n);
  for (auto& v : y) v = 50 + noise(rng);
  const double k = 4 * std::log(2.0);
  std::vector<bool> used(2000, false);
  int placed = 0;
  for (int c = 1; c <= 20 && placed < 200; ++c)
    for (int o = 0; o <= 3 && placed < 200; ++o)
      for (int nn = 0; nn <= 1 && placed < 200; ++nn)
        for (int h = 1; h <= 2 * c + 3 && placed < 200; h += 2) {
          std::string f = "C" + std::to_string(c) + "H" + std::to_string(h) + (nn ? "N" : "") +
                          (o ? "O" + std::to_string(o) : "") + "+";
          double mz = 0;
          if (QxGetMoleculeMass(f.c_str(), &mz) != QxRvSuccess) continue;
          int nominal = static_cast<int>(std::lround(mz));
          double pos = kP1 * std::sqrt(mz) + kP2, w = std::max(3.0, pos / 6000);
          if (used[nominal] || pos + 8 * w >= n) continue;
          used[nominal] = true;
          ++placed;
          if (placed % 20 == 0) calibrants.push_back(f);
          double height = 50 + 400 * unit(rng);
          for (long i = static_cast<long>(pos - 6 * w); i <= static_cast<long>(pos + 6 * w); ++i)
            y[i] += height * std::exp(-k * (i - pos) * (i - pos) / (w * w));
        }
  return y;
}

// The whole table as qx peaks builds it: find, fit, calibrate (a given law, or the whole-number
// search refined on the calibrants) and assign over C, H, N, O at 5 ppm.
void BM_PeakTable(benchmark::State& state) {
  qxcli::PeakTableSettings s;
  const auto y = Spectrum(s.calibrants);
  if (state.range(0) == 0) {
    s.params = {kP1, kP2};
  } else {
    s.autocal = true;
    s.wideSearch = true;
  }
  s.elements = {"C", "H", "N", "O"};
  s.ppm = 5;
  size_t peaks = 0, assigned = 0;
  for (auto _ : state) {
    qxcli::PeakTable table = qxcli::BuildPeakTable(y, s);
    peaks = table.peaks.size();
    assigned = 0;
    for (const auto& p : table.peaks) assigned += !p.formula.empty();
    benchmark::DoNotOptimize(table);
  }
  state.counters["peaks"] = static_cast<double>(peaks);
  state.counters["assigned"] = static_cast<double>(assigned);
}
BENCHMARK(BM_PeakTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
