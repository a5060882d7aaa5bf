// SPDX-License-Identifier: MIT
// The two-parameter calibration laws: square root (mode 0) and inverse square root (mode 1).
#pragma once

#include "masscal/MassCalibration.h"

// Mode 0: i = p1*sqrt(m) + p2.
class MassCalibration_Std : public MassCalibration {
 public:
  MassCalibration_Std();
  lmcurve_model FullModel() const override { return MassCalibrationFunc_Std_LM; }
  double Mass2Sample(double m) const override;
  double Sample2Mass(double i) const override;
  // One point keeps the held p2; two points give the exact law; more are fitted (weighted).
  bool Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                 const double* weight) override;

  static double MassCalibrationFunc_Std_LM(double m, const double* p);
};

// Mode 1: i = p1/sqrt(m) + p2; mass grows without bound as i approaches p2 from above.
class MassCalibration_Inv : public MassCalibration {
 public:
  MassCalibration_Inv();
  lmcurve_model FullModel() const override { return MassCalibrationFunc_Inv_LM; }
  double Mass2Sample(double m) const override;
  double Sample2Mass(double i) const override;
  double GetSmallestMass(int nbrSamples, double maxMassStep) const override;
  // The mass just above p2 where adjacent samples are at most maxMassStep apart in mass.
  double GetLargestMass(int nbrSamples, double maxMassStep) const override;
  // Needs two points; more are fitted from the held parameters with all weights 1 (the
  // weight argument is not used).
  bool Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                 const double* weight) override;

  static double MassCalibrationFunc_Inv_LM(double m, const double* p);
};
