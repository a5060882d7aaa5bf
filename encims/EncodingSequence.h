// The four small integers that describe a gate sequence, and their packed form.
#pragma once

#include <cstdint>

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
