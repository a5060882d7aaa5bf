#include "peakfit/ResolutionFit.h"

#include <cmath>

#include "peakfit/FitOutcome.h"
#include "peakfit/lmcurve.h"

namespace qx {

double ResolutionFunction(double mass, const double* par) {
  return par[0] * (1 - 1 / (std::exp((mass - par[1]) / par[2]) + 1));
}

bool FitResolution(int n, const double* mass, const double* resolution, double* par3) {
  const lm_control_struct control = LibraryControl(LibraryFit::kResolution);
  lm_status_struct status;
  double par[3] = {par3[0], par3[1], par3[2]};
  lmcurve_fit(3, par, n, mass, resolution, ResolutionFunction, &control, &status);
  if (!FitAccepted(LibraryFit::kResolution, status.info)) return false;
  for (int i = 0; i < 3; ++i) par3[i] = par[i];
  return true;
}

}  // namespace qx
