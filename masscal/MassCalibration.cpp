// SPDX-License-Identifier: MIT
#include "masscal/MassCalibration.h"

#include <cmath>
#include <cstdio>
#include <memory>

// description{} zeroes all 64 chars, and snprintf copies at most 63 chars of the given text plus a
// terminator, so a longer description is cut.
MassCalibration::MassCalibration(int mode, const char* description, int nbrParameters)
    : mode(mode), description{}, parameters(nbrParameters, 0.0) {
  std::snprintf(this->description, sizeof this->description, "%s", description);
}

MassCalibration::~MassCalibration() = default;

double MassCalibration::GetCalibrationParameter(int index) const { return parameters[index]; }

void MassCalibration::SetCalibrationParameter(int index, double value) {
  parameters[index] = value;
}

// Any infinite or NaN value fails; a model with no parameters passes.
bool MassCalibration::ParametersFinite() const {
  for (double v : parameters)
    if (!std::isfinite(v)) return false;
  return true;
}

// This suits laws whose mass rises with index; a negative mass at sample 0 is raised to 0.
double MassCalibration::GetSmallestMass(int, double) const {
  return std::fmax(0.0, Sample2Mass(0));
}

double MassCalibration::GetLargestMass(int nbrSamples, double) const {
  return Sample2Mass(nbrSamples);
}

double MassCalibration::MassCalibrationFunc_std2p_LM(double m, const double* q) {
  return q[1] + q[0] * std::sqrt(m);
}

// The fit runs in place: par holds the start on entry and the fitted values after. Callers judge
// the returned info with qx::FitAccepted.
int MassCalibration::FitStage(qx::LibraryFit fit, lmcurve_model f, int nbrPar, double* par,
                              unsigned nbrPoints, const double* x, const double* y,
                              const double* weight) {
  lm_status_struct status;
  const lmcurve_weighted_data_struct data = {x, y, weight, f};
  qx::RunFit(fit, nbrPar, par, static_cast<int>(nbrPoints), &data, lmcurve_weighted_evaluate,
             &status);
  return status.info;
}

bool MassCalibration::ParameterErrors(unsigned nbrPoints, const double* mass, const double* tof,
                                      const double* weight, double* stdErr,
                                      double* reducedChi2) const {
  // Mode 1 gets null weights here to match its fit, which ignores them. Every mode uses mode 0's
  // control settings.
  const lmcurve_weighted_data_struct data = {mass, tof, mode == 1 ? nullptr : weight, FullModel()};
  return qx::ParameterErrors(GetNbrParameters(), parameters.data(), static_cast<int>(nbrPoints),
                             &data, lmcurve_weighted_evaluate,
                             qx::LibraryControl(qx::LibraryFit::kCalibrationMode0), stdErr,
                             reducedChi2);
}

void MassCalibration::TwoPointStart(unsigned nbrPoints, const double* mass, const double* tof,
                                    double* ab) {
  // Strict comparisons keep the earliest point on ties, and callers pass at least two points. For
  // example, masses 1 and 100 at indices 1000 and 10000 give ab = {1000, 0}.
  double lo = 1e100, hi = -1e100;
  unsigned kLo = 0, kHi = 0;
  for (unsigned k = 0; k < nbrPoints; ++k) {
    if (mass[k] < lo) lo = mass[k], kLo = k;
    if (mass[k] > hi) hi = mass[k], kHi = k;
  }
  ab[0] = (tof[kHi] - tof[kLo]) / (std::sqrt(mass[kHi]) - std::sqrt(mass[kLo]));
  ab[1] = tof[kLo] - ab[0] * std::sqrt(mass[kLo]);
}

// Keeps the scale finite when p1 is 0.
double MassCalibration::SqrtLawScale(double p1) { return p1 == 0.0 ? 1e10 : 1.0 / (p1 * p1); }

double MassCalibration::SqrtLawMass(double i, double p1, double p2) {
  // With p1 = 1000, p2 = 0 and i = 10000, c is 1e-6 and the mass is 1e-6 * 1e8 = 100.
  const double c = SqrtLawScale(p1);
  return c * i * i - 2 * p2 * c * i + p2 * p2 * c;
}
