// SPDX-License-Identifier: MIT
// Reads typed values off the fuzzer's bytes, front to back; past the end every read gives 0,
// so a short input is still a complete call.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Left() const { return size_ - pos_; }

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  template <class T>
  T Raw() {
    T v{};
    const size_t n = Left() < sizeof v ? Left() : sizeof v;
    std::memcpy(&v, data_ + pos_, n);
    pos_ += n;
    return v;
  }

  // An integer in lo..hi (both included).
  int Int(int lo, int hi) {
    const uint32_t span = static_cast<uint32_t>(hi - lo) + 1;
    return lo + static_cast<int>(Raw<uint16_t>() % span);
  }

  // A double that is often one of the values that break arithmetic, else raw or in a range.
  double Double(double lo, double hi) {
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      1e-300,
                                      -1e-300,
                                      1e300,
                                      -1e300,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::lowest(),
                                      2147483648.0};
    const uint8_t kind = Byte();
    if (kind < 24) return kSpecial[kind % (sizeof kSpecial / sizeof kSpecial[0])];
    if (kind < 40) return Raw<double>();
    return lo + (hi - lo) * (Raw<uint32_t>() / 4294967295.0);
  }

  // Up to maxLength bytes of text (any byte but zero).
  std::string Text(size_t maxLength) {
    const size_t n = Byte() % (maxLength + 1);
    std::string s;
    for (size_t k = 0; k < n && Left() > 0; ++k) {
      const char c = static_cast<char>(Byte());
      if (c != 0) s.push_back(c);
    }
    return s;
  }

  // Everything left, as text.
  std::string Rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), Left());
    pos_ = size_;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Stops the run with a finding when an invariant of the interface does not hold.
#define FUZZ_CHECK(cond)           \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)
