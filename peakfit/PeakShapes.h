// SPDX-License-Identifier: MIT
// Analytic peak shapes: Gaussian, Lorentzian and their linear mixture ("Voigt"), symmetric or
// asymmetric, with or without a linear baseline. Every shape is parameterised by height and
// FWHM. The twelve model functions have the lmcurve model signature; the fits evaluate
// the same models over whole data sets (PeakType::residuals).
#pragma once

#include <cmath>
#include <vector>

#include "peakfit/lmcurve.h"

namespace qx {

enum PeakShape { kGaussShape = 0, kLorentzShape = 1, kVoigtShape = 2 };

// Building blocks of every shape, at distance d from the position for the squared FWHM w2:
// both parts are 1 at d = 0 and 1/2 at d = +-w/2. Nothing is clamped: w = 0 gives what the
// floating-point arithmetic gives.
constexpr double k4Ln2 = 2.772588722239781;
inline double GaussPart(double d, double w2) { return std::exp(-k4Ln2 * d * d / w2); }
inline double LorentzPart(double d, double w2) { return w2 / (4 * d * d + w2); }

// The peak term of height a from its parts (a part the shape does not use is ignored).
template <PeakShape kShape>
inline double PeakTermOfParts(double a, double g, double l, double mu) {
  if constexpr (kShape == kGaussShape) {
    return a * g;
  } else if constexpr (kShape == kLorentzShape) {
    return a * l;
  } else {
    return a * l * mu + (1 - mu) * a * g;
  }
}

template <PeakShape kShape>
inline double PeakTerm(double d, double a, double w2, double mu) {
  const double g = kShape != kLorentzShape ? GaussPart(d, w2) : 0.0;
  const double l = kShape != kGaussShape ? LorentzPart(d, w2) : 0.0;
  return PeakTermOfParts<kShape>(a, g, l, mu);
}

// Mixing ratio mu in (0, 1) carried as an unconstrained fit parameter p.
double MuTransform(double p);       // 0.5 tanh(p) + 0.5
double MuBackTransform(double mu);  // -1e100 for mu <= 0, 1e100 for mu >= 1, else the inverse

// Parameter arrays (index: meaning):
//   *_sym_noBL   0 A, 1 w, 2 x0 [, 3 p]
//   *_sym_BL     0 offset, 1 slope, 2 A, 3 w, 4 x0 [, 5 p]
//   *_asym_noBL  0 A, 1 w_lo, 2 w_hi, 3 x0 [, 4 p]
//   *_asym_BL    0 offset, 1 slope, 2 A, 3 w_lo, 4 w_hi, 5 x0 [, 6 p]
// p (Voigt only) is the mixing parameter, mu = MuTransform(p). w_lo applies for x <= x0.
double Gauss_sym_noBL(double x, const double* p);
double Lorentz_sym_noBL(double x, const double* p);
double Voigt_sym_noBL(double x, const double* p);
double Gauss_sym_BL(double x, const double* p);
double Lorentz_sym_BL(double x, const double* p);
double Voigt_sym_BL(double x, const double* p);
double Gauss_asym_noBL(double x, const double* p);
double Lorentz_asym_noBL(double x, const double* p);
double Voigt_asym_noBL(double x, const double* p);
double Gauss_asym_BL(double x, const double* p);
double Lorentz_asym_BL(double x, const double* p);
double Voigt_asym_BL(double x, const double* p);

// The general peak description: offset, slope, A, w_lo, w_hi, x0, mu (mu itself, not p).
// Evaluates every fitted single peak whatever its type.
double Voigt_asym_BL_noMutransform(double x, const double* peak7);

constexpr int kNbrPeakTypes = 12;

// The Gaussian and Lorentzian parts of a peak at each of n points for the position and widths
// in key (x0, w_lo, w_hi). A fit's Jacobian changes one parameter at a time: offset, slope,
// height and mixing leave every part as it is, a width only the parts on its side. A fit that
// owns such a record lets the residuals below recompute only what changed; the values are
// the same bits as computed afresh.
struct PeakParts {
  bool valid = false;
  double key[3] = {0, 0, 0};
  std::vector<double> gauss, lorentz;  // n values each
};

// Residuals y_j - f(x_j) of a shape at all n points for one parameter array; parts (may be
// null: all computed afresh) is the fit's record of the parts of the last evaluation.
typedef void (*PeakResiduals)(const double* p, int n, const double* x, const double* y, double* r,
                              PeakParts* parts);

// Peak types 0..11 = 6 * asymmetric + 3 * with baseline + shape.
struct PeakType {
  lmcurve_model model;      // at one abscissa
  PeakResiduals residuals;  // the same model over a data set, as the fit evaluates it
  int nbrPar;               // length of the model's parameter array
  bool asymmetric;
  bool baseline;
  PeakShape shape;
};

// type must lie in 0..kNbrPeakTypes-1.
const PeakType& GetPeakType(int type);

}  // namespace qx
