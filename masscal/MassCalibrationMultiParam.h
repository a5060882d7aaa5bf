// SPDX-License-Identifier: MIT
// Calibration laws with more than two parameters (modes 2 to 5). Each fit starts with a
// square-root-law stage, whose result it leaves in twoParamP1/twoParamP2. Modes 2, 3 and 4
// have no closed-form inverse and find the mass of an index by Newton iteration.
#pragma once

#include "masscal/MassCalibration.h"

// Mode 2: i = p1*m^p3 + p2. Needs 2 points.
class MassCalibration_3p : public MassCalibration {
 public:
  MassCalibration_3p();
  lmcurve_model FullModel() const override { return MassCalibrationFunc_3p_LM; }
  double Mass2Sample(double m) const override;
  double Sample2Mass(double i) const override;
  bool Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                 const double* weight) override;
  double Mass2SampleDm(double m) const;              // d(index)/d(mass)
  double NumSample2Mass(double i, double m0) const;  // Newton from m0, to 1e-4 samples

  static double MassCalibrationFunc_3p_LM(double m, const double* q);
};

// Mode 3: i = p1*sqrt(m) + p2 + p3*(m-p4)^2. Needs 3 points; its first stage starts from the
// parameters the model holds.
class MassCalibration_4p : public MassCalibration {
 public:
  MassCalibration_4p();
  lmcurve_model FullModel() const override { return MassCalibrationFunc_4p_LM; }
  double Mass2Sample(double m) const override;
  double Sample2Mass(double i) const override;
  bool Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                 const double* weight) override;
  double Mass2SampleDm(double m) const;
  double NumSample2Mass(double i, double m0) const;  // to 1e-10 samples

  static double MassCalibrationFunc_parabola(double m, const double* q);
  static double MassCalibrationFunc_4p_LM(double m, const double* q);
};

// Mode 4: i = p1*sqrt(m) + p2 + p3*m^2 + p4*m + p5. Needs 5 points; the polynomial is fitted
// to what the square-root law leaves over, and success follows the square-root stage.
class MassCalibration_5p : public MassCalibration {
 public:
  MassCalibration_5p();
  lmcurve_model FullModel() const override { return MassCalibrationFunc_5p_LM; }
  double Mass2Sample(double m) const override;
  double Sample2Mass(double i) const override;
  bool Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                 const double* weight) override;
  double Mass2SampleDm(double m) const;
  double NumSample2Mass(double i, double m0) const;  // to 1e-8 samples

  static double MassCalibrationFunc_5p_1stpart_LM(double m, const double* q);
  static double MassCalibrationFunc_5p_2ndpart_LM(double m, const double* q);
  // The whole law; p2 and p5 are one constant term, so their errors are not separable.
  static double MassCalibrationFunc_5p_LM(double m, const double* q);
};

// Mode 5: m = p1*i^2 + p2*i + p3. Needs 3 points.
class MassCalibration_3p2 : public MassCalibration {
 public:
  MassCalibration_3p2();
  lmcurve_model FullModel() const override { return MassCalibrationFunc_3p2_LM; }
  double Mass2Sample(double m) const override;
  double Sample2Mass(double i) const override;
  bool Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                 const double* weight) override;

  static double MassCalibrationFunc_3p2_LM(double m, const double* q);
};
