#include "peakfit/PeakShapes.h"

#include <cmath>

namespace qx {

namespace {

// A fit asks for every data point with one parameter vector, so the mixing ratio of the
// last p is kept per thread rather than taking a tanh at every point.
inline double MuOfParameter(double p) {
  thread_local double lastP = 0, lastMu = 0.5;
  if (!(p == lastP)) {
    lastMu = MuTransform(p);
    lastP = p;
  }
  return lastMu;
}

// One mechanism behind the twelve shapes: the parameter layout follows from the three flags.
template <bool kAsym, bool kBaseline, PeakShape kShape>
double PeakModel(double x, const double* p) {
  int i = 0;
  double baseline = 0;
  if constexpr (kBaseline) {
    baseline = p[0] + p[1] * x;
    i = 2;
  }
  const double a = p[i++];
  const double wLo = p[i++];
  const double wHi = kAsym ? p[i++] : wLo;
  const double x0 = p[i++];
  const double mu = kShape == kVoigtShape ? MuOfParameter(p[i]) : 0.0;
  const double d = x - x0;
  const double w = d <= 0 ? wLo : wHi;
  const double term = PeakTerm<kShape>(d, a, w * w, mu);
  if constexpr (kBaseline) {
    return term + baseline;
  } else {
    return term;
  }
}

constexpr int NbrPar(bool asym, bool baseline, PeakShape shape) {
  return 3 + (asym ? 1 : 0) + (baseline ? 2 : 0) + (shape == kVoigtShape ? 1 : 0);
}

}  // namespace

double MuTransform(double p) { return 0.5 * std::tanh(p) + 0.5; }

double MuBackTransform(double mu) {
  if (mu <= 0) return -1e100;
  if (mu >= 1) return 1e100;
  return 0.5 * std::log(mu / (1 - mu));
}

double Gauss_sym_noBL(double x, const double* p) {
  return PeakModel<false, false, kGaussShape>(x, p);
}
double Lorentz_sym_noBL(double x, const double* p) {
  return PeakModel<false, false, kLorentzShape>(x, p);
}
double Voigt_sym_noBL(double x, const double* p) {
  return PeakModel<false, false, kVoigtShape>(x, p);
}
double Gauss_sym_BL(double x, const double* p) { return PeakModel<false, true, kGaussShape>(x, p); }
double Lorentz_sym_BL(double x, const double* p) {
  return PeakModel<false, true, kLorentzShape>(x, p);
}
double Voigt_sym_BL(double x, const double* p) { return PeakModel<false, true, kVoigtShape>(x, p); }
double Gauss_asym_noBL(double x, const double* p) {
  return PeakModel<true, false, kGaussShape>(x, p);
}
double Lorentz_asym_noBL(double x, const double* p) {
  return PeakModel<true, false, kLorentzShape>(x, p);
}
double Voigt_asym_noBL(double x, const double* p) {
  return PeakModel<true, false, kVoigtShape>(x, p);
}
double Gauss_asym_BL(double x, const double* p) { return PeakModel<true, true, kGaussShape>(x, p); }
double Lorentz_asym_BL(double x, const double* p) {
  return PeakModel<true, true, kLorentzShape>(x, p);
}
double Voigt_asym_BL(double x, const double* p) { return PeakModel<true, true, kVoigtShape>(x, p); }

namespace {
// Indexed by the peak type number.
const PeakType kPeakTypes[kNbrPeakTypes] = {
    {Gauss_sym_noBL, NbrPar(false, false, kGaussShape), false, false, kGaussShape},
    {Lorentz_sym_noBL, NbrPar(false, false, kLorentzShape), false, false, kLorentzShape},
    {Voigt_sym_noBL, NbrPar(false, false, kVoigtShape), false, false, kVoigtShape},
    {Gauss_sym_BL, NbrPar(false, true, kGaussShape), false, true, kGaussShape},
    {Lorentz_sym_BL, NbrPar(false, true, kLorentzShape), false, true, kLorentzShape},
    {Voigt_sym_BL, NbrPar(false, true, kVoigtShape), false, true, kVoigtShape},
    {Gauss_asym_noBL, NbrPar(true, false, kGaussShape), true, false, kGaussShape},
    {Lorentz_asym_noBL, NbrPar(true, false, kLorentzShape), true, false, kLorentzShape},
    {Voigt_asym_noBL, NbrPar(true, false, kVoigtShape), true, false, kVoigtShape},
    {Gauss_asym_BL, NbrPar(true, true, kGaussShape), true, true, kGaussShape},
    {Lorentz_asym_BL, NbrPar(true, true, kLorentzShape), true, true, kLorentzShape},
    {Voigt_asym_BL, NbrPar(true, true, kVoigtShape), true, true, kVoigtShape},
};
}  // namespace

double Voigt_asym_BL_noMutransform(double x, const double* p) {
  const double d = x - p[5];
  const double w = d <= 0 ? p[3] : p[4];
  return PeakTerm<kVoigtShape>(d, p[2], w * w, p[6]) + (p[0] + p[1] * x);
}

const PeakType& GetPeakType(int type) { return kPeakTypes[type]; }

}  // namespace qx
