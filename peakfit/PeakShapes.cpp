// SPDX-License-Identifier: MIT
#include "peakfit/PeakShapes.h"

#include <cmath>
#include <cstring>

namespace qx {

namespace {

// The peak's own parameters as the three flags lay them out in p, and what follows from them
// alone: the squared widths and the Voigt mixing ratio (a tanh).
struct PeakParams {
  double a, wLo, wHi, x0, mu, wLo2, wHi2;
};

template <bool kAsym, bool kBaseline, PeakShape kShape>
PeakParams ReadPeakParams(const double* p) {
  int i = kBaseline ? 2 : 0;
  const double a = p[i++];
  const double wLo = p[i++];
  const double wHi = kAsym ? p[i++] : wLo;
  const double x0 = p[i++];
  const double mu = kShape == kVoigtShape ? MuTransform(p[i]) : 0.0;
  return {a, wLo, wHi, x0, mu, wLo * wLo, wHi * wHi};
}

// One mechanism behind the twelve shapes: the parameter layout follows from the three flags.
// Everything that depends on the parameters alone (the mixing ratio above all, a tanh) is
// taken once at the top; the loop then runs over the points.
template <bool kAsym, bool kBaseline, PeakShape kShape>
void PeakModel(const double* p, int n, const double* x, double* f) {
  const auto [a, wLo, wHi, x0, mu, wLo2, wHi2] = ReadPeakParams<kAsym, kBaseline, kShape>(p);
  for (int j = 0; j < n; ++j) {
    const double d = x[j] - x0;
    const double term = PeakTerm<kShape>(d, a, d <= 0 ? wLo2 : wHi2, mu);
    if constexpr (kBaseline) {
      f[j] = term + (p[0] + p[1] * x[j]);
    } else {
      f[j] = term;
    }
  }
}

// The same model at one abscissa, for callers that evaluate a fitted peak point by point.
template <bool kAsym, bool kBaseline, PeakShape kShape>
double PeakModel(double x, const double* p) {
  double f;
  PeakModel<kAsym, kBaseline, kShape>(p, 1, &x, &f);
  return f;
}

// Bitwise on purpose: stored parts are reused only for the very same value bits.
// NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Residuals y - f of a whole data set.
template <bool kAsym, bool kBaseline, PeakShape kShape>
void PeakResidualsOf(const double* p, int n, const double* x, const double* y, double* r,
                     PeakParts* parts) {
  if (parts == nullptr) {
    PeakModel<kAsym, kBaseline, kShape>(p, n, x, r);
    for (int j = 0; j < n; ++j) r[j] = y[j] - r[j];
    return;
  }
  const auto [a, wLo, wHi, x0, mu, wLo2, wHi2] = ReadPeakParams<kAsym, kBaseline, kShape>(p);
  // Which parts are still those of the last evaluation: a moved position changes all.
  const bool all = !parts->valid || !SameBits(x0, parts->key[0]);
  const bool lo = all || !SameBits(wLo, parts->key[1]);
  const bool hi = all || !SameBits(wHi, parts->key[2]);
  parts->valid = true;
  parts->key[0] = x0;
  parts->key[1] = wLo;
  parts->key[2] = wHi;
  double* g = parts->gauss.data();
  double* l = parts->lorentz.data();
  for (int j = 0; j < n; ++j) {
    const double d = x[j] - x0;
    if (d <= 0 ? lo : hi) {
      const double w2 = d <= 0 ? wLo2 : wHi2;
      if (kShape != kLorentzShape) g[j] = GaussPart(d, w2);
      if (kShape != kGaussShape) l[j] = LorentzPart(d, w2);
    }
    const double term = PeakTermOfParts<kShape>(a, kShape != kLorentzShape ? g[j] : 0.0,
                                                kShape != kGaussShape ? l[j] : 0.0, mu);
    if constexpr (kBaseline) {
      r[j] = y[j] - (term + (p[0] + p[1] * x[j]));
    } else {
      r[j] = y[j] - term;
    }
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

#define QX_PEAK_TYPE(fn, asym, bl, shape) \
  { fn, PeakResidualsOf<asym, bl, shape>, NbrPar(asym, bl, shape), asym, bl, shape }

// Indexed by the peak type number.
const PeakType kPeakTypes[kNbrPeakTypes] = {
    QX_PEAK_TYPE(Gauss_sym_noBL, false, false, kGaussShape),
    QX_PEAK_TYPE(Lorentz_sym_noBL, false, false, kLorentzShape),
    QX_PEAK_TYPE(Voigt_sym_noBL, false, false, kVoigtShape),
    QX_PEAK_TYPE(Gauss_sym_BL, false, true, kGaussShape),
    QX_PEAK_TYPE(Lorentz_sym_BL, false, true, kLorentzShape),
    QX_PEAK_TYPE(Voigt_sym_BL, false, true, kVoigtShape),
    QX_PEAK_TYPE(Gauss_asym_noBL, true, false, kGaussShape),
    QX_PEAK_TYPE(Lorentz_asym_noBL, true, false, kLorentzShape),
    QX_PEAK_TYPE(Voigt_asym_noBL, true, false, kVoigtShape),
    QX_PEAK_TYPE(Gauss_asym_BL, true, true, kGaussShape),
    QX_PEAK_TYPE(Lorentz_asym_BL, true, true, kLorentzShape),
    QX_PEAK_TYPE(Voigt_asym_BL, true, true, kVoigtShape),
};

#undef QX_PEAK_TYPE

}  // namespace

double Voigt_asym_BL_noMutransform(double x, const double* p) {
  const double d = x - p[5];
  const double w = d <= 0 ? p[3] : p[4];
  return PeakTerm<kVoigtShape>(d, p[2], w * w, p[6]) + (p[0] + p[1] * x);
}

const PeakType& GetPeakType(int type) { return kPeakTypes[type]; }

}  // namespace qx
