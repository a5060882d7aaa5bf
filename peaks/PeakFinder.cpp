#include "peaks/PeakFinder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qx {

namespace {

constexpr int kDefaultBlock = 512;
constexpr size_t kBlockSubset = 256;     // samples per block that enter its median
constexpr size_t kNoiseSubset = 8192;  // residuals that enter the noise estimate
// Median absolute deviation to standard deviation for normal noise, and the same for the mean
// absolute deviation (the fallback when more than half the residuals are exactly zero).
constexpr double kMadToSigma = 1.4826;
constexpr double kMeanAbsToSigma = 1.2533;

double MedianInPlace(double* first, size_t n) {
  double* mid = first + n / 2;
  std::nth_element(first, mid, first + n);
  double upper = *mid;
  if (n % 2 == 1) return upper;
  double lower = *std::max_element(first, mid);
  return 0.5 * (lower + upper);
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
  size_t nBlocks = (n + block - 1) / block;
  scratch_.resize(std::max(n, nBlocks * 2));
  std::vector<double>& centres = blockCentres_;
  std::vector<double>& medians = blockMedians_;
  centres.resize(nBlocks);
  medians.resize(nBlocks);
  for (size_t b = 0; b < nBlocks; ++b) {
    size_t start = b * block, len = std::min(block, n - start);
    // A spread-out subset of the block: its median is as robust and far cheaper.
    size_t stride = std::max<size_t>(1, len / kBlockSubset), m = 0;
    for (size_t i = 0; i < len; i += stride) scratch_[m++] = static_cast<double>(y[start + i]);
    medians[b] = MedianInPlace(scratch_.data(), m);
    centres[b] = start + 0.5 * (len - 1);
  }
  // Before the first and after the last block centre the end segments are extended, so that a
  // slope carries on to the ends of the spectrum.
  size_t b = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = static_cast<double>(i);
    while (b + 2 < nBlocks && centres[b + 1] <= x) ++b;
    if (nBlocks == 1) {
      baseline_[i] = medians[0];
    } else {
      double t = (x - centres[b]) / (centres[b + 1] - centres[b]);
      baseline_[i] = medians[b] + t * (medians[b + 1] - medians[b]);
    }
  }
  // The noise from evenly spaced residuals: tens of thousands pin the deviation to a percent.
  size_t stride = std::max<size_t>(1, n / kNoiseSubset), m = 0;
  for (size_t i = 0; i < n; i += stride) scratch_[m++] = static_cast<double>(y[i]) - baseline_[i];
  double centre = MedianInPlace(scratch_.data(), m);
  double meanAbs = 0;
  for (size_t i = 0; i < m; ++i) {
    scratch_[i] = std::fabs(scratch_[i] - centre);
    meanAbs += scratch_[i];
  }
  noise_ = kMadToSigma * MedianInPlace(scratch_.data(), m);
  if (noise_ == 0) noise_ = kMeanAbsToSigma * meanAbs / static_cast<double>(m);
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
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(static_cast<double>(y[i]))) return PeakSearchOutcome::kNotFinite;
  const PeakSearchSettings s = WithDefaults(given);
  // Short spectra get at least four blocks so that the baseline can still follow a slope,
  // but never blocks so small that a peak fills one.
  size_t block = std::min<size_t>(s.baselineWindow, std::max<size_t>(32, n / 4));
  EstimateBaseline(y, n, std::min(block, n));
  const double minHeight = s.threshold * noise_;
  for (size_t i = 1; i + 1 < n; ++i) {
    if (!(y[i] > y[i - 1])) continue;
    size_t j = i;  // a flat top counts once, at its middle
    while (j + 1 < n && y[j + 1] == y[i]) ++j;
    if (j + 1 < n && y[j + 1] < y[i]) {
      long apex = static_cast<long>((i + j) / 2);
      double h = static_cast<double>(y[apex]) - baseline_[apex];
      FoundPeak p;
      if (h > 0 && h >= minHeight && Measure(y, n, apex, s.minWidth, minHeight, p)) {
        if (j > i) p.centre = 0.5 * static_cast<double>(i + j);
        peaks_.push_back(p);
      }
    }
    i = j;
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
template PeakSearchOutcome PeakFinder::Find<float>(const float*, size_t,
                                                   const PeakSearchSettings&);

}  // namespace qx
