// SPDX-License-Identifier: MIT
// The abstract calibration model between sample index and mass. The switch that keeps exactly
// one model current is in CurrentCalibration.h.
#pragma once

#include <vector>

#include "peakfit/FitOutcome.h"
#include "peakfit/lmcurve.h"

class MassCalibration {
 public:
  // mode and description are fixed for the model's life; all nbrParameters parameters start
  // at 0.0 and their count never changes.
  MassCalibration(int mode, const char* description, int nbrParameters);
  virtual ~MassCalibration();

  virtual double Mass2Sample(double m) const = 0;
  virtual double Sample2Mass(double i) const = 0;
  // No range check: callers pass 0 .. GetNbrParameters() - 1.
  virtual double GetCalibrationParameter(int index) const;
  virtual void SetCalibrationParameter(int index, double value);
  // Mass range a spectrum of nbrSamples samples can show. Here: from the larger of 0 and the
  // mass of sample 0 up to the mass of sample nbrSamples; maxMassStep is for models whose mass
  // has no upper bound.
  virtual double GetSmallestMass(int nbrSamples, double maxMassStep) const;
  virtual double GetLargestMass(int nbrSamples, double maxMassStep) const;
  // Fits the parameters to nbrPoints (mass, sample index) points; weight may be null (all 1).
  virtual bool Calibrate(unsigned nbrPoints, const double* mass, const double* tof,
                         const double* weight) = 0;

  // The law as a function of mass with all parameters, i = f(m, parameters) (mode 5: its
  // inverse), for the standard errors below.
  virtual lmcurve_model FullModel() const = 0;

  // Standard errors of the current parameters against nbrPoints (mass, sample index) points
  // (weight may be null; mode 1 always weights 1), from the Jacobian of the weighted residuals
  // at the parameters, and the reduced chi-square. stdErr holds GetNbrParameters() values.
  // False when no estimate can be made (fewer points than parameters give NaN and true).
  bool ParameterErrors(unsigned nbrPoints, const double* mass, const double* tof,
                       const double* weight, double* stdErr, double* reducedChi2) const;

  int GetNbrParameters() const { return static_cast<int>(parameters.size()); }
  // False when a fit left an infinite or NaN parameter (degenerate points, for example all
  // masses equal), which some minimiser outcomes still count as success.
  bool ParametersFinite() const;

  int mode;
  char description[64];
  std::vector<double> parameters;
  double twoParamP1 = 0.0;  // the square-root-law result a fit produced on its way
  double twoParamP2 = 0.0;

  // Shared pieces of the models' conversions and fits.
  // i = q[1] + q[0]*sqrt(m): the square-root law every model's fit starts from.
  static double MassCalibrationFunc_std2p_LM(double m, const double* q);
  // One weighted fit stage over all points with the control settings of `fit`; returns the
  // minimiser's outcome code.
  static int FitStage(qx::LibraryFit fit, lmcurve_model f, int nbrPar, double* par,
                      unsigned nbrPoints, const double* x, const double* y, const double* weight);
  // Square-root law through the points of lowest and highest mass (earlier point wins ties).
  static void TwoPointStart(unsigned nbrPoints, const double* mass, const double* tof, double* ab);
  // 1/p1^2, the mass scale of the square-root law; a zero p1 counts as 1e-5.
  static double SqrtLawScale(double p1);
  // Mass of index i under the square-root law, ((i - p2)/p1)^2 in expanded form.
  static double SqrtLawMass(double i, double p1, double p2);
};
