// SPDX-License-Identifier: MIT
// Fit of one peak of a chosen type (see PeakShapes.h) with start values estimated from the
// three points around the maximum when the caller gives none.
#pragma once

namespace qx {

constexpr int kEstimateOnlyType = -1;

// Vertex of the parabola through (x1,y1), (x2,y2), (x3,y3), x1 < x2 < x3. With all three y
// positive the parabola goes through ln y (a Gaussian, exact for sampled Gaussians): height
// is then exp of the vertex and width the Gaussian's FWHM; otherwise the width is 0.
// Returns false (all three outputs 0) for equal neighbours, unordered x or no maximum.
bool FindApex(double x1, double y1, double x2, double y2, double x3, double y3, double* position,
              double* height, double* width);

enum class SinglePeakOutcome {
  kFitted,      // result written
  kEstimated,   // estimate only (type -1), written
  kNoMaximum,   // estimation needed but the maximum is at an end: nothing written
  kApexFailed,  // estimate only, apex not found: fallback estimate written
  kFitFailed,   // minimiser failed: start values (estimates or the caller's) left in peak7
};

// Standard errors of the seven values of a fitted peak (0 for values the type does not fit)
// and the reduced chi-square of the fit.
struct PeakErrors {
  double stdErr7[7];
  double reducedChi2;
};

// Fits n points (y, x ascending or null for the indices 0..n-1) with peak type -1..11.
// v is the general peak description (offset, slope, A, w_lo, w_hi, x0, mu): start values in
// (all exactly 0: estimate them), result out. Requires n >= 1 and y, v non-null.
// errors (may be null) is written only when the outcome is kFitted.
SinglePeakOutcome FitSinglePeak(int n, const double* y, const double* x, int type, double* v,
                                PeakErrors* errors = nullptr);

}  // namespace qx
