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

// A shared quantity: its current value and its index in the fit vector (-1: held fixed).
struct MpfParameter {
  mutable double value = 0;
  int index = -1;
};

// What the model function receives as user data. The model updates the current values from
// each new fit vector, hence the mutable members; one record belongs to one fit.
struct MpfData {
  int n = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  bool asymmetric = false;
  bool normalise = false;
  mutable double scale = 1;  // amplitude scale factor of the last fit vector
  double sumY = 0;
  double xFirst = 0;
  double xLast = 0;
  int m = 0;
  const double* positions = nullptr;
  double* amplitudes = nullptr;  // the caller's: start values in, heights out after the fit
  MpfParameter offset, slope, wLo, wHi, mu, shift;

  int nbrPar = 0;  // length of the fit vector
  mutable bool haveVector = false;
  mutable std::vector<double> lastPar;      // the vector the values below belong to
  mutable std::vector<double> peakHeights;  // |vector[k]| * scale

  // The unit-height parts of every peak at every data point ([i * m + k]), for the widths,
  // mu and shift in partsKey: a vector that changes only amplitudes or baseline (most of the
  // minimiser's Jacobian columns) reuses them.
  bool cacheParts = false;
  mutable bool partsValid = false;
  mutable double partsKey[4] = {0, 0, 0, 0};
  mutable std::vector<double> gaussParts, lorentzParts;
  mutable int cursor = 0;  // index of the data point expected next
};

// Ordinary baseline offset of the fitted baseline parameter b: |b| is the baseline's value at
// the end of [xFirst, xLast] where it is lowest, so the baseline never goes negative there.
double BlOffsetTransform(double b, double slope, double xFirst, double xLast);

// Model at abscissa t for the fit vector par (amplitudes, then the fitted shared values).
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
