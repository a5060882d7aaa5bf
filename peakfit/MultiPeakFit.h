// SPDX-License-Identifier: MIT
// Fit of a group of overlapping peaks at known nominal positions: one amplitude per peak, and
// a shape, widths, Lorentz fraction, common shift and linear baseline shared by all peaks,
// each fitted or held as the option bits say.
#pragma once

#include <vector>

namespace qx {

// Option bits of the multi-peak fit.
enum MpfOption {
  kMpfShapeMask = 3,    // 0 Gaussian, 1 Lorentzian, 2 mixture with mu from the shared values
  kMpfAsymmetric = 4,   // w_hi right of each peak, else w_lo on both sides
  kMpfFitBaseline = 8,  // offset and slope
  kMpfFitWidths = 16,   // w_lo, and w_hi when asymmetric
  kMpfFitMu = 32,       // mu (mixture shape only); also moves a mu at 0 or 1 to 0.5
  kMpfFitShift = 64,
  kMpfNormalise = 128,  // amplitudes scaled so that the model's area matches the sum of y
};

// Indices into the six shared values: offset, slope, w_lo, w_hi, mu, shift.
enum MpfShared { kMpfOffset = 0, kMpfSlope, kMpfWidthLo, kMpfWidthHi, kMpfMu, kMpfShift };

// A shared quantity: its start or held value and its index in the fit vector (-1: held fixed).
struct MpfParameter {
  double value = 0;
  int index = -1;
};

// What stays fixed during one fit: the data, the peaks' nominal positions, which shared
// values are fitted and the values of those that are held.
struct MpfData {
  int n = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  bool asymmetric = false;
  bool normalise = false;
  double sumY = 0;
  double xFirst = 0;
  double xLast = 0;
  int m = 0;
  const double* positions = nullptr;
  MpfParameter offset, slope, wLo, wHi, mu, shift;
  int nbrPar = 0;  // length of the fit vector
};

// The model a fit vector stands for: the shared values and the height of every peak.
struct MpfValues {
  double offset, slope, wLo, wHi, mu, shift;  // wHi is w_lo again for a symmetric group
  double scale;                               // amplitude scale factor (normalisation)
  std::vector<double> heights;                // |par[k]| * scale
};

// The values of fit vector par (amplitudes, then the fitted shared values).
void MpfValuesOf(const MpfData& d, const double* par, MpfValues* out);

// Ordinary baseline offset of the fitted baseline parameter b: |b| is the baseline's value at
// the end of [xFirst, xLast] where it is lowest, so the baseline never goes negative there.
double BlOffsetTransform(double b, double slope, double xFirst, double xLast);

// Model at abscissa t for the fit vector par, data an MpfData. Takes the values afresh at every
// call; the fit itself evaluates all points at once.
double LM_MultiPeak(double t, const double* par, const void* data);

// Start amplitudes from the data: peak by peak, the largest residual at a peak position that
// has no positive amplitude yet, minus the peaks already placed. peak7 supplies offset, slope,
// w_lo, w_hi, the shift (in the position slot) and mu; amplitudes are written.
void MpfGuessAmplitudes(int n, const double* x, const double* y, int m, const double* positions,
                        double* amplitudes, const double* peak7);

// Fits n >= 2 points with m >= 1 peaks; options must not have shape bits 3. amplitudes and
// shared6 hold start values in and results out, written whatever the outcome. Returns whether
// the minimiser succeeded.
bool MultiPeakFit(int n, const double* x, const double* y, int m, const double* positions,
                  double* amplitudes, double* shared6, int options);

// Baseline plus the m peaks described by the shared values, at x.
double EvalMultiPeak(int m, const double* positions, const double* amplitudes,
                     const double* shared6, double x);

}  // namespace qx
