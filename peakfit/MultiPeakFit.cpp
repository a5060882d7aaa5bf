// SPDX-License-Identifier: MIT
#include "peakfit/MultiPeakFit.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "peakfit/FitOutcome.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/lmmin.h"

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

// The unit-height parts of every peak at every data point ([i * m + k]) for one set of widths,
// mu and shift. Of the minimiser's Jacobian columns, those of the amplitudes and the baseline
// (most of them) leave these values alone, so the fit keeps the parts of the last set here and
// recomputes them only when one of the four changes. Owned by one fit.
struct MpfParts {
  bool valid = false;
  double key[4] = {0, 0, 0, 0};
  std::vector<double> gauss, lorentz;
};

// What the fit's residual callback receives.
struct MpfFit {
  const MpfData* d;
  MpfValues* values;  // work record for the vector being evaluated
  MpfParts* parts;    // null: every point computed afresh (groups too large to keep parts)
};

void UpdateParts(const MpfData& d, const MpfValues& v, MpfParts& parts) {
  const double key[4] = {v.wLo, v.wHi, v.mu, v.shift};
  // The parts are reused only for the very same bits of the four values (0.0 and -0.0 differ).
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  if (parts.valid && std::memcmp(key, parts.key, sizeof key) == 0) return;
  std::memcpy(parts.key, key, sizeof key);
  parts.valid = true;
  const double wLo2 = key[0] * key[0], wHi2 = key[1] * key[1];
  WithShapeOfMu(v.mu, [&](auto shape) {
    constexpr PeakShape kShape = decltype(shape)::value;
    for (int i = 0; i < d.n; ++i) {
      for (int k = 0; k < d.m; ++k) {
        const double dx = d.x[i] - (d.positions[k] + v.shift);
        const double w2 = dx <= 0 ? wLo2 : wHi2;
        const size_t j = static_cast<size_t>(i) * d.m + k;
        if (kShape != kLorentzShape) parts.gauss[j] = GaussPart(dx, w2);
        if (kShape != kGaussShape) parts.lorentz[j] = LorentzPart(dx, w2);
      }
    }
    return 0;
  });
}

// Residuals y_i - model(x_i) of the whole group for one fit vector.
void EvaluateMultiPeak(const double* par, int n, const void* data, double* fvec, int*) {
  const MpfFit& fit = *static_cast<const MpfFit*>(data);
  const MpfData& d = *fit.d;
  MpfValues& v = *fit.values;
  MpfValuesOf(d, par, &v);
  if (fit.parts == nullptr) {
    for (int i = 0; i < n; ++i)
      fvec[i] = d.y[i] - SumOfPeaks(d.x[i], v.offset, v.slope, d.m, d.positions, v.shift,
                                    v.heights.data(), v.wLo, v.wHi, v.mu);
    return;
  }
  UpdateParts(d, v, *fit.parts);
  WithShapeOfMu(v.mu, [&](auto shape) {
    constexpr PeakShape kShape = decltype(shape)::value;
    const double* heights = v.heights.data();
    for (int i = 0; i < n; ++i) {
      const size_t j = static_cast<size_t>(i) * d.m;
      const double* g = kShape != kLorentzShape ? fit.parts->gauss.data() + j : nullptr;
      const double* l = kShape != kGaussShape ? fit.parts->lorentz.data() + j : nullptr;
      double value = v.offset + v.slope * d.x[i];
      for (int k = 0; k < d.m; ++k)
        value += PeakTermOfParts<kShape>(heights[k], kShape != kLorentzShape ? g[k] : 0.0,
                                         kShape != kGaussShape ? l[k] : 0.0, v.mu);
      fvec[i] = d.y[i] - value;
    }
    return 0;
  });
}

}  // namespace

double BlOffsetTransform(double b, double slope, double xFirst, double xLast) {
  if (slope > 0) return std::fabs(b) - slope * xFirst;
  if (slope < 0) return std::fabs(b) - slope * xLast;
  return std::fabs(b);
}

void MpfValuesOf(const MpfData& d, const double* par, MpfValues* out) {
  MpfValues& v = *out;
  v.slope = d.slope.index >= 0 ? par[d.slope.index] : d.slope.value;
  v.offset = d.offset.index >= 0
                 ? BlOffsetTransform(par[d.offset.index], v.slope, d.xFirst, d.xLast)
                 : d.offset.value;
  v.wLo = d.wLo.index >= 0 ? par[d.wLo.index] : d.wLo.value;
  const double wHi = d.wHi.index >= 0 ? par[d.wHi.index] : d.wHi.value;
  v.wHi = d.asymmetric ? wHi : v.wLo;
  v.mu = d.mu.index >= 0 ? MuTransform(par[d.mu.index]) : d.mu.value;
  v.shift = d.shift.index >= 0 ? par[d.shift.index] : d.shift.value;
  v.scale = 1;
  if (d.normalise) {
    double area = 0;
    for (int i = 0; i < d.n; ++i) area += v.offset + v.slope * d.x[i];
    // The widths enter the model squared, so a negative fitted width has a positive area.
    const double wLo = std::fabs(v.wLo), wHiAbs = std::fabs(v.wHi);
    const double unitArea = 0.5 * (kGaussArea + kLorentzExtraArea * v.mu);
    for (int k = 0; k < d.m; ++k)
      area += std::fabs(par[k]) * unitArea * WidthInIndices(d, d.positions[k], wLo, wHiAbs);
    v.scale = d.sumY / area;
  }
  v.heights.resize(static_cast<size_t>(d.m));
  for (int k = 0; k < d.m; ++k) v.heights[k] = std::fabs(par[k]) * v.scale;
}

double LM_MultiPeak(double t, const double* par, const void* data) {
  const MpfData& d = *static_cast<const MpfData*>(data);
  MpfValues v;
  MpfValuesOf(d, par, &v);
  return SumOfPeaks(t, v.offset, v.slope, d.m, d.positions, v.shift, v.heights.data(), v.wLo, v.wHi,
                    v.mu);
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
    const double peak7[7] = {
        d.offset.value, d.slope.value, 0, d.wLo.value, d.asymmetric ? d.wHi.value : d.wLo.value,
        d.shift.value,  d.mu.value};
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
  // The parts cost two arrays of m * n; beyond a few megabytes every point is computed afresh.
  const size_t nbrParts = static_cast<size_t>(m) * n;
  MpfParts parts;
  const bool keepParts = nbrParts <= kMaxCachedParts;
  if (keepParts) {
    const PeakShape shape = ShapeOfMu(d.mu.value);
    // mu may move between the pure shapes and the mixture only when it is fitted.
    if (shape != kLorentzShape || d.mu.index >= 0) parts.gauss.resize(nbrParts);
    if (shape != kGaussShape || d.mu.index >= 0) parts.lorentz.resize(nbrParts);
  }
  MpfValues values;
  const MpfFit fit = {&d, &values, keepParts ? &parts : nullptr};

  lm_status_struct status;
  RunFit(LibraryFit::kMultiPeak, d.nbrPar, par.data(), n, &fit, EvaluateMultiPeak, &status);

  // The results belong to the fitted vector, not to whichever vector the minimiser tried last.
  MpfValuesOf(d, par.data(), &values);
  for (int k = 0; k < m; ++k) amplitudes[k] = values.heights[k];
  shared6[kMpfOffset] = values.offset;
  shared6[kMpfSlope] = values.slope;
  shared6[kMpfWidthLo] = std::fabs(values.wLo);
  shared6[kMpfWidthHi] = std::fabs(values.wHi);
  shared6[kMpfMu] = values.mu;
  shared6[kMpfShift] = values.shift;
  return FitAccepted(LibraryFit::kMultiPeak, status.info);
}

double EvalMultiPeak(int m, const double* positions, const double* amplitudes,
                     const double* shared6, double x) {
  return SumOfPeaks(x, shared6[kMpfOffset], shared6[kMpfSlope], m, positions, shared6[kMpfShift],
                    amplitudes, shared6[kMpfWidthLo], shared6[kMpfWidthHi], shared6[kMpfMu]);
}

}  // namespace qx
