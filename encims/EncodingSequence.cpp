/*
 * Unpacks the packed sequence parameters, computes the sequence length in 64 bits so the boundary
 * can refuse an oversized sequence before anything is allocated, and generates the chips of a
 * right-shifting linear feedback shift register whose feedback bit is the parity of the tapped
 * state bits.
 */
#include "encims/EncodingSequence.h"
// SPDX-License-Identifier: MIT

#include <cstddef>

void SplitSequenceParameters(int packed, int seed, int& order, int& oversampling, int& taps,
                             int& seedOut) {
  const auto bits = static_cast<std::uint32_t>(packed);
  order = static_cast<int>(bits & 0x1fU);
  oversampling = static_cast<int>((bits & 0x7e0U) >> 5);
  // Example: packed 0x1865 gives order 5, oversampling 3 and taps 3.
  taps = static_cast<int>((bits & 0x1ffff800U) >> 11);
  seedOut = seed;
}

std::int64_t SequenceLength(int order, int oversampling) {
  if (order < 0 || order > 31 || oversampling < 0) return -1;
  // With order at most 31 and a non-negative int oversampling the product stays below 2^62; order
  // 4 with oversampling 2 gives 15 x 2 = 30.
  return ((std::int64_t{1} << order) - 1) * oversampling;
}

int Parity(std::uint32_t value) {
  const std::uint32_t x = value ^ (value >> 1);
  const std::uint32_t y = x ^ (x >> 2);
  // Each nibble of y holds the parity of its own bits in bit 0; the multiply adds them up.
  return static_cast<int>((((y & 0x11111111U) * 0x11111111U) >> 28) & 1U);
}

std::vector<unsigned char> GenerateChips(int order, int taps, int seed) {
  if (order < 1 || order > 31) return {};
  const std::size_t chips = (std::size_t{1} << order) - 1;
  std::vector<unsigned char> out(chips);
  std::uint32_t f = static_cast<std::uint32_t>(seed);
  const std::uint32_t mask = static_cast<std::uint32_t>(taps);
  for (std::size_t c = 0; c < chips; ++c) {
    out[c] = static_cast<unsigned char>(f & 1U);
    const std::uint32_t b = static_cast<std::uint32_t>(Parity(mask & f));
    // The feedback enters at bit order and the shift lands it at bit order - 1; seed bits above
    // that are not cleared and shift down into the state.
    f = (f | (b << order)) >> 1;
  }
  return out;
}
