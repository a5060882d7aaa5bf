// SPDX-License-Identifier: MIT
// The pulse-height fit with its uncertainties, and the test every pulse-height shape must
// pass before it is reported or used: a width of at least one bin, a peak inside the data.
#pragma once

namespace qx {

struct PhdFitResult {
  double p[4];         // amplitude, log width, median, offset (see CSingleIon::PhdFunction)
  double fwhm;         // full width at half maximum
  double peakPos;      // position of the maximum
  double stdErr[4];    // standard errors of p
  double reducedChi2;  // of the fit, in squared counts
};

// Peak position and FWHM of a pulse-height parameter set.
double PhdPeakPosition(const double* p);
double PhdFwhm(const double* p);

// Whether the shape of p describes nbrPoints ascending pulse heights: its FWHM is finite and
// at least the smallest spacing of adjacent pulse heights, its peak lies within the first and
// last pulse height, and its parameters are finite.
bool PhdShapeUsable(const double* p, int nbrPoints, const double* intensity);

// Fits the pulse-height function after a single-peak gate. The fit runs on pulse heights
// divided by their count-weighted mean from start values of the data's own log moments, so
// that a histogram scaled in pulse height gives the same shape scaled alike. False (result
// not written) for nbrPoints < 1, null counts, a failed gate or fit, or an unusable shape.
bool FitPhd(int nbrPoints, const double* intensity, const double* counts, PhdFitResult* result);

}  // namespace qx
