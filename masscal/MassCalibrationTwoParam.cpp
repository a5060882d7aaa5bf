// SPDX-License-Identifier: MIT
#include "masscal/MassCalibrationTwoParam.h"

#include <cmath>

#include "frame/Boundary.h"

// ---- mode 0 ----

MassCalibration_Std::MassCalibration_Std() : MassCalibration(0, "i = p1*sqrt(m) + p2", 2) {}

double MassCalibration_Std::Mass2Sample(double m) const {
  // Negative masses map to index 0.
  if (m < 0) return 0.0;
  return parameters[0] * std::sqrt(m) + parameters[1];
}

double MassCalibration_Std::Sample2Mass(double i) const {
  // Indices before p2, the index of mass 0, give 0 instead of the mirrored branch of the parabola.
  // With p1 = 1000 and p2 = 50, index 1050 gives mass 1.
  if (i < parameters[1]) return 0.0;
  return SqrtLawMass(i, parameters[0], parameters[1]);
}

double MassCalibration_Std::MassCalibrationFunc_Std_LM(double m, const double* p) {
  return MassCalibrationFunc_std2p_LM(m, p);
}

bool MassCalibration_Std::Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                                    const double* weight) {
  double* p = parameters.data();
  // With no points the fit fails; the parameters stay as they were and the square-root results
  // become 0.
  if (nbrPoints == 0) {
    twoParamP1 = twoParamP2 = 0.0;
    return false;
  }
  if (nbrPoints == 1) {
    // One point keeps the held offset p2 and solves for p1: with p2 = 0, index 1000 at mass 4
    // gives p1 = 500.
    p[0] = (tof[0] - p[1]) / std::sqrt(mass[0]);
    twoParamP1 = p[0];
    twoParamP2 = p[1];
    return true;
  }
  // The line through the first two points in sqrt(mass) is the answer for two points and the start
  // for a fit of more.
  p[0] = (tof[1] - tof[0]) / (std::sqrt(mass[1]) - std::sqrt(mass[0]));
  p[1] = tof[0] - std::sqrt(mass[0]) * p[0];
  twoParamP1 = p[0];
  twoParamP2 = p[1];
  if (nbrPoints == 2) return true;
  const int info = FitStage(qx::LibraryFit::kCalibrationMode0, MassCalibrationFunc_Std_LM, 2, p,
                            nbrPoints, mass, tof, weight);
  twoParamP1 = p[0];
  twoParamP2 = p[1];
  return qx::FitAccepted(qx::LibraryFit::kCalibrationMode0, info);
}

// ---- mode 1 ----

MassCalibration_Inv::MassCalibration_Inv() : MassCalibration(1, "i = p1*1/sqrt(m) + p2", 2) {}

double MassCalibration_Inv::Mass2Sample(double m) const {
  // Non-positive masses get a fixed large index, since p1/sqrt(m) has no finite value there.
  if (m <= 0) return 2000000000.0;
  return parameters[1] + parameters[0] / std::sqrt(m);
}

double MassCalibration_Inv::Sample2Mass(double i) const {
  const double p1 = parameters[0], p2 = parameters[1];
  // This is p1^2/(i - p2)^2, infinite at i = p2: p1 = 1000, p2 = 0 and i = 100 give mass 100.
  return p1 * p1 / (i * i - 2 * i * p2 + p2 * p2);
}

double MassCalibration_Inv::GetSmallestMass(int nbrSamples, double) const {
  // Beyond p2 the mass falls as the index grows, so the smallest mass is at the last index.
  return Sample2Mass(nbrSamples);
}

double MassCalibration_Inv::GetLargestMass(int, double maxMassStep) const {
  const double p2 = parameters[1];
  // The mass one sample past the singular index p2 is the answer when no step limit is given.
  const double m1 = Sample2Mass(p2 + 1);
  if (maxMassStep == 0) return m1;
  // The mass step falls like 2*p1^2/k^3, so any sensible step is met long before the limit;
  // a negative or NaN step, or NaN parameters, would never be.
  if (!(maxMassStep > 0)) return qx::kNaN;
  constexpr int kMaxSteps = 10000000;
  double a = m1;
  // Walks away from p2 until the mass drop to the next index is at most maxMassStep, for at most
  // kMaxSteps steps. With p1 = 1000, p2 = 0 and a step of 1, index 125 to 126 drops 1.01 and 126
  // to 127 drops 0.99, so 1e6/126^2 ≈ 62.99 is returned.
  for (int k = 1; k <= kMaxSteps; ++k) {
    a = Sample2Mass(p2 + k);
    const double step = a - Sample2Mass(p2 + k + 1);
    if (std::isnan(step)) return qx::kNaN;
    if (step <= maxMassStep) return a;
  }
  return a;
}

double MassCalibration_Inv::MassCalibrationFunc_Inv_LM(double m, const double* p) {
  return p[1] + p[0] / std::sqrt(m);
}

bool MassCalibration_Inv::Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                                    const double*) {
  double* p = parameters.data();
  if (nbrPoints < 2) {
    twoParamP1 = twoParamP2 = 0.0;
    return false;
  }
  if (nbrPoints == 2) {
    p[0] = (tof[1] - tof[0]) / (1 / std::sqrt(mass[1]) - 1 / std::sqrt(mass[0]));
    p[1] = tof[0] - p[0] / std::sqrt(mass[0]);
    twoParamP1 = p[0];
    twoParamP2 = p[1];
    return true;
  }
  // Three or more points fit from the parameters the model holds, with no two-point start, and
  // always with weights 1.
  const int info = FitStage(qx::LibraryFit::kCalibrationMode1, MassCalibrationFunc_Inv_LM, 2, p,
                            nbrPoints, mass, tof, nullptr);
  twoParamP1 = p[0];
  twoParamP2 = p[1];
  return qx::FitAccepted(qx::LibraryFit::kCalibrationMode1, info);
}
