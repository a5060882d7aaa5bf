// SPDX-License-Identifier: MIT
// Error texts of the stateless families stay on the thread that caused them: threads refuse
// different arguments at the same time, with successes in between, and each reads its own text.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "qxtools.h"

namespace {

std::string LastText() {
  char text[256];
  int length = sizeof text;
  if (QxGetLastErrorText(text, &length) != QxRvSuccess) return "<too long>";
  return text;
}

TEST(ErrorTextThreads, PeakFitAndImageTextsPerThread) {
  std::vector<double> y(40);
  for (int k = 0; k < 40; ++k) y[k] = 50 * std::exp(-0.5 * (k - 20.2) * (k - 20.2) / 9.0);
  const int kThreads = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &y, &wrong] {
      const int badType = 12 + t, badMode = 7 + t;
      const std::string typeText = "peakType " + std::to_string(badType) + " outside -1..11";
      const std::string modeText = "mode " + std::to_string(badMode) + " outside -2..6";
      const float image[4] = {0, 1, 2, 3};
      unsigned char pixels[12];
      for (int i = 0; i < 300; ++i) {
        double p[7] = {0};
        if (QxFitSinglePeak2(40, y.data(), nullptr, badType, p) != QxRvOutOfBounds ||
            LastText() != typeText)
          ++wrong;
        if (QxGenerateImageData(2, 2, image, badMode, nullptr, nullptr, nullptr, nullptr, nullptr,
                                pixels) != QxRvOutOfBounds ||
            LastText() != modeText)
          ++wrong;
        if (QxFitSinglePeak2(40, y.data(), nullptr, t, p) != QxRvSuccess || !LastText().empty())
          ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
