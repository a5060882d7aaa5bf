// Exported peak-fitting functions: argument checks and outcome codes around the fit classes.
#include "frame/Boundary.h"
#include "peakfit/MultiPeakFit.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/ResolutionFit.h"
#include "peakfit/SinglePeakFit.h"
#include "qxtools.h"

namespace {

QxRetVal SinglePeakReturn(qx::SinglePeakOutcome outcome) {
  switch (outcome) {
    case qx::SinglePeakOutcome::kFitted:
    case qx::SinglePeakOutcome::kEstimated:
      return QxRvSuccess;
    default:
      return QxRvError;
  }
}

// The checks both single-peak entry points make first, in the interface's order.
QxRetVal CheckSinglePeakArgs(int n, const double* y, int peakType) {
  if (n < 1 || y == nullptr) return QxRvError;
  if (peakType < qx::kEstimateOnlyType || peakType >= qx::kNbrPeakTypes) return QxRvOutOfBounds;
  return QxRvSuccess;
}

}  // namespace

extern "C" {

double QxEvalSinglePeak(const double* peak7, double x) {
  return qx::Guard(qx::kNaN, [&] {
    if (peak7 == nullptr) return qx::kNaN;
    return qx::Voigt_asym_BL_noMutransform(x, peak7);
  });
}

QxRetVal QxFitSinglePeak(int n, const double* y, const double* x, int peakType, double* blOffset,
                         double* blSlope, double* amplitude, double* fwhmLo, double* fwhmHi,
                         double* position, double* mu) {
  return qx::Guard(QxRvError, [&] {
    const QxRetVal args = CheckSinglePeakArgs(n, y, peakType);
    if (args != QxRvSuccess) return args;
    double* const out[7] = {blOffset, blSlope, amplitude, fwhmLo, fwhmHi, position, mu};
    for (double* p : out)
      if (p == nullptr) return QxRvError;
    double peak7[7];
    for (int i = 0; i < 7; ++i) peak7[i] = *out[i];
    const qx::SinglePeakOutcome outcome = qx::FitSinglePeak(n, y, x, peakType, peak7);
    if (outcome != qx::SinglePeakOutcome::kNoMaximum)
      for (int i = 0; i < 7; ++i) *out[i] = peak7[i];
    return SinglePeakReturn(outcome);
  });
}

QxRetVal QxFitSinglePeak2(int n, const double* y, const double* x, int peakType, double* peak7) {
  return qx::Guard(QxRvError, [&] {
    const QxRetVal args = CheckSinglePeakArgs(n, y, peakType);
    if (args != QxRvSuccess) return args;
    if (peak7 == nullptr) return QxRvError;
    return SinglePeakReturn(qx::FitSinglePeak(n, y, x, peakType, peak7));
  });
}

QxRetVal QxFitSinglePeakErrors(int n, const double* y, const double* x, int peakType, double* peak7,
                               double* stdErr7, double* reducedChi2) {
  return qx::Guard(QxRvError, [&] {
    const QxRetVal args = CheckSinglePeakArgs(n, y, peakType);
    if (args != QxRvSuccess) return args;
    if (peakType == qx::kEstimateOnlyType) return QxRvOutOfBounds;
    if (peak7 == nullptr || stdErr7 == nullptr || reducedChi2 == nullptr) return QxRvError;
    qx::PeakErrors errors;
    const qx::SinglePeakOutcome outcome = qx::FitSinglePeak(n, y, x, peakType, peak7, &errors);
    if (outcome == qx::SinglePeakOutcome::kFitted) {
      for (int i = 0; i < 7; ++i) stdErr7[i] = errors.stdErr7[i];
      *reducedChi2 = errors.reducedChi2;
    }
    return SinglePeakReturn(outcome);
  });
}

QxRetVal QxMultiPeakFit(int n, const double* x, const double* y, int m, const double* positions,
                        double* amplitudes, double* shared6, int options) {
  return qx::Guard(QxRvError, [&] {
    if (n < 2 || x == nullptr || y == nullptr || m < 1 || positions == nullptr ||
        amplitudes == nullptr || shared6 == nullptr)
      return QxRvError;
    if ((options & qx::kMpfShapeMask) == qx::kMpfShapeMask) return QxRvError;
    return qx::MultiPeakFit(n, x, y, m, positions, amplitudes, shared6, options) ? QxRvSuccess
                                                                                 : QxRvError;
  });
}

double QxEvalMultiPeak(int m, const double* positions, const double* amplitudes,
                       const double* shared6, double x) {
  return qx::Guard(qx::kNaN, [&] {
    if (positions == nullptr || amplitudes == nullptr || shared6 == nullptr) return qx::kNaN;
    return qx::EvalMultiPeak(m, positions, amplitudes, shared6, x);
  });
}

QxRetVal QxFitResolution(int n, const double* mass, const double* resolution, double* r0,
                         double* m0, double* dm) {
  return qx::Guard(QxRvError, [&] {
    constexpr int kNbrResolutionPar = 3;
    if (n < kNbrResolutionPar || mass == nullptr || resolution == nullptr || r0 == nullptr ||
        m0 == nullptr || dm == nullptr)
      return QxRvError;
    double par[3] = {*r0, *m0, *dm};
    if (!qx::FitResolution(n, mass, resolution, par)) return QxRvError;
    *r0 = par[0];
    *m0 = par[1];
    *dm = par[2];
    return QxRvSuccess;
  });
}

double QxEvalResolution(double r0, double m0, double dm, double mass) {
  return qx::Guard(qx::kNaN, [&] {
    const double par[3] = {r0, m0, dm};
    return qx::ResolutionFunction(mass, par);
  });
}

}  // extern "C"
