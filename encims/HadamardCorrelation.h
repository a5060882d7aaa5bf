// SPDX-License-Identifier: MIT
// Circular correlation with a maximal-length gate sequence without any FFT: the circulant of an
// m-sequence is a permuted Walsh-Hadamard matrix, so one correlation is a scatter, a fast
// Walsh-Hadamard transform of length 2^order and a gather per chip phase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class HadamardCorrelation {
 public:
  // Builds the two index tables when chips (2^order - 1 values 0/1) form a maximal-length
  // sequence, verified on the chips themselves (linear recurrence of degree order and every
  // nonzero register state once); returns whether the route applies. oversampling >= 1.
  bool Setup(const std::vector<unsigned char>& chips, int order, int oversampling);
  void Clear();
  bool Valid() const { return valid; }

  // Floats the caller provides in d and scratch (count + oversampling each).
  std::size_t WorkFloats() const { return count + static_cast<std::size_t>(oversampling); }

  // out[k] = count * |sum_n s[n] d[(n + k) mod count]| for the held sequence s, the magnitude
  // the FFT route produces. d holds count samples and has room for WorkFloats() (its tail is
  // overwritten); scratch holds WorkFloats() floats; out may be the same array as d.
  void Correlate(float* d, float* out, float* scratch) const;

 private:
  bool valid = false;
  int order = 0;
  int oversampling = 0;
  std::size_t chips = 0;
  std::size_t count = 0;
  std::vector<std::uint32_t> scatterIdx;  // register state of chip t: the slot it feeds
  std::vector<std::uint32_t> gatherIdx;   // Hadamard row that holds chip lag j
};
