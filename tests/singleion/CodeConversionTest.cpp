// SPDX-License-Identifier: MIT
// The vector conversion of a waveform to digitizer codes against the rounding rule it stands
// for, value by value: every special float, every scale, random bit patterns, and every
// length of the scalar tail.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "singleion/CodeConversion.h"

namespace {

// The bits of u are copied into a float with memcpy, which gives exact bit patterns such as NaN
// payloads and subnormals without breaking aliasing rules.
float FromBits(uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

TEST(CodeConversion, VectorCodesEqualTheRoundingRule) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Signed zeros and NaNs, infinities, exact halves and the float just below 0.5, the smallest
  // subnormals, values at the edges of the int range, and near-maximal floats.
  std::vector<float> samples = {0.0f,
                                -0.0f,
                                nan,
                                -nan,
                                inf,
                                -inf,
                                0.5f,
                                -0.5f,
                                1.5f,
                                -1.5f,
                                2.5f,
                                -2.5f,
                                0.49999997f,
                                -0.49999997f,
                                1e-45f,
                                -1e-45f,
                                2147483520.f,
                                2147483648.f,
                                -2147483648.f,
                                -2147483904.f,
                                3e38f,
                                -3e38f,
                                FromBits(0x7F800001u),
                                123.456f};
  // The fixed seed makes the random samples the same on every run.
  std::mt19937 rng(3);
  for (int k = 0; k < 200000; ++k) samples.push_back(FromBits(static_cast<uint32_t>(rng())));
  std::uniform_real_distribution<float> moderate(-3000.0f, 3000.0f);
  for (int k = 0; k < 200000; ++k) samples.push_back(moderate(rng));
  // The factors include both zeros, a sign flip, factors that overflow or underflow the product,
  // infinity and NaN.
  const float factors[] = {0.512f, 1.0f, -0.512f, 0.0f, -0.0f, 1e30f, 1e-30f, inf, nan};
  for (float factor : factors) {
    // A filling of 77 makes an unwritten code fail the comparison unless 77 happened to be the
    // expected value.
    std::vector<int> codes(samples.size(), 77);
    qx::SamplesToCodes(samples.data(), static_cast<int>(samples.size()), factor, codes.data());
    int mismatches = 0;
    // Failures stop after five per factor so that one wrong rule does not flood the output.
    for (size_t i = 0; i < samples.size() && mismatches < 5; ++i) {
      // The reference passed is the unscaled sample, not the product.
      const int expected = qx::RoundWithReference(samples[i] * factor, samples[i]);
      if (codes[i] != expected) {
        ++mismatches;
        ADD_FAILURE() << "factor " << factor << ", sample " << samples[i] << ": " << codes[i]
                      << " instead of " << expected;
      }
    }
  }
  // Lengths that leave 0 to 3 samples for the scalar tail, and nothing written past n.
  for (int n = 0; n <= 9; ++n) {
    std::vector<int> codes(12, 77);
    // The slice starts at sample 6, the 0.5f, so the tail meets exact halves of both signs.
    qx::SamplesToCodes(samples.data() + 6, n, 1.0f, codes.data());
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(codes[i], qx::RoundWithReference(samples[6 + i], samples[6 + i])) << n;
    // Codes from n to 11 must still hold 77, so nothing past n was written.
    for (int i = n; i < 12; ++i) EXPECT_EQ(codes[i], 77) << n;
  }
}

}  // namespace
