// SPDX-License-Identifier: MIT
// A digest of the exact bits of a list of doubles, for stored-results tests that must notice a
// change in the last bit of any value.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace qxtest {

// FNV-1a over the bits of every value, in order.
inline uint64_t BitDigest(const std::vector<double>& values) {
  uint64_t h = 1469598103934665603ull;
  for (double v : values) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int b = 0; b < 8; ++b) {
      h ^= (u >> (8 * b)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

}  // namespace qxtest
