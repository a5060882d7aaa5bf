// SPDX-License-Identifier: MIT
// The calls documented as safe to run at the same time, run at the same time: stateless
// families mixed on several threads, and the correlation pool with more workers than cores.
// The ThreadSanitizer run of make test picks these up by their names.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "encims/EncIms.h"
#include "qxtools.h"

namespace {

// Peak fits and shapes, resolution fit, image functions and pulse-height fit: one result
// vector per seed; equal inputs must give equal outputs anywhere.
std::vector<double> StatelessWork(int seed) {
  std::vector<double> out;
  std::vector<double> x(60), y(60);
  for (int k = 0; k < 60; ++k) {
    x[k] = k;
    y[k] = 3 + 80 * std::exp(-0.5 * std::pow((k - 20.4 - seed % 3) / 2.5, 2)) +
           40 * std::exp(-0.5 * std::pow((k - 35.1) / 2.5, 2));
  }
  for (int type : {0, 2, 4, 6, 9, 11}) {
    double p[7] = {0};
    out.push_back(QxFitSinglePeak2(60, y.data(), x.data(), type, p));
    out.insert(out.end(), p, p + 7);
    out.push_back(QxEvalSinglePeak(p, 21.0));
  }
  const double positions[2] = {20.4 + seed % 3, 35.1};
  double amplitudes[2] = {0, 0}, shared[6] = {0, 0, 5, 5, 0.5, 0};
  out.push_back(QxMultiPeakFit(60, x.data(), y.data(), 2, positions, amplitudes, shared,
                               2 | 8 | 16 | 32 | 64));
  out.insert(out.end(), shared, shared + 6);
  out.push_back(QxEvalMultiPeak(2, positions, amplitudes, shared, 30.0));
  std::vector<double> mass, resolution;
  for (int k = 1; k <= 12; ++k) {
    mass.push_back(20.0 * k);
    resolution.push_back(QxEvalResolution(5000, 60 + seed % 5, 25, 20.0 * k));
  }
  double r0 = 4000, m0 = 50, dm = 20;
  out.push_back(QxFitResolution(12, mass.data(), resolution.data(), &r0, &m0, &dm));
  out.insert(out.end(), {r0, m0, dm});
  // Images: every palette and the three-plane mode over one frame.
  std::vector<float> frame(size_t{3} * 32 * 32);
  for (size_t k = 0; k < frame.size(); ++k) frame[k] = std::sin(0.01f * k * (seed + 1));
  std::vector<unsigned char> pixels(size_t{3} * 32 * 32);
  const float gamma[3] = {0.5f, 1.0f, 2.0f};
  for (int mode = -1; mode <= 6; ++mode) {
    out.push_back(QxGenerateImageData(32, 32, frame.data(), mode, nullptr, nullptr, nullptr, gamma,
                                      nullptr, pixels.data()));
    out.insert(out.end(), pixels.begin(), pixels.end());
    unsigned char rgb[3] = {0};
    out.push_back(QxImageGetPaletteRGB(mode < 0 ? 0 : mode, 200, 7, true, rgb));
    out.insert(out.end(), rgb, rgb + 3);
  }
  // Pulse-height fit and evaluation.
  const double phd[4] = {1000, 0.35 + 0.05 * (seed % 3), 2.0, 0.0};
  std::vector<double> heights, counts;
  for (int k = 0; k < 50; ++k) {
    heights.push_back(0.1 + 0.12 * k);
    counts.push_back(QxSiEvalPhd(phd, heights.back()) * 0.12);
  }
  double fwhm = 0, position = 0, fitted[4] = {0};
  out.push_back(QxSiFitPhd(50, heights.data(), counts.data(), &fwhm, &position, fitted));
  out.insert(out.end(), {fwhm, position, fitted[0], fitted[1], fitted[2], fitted[3]});
  out.push_back(QxSiEvalPhd(fitted, 2.5));
  out.push_back(QxImageValue2PaletteOffset(0.3, -1, 1, 0.7));
  out.push_back(QxImagePaletteOffset2Value(90, -1, 1, 0.7));
  return out;
}

TEST(ConcurrentCalls, StatelessFamiliesMixedOnFourThreads) {
  std::vector<std::vector<double>> serial(4), parallel(4);
  for (int t = 0; t < 4; ++t) serial[t] = StatelessWork(t);
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { parallel[t] = StatelessWork(t); });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(parallel[t], serial[t]) << "thread " << t;
}

// Eight workers on however many cores: tasks share the plans and the sequence spectrum and
// write disjoint profiles; the result must not depend on the split.
TEST(ParallelCorrelation, EightWorkersMatchOneForEveryLayoutKind) {
  CEncIms engine;
  engine.hardwareThreads = 8;
  ASSERT_TRUE(engine.SetSequenceParams(7, 2, 65, 3));
  const int count = engine.count, profiles = 37;
  std::vector<float> flat(static_cast<size_t>(count) * profiles);
  for (size_t k = 0; k < flat.size(); ++k) flat[k] = static_cast<float>((k * 2654435761u) % 97);
  std::vector<float> want = flat;
  engine.MultiCorrelate(want.data(), 3, profiles, 1, 0.0f);
  for (int threads : {8, 3, 8}) {
    std::vector<float> got = flat;
    engine.MultiCorrelate(got.data(), 3, profiles, threads, 0.0f);
    EXPECT_EQ(got, want) << threads << " workers";
    std::vector<double> d(flat.begin(), flat.end());
    std::vector<double*> rows;
    rows.reserve(profiles);
    for (int i = 0; i < profiles; ++i) rows.push_back(&d[static_cast<size_t>(i) * count]);
    engine.MultiCorrelate(rows.data(), 4, profiles, threads, 0.0f);
    for (size_t k = 0; k < d.size(); ++k) {
      ASSERT_EQ(static_cast<float>(d[k]), want[k]) << k;
    }
  }
}

// The exported calls keep one engine; repeated calls with changing worker counts and a
// cleanup in between replace the pool under the same conditions.
TEST(ParallelCorrelation, ExportedCallsReplaceThePoolSafely) {
  const int seq[2] = {5 | 3 << 5 | 5 << 11, 9};
  const int count = 3 * 31, profiles = 16;
  std::vector<float> flat(static_cast<size_t>(count) * profiles);
  for (size_t k = 0; k < flat.size(); ++k) flat[k] = static_cast<float>((k * 31) % 17);
  std::vector<float> want = flat;
  ASSERT_EQ(QxEncImsCorrelateMultiProfiles(want.data(), 3, profiles, 1, 2, seq, 0.0f), QxRvSuccess);
  for (int threads : {2, 0, 1, 2}) {
    std::vector<float> got = flat;
    ASSERT_EQ(QxEncImsCorrelateMultiProfiles(got.data(), 3, profiles, threads, 2, seq, 0.0f),
              QxRvSuccess);
    EXPECT_EQ(got, want) << threads;
    if (threads == 0) {
      ASSERT_EQ(QxEncImsCleanup(), QxRvSuccess);
    }
  }
  EXPECT_EQ(QxEncImsCleanup(), QxRvSuccess);
}

}  // namespace
