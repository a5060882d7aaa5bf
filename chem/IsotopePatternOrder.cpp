#include "chem/IsotopePatternOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace QxIsoPat {

namespace {

constexpr double kMergeTolerance = 1e-10;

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

// Scatters the n lines of src into dst by `buckets` buckets of the given width from lo (the
// bucket index is monotone in the mass, so buckets come out in mass order); begin receives the
// first index of every bucket and, at [buckets], n.
template <class Sorter>
void ScatterByMass(const peak* src, peak* dst, size_t n, double lo, double width, size_t buckets,
                   std::vector<uint32_t>& begin, std::vector<uint32_t>& index, Sorter sortBucket) {
  const double scale = 1.0 / width;
  const int64_t lastBucket = static_cast<int64_t>(buckets) - 1;
  begin.assign(buckets + 1, 0);
  index.resize(n);
  for (size_t i = 0; i < n; ++i) {
    int64_t b = static_cast<int64_t>((src[i].mass - lo) * scale);
    b = b < lastBucket ? b : lastBucket;
    index[i] = static_cast<uint32_t>(b);
    ++begin[b + 1];
  }
  for (size_t b = 1; b <= buckets; ++b) begin[b] += begin[b - 1];
  for (size_t i = 0; i < n; ++i) dst[begin[index[i]]++] = src[i];
  // begin[b] now holds the end of bucket b; shift back to the starts.
  for (size_t b = buckets; b > 0; --b) begin[b] = begin[b - 1];
  begin[0] = 0;
  for (size_t b = 0; b < buckets; ++b) sortBucket(begin[b], begin[b + 1] - begin[b]);
}

void MassRange(const peak* lines, size_t n, double& lo, double& hi) {
  double a = lines[0].mass, b = a;  // locals: the outputs could alias the lines
  for (size_t i = 1; i < n; ++i) {
    a = std::min(a, lines[i].mass);
    b = std::max(b, lines[i].mass);
  }
  lo = a;
  hi = b;
}

}  // namespace

// Sorts n lines by mass (equal masses by probability) in place, with spare as scratch. Lines
// cluster at the nominal masses, so a first bucket pass by whole units of mass gathers each
// cluster, and a second pass spreads it over about one bucket per line across its own range;
// only the few lines that share a bucket are compared. Large patterns sort in near linear time
// this way, where a comparison sort of all lines was most of the cost.
void SortByMass(peak* lines, peak* spare, size_t n) {
  if (n <= kSmallSort) {
    InsertionSort(lines, lines + n);
    return;
  }
  double lo, hi;
  MassRange(lines, n, lo, hi);
  if (!(hi > lo) || !std::isfinite(hi - lo)) {
    std::sort(lines, lines + n, LineBefore());
    return;
  }
  double width = 1.0;
  size_t buckets = static_cast<size_t>((hi - lo) / width) + 1;
  if (buckets > n) {
    buckets = n;
    width = (hi - lo) / static_cast<double>(n - 1);
  }
  std::vector<uint32_t> groups, inner, index;
  ScatterByMass(lines, spare, n, lo, width, buckets, groups, index, [&](size_t first, size_t size) {
    peak* src = spare + first;
    peak* dst = lines + first;
    if (size <= kSmallSort) {
      std::copy(src, src + size, dst);
      InsertionSort(dst, dst + size);
      return;
    }
    double glo, ghi;
    MassRange(src, size, glo, ghi);
    if (!(ghi > glo)) {
      std::copy(src, src + size, dst);
      std::sort(dst, dst + size, LineBefore());
      return;
    }
    ScatterByMass(src, dst, size, glo, (ghi - glo) / static_cast<double>(size - 1), size, inner,
                  index, [dst](size_t f, size_t s) {
                    if (s < 2) return;
                    if (s <= kSmallSort)
                      InsertionSort(dst + f, dst + f + s);
                    else
                      std::sort(dst + f, dst + f + s, LineBefore());
                  });
  });
}

size_t MergeSorted(peak* lines, size_t n) {
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    peak group = lines[i];
    size_t j = i + 1;
    for (; j < n && lines[j].mass - group.mass < kMergeTolerance; ++j)
      group.abundance += lines[j].abundance;
    lines[out++] = group;
    i = j;
  }
  return out;
}

}  // namespace QxIsoPat
