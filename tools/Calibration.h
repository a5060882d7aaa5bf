// SPDX-License-Identifier: MIT
// Mass calibration through the library, for the calibrate, tof2mass, mass2tof and autocal
// subcommands and the demo.
#pragma once

#include <string>
#include <vector>

namespace qxcli {

struct CalibrationInfo {
  std::string description;
  int nbrParams = 0;
};

// Description and parameter count of a mode (switches the library's current model).
CalibrationInfo MassCalibInfo(int mode);

struct CalibrationFit {
  std::vector<double> params;
  double twoParamP1 = 0, twoParamP2 = 0;
};

// Fits mode `mode` to points (mass, sample index, weight; weights may be empty).
CalibrationFit MassCalibrate(int mode, const std::vector<double>& mass,
                             const std::vector<double>& tof, const std::vector<double>& weight);

// Throws InputError unless params has the mode's parameter count.
void RequireParamCount(int mode, const std::vector<double>& params, const std::string& option);

struct BruteForceSettings {
  int nbrPeaks = 6;
  int startDelay = 0;
  int blankingTime = 2000;
  double sampleInterval = 1.0;
  int searchMode = 0;  // 1: also the wide grid
};

// Square-root-law parameters (mode 0) of a spectrum without calibration points.
void BruteForceCalibrate(const std::vector<double>& spectrum, const BruteForceSettings& s,
                         double& p1, double& p2);

}  // namespace qxcli
