// SPDX-License-Identifier: MIT
#include "masscal/BruteForceMassCalib.h"

#include <algorithm>
#include <cmath>

// Finds p1, p2 of the square-root law for a copied spectrum. calibrateSpectrum blanks the early
// samples, then takes the strongest peaks one by one and clears each. It then scores candidate
// pairs by how far the peaks' masses fall from whole numbers. Coarse grids give start points that
// refineMassCalib narrows with ever finer grids. Both eliminateRinging and findPeaks change the
// spectrum, and errorFunction reads only the peaks list, so those two must run before any scoring.
BruteForceMassCalib::BruteForceMassCalib(const double* spectrum, int n)
    : spectrum(spectrum, spectrum + n) {}

void BruteForceMassCalib::calibrateSpectrum(int searchMode, int nbrPeaks, double& p1, double& p2) {
  if (searchMode > 1) return;
  eliminateRinging();
  findPeaks(nbrPeaks);
  const float s = sampleInterval;
  const float o = startDelay / s;

  double wideP1 = p1, wideP2 = p2, wideError = HUGE_VAL;
  if (searchMode == 1) {
    // Wide search: p1 from 100 to 17000 and p2 within ±2000 (shifted by o), both in steps of 5,
    // then refined at steps 5, 0.5, … down to 5e-6.
    gridFindMassCalib(wideP1, wideP2, 100, 17000, 5, -2000 - o, 2000 - o, 5);
    refineMassCalib(wideP1, wideP2, 5, 1e-6);
    wideError = errorFunction(wideP1, wideP2);
  }

  // Three bands of p1 (the flight-time scale of common instruments), p2 over the first 1000.
  const float p1Bands[3][2] = {{500, 840}, {1500, 1900}, {3000, 3700}};
  double a[3], b[3], e[3];
  for (int g = 0; g < 3; ++g) {
    a[g] = p1;
    b[g] = p2;
    e[g] =
        gridFindMassCalib(a[g], b[g], p1Bands[g][0] / s, p1Bands[g][1] / s, 3, 0 - o, 1000 - o, 3);
  }
  // Lowest error wins, and on ties the later band is taken. For example, e = {0.4, 0.4, 0.9} picks
  // band 1.
  const int best = (e[0] < e[1] && e[0] < e[2]) ? 0 : (e[1] < e[2] ? 1 : 2);
  p1 = a[best];
  p2 = b[best];
  // Refinement steps run 3, 0.3, … down to 3e-6, seven levels in all.
  refineMassCalib(p1, p2, 3, 1e-6);

  // Only a strictly smaller wide error replaces the band result. In mode 0 wideError stays
  // HUGE_VAL, so it never does.
  if (wideError < errorFunction(p1, p2)) {
    p1 = wideP1;
    p2 = wideP2;
  }
}

void BruteForceMassCalib::eliminateRinging() {
  // Window in time units, counted from sample 0. For example, blankingTime 2000, startDelay 0 and
  // sampleInterval 1 zero samples 0 to 2699.
  const long long blankTime = static_cast<long long>(blankingTime) - startDelay + 700;
  const double n = std::trunc(static_cast<double>(static_cast<float>(blankTime) / sampleInterval));
  if (n > 0 && n < static_cast<double>(spectrum.size()))
    std::fill(spectrum.begin(), spectrum.begin() + static_cast<long long>(n), 0.0);
}

void BruteForceMassCalib::findPeaks(int nbrPeaks) {
  peaks.clear();
  const long long last = static_cast<long long>(spectrum.size()) - 1;
  double* y = spectrum.data();
  for (int n = 0; n < nbrPeaks; ++n) {
    // Earlier peaks are already zeroed, so this finds the next strongest. Once the maximum is no
    // longer positive, only that sample is zeroed, and later rounds can return the same index
    // again.
    const long long idx = getMaxIndex(y, 0, static_cast<int>(last));
    const double v = y[idx];
    peaks.push_back(static_cast<int>(idx));
    const double half = 0.5 * v;

    long long right = idx;
    if (v > half && idx < last) {
      long long k = idx + 1;
      while (y[k] > half && k < last) ++k;
      // Clears twice the distance to the first sample at or below half maximum. For example, idx
      // 100 and k 103 give right 106.
      right = idx + 2 * (k - idx);
    }
    right = std::min(right, last);

    long long left = idx;
    if (v > half && idx > 0) {
      long long j = idx - 1;
      while (y[j] > half && j > 0) --j;
      left = y[j] > half ? 0 : idx - 2 * (idx - j);
    }
    left = std::max(left, 0LL);

    std::fill(y + left, y + right + 1, 0.0);
  }
}

int BruteForceMassCalib::getMaxIndex(const double* values, int from, int to) {
  double best = -1e200;
  int index = 0;
  for (int k = from; k <= to; ++k)
    if (values[k] > best) {
      best = values[k];
      index = k;
    }
  return index;
}

double BruteForceMassCalib::tofToMass(double t, double p1, double p2) {
  const double r = p2 / p1;
  const double u = t / p1;
  // This is ((t - p2) / p1)^2, the inverse of massToTof for t >= p2. For example, p1 2, p2 1 and t
  // 7 give 9, and massToTof(9) gives 7.
  return r * r + (u * u - 2 * t * p2 / (p1 * p1));
}

double BruteForceMassCalib::massToTof(double m, double p1, double p2) {
  return std::sqrt(m) * p1 + p2;
}

double BruteForceMassCalib::errorFunction(double p1, double p2) const {
  double e = 0;
  for (int t : peaks) {
    const double m = tofToMass(t, p1, p2);
    // Truncation in double: the same as through a 32-bit integer wherever that is defined.
    e += std::fabs(std::trunc(m + 0.5) - m);
  }
  return e;
}

double BruteForceMassCalib::gridFindMassCalib(double& p1, double& p2, double p1From, double p1To,
                                              double p1Step, double p2From, double p2To,
                                              double p2Step) const {
  double best = 1e100;
  // A step too small to change the value (or not positive) ends that axis after one value.
  for (double a = p1From; a <= p1To;) {
    for (double h = p2From; h <= p2To;) {
      const double e = errorFunction(a, h);
      if (e < best) {
        best = e;
        p1 = a;
        p2 = h;
      }
      const double next = h + p2Step;
      if (!(next > h)) break;
      h = next;
    }
    const double next = a + p1Step;
    if (!(next > a)) break;
    a = next;
  }
  return best;
}

void BruteForceMassCalib::refineMassCalib(double& p1, double& p2, double step,
                                          double minStep) const {
  for (; step >= minStep; step /= 10) {
    // Each level scans about 11 values per axis centred on the current best, and the next, tenfold
    // finer level recentres on the result.
    const double w = 5 * step;
    gridFindMassCalib(p1, p2, p1 - w, p1 + w, step, p2 - w, p2 + w, step);
  }
}
