// Exported peak-fitting functions: argument checks and outcome codes around the fit classes.
#include "frame/Boundary.h"
#include "peakfit/PeakShapes.h"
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

}  // extern "C"
