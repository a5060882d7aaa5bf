// The pulse-height function (a shifted log-normal density) and its fit to a distribution.
#include <cmath>

#include "peakfit/lmcurve.h"
#include "qxtools.h"
#include "singleion/SingleIon.h"

double CSingleIon::PhdFunction(double x, const double* p) {
  const double u = x - p[3];
  if (p[1] == 0 || u <= 0) return 0.0;  // a NaN width or difference passes on as NaN
  const double logRatio = std::log(u / p[2]);
  return p[0] / (p[1] * 2.506628274631 * u) *
         std::exp(-(logRatio * logRatio) / ((p[1] + p[1]) * p[1]));
}

bool CSingleIon::FitPhd(int nbrPoints, const double* intensity, const double* counts, double* fwhm,
                        double* peakPos, double* param) {
  // Gate: data that a single peak cannot describe are not fitted at all.
  double gate[7] = {0, 0, 0, 0, 0, 0, 0};
  if (QxFitSinglePeak2(nbrPoints, counts, intensity, 8, gate) != QxRvSuccess) return false;

  double p[4] = {1.0, 1.0, 1.0, 0.0};
  lm_control_struct control = lm_control_double;
  control.printflags = 0;
  control.maxcall = 10000;
  lm_status_struct status;
  lmcurve_fit(4, p, nbrPoints, intensity, counts, PhdFunction, &control, &status);
  if (status.info > 4) return false;  // 0..4: the success outcomes and degeneracy

  *peakPos = (std::exp(p[1] * p[1]) * p[3] + p[2]) / std::exp(p[1] * p[1]);
  *fwhm =
      p[2] * std::exp((1.177410022 - p[1]) * p[1]) - p[2] * std::exp((-p[1] - 1.177410022) * p[1]);
  if (param) {
    for (int i = 0; i < 4; ++i) param[i] = p[i];
  }
  return true;
}
