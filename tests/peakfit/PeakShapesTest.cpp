// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "peakfit/PeakShapes.h"
#include "qxtools.h"

namespace {

// Every shape with its parameter array written out: A = 8, w_lo = 2, w_hi = 3 (asymmetric
// only), x0 = 5, baseline 1.5 + 0.25 x where present, p = 0.4 for the mixtures.
struct ShapeCase {
  const char* name;
  lmcurve_model f;
  // Only the entries a shape takes, in the order offset, slope, A, w_lo, w_hi, x0, p; the rest
  // stay 0.
  double par[7];
  bool baseline;
  bool asymmetric;
};

// Listed in type order, since TypeTableMatchesTheNamedShapes checks entry i against
// GetPeakType(i); Gauss, Lorentz and Voigt therefore repeat with type % 3.
const ShapeCase kShapes[] = {
    {"Gauss_sym_noBL", qx::Gauss_sym_noBL, {8, 2, 5}, false, false},
    {"Lorentz_sym_noBL", qx::Lorentz_sym_noBL, {8, 2, 5}, false, false},
    {"Voigt_sym_noBL", qx::Voigt_sym_noBL, {8, 2, 5, 0.4}, false, false},
    {"Gauss_sym_BL", qx::Gauss_sym_BL, {1.5, 0.25, 8, 2, 5}, true, false},
    {"Lorentz_sym_BL", qx::Lorentz_sym_BL, {1.5, 0.25, 8, 2, 5}, true, false},
    {"Voigt_sym_BL", qx::Voigt_sym_BL, {1.5, 0.25, 8, 2, 5, 0.4}, true, false},
    {"Gauss_asym_noBL", qx::Gauss_asym_noBL, {8, 2, 3, 5}, false, true},
    {"Lorentz_asym_noBL", qx::Lorentz_asym_noBL, {8, 2, 3, 5}, false, true},
    {"Voigt_asym_noBL", qx::Voigt_asym_noBL, {8, 2, 3, 5, 0.4}, false, true},
    {"Gauss_asym_BL", qx::Gauss_asym_BL, {1.5, 0.25, 8, 2, 3, 5}, true, true},
    {"Lorentz_asym_BL", qx::Lorentz_asym_BL, {1.5, 0.25, 8, 2, 3, 5}, true, true},
    {"Voigt_asym_BL", qx::Voigt_asym_BL, {1.5, 0.25, 8, 2, 3, 5, 0.4}, true, true},
};

// The widths are full widths at half height. The peak term is 4, half of A, at x0 - w_lo / 2 = 4
// and at x0 + w_hi / 2, which is 6.5 for the asymmetric shapes and 6 for the others. The baseline
// is added to each expected value.
TEST(PeakShapes, HeightAtPositionAndHalfAtHalfWidth) {
  for (const ShapeCase& c : kShapes) {
    SCOPED_TRACE(c.name);
    const double wHi = c.asymmetric ? 3 : 2;
    auto baseline = [&](double x) { return c.baseline ? 1.5 + 0.25 * x : 0.0; };
    EXPECT_DOUBLE_EQ(c.f(5, c.par), 8 + baseline(5));
    EXPECT_DOUBLE_EQ(c.f(5 - 1, c.par), 4 + baseline(4));
    EXPECT_DOUBLE_EQ(c.f(5 + wHi / 2, c.par), 4 + baseline(5 + wHi / 2));
    // Further out the peak term is below half on both sides.
    EXPECT_LT(c.f(5 - 1.5, c.par) - baseline(3.5), 4);
    EXPECT_LT(c.f(5 + wHi, c.par) - baseline(5 + wHi), 4);
  }
}

TEST(PeakShapes, TypeTableMatchesTheNamedShapes) {
  for (int type = 0; type < qx::kNbrPeakTypes; ++type) {
    SCOPED_TRACE(type);
    const qx::PeakType& t = qx::GetPeakType(type);
    EXPECT_EQ(t.model, kShapes[type].f);
    EXPECT_EQ(t.asymmetric, kShapes[type].asymmetric);
    EXPECT_EQ(t.baseline, kShapes[type].baseline);
    EXPECT_EQ(t.shape, type % 3);
    // The count follows the flags: 3 for Gauss_sym_noBL, and 3 + 1 + 2 + 1 = 7 for Voigt_asym_BL.
    EXPECT_EQ(t.nbrPar, 3 + t.asymmetric + 2 * t.baseline + (t.shape == qx::kVoigtShape));
  }
}

// Mixture parameter 0 gives the even mixture, in line with MuTransform(0) = 0.5 below.
TEST(PeakShapes, EvenMixtureIsTheMeanOfGaussAndLorentz) {
  const double g[3] = {8, 2, 5};
  const double v[4] = {8, 2, 5, 0};
  for (double x : {1.0, 3.7, 5.0, 6.1, 11.0})
    EXPECT_NEAR(qx::Voigt_sym_noBL(x, v),
                0.5 * (qx::Gauss_sym_noBL(x, g) + qx::Lorentz_sym_noBL(x, g)), 1e-14);
}

// MuBackTransform maps mu in (0, 1) onto the real line with 0.5 at 0, clamping 0 or less to -1e100
// and 1 or more to 1e100; MuTransform undoes it to within 1e-15.
TEST(PeakShapes, MuTransforms) {
  EXPECT_EQ(qx::MuBackTransform(0.5), 0);
  EXPECT_EQ(qx::MuBackTransform(0), -1e100);
  EXPECT_EQ(qx::MuBackTransform(-0.2), -1e100);
  EXPECT_EQ(qx::MuBackTransform(1), 1e100);
  EXPECT_EQ(qx::MuBackTransform(1.5), 1e100);
  EXPECT_EQ(qx::MuTransform(0), 0.5);
  for (double mu : {1e-6, 0.25, 0.5, 0.9, 0.999})
    EXPECT_NEAR(qx::MuTransform(qx::MuBackTransform(mu)), mu, 1e-15);
}

TEST(PeakShapes, GeneralDescriptionCoversGaussAndLorentz) {
  const double g[3] = {8, 2, 5};
  const double asGauss[7] = {0, 0, 8, 2, 2, 5, 0};
  const double asLorentz[7] = {0, 0, 8, 2, 2, 5, 1};
  for (double x : {0.0, 4.0, 5.0, 5.5, 9.0}) {
    EXPECT_EQ(QxEvalSinglePeak(asGauss, x), qx::Gauss_sym_noBL(x, g));
    EXPECT_EQ(QxEvalSinglePeak(asLorentz, x), qx::Lorentz_sym_noBL(x, g));
  }
  // Asymmetric with baseline: the mixture of the two halves at the position is still A.
  const double asym[7] = {1, -0.1, 8, 2, 6, 5, 0.3};
  // At x0 = 5 the peak term is A = 8 and the baseline 1 - 0.1 * 5 = 0.5; at 8 = 5 + w_hi / 2 the
  // term is half, 4, on a baseline of 0.2.
  EXPECT_DOUBLE_EQ(QxEvalSinglePeak(asym, 5), 8 + 1 - 0.5);
  EXPECT_DOUBLE_EQ(QxEvalSinglePeak(asym, 8), 4 + 1 - 0.8);
  // A null description evaluates to NaN.
  EXPECT_TRUE(std::isnan(QxEvalSinglePeak(nullptr, 1)));
}

}  // namespace
