// SPDX-License-Identifier: MIT
// The gate sequence of encoded ion mobility: the four small integers that describe it, their
// packed form, and the chips of the linear feedback shift register that produces it.
#pragma once

#include <cstdint>
#include <vector>

// Longest sequence (in samples) the engine sets up; longer ones are refused at the boundary.
inline constexpr std::int64_t kMaxSequenceLength = std::int64_t{1} << 26;

// Unpacks seqParams[0] (order bits 0-4, oversampling bits 5-10, taps bits 11-28; bits 29-31
// ignored) and passes seed through.
void SplitSequenceParameters(int packed, int seed, int& order, int& oversampling, int& taps,
                             int& seedOut);

// oversampling x (2^order - 1) in 64 bits, or -1 when order or oversampling is negative or
// order exceeds 31; the caller compares it with kMaxSequenceLength.
std::int64_t SequenceLength(int order, int oversampling);

// Whether a sequence of these sizes can be set up (1 .. kMaxSequenceLength samples).
inline bool SequenceLengthSupported(int order, int oversampling) {
  const std::int64_t n = SequenceLength(order, oversampling);
  return n >= 1 && n <= kMaxSequenceLength;
}

// 1 if an odd number of the 32 bits are set.
int Parity(std::uint32_t value);

// The 2^order - 1 chips (0 or 1) of the register: it shifts right, emits its lowest bit and
// feeds the parity of the tapped bits (taps & state) into bit order - 1. The seed is the first
// state, used unmasked. Empty for an order outside 1-31.
// Typical usage: std::vector<unsigned char> chips = GenerateChips(4, 3, 1);  // 15 chips
std::vector<unsigned char> GenerateChips(int order, int taps, int seed);
