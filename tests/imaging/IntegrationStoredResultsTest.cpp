// SPDX-License-Identifier: MIT
// Integrals of a fixed spectrum set under several calibrations, held against values stored
// when the window conversion was rewritten: a changed last bit shows here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qxtools.h"
#include "tests/support/BitDigest.h"

namespace {

// Feeds each row into an FNV-1a digest in spectrum order. A change in any bit of any result, or in
// row order, is meant to change the value.
uint64_t DigestOf(const std::vector<std::vector<float>>& results) {
  qxtest::Fnv1a digest;
  for (const auto& row : results) digest.Add(row);
  return digest.Value();
}

TEST(IntegrateTofSpectra, StoredResults) {
  // 3000 samples leave room for the widest window in every calibration; nine spectra and 25
  // windows are fixed by the stored digests.
  constexpr int kN = 3000, kSpectra = 9, kWindows = 25;
  std::vector<std::vector<float>> spectra(kSpectra, std::vector<float>(kN));
  // A fixed-seed linear congruential generator. uint32_t arithmetic wraps modulo 2^32, so the
  // spectra are the same on every run.
  uint32_t s = 12345;
  for (auto& v : spectra)
    for (float& x : v) {
      s = s * 1664525u + 1013904223u;
      // The top 24 bits divided by 65536 give values in [0, 256), each one exact in a float.
      x = static_cast<float>(s >> 8) / 65536.0f;
    }
  std::vector<IntegrationWindow> windows(kWindows);
  for (int k = 0; k < kWindows; ++k) {
    // Zeroes the whole window, including any reserved bytes, before the masses are set.
    std::memset(&windows[k], 0, sizeof windows[k]);
    // Windows spread quadratically and widen with k: k = 0 spans 0.3..1.2 and k = 24 spans
    // 213.42..216.96.
    windows[k].loMass = 0.37f * k * k + 0.3f;
    windows[k].hiMass = windows[k].loMass + 0.9f + 0.11f * k;
  }
  struct Case {
    const char* name;
    int mode;
    std::vector<double> p;
    uint64_t whole, fractional;  // digests of the two integration modes
  };
  // Each calibration mode has one parameter vector and one stored digest per integration mode. Any
  // change to them invalidates the digests.
  const Case cases[] = {
      {"square root", 0, {300, 12.3}, 17774090278989767776ull, 13987008694758794708ull},
      {"inverse square root", 1, {-2000, 2950}, 10898789660388858434ull, 15733409285196701782ull},
      {"power law", 2, {280, -7.5, 0.53}, 2489453449687710458ull, 938269969897371468ull},
      {"quadratic mass", 5, {2.5e-5, 0.001, 0.2}, 7360057414243769291ull, 14634371493070072162ull},
  };
  // Read-only views of the spectra; the const_cast below is needed only because the function takes
  // float**.
  std::vector<const float*> in;
  in.reserve(spectra.size());
  for (const auto& v : spectra) in.push_back(v.data());
  for (const Case& c : cases) {
    for (int integration : {0, 1}) {
      // Fresh zeroed results for every call, so each digest depends on one call alone.
      std::vector<std::vector<float>> results(kSpectra, std::vector<float>(kWindows));
      std::vector<float*> out;
      out.reserve(results.size());
      for (auto& r : results) out.push_back(r.data());
      // Scale 1.5 with every window and spectrum; a failure here stops the test before the digest
      // compare.
      ASSERT_EQ(
          QxIntegrateTofSpectra(const_cast<float**>(in.data()), kN, kSpectra, c.mode, c.p.data(),
                                kWindows, 1.5f, windows.data(), out.data(), integration, nullptr),
          QxRvSuccess)
          << c.name;
      // The digest must match the stored value for this calibration and integration mode.
      EXPECT_EQ(DigestOf(results), integration == 0 ? c.whole : c.fractional)
          << c.name << ", integration mode " << integration;
    }
  }
}

}  // namespace
