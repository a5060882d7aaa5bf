// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "qxtools.h"

namespace {

// Fills n*n*planes floats with sin(0.001 i) over the flat index, so every value lies in -1..1; the
// size is widened to size_t before multiplying, and the planes follow one another in one block.
std::vector<float> Plane(int n, int planes) {
  std::vector<float> data(static_cast<size_t>(n) * n * planes);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(std::sin(0.001 * i));
  return data;
}

// A 1024 x 1024 image through the jet palette, automatic range; arg 0 is gamma x 10.
void BM_PaletteImage1024(benchmark::State& state) {
  const int n = 1024;
  const std::vector<float> data = Plane(n, 1);
  // Three bytes per pixel for the palette output.
  std::vector<unsigned char> px(size_t{3} * n * n);
  // Arg 10 gives gamma 1.0 and Arg 7 gives 0.7.
  const float gamma = state.range(0) / 10.0f;
  for (auto _ : state) {
    QxGenerateImageData(n, n, data.data(), 5, nullptr, nullptr, nullptr, &gamma, nullptr,
                        px.data());
    benchmark::DoNotOptimize(px.data());
  }
  // Items are pixels, so the reported rate is pixels per second.
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_PaletteImage1024)->Arg(10)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four planes into packed 32-bit pixels, given ranges.
void BM_FourPlaneImage1024(benchmark::State& state) {
  const int n = 1024;
  const std::vector<float> data = Plane(n, 4);
  // Four bytes per pixel for the packed output.
  std::vector<unsigned char> px(size_t{4} * n * n);
  // Four (lo, hi) pairs, one for each plane, each matching the -1..1 span of the sine data.
  const float range[8] = {-1, 1, -1, 1, -1, 1, -1, 1};
  for (auto _ : state) {
    QxGenerateImageData(n, n, data.data(), -2, nullptr, nullptr, range, nullptr, nullptr,
                        px.data());
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_FourPlaneImage1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
