// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <future>
#include <random>
#include <vector>

#include "encims/EncIms.h"
#include "encims/FftBackend.h"
#include "encims/ThreadPool.h"

namespace {

constexpr int kOversampling = 4;

// Register lengths 9 (4096 profiles of 2044 samples) and 13 (512 of 32764), primitive taps.
int Taps(int order) { return order == 9 ? 17 : 27; }
int Profiles(int order) { return order == 9 ? 4096 : 512; }
int Samples(int order) { return ((1 << order) - 1) * kOversampling; }

std::vector<float> Data(int order) {
  std::vector<float> v(static_cast<std::size_t>(Profiles(order)) * Samples(order));
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> u(0, 1);
  for (float& x : v) x = u(gen);
  return v;
}

enum class Route { kHadamard, kFftw, kKiss };

// Layout 3 in place; the threshold lets every pass correlate every profile again.
void CorrelateRoute(benchmark::State& state, Route route) {
  const int order = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  CEncIms engine(route == Route::kKiss ? "" : kFftwLibraryName);
  engine.AllowHadamardRoute(route == Route::kHadamard);
  engine.SetSequenceParams(order, kOversampling, Taps(order), 1);
  if (engine.HadamardRouteActive() != (route == Route::kHadamard) ||
      engine.FftwMissing() != (route == Route::kKiss)) {
    state.SkipWithError("the engine did not take the requested route");
    return;
  }
  std::vector<float> data = Data(order);
  for (auto _ : state) {
    engine.MultiCorrelate(data.data(), 3, Profiles(order), threads, -1e30f);
    benchmark::ClobberMemory();
  }
  state.counters["profiles/s"] =
      benchmark::Counter(Profiles(order), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EncImsHadamard(benchmark::State& s) { CorrelateRoute(s, Route::kHadamard); }
void BM_EncImsFftw(benchmark::State& s) { CorrelateRoute(s, Route::kFftw); }
void BM_EncImsKiss(benchmark::State& s) { CorrelateRoute(s, Route::kKiss); }

// The yardstick: one plain FFTW forward and inverse transform per profile, nothing else.
void BM_EncImsFftwPair(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const int n = Samples(order), profiles = Profiles(order);
  FftBackend fft(kFftwLibraryName);
  if (fft.FftwMissing()) {
    state.SkipWithError("FFTW is not available");
    return;
  }
  std::vector<FftBuffer> a, b;
  for (int t = 0; t < threads; ++t) {
    a.push_back(NewFftBuffer(fft, n));
    b.push_back(NewFftBuffer(fft, n));
  }
  const FftPlan fwd = NewFftPlan(fft, n, a[0].get(), b[0].get(), false);
  const FftPlan inv = NewFftPlan(fft, n, b[0].get(), a[0].get(), true);
  const std::vector<float> data = Data(order);
  ThreadPool pool(threads);
  const int per = (profiles + threads - 1) / threads;
  auto block = [&](int t) {
    FftComplex* in = a[t].get();
    FftComplex* freq = b[t].get();
    for (int i = t * per; i < profiles && i < (t + 1) * per; ++i) {
      const float* p = data.data() + static_cast<std::size_t>(i) * n;
      for (int k = 0; k < n; ++k) in[k] = {p[k], 0.0f};
      fft.ExecuteOn(fwd.get(), in, freq);
      fft.ExecuteOn(inv.get(), freq, in);
    }
  };
  for (auto _ : state) {
    std::vector<std::future<void>> done;
    done.reserve(threads);
    for (int t = 0; t < threads; ++t) done.push_back(pool.PostWork([&block, t] { block(t); }));
    for (auto& f : done) f.get();
    benchmark::ClobberMemory();
  }
  state.counters["profiles/s"] =
      benchmark::Counter(profiles, benchmark::Counter::kIsIterationInvariantRate);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int order : {9, 13})
    for (int threads : {1, 2}) b->Args({order, threads});
  b->ArgNames({"order", "threads"})
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMillisecond);
}

// What the Hadamard route gains, measured on a 2.1 GHz two-core machine in process CPU time
// (one thread, oversampling 4): 48 ms against 303 ms for FFTW per pass of 4096 profiles at
// register length 9 (6.3 times faster), 99 ms against 771 ms per 512 profiles at length 13
// (7.8 times). CPU time, because that machine was shared; real time scales alike on a quiet one.
BENCHMARK(BM_EncImsHadamard)->Apply(Sizes);
BENCHMARK(BM_EncImsFftw)->Apply(Sizes);
BENCHMARK(BM_EncImsFftwPair)->Apply(Sizes);
// kissfft needs about half a second per transform at register length 13: length 9 only.
BENCHMARK(BM_EncImsKiss)
    ->Args({9, 1})
    ->Args({9, 2})
    ->ArgNames({"order", "threads"})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
