// SPDX-License-Identifier: MIT
#include "chem/IsotopePatternOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace QxIsoPat {

namespace {

struct LineBefore {
  bool operator()(const peak& a, const peak& b) const {
    return a.mass < b.mass || (a.mass == b.mass && a.abundance < b.abundance);
  }
};

void InsertionSort(peak* first, peak* last) {
  if (last - first < 2) return;  // an empty list may come as two null pointers
  for (peak* i = first + 1; i < last; ++i) {
    peak v = *i;
    peak* j = i;
    for (; j > first && LineBefore()(v, *(j - 1)); --j) *j = *(j - 1);
    *j = v;
  }
}

constexpr size_t kSmallSort = 24;
// Below this many lines the radix digits are 8 bits: wider tables would cost more to clear
// and sum than the lines to place, and scatter each line to its own cache line.
constexpr size_t kSmallDigitLines = 16384;

void MassRange(const peak* lines, size_t n, double& lo, double& hi) {
  double a = lines[0].mass, b = a;  // locals: the outputs could alias the lines
  for (size_t i = 1; i < n; ++i) {
    a = std::min(a, lines[i].mass);
    b = std::max(b, lines[i].mass);
  }
  lo = a;
  hi = b;
}

// Insertion sort that gives up after budget moves (false; the lines are then a permutation of
// the input in no particular order).
bool InsertionSortWithin(peak* lines, size_t n, size_t budget) {
  for (size_t i = 1; i < n; ++i) {
    if (!LineBefore()(lines[i], lines[i - 1])) continue;
    const peak v = lines[i];
    size_t j = i;
    do {
      lines[j] = lines[j - 1];
      --j;
      if (budget-- == 0) {
        lines[j] = v;
        return false;
      }
    } while (j > 0 && LineBefore()(v, lines[j - 1]));
    lines[j] = v;
  }
  return true;
}

// Fixed-point position of a mass in [lo, hi]: never decreasing in the mass, so lines of
// different keys are already in mass order and only lines of one key need comparing.
struct MassKey {
  double lo, scale;
  uint32_t top;
  uint32_t operator()(const peak& l) const {
    // Clamped without branches; a NaN ends at 0.
    const double x = std::min(std::max(0.0, (l.mass - lo) * scale), static_cast<double>(top));
    return static_cast<uint32_t>(x);
  }
};

// One stable counting pass of the digit (key >> shift) & mask from src to dst; start holds the
// digit's bucket starts and is advanced.
void ScatterDigit(const peak* src, peak* dst, size_t n, const MassKey& key, int shift,
                  uint32_t mask, uint32_t* start) {
  for (size_t i = 0; i < n; ++i) dst[start[(key(src[i]) >> shift) & mask]++] = src[i];
}

}  // namespace

void SortByMass(peak* lines, peak* spare, size_t n) {
  if (n <= kSmallSort) {
    InsertionSort(lines, lines + n);
    return;
  }
  double lo, hi;
  MassRange(lines, n, lo, hi);
  SortByMassWithin(lines, spare, n, lo, hi);
}

// An LSD radix sort on a fixed-point key of the mass, two counting passes of one digit each,
// then an insertion pass that only meets the lines sharing a key (lines of one isotope
// composition sit within a few millionths of a unit, so those runs are short). The cost is
// linear in the number of lines whatever their spread, where a comparison sort was most of
// the time of large patterns.
void SortByMassWithin(peak* lines, peak* spare, size_t n, double lo, double hi) {
  if (n <= kSmallSort) {
    InsertionSort(lines, lines + n);
    return;
  }
  if (!(hi > lo) || !std::isfinite(hi - lo)) {
    std::sort(lines, lines + n, LineBefore());
    return;
  }
  // Digits of 8 bits for smaller lists (see kSmallDigitLines).
  const int bits = n < kSmallDigitLines ? 8 : 11;
  const uint32_t buckets = 1U << bits, mask = buckets - 1;
  const uint32_t top = (1U << (2 * bits)) - 1;
  const MassKey key{lo, static_cast<double>(top) / (hi - lo), top};
  uint32_t low[1U << 11], high[1U << 11];
  std::fill_n(low, buckets, 0U);
  std::fill_n(high, buckets, 0U);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = key(lines[i]);
    ++low[k & mask];
    ++high[k >> bits];
  }
  uint32_t sumLow = 0, sumHigh = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    const uint32_t l = low[b], h = high[b];
    low[b] = sumLow;
    high[b] = sumHigh;
    sumLow += l;
    sumHigh += h;
  }
  ScatterDigit(lines, spare, n, key, 0, mask, low);
  ScatterDigit(spare, lines, n, key, bits, mask, high);
  // Long runs of one key (lines packed far closer than the key's step) would make the
  // insertion pass quadratic; past a budget the comparison sort finishes instead.
  SortNearlySorted(lines, n);
}

void SortNearlySorted(peak* lines, size_t n) {
  if (!InsertionSortWithin(lines, n, 8 * n)) std::sort(lines, lines + n, LineBefore());
}

size_t MergeSorted(peak* lines, size_t n, double* top) {
  size_t out = 0;
  double largest = 0.0;
  for (size_t i = 0; i < n;) {
    peak group = lines[i];
    size_t j = i + 1;
    for (; j < n && lines[j].mass - group.mass < kMergeTolerance; ++j)
      group.abundance += lines[j].abundance;
    lines[out++] = group;
    largest = std::max(largest, group.abundance);
    i = j;
  }
  if (top != nullptr) *top = largest;
  return out;
}

}  // namespace QxIsoPat
