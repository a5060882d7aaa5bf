// SPDX-License-Identifier: MIT
#include "peakfit/SinglePeakFit.h"

#include <cmath>
#include <vector>

#include "peakfit/FitOutcome.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/lmmin.h"

namespace qx {

namespace {

enum Peak7 { kOffset = 0, kSlope, kAmplitude, kWidthLo, kWidthHi, kPosition, kMu };

bool AllZero(const double* v) {
  for (int i = 0; i < 7; ++i)
    if (!(v[i] == 0)) return false;  // NaN counts as non-zero
  return true;
}

enum class Estimate { kApex, kFallback, kNoMaximum };

// Start values from the three points around the first largest y (NaN skipped): writes
// position, amplitude and both widths unless the maximum lies on the first or last point.

Estimate EstimatePeak(int n, const double* y, const double* x, double* v) {
  int iMax = -1;
  double yMax = -1e100;
  for (int i = 0; i < n; ++i) {
    if (y[i] > yMax) {
      yMax = y[i];
      iMax = i;
    }
  }
  if (iMax <= 0 || iMax >= n - 1) return Estimate::kNoMaximum;
  double position, height, width;
  if (FindApex(x[iMax - 1], y[iMax - 1], x[iMax], y[iMax], x[iMax + 1], y[iMax + 1], &position,
               &height, &width)) {
    v[kPosition] = position;
    v[kWidthLo] = v[kWidthHi] = width < 1e-10 ? 1.0 : width;
    v[kAmplitude] = height > 2 * yMax ? yMax : height;
    return Estimate::kApex;
  }
  v[kPosition] = x[iMax];
  v[kAmplitude] = yMax;
  v[kWidthLo] = v[kWidthHi] = 1.0;
  return Estimate::kFallback;
}

// A data set and the shape's residual function, as the minimiser's callback receives them.
struct PeakFitData {
  const double* x;
  const double* y;
  PeakResiduals residuals;
  PeakParts* parts;  // the fit's own
};

void EvaluatePeak(const double* par, int n, const void* data, double* fvec, int*) {
  const auto& d = *static_cast<const PeakFitData*>(data);
  d.residuals(par, n, d.x, d.y, fvec, d.parts);
}

// Spreads values packed in the fit's layout of pt over the seven slots of the interface (a
// symmetric width fills both, a missing baseline is 0); kMu is left to the caller, who gets
// the index of the Voigt value in packed.
int SpreadPacked(const PeakType& pt, const double* packed, double* seven) {
  int j = 0;
  seven[kOffset] = pt.baseline ? packed[j++] : 0;
  seven[kSlope] = pt.baseline ? packed[j++] : 0;
  seven[kAmplitude] = packed[j++];
  seven[kWidthLo] = packed[j++];
  seven[kWidthHi] = pt.asymmetric ? packed[j++] : seven[kWidthLo];
  seven[kPosition] = packed[j++];
  return j;
}

}  // namespace

bool FindApex(double x1, double y1, double x2, double y2, double x3, double y3, double* position,
              double* height, double* width) {
  *position = *height = *width = 0;
  if (y1 == y2 || y2 == y3 || !(x1 < x2) || !(x2 < x3)) return false;
  const bool logarithmic = y1 > 0 && y2 > 0 && y3 > 0;
  if (logarithmic) {
    y1 = std::log(y1);
    y2 = std::log(y2);
    y3 = std::log(y3);
  }
  // The parabola h u^2 + l u + k in u = x - x2: the same curve as in x, without the loss of
  // precision that large abscissae (masses, sample indices) would bring.
  const double u1 = x1 - x2, u3 = x3 - x2;
  const double s1 = (y1 - y2) / u1, s3 = (y3 - y2) / u3;
  const double h = (s3 - s1) / (u3 - u1);
  if (!(h < 0)) return false;
  const double l = s1 - h * u1;
  const double k = y2;
  *position = x2 - l / (2 * h);
  const double top = k - l * l / (4 * h);
  *height = logarithmic ? std::exp(top) : top;
  *width = logarithmic ? std::sqrt(-k4Ln2 / h) : 0;
  return true;
}

SinglePeakOutcome FitSinglePeak(int n, const double* y, const double* x, int type, double* v,
                                PeakErrors* errors) {
  std::vector<double> indices;
  if (x == nullptr) {
    indices.resize(n);
    for (int i = 0; i < n; ++i) indices[i] = i;
    x = indices.data();
  }

  if (type == kEstimateOnlyType || AllZero(v)) {
    const Estimate e = EstimatePeak(n, y, x, v);
    if (e == Estimate::kNoMaximum) return SinglePeakOutcome::kNoMaximum;
    if (type == kEstimateOnlyType) {
      v[kOffset] = v[kSlope] = v[kMu] = 0;
      return e == Estimate::kApex ? SinglePeakOutcome::kEstimated : SinglePeakOutcome::kApexFailed;
    }
  }

  const PeakType& pt = GetPeakType(type);
  double par[7];
  int k = 0;
  if (pt.baseline) {
    par[k++] = v[kOffset];
    par[k++] = v[kSlope];
  }
  par[k++] = v[kAmplitude];
  if (pt.asymmetric) {
    par[k++] = v[kWidthLo];
    par[k++] = v[kWidthHi];
  } else {
    par[k++] = (v[kWidthLo] + v[kWidthHi]) / 2;
  }
  par[k++] = v[kPosition];
  // Every Voigt type starts from the even mixture: the mu passed in is not used.
  if (pt.shape == kVoigtShape) par[k++] = MuBackTransform(0.5);

  const lm_control_struct control = LibraryControl(LibraryFit::kSinglePeak);
  lm_status_struct status;
  PeakParts parts;
  parts.gauss.resize(pt.shape != kLorentzShape ? n : 0);
  parts.lorentz.resize(pt.shape != kGaussShape ? n : 0);
  const PeakFitData data = {x, y, pt.residuals, &parts};
  RunFit(LibraryFit::kSinglePeak, pt.nbrPar, par, n, &data, EvaluatePeak, &status);
  if (!FitAccepted(LibraryFit::kSinglePeak, status.info)) return SinglePeakOutcome::kFitFailed;

  if (errors != nullptr) {
    double se[7];
    ParameterErrors(pt.nbrPar, par, n, &data, EvaluatePeak, control, se, &errors->reducedChi2);
    double* e = errors->stdErr7;
    const int j = SpreadPacked(pt, se, e);
    // mu = (tanh p + 1) / 2, so d mu / d p = (1 - tanh^2 p) / 2.
    const double th = pt.shape == kVoigtShape ? std::tanh(par[j]) : 0;
    e[kMu] = pt.shape == kVoigtShape ? 0.5 * (1 - th * th) * se[j] : 0;
  }

  k = SpreadPacked(pt, par, v);
  v[kMu] = pt.shape == kGaussShape ? 0.0 : pt.shape == kLorentzShape ? 1.0 : MuTransform(par[k]);
  v[kWidthLo] = std::fabs(v[kWidthLo]);
  v[kWidthHi] = std::fabs(v[kWidthHi]);
  return SinglePeakOutcome::kFitted;
}

}  // namespace qx
