// SPDX-License-Identifier: MIT
#include "peakfit/ResolutionFit.h"

#include <cmath>

#include "peakfit/FitOutcome.h"
#include "peakfit/lmmin.h"

namespace qx {

// R0 times a logistic step: at mass = m0 the exponential is 1, so the value is R0 * (1 - 1/2) = R0
// / 2; with dm > 0 it tends to 0 far below m0 and to R0 far above.
double ResolutionFunction(double mass, const double* par) {
  return par[0] * (1 - 1 / (std::exp((mass - par[1]) / par[2]) + 1));
}

namespace {

struct ResolutionData {
  const double* mass;
  const double* resolution;
};

// Residuals measured minus model at each of the n points; the info flag is never set, so this
// callback never asks the minimiser to stop.
void EvaluateResolution(const double* par, int n, const void* data, double* fvec, int*) {
  const auto& d = *static_cast<const ResolutionData*>(data);
  for (int i = 0; i < n; ++i) fvec[i] = d.resolution[i] - ResolutionFunction(d.mass[i], par);
}

}  // namespace

bool FitResolution(int n, const double* mass, const double* resolution, double* par3) {
  lm_status_struct status;
  // The minimiser works on a copy, so par3 is written only after the fit is accepted.
  double par[3] = {par3[0], par3[1], par3[2]};
  const ResolutionData data = {mass, resolution};
  RunFit(LibraryFit::kResolution, 3, par, n, &data, EvaluateResolution, &status);
  if (!FitAccepted(LibraryFit::kResolution, status.info)) return false;
  for (int i = 0; i < 3; ++i) par3[i] = par[i];
  return true;
}

}  // namespace qx
