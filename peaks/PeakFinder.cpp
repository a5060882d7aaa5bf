// SPDX-License-Identifier: MIT
#include "peaks/PeakFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>

namespace qx {

namespace {

constexpr int kDefaultBlock = 512;
constexpr size_t kBlockSubset = 256;   // samples per block that enter its median
constexpr size_t kNoiseSubset = 8192;  // residuals that enter the noise estimate
constexpr size_t kSmallSelect = 24;    // fewer values than this are left to nth_element
// Median absolute deviation to standard deviation for normal noise, and the same for the mean
// absolute deviation (the fallback when more than half the residuals are exactly zero).
constexpr double kMadToSigma = 1.4826;
constexpr double kMeanAbsToSigma = 1.2533;

// Writes the m values get(0..m) to out, those for which first(v) holds in front, and returns
// their count.
// Branch-free: comparisons of noise values are unpredictable, and a mispredicted branch per
// value costs more than the whole pass. The back slot is written every time, kept only if due.
template <class Get, class First>
size_t Split(Get get, size_t m, First first, double* out) {
  size_t lo = 0, hi = m;
  for (size_t i = 0; i < m; ++i) {
    const double v = get(i);
    const bool front = first(v);
    out[lo] = v;
    out[hi - 1] = v;
    lo += front;
    hi -= !front;
  }
  return lo;
}

template <class Get>
double MedianOfThree(Get get, size_t m) {
  double x = get(0), y = get(m / 2), z = get(m - 1);
  return std::max(std::min(x, y), std::min(std::max(x, y), z));
}

// The k-th smallest (from 0) of src[0], src[stride], ... src[(n - 1) * stride], by quickselect
// between the two work buffers a and b of n values each; src is left as it is.
template <class T>
double SelectKth(const T* src, size_t stride, size_t n, size_t k, double* a, double* b) {
  auto at = [src, stride](size_t i) { return static_cast<double>(src[i * stride]); };
  if (n <= kSmallSelect) {
    for (size_t i = 0; i < n; ++i) a[i] = at(i);
    std::nth_element(a, a + k, a + n);
    return a[k];
  }
  double pivot = MedianOfThree(at, n);
  auto below = [&pivot](double v) { return v < pivot; };
  size_t lo = Split(at, n, below, a);
  double* cur = a;  // the values still in play, somewhere in buffer `from`
  double* from = a;
  double* to = b;
  for (;;) {
    if (k < lo) {
      n = lo;
    } else if (lo > 0) {
      cur += lo;
      n -= lo;
      k -= lo;
    } else {
      // The pivot is the smallest value left: set its copies aside so that ties cannot stall.
      const double* in = cur;
      size_t above =
          Split([in](size_t i) { return in[i]; }, n, [&pivot](double v) { return v > pivot; }, to);
      size_t same = n - above;
      if (k < same) return pivot;
      std::swap(from, to);
      cur = from;
      n = above;
      k -= same;
    }
    if (n <= kSmallSelect) {
      std::nth_element(cur, cur + k, cur + n);
      return cur[k];
    }
    const double* in = cur;
    auto get = [in](size_t i) { return in[i]; };
    pivot = MedianOfThree(get, n);
    lo = Split(get, n, below, to);
    std::swap(from, to);
    cur = from;
  }
}

// The median of src[0], src[stride], ...: the mean of the two middle values for an even count.
template <class T>
double StridedMedian(const T* src, size_t stride, size_t n, double* a, double* b) {
  const size_t k = n / 2;
  const double upper = SelectKth(src, stride, n, k, a, b);
  if (n % 2 == 1) return upper;
  // The value just below: the largest one under the upper middle, unless it ties with it.
  size_t under = 0;
  double lower = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(src[i * stride]);
    under += v < upper;
    lower = std::max(lower, v < upper ? v : -INFINITY);  // branch-free, unlike a conditional max
  }
  return under < k ? upper : 0.5 * (lower + upper);
}

// True when no value is an infinity or a NaN, whose exponent bits are all set: one more in the
// exponent then carries into the sign bit. Bit arithmetic vectorises where a call per value
// does not.
template <class T>
bool AllFinite(const T* y, size_t n) {
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  constexpr int kMantissa = sizeof(T) == 8 ? 52 : 23;
  constexpr Bits kOne = Bits{1} << kMantissa;
  constexpr Bits kExponent = (~Bits{0} >> 1) & ~(kOne - 1);
  Bits carry = 0;
  for (size_t i = 0; i < n; ++i) {
    Bits u;
    std::memcpy(&u, y + i, sizeof u);
    carry |= (u & kExponent) + kOne;
  }
  return (carry >> (8 * sizeof(Bits) - 1)) == 0;
}

}  // namespace

PeakSearchSettings WithDefaults(PeakSearchSettings s) {
  PeakSearchSettings d;
  if (!(s.threshold > 0)) s.threshold = d.threshold;
  if (s.minWidth <= 0) s.minWidth = d.minWidth;
  if (s.minDistance <= 0) s.minDistance = d.minDistance;
  if (s.baselineWindow <= 0) s.baselineWindow = kDefaultBlock;
  return s;
}

// Block medians joined by straight lines: follows a sloping or curved baseline, and a peak that
// fills less than half a block does not move its block's median.
template <class T>
void PeakFinder::EstimateBaseline(const T* y, size_t n, size_t block) {
  baseline_.resize(n);
  const size_t nBlocks = (n + block - 1) / block;
  // A spread-out subset of each block enters its median (as robust and far cheaper), and the
  // noise is taken from evenly spaced residuals; the work buffers hold the larger of the two.
  const size_t noiseStride = std::max<size_t>(1, n / kNoiseSubset);
  const size_t noiseCount = (n + noiseStride - 1) / noiseStride;
  scratch_.resize(3 * std::max(block, noiseCount));
  double* const a = scratch_.data();
  double* const b = a + std::max(block, noiseCount);
  double* const r = b + std::max(block, noiseCount);
  std::vector<double>& centres = blockCentres_;
  std::vector<double>& medians = blockMedians_;
  centres.resize(nBlocks);
  medians.resize(nBlocks);
  for (size_t k = 0; k < nBlocks; ++k) {
    const size_t start = k * block, len = std::min(block, n - start);
    const size_t stride = std::max<size_t>(1, len / kBlockSubset);
    medians[k] = StridedMedian(y + start, stride, (len + stride - 1) / stride, a, b);
    centres[k] = start + 0.5 * (len - 1);
  }
  // Straight lines between the block centres; before the first and after the last centre the
  // end segments carry on, so that a slope reaches the ends of the spectrum.
  if (nBlocks == 1) {
    std::fill(baseline_.begin(), baseline_.end(), medians[0]);
  } else {
    size_t i = 0;
    for (size_t k = 0; k + 1 < nBlocks; ++k) {
      const size_t end = k + 2 == nBlocks ? n : static_cast<size_t>(std::ceil(centres[k + 1]));
      const double slope = (medians[k + 1] - medians[k]) / (centres[k + 1] - centres[k]);
      const double c = centres[k], m = medians[k];
      // Offsets from the segment start in int: that conversion vectorises, a size_t one does not.
      // The distance to the centre stays exact (whole and half numbers), as does each sum below.
      double* out = baseline_.data() + i;
      const double d0 = static_cast<double>(i) - c;
      const int len = static_cast<int>(end - i);
      for (int j = 0; j < len; ++j) out[j] = m + (d0 + j) * slope;
      i = end;
    }
  }
  // Tens of thousands of residuals pin the deviation to a percent.
  for (size_t j = 0; j < noiseCount; ++j) {
    const size_t i = j * noiseStride;
    r[j] = static_cast<double>(y[i]) - baseline_[i];
  }
  const double centre = StridedMedian(r, 1, noiseCount, a, b);
  double meanAbs = 0;
  for (size_t j = 0; j < noiseCount; ++j) {
    r[j] = std::fabs(r[j] - centre);
    meanAbs += r[j];
  }
  noise_ = kMadToSigma * StridedMedian(r, 1, noiseCount, a, b);
  if (noise_ == 0) noise_ = kMeanAbsToSigma * meanAbs / static_cast<double>(noiseCount);
}

// Half-height crossings, width test and centre of the maximum at apex; false if it is no peak.
template <class T>
bool PeakFinder::Measure(const T* y, size_t n, long apex, int minWidth, double minRise,
                         FoundPeak& p) const {
  auto r = [&](long i) { return static_cast<double>(y[i]) - baseline_[i]; };
  const double top = static_cast<double>(y[apex]);
  const long last = static_cast<long>(n) - 1;
  // Centre and height from the parabola through the top three samples: a peak of a few
  // samples rarely has a sample at its true top.
  double h = r(apex), offset = 0;
  if (apex > 0 && apex < last) {
    double a = r(apex - 1), c = r(apex + 1), d = a - 2 * h + c;
    if (d < 0) {
      offset = std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
      h -= 0.25 * (a - c) * offset;
    }
  }
  const double half = 0.5 * h;
  // Walk outwards while above half height and not climbing past the apex (a higher neighbour).
  long jl = apex, lowL = apex;
  while (jl > 0 && r(jl - 1) > half && static_cast<double>(y[jl - 1]) <= top) {
    --jl;
    if (r(jl) < r(lowL)) lowL = jl;
  }
  long jr = apex, lowR = apex;
  while (jr < last && r(jr + 1) > half && static_cast<double>(y[jr + 1]) <= top) {
    ++jr;
    if (r(jr) < r(lowR)) lowR = jr;
  }
  if (jr - jl + 1 < minWidth) return false;
  // Cut off by a higher neighbour: a noise wiggle on its flank unless the valley between them is
  // as deep as the threshold.
  if (jl > 0 && r(jl - 1) > half && h - r(lowL) < minRise) return false;
  if (jr < last && r(jr + 1) > half && h - r(lowR) < minRise) return false;
  bool shoulder = false;
  if (jl == 0) {
    p.left = 0;
  } else if (r(jl - 1) > half) {  // stopped by a higher neighbour: the valley bounds the peak
    p.left = static_cast<double>(lowL);
    shoulder = true;
  } else {
    double a = r(jl - 1), b = r(jl);
    p.left = (jl - 1) + (half - a) / (b - a);
  }
  if (jr == last) {
    p.right = static_cast<double>(last);
  } else if (r(jr + 1) > half) {
    p.right = static_cast<double>(lowR);
    shoulder = true;
  } else {
    double a = r(jr), b = r(jr + 1);
    p.right = jr + (a - half) / (a - b);
  }
  p.apex = apex;
  p.height = h;
  p.baseline = baseline_[apex];
  p.fwhm = p.right - p.left;
  p.snr = noise_ > 0 ? h / noise_ : INFINITY;
  p.overlaps = shoulder;
  p.centre = static_cast<double>(apex) + offset;
  return true;
}

// Area over the stretch where the signal stays above the baseline, bounded by the midpoints to
// the neighbouring apexes and by three half widths on either side.
template <class T>
void PeakFinder::MeasureAreas(const T* y, size_t n) {
  const long last = static_cast<long>(n) - 1;
  for (size_t k = 0; k < peaks_.size(); ++k) {
    FoundPeak& p = peaks_[k];
    long lo = std::max(0L, p.apex - static_cast<long>(std::ceil(3 * (p.centre - p.left) + 1)));
    long hi = std::min(last, p.apex + static_cast<long>(std::ceil(3 * (p.right - p.centre) + 1)));
    if (k > 0) lo = std::max(lo, (peaks_[k - 1].apex + p.apex) / 2 + 1);
    if (k + 1 < peaks_.size()) hi = std::min(hi, (p.apex + peaks_[k + 1].apex) / 2);
    double area = 0;
    for (long j = p.apex; j >= lo; --j) {
      double v = static_cast<double>(y[j]) - baseline_[j];
      if (v <= 0) break;
      area += v;
    }
    for (long j = p.apex + 1; j <= hi; ++j) {
      double v = static_cast<double>(y[j]) - baseline_[j];
      if (v <= 0) break;
      area += v;
    }
    p.area = area;
  }
}

// As the usual peak-distance rule: the highest peak stays, lower ones closer than minDistance go.
void PeakFinder::ApplyMinDistance(int minDistance) {
  if (minDistance <= 1 || peaks_.size() < 2) return;
  order_.resize(peaks_.size());
  std::iota(order_.begin(), order_.end(), size_t{0});
  std::stable_sort(order_.begin(), order_.end(),
                   [&](size_t a, size_t b) { return peaks_[a].height > peaks_[b].height; });
  std::vector<char> keep(peaks_.size(), 1);
  for (size_t k : order_) {
    if (!keep[k]) continue;
    for (size_t j = k; j-- > 0 && peaks_[k].apex - peaks_[j].apex < minDistance;) keep[j] = 0;
    for (size_t j = k + 1; j < peaks_.size() && peaks_[j].apex - peaks_[k].apex < minDistance; ++j)
      keep[j] = 0;
  }
  size_t out = 0;
  for (size_t k = 0; k < peaks_.size(); ++k)
    if (keep[k]) peaks_[out++] = peaks_[k];
  peaks_.resize(out);
}

template <class T>
PeakSearchOutcome PeakFinder::Find(const T* y, size_t n, const PeakSearchSettings& given) {
  peaks_.clear();
  noise_ = 0;
  if (n < 3) return PeakSearchOutcome::kTooShort;
  if (!AllFinite(y, n)) return PeakSearchOutcome::kNotFinite;
  const PeakSearchSettings s = WithDefaults(given);
  // Short spectra get at least four blocks so that the baseline can still follow a slope,
  // but never blocks so small that a peak fills one.
  size_t block = std::min<size_t>(s.baselineWindow, std::max<size_t>(32, n / 4));
  EstimateBaseline(y, n, std::min(block, n));
  const double minHeight = s.threshold * noise_;
  // A maximum is a run of equal samples with a rise before it and a fall after it (a flat top
  // counts once, at its middle). Only a run whose middle stands high enough can be a peak, and
  // it holds a sample that does: so the test of rises and falls, unpredictable on noise, is
  // made only around the few samples above the threshold.
  // One comparison per sample: above the threshold, and above zero if the threshold is zero.
  const double lowest = std::max(minHeight, std::numeric_limits<double>::denorm_min());
  const double* base = baseline_.data();
  size_t judged = 0;  // samples before this one belong to runs already judged
  for (size_t k = 1; k + 1 < n; ++k) {
    if (static_cast<double>(y[k]) - base[k] < lowest || k < judged) continue;
    size_t i = k, j = k;
    while (i > 0 && y[i - 1] == y[k]) --i;
    while (j + 1 < n && y[j + 1] == y[k]) ++j;
    judged = j + 1;
    if (i == 0 || !(y[i] > y[i - 1]) || j + 1 >= n || !(y[j + 1] < y[i])) continue;
    const long apex = static_cast<long>((i + j) / 2);
    const double h = static_cast<double>(y[apex]) - base[apex];
    FoundPeak p;
    if (h > 0 && h >= minHeight && Measure(y, n, apex, s.minWidth, minHeight, p)) {
      if (j > i) p.centre = 0.5 * static_cast<double>(i + j);
      peaks_.push_back(p);
    }
  }
  ApplyMinDistance(s.minDistance);
  for (size_t k = 0; k + 1 < peaks_.size(); ++k) {
    if (peaks_[k].right >= peaks_[k + 1].left) peaks_[k].overlaps = peaks_[k + 1].overlaps = true;
  }
  MeasureAreas(y, n);
  return PeakSearchOutcome::kDone;
}

template PeakSearchOutcome PeakFinder::Find<double>(const double*, size_t,
                                                    const PeakSearchSettings&);
template PeakSearchOutcome PeakFinder::Find<float>(const float*, size_t, const PeakSearchSettings&);

}  // namespace qx
