// SPDX-License-Identifier: MIT
// Calibration of a raw spectrum without calibration points: the square-root law
// i = p1*sqrt(m) + p2 under which the strongest peaks lie closest to whole masses, found by
// exhaustive grid search and refined on ever finer grids. One object per search.
#pragma once

#include <vector>

class BruteForceMassCalib {
 public:
  // The grid limits assume times in ns; below 10 ps per sample the start grids (whose p1
  // count grows as 1/sampleInterval) would exceed 100 times their size at 1 ns.
  static constexpr float kMinSampleInterval = 0.01f;

  // Copies n samples.
  BruteForceMassCalib(const double* spectrum, int n);

  // The whole search: searchMode 0 searches three start grids; 1 also a wide grid and keeps
  // the better of the two results; above 1 leaves p1, p2 as they are.
  void calibrateSpectrum(int searchMode, int nbrPeaks, double& p1, double& p2);
  // Zeroes the samples up to blankingTime + 700 (relative to startDelay).
  void eliminateRinging();
  // Takes nbrPeaks maxima one after the other, zeroing each peak out to twice its
  // half-maximum distance on each side.
  void findPeaks(int nbrPeaks);
  // Index of the first largest value in from..to; 0 when from > to or none exceeds -1e200.
  static int getMaxIndex(const double* values, int from, int to);
  static double tofToMass(double t, double p1, double p2);
  static double massToTof(double m, double p1, double p2);
  // Sum over the peaks of the distance of their mass from a whole number.
  double errorFunction(double p1, double p2) const;
  // Best pair of the grid (first in scan order among equals) into p1, p2; returns its error,
  // or 1e100 (p1, p2 unchanged) when no pair has a smaller one.
  double gridFindMassCalib(double& p1, double& p2, double p1From, double p1To, double p1Step,
                           double p2From, double p2To, double p2Step) const;
  // Grids of +-5 steps around (p1, p2), the step shrinking tenfold down to minStep.
  void refineMassCalib(double& p1, double& p2, double step, double minStep) const;

  int blankingTime = 2000;  // in the unit of sampleInterval
  int startDelay = 0;       // time of sample 0
  float sampleInterval = 1.0f;
  std::vector<double> spectrum;  // own copy; the search zeroes parts of it
  std::vector<int> peaks;        // sample indices, in the order found
};
