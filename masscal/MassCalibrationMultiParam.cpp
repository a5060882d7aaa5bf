// SPDX-License-Identifier: MIT
#include "masscal/MassCalibrationMultiParam.h"

#include <cmath>
#include <vector>

#include "frame/Boundary.h"

namespace {

// Newton's method on Mass2Sample(m) = i. It stops after kMaxNewtonSteps at the latest, since
// near the limits of double precision (large indices, tight tolerances) it may never settle.
constexpr int kMaxNewtonSteps = 100;

template <class Model>
double ValueAndSlope(const Model& model, double m, double& slope) {
  slope = model.Mass2SampleDm(m);
  return model.Mass2Sample(m);
}

// Mode 2 with one power function per step instead of two: m^(p3-1) = m^p3 / m.
double ValueAndSlope(const MassCalibration_3p& model, double m, double& slope) {
  if (!(m > 0)) return ValueAndSlope<MassCalibration_3p>(model, m, slope);
  const double* p = model.parameters.data();
  const double power = std::pow(m, p[2]);
  slope = power / m * (p[0] * p[2]);
  return p[0] * power + p[1];
}

template <class Model>
double NewtonInversion(const Model& model, double i, double m0, double tol) {
  double m = m0;
  for (int step = 0; step < kMaxNewtonSteps; ++step) {
    double slope;
    const double diff = ValueAndSlope(model, m, slope) - i;
    if (std::isnan(diff)) return qx::kNaN;
    if (!(std::fabs(diff) > tol)) return m;
    m -= diff / slope;
  }
  return m;
}

// Indices before that of the smallest meaningful mass (1e-6) give 0; otherwise Newton from
// the square-root law of the model's p1 and p2.
template <class Model>
double NewtonSample2Mass(const Model& model, double i) {
  if (model.Mass2Sample(1e-6) > i) return 0.0;
  return model.NumSample2Mass(
      i, MassCalibration::SqrtLawMass(i, model.parameters[0], model.parameters[1]));
}

bool Succeeded(int info) { return qx::FitAccepted(qx::LibraryFit::kCalibrationModes2To5, info); }

constexpr qx::LibraryFit kStage = qx::LibraryFit::kCalibrationModes2To5;

// The first stage of modes 2, 4 and 5: the square-root law through the points of lowest and
// highest mass, fitted to all points; the result goes to ab and to the model's twoParamP1/P2.
// Returns the fit's outcome code.
int SqrtLawStage(MassCalibration& model, unsigned nbrPoints, const double* mass, const double* tof,
                 const double* weight, double* ab) {
  MassCalibration::TwoPointStart(nbrPoints, mass, tof, ab);
  const int info = MassCalibration::FitStage(kStage, MassCalibration::MassCalibrationFunc_std2p_LM,
                                             2, ab, nbrPoints, mass, tof, weight);
  model.twoParamP1 = ab[0];
  model.twoParamP2 = ab[1];
  return info;
}

// What the square-root law p1*sqrt(m) + p2 leaves over at each point.
std::vector<double> SqrtLawResiduals(unsigned nbrPoints, const double* mass, const double* tof,
                                     const double* p) {
  std::vector<double> r(nbrPoints);
  for (unsigned k = 0; k < nbrPoints; ++k)
    r[k] = tof[k] - MassCalibration::MassCalibrationFunc_std2p_LM(mass[k], p);
  return r;
}

}  // namespace

// ---- mode 2 ----

MassCalibration_3p::MassCalibration_3p() : MassCalibration(2, "i = p1*m^p3 + p2", 3) {}

double MassCalibration_3p::Mass2Sample(double m) const {
  if (m < 0) return 0.0;
  return parameters[0] * std::pow(m, parameters[2]) + parameters[1];
}

double MassCalibration_3p::Mass2SampleDm(double m) const {
  if (m < 0) return 0.0;
  return std::pow(m, parameters[2] - 1) * (parameters[0] * parameters[2]);
}

double MassCalibration_3p::NumSample2Mass(double i, double m0) const {
  return NewtonInversion(*this, i, m0, 1e-4);
}

double MassCalibration_3p::Sample2Mass(double i) const { return NewtonSample2Mass(*this, i); }

double MassCalibration_3p::MassCalibrationFunc_3p_LM(double m, const double* q) {
  return q[0] * std::pow(m, q[2]) + q[1];
}

bool MassCalibration_3p::Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                                   const double* weight) {
  if (nbrPoints < 2) return false;
  double ab[2];
  SqrtLawStage(*this, nbrPoints, mass, tof, weight, ab);
  // Exponent 1/2: the full fit starts exactly on the square-root law just fitted.
  parameters = {ab[0], ab[1], 0.5};
  if (nbrPoints == 2) return true;
  return Succeeded(FitStage(kStage, MassCalibrationFunc_3p_LM, 3, parameters.data(), nbrPoints,
                            mass, tof, weight));
}

// ---- mode 3 ----

MassCalibration_4p::MassCalibration_4p()
    : MassCalibration(3, "i = p1*sqrt(m) + p2 + p3*(m-p4)^2", 4) {}

double MassCalibration_4p::Mass2Sample(double m) const {
  if (m < 0) return 0.0;
  const double d = m - parameters[3];
  return parameters[0] * std::sqrt(m) + parameters[1] + parameters[2] * d * d;
}

double MassCalibration_4p::Mass2SampleDm(double m) const {
  if (m < 0) return 0.0;
  return parameters[0] / (2 * std::sqrt(m)) + 2 * parameters[2] * (m - parameters[3]);
}

double MassCalibration_4p::NumSample2Mass(double i, double m0) const {
  return NewtonInversion(*this, i, m0, 1e-10);
}

double MassCalibration_4p::Sample2Mass(double i) const { return NewtonSample2Mass(*this, i); }

double MassCalibration_4p::MassCalibrationFunc_parabola(double m, const double* q) {
  const double d = m - q[1];
  return q[0] * d * d;
}

double MassCalibration_4p::MassCalibrationFunc_4p_LM(double m, const double* q) {
  const double d = m - q[3];
  return q[0] * std::sqrt(m) + q[1] + q[2] * d * d;
}

bool MassCalibration_4p::Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                                   const double* weight) {
  if (nbrPoints < 3) return false;
  double* p = parameters.data();
  FitStage(kStage, MassCalibrationFunc_std2p_LM, 2, p, nbrPoints, mass, tof, weight);
  twoParamP1 = p[0];
  twoParamP2 = p[1];
  {
    const std::vector<double> r = SqrtLawResiduals(nbrPoints, mass, tof, p);
    // A correction of well under a sample over masses up to several hundred (-0.09 samples
    // at mass 500), so the stage starts next to the square-root law; non-zero because the
    // Jacobian's difference step is relative to the value. 200 lies inside the usual range.
    p[2] = -1e-6;
    p[3] = 200;
    FitStage(kStage, MassCalibrationFunc_parabola, 2, p + 2, nbrPoints, mass, r.data(), weight);
  }
  return Succeeded(FitStage(kStage, MassCalibrationFunc_4p_LM, 4, p, nbrPoints, mass, tof, weight));
}

// ---- mode 4 ----

MassCalibration_5p::MassCalibration_5p()
    : MassCalibration(4, "i = p1*sqrt(m) + p2 + p3*m^2 + p4*m + p5", 5) {}

double MassCalibration_5p::Mass2Sample(double m) const {
  if (m < 0) return 0.0;
  const double* p = parameters.data();
  return p[0] * std::sqrt(m) + p[1] + p[2] * m * m + p[3] * m + p[4];
}

double MassCalibration_5p::Mass2SampleDm(double m) const {
  if (m < 0) return 0.0;
  const double* p = parameters.data();
  return p[0] / (2 * std::sqrt(m)) + 2 * p[2] * m + p[3];
}

double MassCalibration_5p::NumSample2Mass(double i, double m0) const {
  return NewtonInversion(*this, i, m0, 1e-8);
}

double MassCalibration_5p::Sample2Mass(double i) const { return NewtonSample2Mass(*this, i); }

double MassCalibration_5p::MassCalibrationFunc_5p_1stpart_LM(double m, const double* q) {
  return MassCalibrationFunc_std2p_LM(m, q);
}

double MassCalibration_5p::MassCalibrationFunc_5p_LM(double m, const double* q) {
  return q[0] * std::sqrt(m) + q[1] + q[2] * m * m + q[3] * m + q[4];
}

double MassCalibration_5p::MassCalibrationFunc_5p_2ndpart_LM(double m, const double* q) {
  return q[0] * m * m + q[1] * m + q[2];
}

bool MassCalibration_5p::Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                                   const double* weight) {
  if (nbrPoints < 5) return false;
  double* p = parameters.data();
  double ab[2];
  // MassCalibrationFunc_5p_1stpart_LM is the square-root law itself.
  const int info = SqrtLawStage(*this, nbrPoints, mass, tof, weight, ab);
  p[0] = ab[0];
  p[1] = ab[1];
  const std::vector<double> r = SqrtLawResiduals(nbrPoints, mass, tof, p);
  // As in mode 3: a polynomial of well under a sample at the usual masses (-0.85 samples at
  // mass 500), with every coefficient non-zero so that each difference step has a scale.
  p[2] = -5e-6;
  p[3] = 0.001;
  p[4] = -0.1;
  FitStage(kStage, MassCalibrationFunc_5p_2ndpart_LM, 3, p + 2, nbrPoints, mass, r.data(), weight);
  return Succeeded(info);
}

// ---- mode 5 ----

MassCalibration_3p2::MassCalibration_3p2() : MassCalibration(5, "m = p1*i^2 + p2*i + p3", 3) {}

double MassCalibration_3p2::Mass2Sample(double m) const {
  const double* p = parameters.data();
  const double d = p[1] * p[1] - 4 * p[0] * (p[2] - m);
  if (d < 0) return 0.0;
  return (std::sqrt(d) - p[1]) / (2 * p[0]);
}

double MassCalibration_3p2::Sample2Mass(double i) const {
  const double* p = parameters.data();
  return p[0] * i * i + p[1] * i + p[2];
}

double MassCalibration_3p2::MassCalibrationFunc_3p2_LM(double m, const double* q) {
  return (std::sqrt(q[1] * q[1] - 4 * q[0] * (q[2] - m)) - q[1]) / (2 * q[0]);
}

bool MassCalibration_3p2::Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                                    const double* weight) {
  if (nbrPoints < 3) return false;
  double ab[2];
  SqrtLawStage(*this, nbrPoints, mass, tof, weight, ab);
  // Start from the quadratic that equals the square-root law: ((i - b)/a)^2.
  const double c = SqrtLawScale(ab[0]);
  parameters = {c, -2 * ab[1] * c, ab[1] * ab[1] * c};
  return Succeeded(FitStage(kStage, MassCalibrationFunc_3p2_LM, 3, parameters.data(), nbrPoints,
                            mass, tof, weight));
}
