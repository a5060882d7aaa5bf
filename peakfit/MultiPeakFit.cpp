#include "peakfit/MultiPeakFit.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "peakfit/FitOutcome.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/lmcurve.h"

namespace qx {

namespace {

// Area of a unit-height peak per unit FWHM: sqrt(pi / (4 ln 2)) for the Gaussian, pi / 2 for
// the Lorentzian, mixed linearly in mu.
constexpr double kGaussArea = 1.0644670194312262;
constexpr double kLorentzExtraArea = 0.5063293073636704;

constexpr size_t kMaxCachedParts = size_t{1} << 18;

// Most groups are pure Gaussians or Lorentzians (mu exactly 0 or 1), where the mixture
// A L mu + (1 - mu) A G equals A G or A L: those skip the part that does not count.
PeakShape ShapeOfMu(double mu) {
  return mu == 0 ? kGaussShape : mu == 1 ? kLorentzShape : kVoigtShape;
}

// Runs f with the shape of mu as a compile-time constant, so that the loops over points and
// peaks carry no shape branches.
template <class F>
auto WithShapeOfMu(double mu, F&& f) {
  switch (ShapeOfMu(mu)) {
    case kGaussShape:
      return f(std::integral_constant<PeakShape, kGaussShape>());
    case kLorentzShape:
      return f(std::integral_constant<PeakShape, kLorentzShape>());
    default:
      return f(std::integral_constant<PeakShape, kVoigtShape>());
  }
}

// Baseline plus the peaks at t, peak k at positions[k] + shift with height heights[k].
double SumOfPeaks(double t, double offset, double slope, int m, const double* positions,
                  double shift, const double* heights, double wLo, double wHi, double mu) {
  const double wLo2 = wLo * wLo, wHi2 = wHi * wHi;
  return WithShapeOfMu(mu, [&](auto shape) {
    constexpr PeakShape kShape = decltype(shape)::value;
    double value = offset + slope * t;
    for (int k = 0; k < m; ++k) {
      const double d = t - (positions[k] + shift);
      const double w2 = d <= 0 ? wLo2 : wHi2;
      const double g = kShape != kLorentzShape ? GaussPart(d, w2) : 0.0;
      const double l = kShape != kGaussShape ? LorentzPart(d, w2) : 0.0;
      value += PeakTermOfParts<kShape>(heights[k], g, l, mu);
    }
    return value;
  });
}

// Sum of both widths of the peak at the nominal position p, in fractional sample indices.
// An end that lies outside the data counts as index 0.
double WidthInIndices(const MpfData& d, double p, double wLo, double wHi) {
  const double lo = p - wLo, hi = p + wHi;
  double iLo = 0, iP = 0, iHi = 0;
  for (int j = 0; j + 1 < d.n; ++j) {
    const double a = d.x[j], b = d.x[j + 1];
    if (a <= lo && lo < b) iLo = j + (lo - a) / (b - a);
    if (a <= p && p < b) iP = j + (p - a) / (b - a);
    if (a <= hi && hi < b) {
      iHi = j + (hi - a) / (b - a);
      break;
    }
  }
  return (iP - iLo) + (iHi - iP);
}

double RightWidth(const MpfData& d) { return d.asymmetric ? d.wHi.value : d.wLo.value; }

// Recomputes the parts of every peak at every point when widths, mu or shift have changed.
void UpdateParts(const MpfData& d) {
  const double key[4] = {d.wLo.value, RightWidth(d), d.mu.value, d.shift.value};
  if (d.partsValid && std::memcmp(key, d.partsKey, sizeof key) == 0) return;
  std::memcpy(d.partsKey, key, sizeof key);
  d.partsValid = true;
  const double wLo2 = key[0] * key[0], wHi2 = key[1] * key[1];
  WithShapeOfMu(d.mu.value, [&](auto shape) {
    constexpr PeakShape kShape = decltype(shape)::value;
    for (int i = 0; i < d.n; ++i) {
      for (int k = 0; k < d.m; ++k) {
        const double dx = d.x[i] - (d.positions[k] + d.shift.value);
        const double w2 = dx <= 0 ? wLo2 : wHi2;
        const size_t j = static_cast<size_t>(i) * d.m + k;
        if (kShape != kLorentzShape) d.gaussParts[j] = GaussPart(dx, w2);
        if (kShape != kGaussShape) d.lorentzParts[j] = LorentzPart(dx, w2);
      }
    }
    return 0;
  });
}

// Takes a new fit vector into the record: shared values, scale factor and peak heights.
// The minimiser asks for all points with one vector before it moves on, so this runs once per
// vector, not once per point.
void TakeVector(const MpfData& d, const double* par) {
  if (d.haveVector && std::memcmp(d.lastPar.data(), par, d.nbrPar * sizeof(double)) == 0) return;
  d.lastPar.assign(par, par + d.nbrPar);
  d.haveVector = true;
  if (d.slope.index >= 0) d.slope.value = par[d.slope.index];
  if (d.offset.index >= 0)
    d.offset.value = BlOffsetTransform(par[d.offset.index], d.slope.value, d.xFirst, d.xLast);
  if (d.wLo.index >= 0) d.wLo.value = par[d.wLo.index];
  if (d.wHi.index >= 0) d.wHi.value = par[d.wHi.index];
  if (d.mu.index >= 0) d.mu.value = MuTransform(par[d.mu.index]);
  if (d.shift.index >= 0) d.shift.value = par[d.shift.index];

  d.scale = 1;
  if (d.normalise) {
    double area = 0;
    for (int i = 0; i < d.n; ++i) area += d.offset.value + d.slope.value * d.x[i];
    // The widths enter the model squared, so a negative fitted width has a positive area.
    const double wLo = std::fabs(d.wLo.value), wHi = std::fabs(RightWidth(d));
    const double unitArea = 0.5 * (kGaussArea + kLorentzExtraArea * d.mu.value);
    for (int k = 0; k < d.m; ++k)
      area += std::fabs(par[k]) * unitArea * WidthInIndices(d, d.positions[k], wLo, wHi);
    d.scale = d.sumY / area;
  }
  for (int k = 0; k < d.m; ++k) d.peakHeights[k] = std::fabs(par[k]) * d.scale;
  if (d.cacheParts) UpdateParts(d);
}

}  // namespace

double BlOffsetTransform(double b, double slope, double xFirst, double xLast) {
  if (slope > 0) return std::fabs(b) - slope * xFirst;
  if (slope < 0) return std::fabs(b) - slope * xLast;
  return std::fabs(b);
}

double LM_MultiPeak(double t, const double* par, const void* data) {
  const MpfData& d = *static_cast<const MpfData*>(data);
  TakeVector(d, par);
  // The points come in order; a t that is not the expected point is computed afresh.
  int i = -1;
  if (d.cacheParts) {
    if (d.cursor < d.n && d.x[d.cursor] == t)
      i = d.cursor;
    else if (d.x[0] == t)
      i = 0;
    d.cursor = i + 1;
  }
  if (i < 0)
    return SumOfPeaks(t, d.offset.value, d.slope.value, d.m, d.positions, d.shift.value,
                      d.peakHeights.data(), d.wLo.value, RightWidth(d), d.mu.value);
  // The same sum from the stored parts; the parts the shape needs are always there.
  return WithShapeOfMu(d.mu.value, [&](auto shape) {
    constexpr PeakShape kShape = decltype(shape)::value;
    const size_t j = static_cast<size_t>(i) * d.m;
    const double* g = kShape != kLorentzShape ? d.gaussParts.data() + j : nullptr;
    const double* l = kShape != kGaussShape ? d.lorentzParts.data() + j : nullptr;
    const double* heights = d.peakHeights.data();
    const double mu = d.mu.value;
    double value = d.offset.value + d.slope.value * t;
    for (int k = 0; k < d.m; ++k)
      value += PeakTermOfParts<kShape>(heights[k], kShape != kLorentzShape ? g[k] : 0.0,
                                       kShape != kGaussShape ? l[k] : 0.0, mu);
    return value;
  });
}

void MpfGuessAmplitudes(int n, const double* x, const double* y, int m, const double* positions,
                        double* amplitudes, const double* peak7) {
  const double offset = peak7[0], slope = peak7[1], wLo = peak7[3], wHi = peak7[4];
  const double shift = peak7[5], mu = peak7[6];
  std::vector<double> r(n);
  for (int i = 0; i < n; ++i) r[i] = y[i] - (slope * x[i] + offset);
  // The interval x[k] <= position + shift < x[k+1] of every peak (-1: none), found once.
  std::vector<int> interval(m, -1);
  for (int j = 0; j < m; ++j) {
    const double p = positions[j] + shift;
    for (int k = 0; k + 1 < n; ++k) {
      if (x[k] <= p && p < x[k + 1]) {
        interval[j] = k;
        break;
      }
    }
  }
  double peak[7] = {0, 0, 0, wLo, wHi, 0, mu};
  for (int round = 0; round < m; ++round) {
    int best = -1;
    double bestValue = -1e30;
    for (int j = 0; j < m; ++j) {
      double candidate = y[n - 1];
      const int k = interval[j];
      if (n > 1 && k >= 0) {
        const double p = positions[j] + shift;
        candidate =
            amplitudes[j] > 0 ? -1e100 : r[k] + (r[k + 1] - r[k]) * (p - x[k]) / (x[k + 1] - x[k]);
      }
      if (candidate > bestValue) {
        bestValue = candidate;
        best = j;
      }
    }
    if (best < 0) continue;
    amplitudes[best] = bestValue;
    peak[2] = bestValue;
    peak[5] = positions[best] + shift;
    for (int i = 0; i < n; ++i) r[i] -= Voigt_asym_BL_noMutransform(x[i], peak);
  }
}

bool MultiPeakFit(int n, const double* x, const double* y, int m, const double* positions,
                  double* amplitudes, double* shared6, int options) {
  const int shape = options & kMpfShapeMask;
  MpfData d;
  d.n = n;
  d.x = x;
  d.y = y;
  d.asymmetric = (options & kMpfAsymmetric) != 0;
  d.normalise = (options & kMpfNormalise) != 0;
  d.xFirst = x[0];
  d.xLast = x[n - 1];
  d.m = m;
  d.positions = positions;
  d.amplitudes = amplitudes;
  d.offset.value = shared6[kMpfOffset];
  d.slope.value = shared6[kMpfSlope];
  d.wLo.value = std::fabs(shared6[kMpfWidthLo]);
  d.wHi.value = std::fabs(shared6[kMpfWidthHi]);
  d.mu.value = shape == kGaussShape ? 0.0 : shape == kLorentzShape ? 1.0 : shared6[kMpfMu];
  d.shift.value = shared6[kMpfShift];
  int next = m;
  if (options & kMpfFitBaseline) {
    d.offset.index = next++;
    d.slope.index = next++;
  }
  if (options & kMpfFitWidths) {
    d.wLo.index = next++;
    if (d.asymmetric) d.wHi.index = next++;
  }
  if ((options & kMpfFitMu) && shape == kVoigtShape) d.mu.index = next++;
  if (options & kMpfFitShift) d.shift.index = next++;
  d.nbrPar = next;

  for (int i = 0; i < n; ++i) d.sumY += y[i];
  if ((options & kMpfFitMu) && (d.mu.value < 1e-6 || d.mu.value > 0.999999)) d.mu.value = 0.5;

  // The baseline parameter b (see BlOffsetTransform) starts at a given offset; a baseline
  // given as 0 starts from the secant of the data, whose lowest end is y[0] or y[n-1].
  double b = d.offset.value;
  if (d.offset.index >= 0 && d.offset.value == 0 && d.slope.value == 0) {
    const double dx = d.xLast - d.xFirst;
    d.slope.value = dx != 0 ? (y[n - 1] - y[0]) / dx : 0;
    b = d.slope.value < 0 ? y[n - 1] : y[0];
    d.offset.value = BlOffsetTransform(b, d.slope.value, d.xFirst, d.xLast);
  }

  bool anyPositive = false;
  for (int k = 0; k < m; ++k) anyPositive = anyPositive || amplitudes[k] > 0;
  if (!anyPositive) {
    const double peak7[7] = {d.offset.value, d.slope.value, 0,         d.wLo.value,
                             RightWidth(d),  d.shift.value, d.mu.value};
    MpfGuessAmplitudes(n, x, y, m, positions, amplitudes, peak7);
  }

  std::vector<double> par(d.nbrPar);
  for (int k = 0; k < m; ++k) par[k] = amplitudes[k];
  if (d.offset.index >= 0) par[d.offset.index] = b;
  if (d.slope.index >= 0) par[d.slope.index] = d.slope.value;
  if (d.wLo.index >= 0) par[d.wLo.index] = d.wLo.value;
  if (d.wHi.index >= 0) par[d.wHi.index] = d.wHi.value;
  if (d.mu.index >= 0) par[d.mu.index] = MuBackTransform(d.mu.value);
  if (d.shift.index >= 0) par[d.shift.index] = d.shift.value;
  d.peakHeights.resize(m);
  // The parts cost two arrays of m * n; beyond a few megabytes every point is computed afresh.
  const size_t nbrParts = static_cast<size_t>(m) * n;
  d.cacheParts = nbrParts <= kMaxCachedParts;
  if (d.cacheParts) {
    const PeakShape shape = ShapeOfMu(d.mu.value);
    // mu may move between the pure shapes and the mixture only when it is fitted.
    if (shape != kLorentzShape || d.mu.index >= 0) d.gaussParts.resize(nbrParts);
    if (shape != kGaussShape || d.mu.index >= 0) d.lorentzParts.resize(nbrParts);
  }

  const lm_control_struct control = LibraryControl(LibraryFit::kMultiPeak);
  lm_status_struct status;
  lmcurve_fit_custom(d.nbrPar, par.data(), n, x, y, &d, LM_MultiPeak, &control, &status);

  // The results belong to the fitted vector, not to whichever vector the minimiser tried last.
  TakeVector(d, par.data());
  for (int k = 0; k < m; ++k) d.amplitudes[k] = d.peakHeights[k];
  shared6[kMpfOffset] = d.offset.value;
  shared6[kMpfSlope] = d.slope.value;
  shared6[kMpfWidthLo] = std::fabs(d.wLo.value);
  shared6[kMpfWidthHi] = d.asymmetric ? std::fabs(d.wHi.value) : shared6[kMpfWidthLo];
  shared6[kMpfMu] = d.mu.value;
  shared6[kMpfShift] = d.shift.value;
  return FitAccepted(LibraryFit::kMultiPeak, status.info);
}

double EvalMultiPeak(int m, const double* positions, const double* amplitudes,
                     const double* shared6, double x) {
  return SumOfPeaks(x, shared6[kMpfOffset], shared6[kMpfSlope], m, positions, shared6[kMpfShift],
                    amplitudes, shared6[kMpfWidthLo], shared6[kMpfWidthHi], shared6[kMpfMu]);
}

}  // namespace qx
