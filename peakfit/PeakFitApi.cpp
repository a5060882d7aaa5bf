// SPDX-License-Identifier: MIT
// Exported peak-fitting functions: argument checks and outcome codes around the fit classes.
#include <string>

#include "frame/Boundary.h"
#include "peakfit/MultiPeakFit.h"
#include "peakfit/PeakShapes.h"
#include "peakfit/ResolutionFit.h"
#include "peakfit/SinglePeakFit.h"
#include "qxtools.h"

namespace {

using std::to_string;

// Maps a single-peak outcome to the exported return code. kEstimated counts as success like
// kFitted, and every outcome not named here is a failed fit, explained either by the point count
// or by non-convergence.
QxRetVal SinglePeakReturn(qx::SinglePeakOutcome outcome, int n, int peakType) {
  switch (outcome) {
    case qx::SinglePeakOutcome::kFitted:
    case qx::SinglePeakOutcome::kEstimated:
      return QxRvSuccess;
    case qx::SinglePeakOutcome::kNoMaximum:
      return qx::Refuse(
          QxRvError,
          "no start values: no maximum of y inside the data (it is at an end, or no y is finite)");
    case qx::SinglePeakOutcome::kApexFailed:
      return qx::Refuse(QxRvError,
                        "no apex found around the largest y (a rough estimate was written)");
    default:
      break;
  }
  // Too few points for the type's parameters is the one failure the minimiser refuses at once.
  const int minimum = qx::GetPeakType(peakType).nbrPar;
  // This message is chosen only after the fit has failed, so it gives the reason rather than
  // blocking the fit; e.g. n = 3 with a type of 5 parameters reports the minimum of 5.
  if (n < minimum)
    return qx::Refuse(QxRvError, "n " + to_string(n) + " below the minimum of " +
                                     to_string(minimum) + " for peak type " + to_string(peakType));
  return qx::Refuse(QxRvError, "fit did not converge for peak type " + to_string(peakType));
}

// The checks both single-peak entry points make first, in the interface's order.
QxRetVal CheckSinglePeakArgs(int n, const double* y, int peakType) {
  // The checks run in a fixed order, so a call with several bad arguments reports the first: n,
  // then y, then peakType.
  if (n < 1) return qx::Refuse(QxRvError, "n " + to_string(n) + " below 1");
  if (y == nullptr) return qx::Refuse(QxRvError, "y is NULL");
  // Only this range check returns QxRvOutOfBounds; the other argument checks give QxRvError.
  if (peakType < qx::kEstimateOnlyType || peakType >= qx::kNbrPeakTypes)
    return qx::Refuse(QxRvOutOfBounds, "peakType " + to_string(peakType) + " outside -1.." +
                                           to_string(qx::kNbrPeakTypes - 1));
  return QxRvSuccess;
}

}  // namespace

extern "C" {

double QxEvalSinglePeak(const double* peak7, double x) {
  // Evaluates the seven values exactly as stored in peak7; NaN is the fallback for a null pointer.
  return qx::Guard(qx::kNaN, [&] {
    if (peak7 == nullptr) return qx::Refuse(qx::kNaN, "peak7 is NULL");
    return qx::Voigt_asym_BL_noMutransform(x, peak7);
  });
}

QxRetVal QxFitSinglePeak(int n, const double* y, const double* x, int peakType, double* blOffset,
                         double* blSlope, double* amplitude, double* fwhmLo, double* fwhmHi,
                         double* position, double* mu) {
  return qx::Guard(QxRvError, [&] {
    const QxRetVal args = CheckSinglePeakArgs(n, y, peakType);
    if (args != QxRvSuccess) return args;
    // The seven separate outputs are gathered in peak7 order (offset, slope, amplitude, two
    // widths, position, mu), so one array drives the checks, the start values and the write-back.
    double* const out[7] = {blOffset, blSlope, amplitude, fwhmLo, fwhmHi, position, mu};
    static const char* const kNames[7] = {"blOffset", "blSlope",  "amplitude", "fwhmLo",
                                          "fwhmHi",   "position", "mu"};
    // Every pointer is both read as a start value and written, so all seven must be non-null.
    for (int i = 0; i < 7; ++i)
      if (out[i] == nullptr) return qx::Refuse(QxRvError, std::string(kNames[i]) + " is NULL");
    double peak7[7];
    for (int i = 0; i < 7; ++i) peak7[i] = *out[i];
    const qx::SinglePeakOutcome outcome = qx::FitSinglePeak(n, y, x, peakType, peak7);
    // With kNoMaximum no start values were found and the caller's values are left untouched; every
    // other outcome is written back, kApexFailed's rough estimate included.
    if (outcome != qx::SinglePeakOutcome::kNoMaximum)
      for (int i = 0; i < 7; ++i) *out[i] = peak7[i];
    return SinglePeakReturn(outcome, n, peakType);
  });
}

QxRetVal QxFitSinglePeak2(int n, const double* y, const double* x, int peakType, double* peak7) {
  return qx::Guard(QxRvError, [&] {
    const QxRetVal args = CheckSinglePeakArgs(n, y, peakType);
    if (args != QxRvSuccess) return args;
    // peak7 is passed straight through, so whatever FitSinglePeak leaves in it stays with the
    // caller, whatever the outcome.
    if (peak7 == nullptr) return qx::Refuse(QxRvError, "peak7 is NULL");
    return SinglePeakReturn(qx::FitSinglePeak(n, y, x, peakType, peak7), n, peakType);
  });
}

QxRetVal QxFitSinglePeakErrors(int n, const double* y, const double* x, int peakType, double* peak7,
                               double* stdErr7, double* reducedChi2) {
  return qx::Guard(QxRvError, [&] {
    const QxRetVal args = CheckSinglePeakArgs(n, y, peakType);
    if (args != QxRvSuccess) return args;
    // The estimate-only type is refused before any pointer check, because it has no fit whose
    // errors could be taken.
    if (peakType == qx::kEstimateOnlyType)
      return qx::Refuse(QxRvOutOfBounds, "peakType -1 only estimates: it has no uncertainties");
    if (peak7 == nullptr) return qx::Refuse(QxRvError, "peak7 is NULL");
    if (stdErr7 == nullptr) return qx::Refuse(QxRvError, "stdErr7 is NULL");
    if (reducedChi2 == nullptr) return qx::Refuse(QxRvError, "reducedChi2 is NULL");
    qx::PeakErrors errors;
    const qx::SinglePeakOutcome outcome = qx::FitSinglePeak(n, y, x, peakType, peak7, &errors);
    // Only a full fit writes the errors: kEstimated still returns success but leaves stdErr7 and
    // reducedChi2 as the caller had them.
    if (outcome == qx::SinglePeakOutcome::kFitted) {
      for (int i = 0; i < 7; ++i) stdErr7[i] = errors.stdErr7[i];
      *reducedChi2 = errors.reducedChi2;
    }
    return SinglePeakReturn(outcome, n, peakType);
  });
}

QxRetVal QxMultiPeakFit(int n, const double* x, const double* y, int m, const double* positions,
                        double* amplitudes, double* shared6, int options) {
  return qx::Guard(QxRvError, [&] {
    // These checks give MultiPeakFit the preconditions it states: n >= 2, m >= 1 and a named
    // shape.
    if (n < 2) return qx::Refuse(QxRvError, "n " + to_string(n) + " below the minimum of 2");
    if (x == nullptr) return qx::Refuse(QxRvError, "x is NULL");
    if (y == nullptr) return qx::Refuse(QxRvError, "y is NULL");
    if (m < 1) return qx::Refuse(QxRvError, "m " + to_string(m) + " below 1 peak");
    if (positions == nullptr) return qx::Refuse(QxRvError, "positions is NULL");
    if (amplitudes == nullptr) return qx::Refuse(QxRvError, "amplitudes is NULL");
    if (shared6 == nullptr) return qx::Refuse(QxRvError, "shared6 is NULL");
    // The mask covers two bits: values 0, 1 and 2 name a shape, and 3 names none. Example: options
    // = 7 has shape bits 3 and is refused; options = 6 is the asymmetric mixture.
    if ((options & qx::kMpfShapeMask) == qx::kMpfShapeMask)
      return qx::Refuse(QxRvError, "options: shape bits 3 name no shape (0, 1 or 2)");
    // The fit writes amplitudes and shared6 even when it fails, so a failed call still changes
    // them.
    return qx::MultiPeakFit(n, x, y, m, positions, amplitudes, shared6, options)
               ? QxRvSuccess
               : qx::Refuse(QxRvError, "fit of " + to_string(m) + " peaks did not converge");
  });
}

double QxEvalMultiPeak(int m, const double* positions, const double* amplitudes,
                       const double* shared6, double x) {
  return qx::Guard(qx::kNaN, [&] {
    // m is not checked: with m <= 0 the peak loop runs no iteration and only the baseline is
    // evaluated.
    if (positions == nullptr) return qx::Refuse(qx::kNaN, "positions is NULL");
    if (amplitudes == nullptr) return qx::Refuse(qx::kNaN, "amplitudes is NULL");
    if (shared6 == nullptr) return qx::Refuse(qx::kNaN, "shared6 is NULL");
    return qx::EvalMultiPeak(m, positions, amplitudes, shared6, x);
  });
}

QxRetVal QxFitResolution(int n, const double* mass, const double* resolution, double* r0,
                         double* m0, double* dm) {
  return qx::Guard(QxRvError, [&] {
    constexpr int kNbrResolutionPar = 3;
    if (n < kNbrResolutionPar)
      return qx::Refuse(QxRvError, "n " + to_string(n) + " below the minimum of 3 for R0, m0, dm");
    if (mass == nullptr) return qx::Refuse(QxRvError, "mass is NULL");
    if (resolution == nullptr) return qx::Refuse(QxRvError, "resolution is NULL");
    if (r0 == nullptr) return qx::Refuse(QxRvError, "r0 is NULL");
    if (m0 == nullptr) return qx::Refuse(QxRvError, "m0 is NULL");
    if (dm == nullptr) return qx::Refuse(QxRvError, "dm is NULL");
    // The fit works on a copy, so the outputs change only on success; a failed fit leaves the
    // caller's start values.
    double par[3] = {*r0, *m0, *dm};
    if (!qx::FitResolution(n, mass, resolution, par))
      return qx::Refuse(QxRvError, "resolution fit did not converge");
    *r0 = par[0];
    *m0 = par[1];
    *dm = par[2];
    return QxRvSuccess;
  });
}

// Every argument is taken by value, so there is nothing to check; the body still runs under Guard
// with NaN as its fallback.
double QxEvalResolution(double r0, double m0, double dm, double mass) {
  return qx::Guard(qx::kNaN, [&] {
    const double par[3] = {r0, m0, dm};
    return qx::ResolutionFunction(mass, par);
  });
}

}  // extern "C"
