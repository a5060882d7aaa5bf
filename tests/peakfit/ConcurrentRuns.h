// SPDX-License-Identifier: MIT
// Runs a fit serially and then on two threads at once: stateless fits give equal results.
#pragma once

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// fit(std::vector<double>*) appends its results to the vector.
template <class Fit>
void ExpectConcurrentRunsEqualSerial(Fit fit) {
  std::vector<double> serial, a, b;
  fit(&serial);
  std::thread ta(fit, &a), tb(fit, &b);
  ta.join();
  tb.join();
  EXPECT_EQ(a, serial);
  EXPECT_EQ(b, serial);
}
