// SPDX-License-Identifier: MIT
// A digest of the exact bits of values, for stored-results tests that must notice a change in
// the last bit of any value.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace qxtest {

// FNV-1a fed value by value: the bytes of each value's bits, lowest first.
class Fnv1a {
 public:
  template <class T>
  Fnv1a& Add(T value) {
    static_assert(std::is_arithmetic_v<T> && (sizeof(T) == 4 || sizeof(T) == 8));
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
    Bits u;
    std::memcpy(&u, &value, sizeof u);
    for (size_t b = 0; b < sizeof u; ++b) {
      h_ ^= (u >> (8 * b)) & 0xFF;
      h_ *= 1099511628211ull;
    }
    return *this;
  }
  template <class T>
  Fnv1a& Add(const std::vector<T>& values) {
    for (T v : values) Add(v);
    return *this;
  }
  uint64_t Value() const { return h_; }

 private:
  uint64_t h_ = 1469598103934665603ull;
};

// The digest of every value, in order.
inline uint64_t BitDigest(const std::vector<double>& values) { return Fnv1a().Add(values).Value(); }

}  // namespace qxtest
