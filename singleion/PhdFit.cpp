// SPDX-License-Identifier: MIT
// The pulse-height function (a shifted log-normal density) and its fit to a distribution.
#include "singleion/PhdFit.h"

#include <cmath>
#include <vector>

#include "peakfit/FitOutcome.h"
#include "peakfit/SinglePeakFit.h"
#include "peakfit/lmmin.h"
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
  qx::PhdFitResult r;
  if (!qx::FitPhd(nbrPoints, intensity, counts, &r)) return false;
  *peakPos = r.peakPos;
  *fwhm = r.fwhm;
  if (param) {
    for (int i = 0; i < 4; ++i) param[i] = r.p[i];
  }
  return true;
}

namespace qx {

double PhdPeakPosition(const double* p) {
  return (std::exp(p[1] * p[1]) * p[3] + p[2]) / std::exp(p[1] * p[1]);
}

double PhdFwhm(const double* p) {
  return p[2] * std::exp((1.177410022 - p[1]) * p[1]) -
         p[2] * std::exp((-p[1] - 1.177410022) * p[1]);
}

bool PhdShapeUsable(const double* p, int nbrPoints, const double* intensity) {
  if (nbrPoints < 2) return false;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(p[i])) return false;
  double binWidth = HUGE_VAL;
  for (int j = 1; j < nbrPoints; ++j) {
    const double d = intensity[j] - intensity[j - 1];
    if (d > 0 && d < binWidth) binWidth = d;
  }
  const double width = PhdFwhm(p), peak = PhdPeakPosition(p);
  // A width below one bin is a spike the data cannot resolve: the minimiser has run off into
  // a corner of the parameter space, not found a distribution.
  return std::isfinite(width) && width >= binWidth && peak >= intensity[0] &&
         peak <= intensity[nbrPoints - 1];
}

namespace {

// Count-weighted mean of the pulse heights: the unit the fit works in. 0 when there is none.
double PulseHeightUnit(int n, const double* x, const double* y) {
  double sy = 0, sxy = 0;
  for (int j = 0; j < n; ++j) {
    if (y[j] > 0 && std::isfinite(x[j])) {
      sy += y[j];
      sxy += y[j] * x[j];
    }
  }
  const double unit = sxy / sy;
  return sy > 0 && std::isfinite(unit) && unit > 0 ? unit : 0;
}

// Start values in units of the data's mean pulse height: the log-normal whose logarithm has
// the data's mean and standard deviation, no offset, and the data's area.
void StartValues(int n, const double* x, const double* y, double* p) {
  double sy = 0, sl = 0, sll = 0;
  for (int j = 0; j < n; ++j) {
    if (y[j] > 0 && x[j] > 0) {
      const double l = std::log(x[j]);
      sy += y[j];
      sl += y[j] * l;
      sll += y[j] * l * l;
    }
  }
  const double mean = sl / sy;
  const double var = sll / sy - mean * mean;
  double area = 0;
  for (int j = 1; j < n; ++j) area += 0.5 * (y[j] + y[j - 1]) * (x[j] - x[j - 1]);
  p[0] = area > 0 ? area : 1.0;
  p[1] = var > 0 ? std::sqrt(var) : 1.0;
  p[2] = std::isfinite(mean) ? std::exp(mean) : 1.0;
  p[3] = 0.0;
}

struct PhdData {
  const double* x;
  const double* y;
};

void EvaluatePhd(const double* p, int n, const void* data, double* fvec, int*) {
  const auto& d = *static_cast<const PhdData*>(data);
  for (int j = 0; j < n; ++j) fvec[j] = d.y[j] - CSingleIon::PhdFunction(d.x[j], p);
}

}  // namespace

bool FitPhd(int nbrPoints, const double* intensity, const double* counts, PhdFitResult* result) {
  if (nbrPoints < 1 || counts == nullptr) return false;
  // Gate: data that a single peak cannot describe are not fitted at all.
  double gate[7] = {0, 0, 0, 0, 0, 0, 0};
  if (FitSinglePeak(nbrPoints, counts, intensity, 8, gate) != SinglePeakOutcome::kFitted)
    return false;

  const double unit = PulseHeightUnit(nbrPoints, intensity, counts);
  if (!(unit > 0)) return false;
  std::vector<double> x(static_cast<size_t>(nbrPoints));
  for (int j = 0; j < nbrPoints; ++j) x[j] = intensity[j] / unit;

  double p[4];
  StartValues(nbrPoints, x.data(), counts, p);
  const lm_control_struct control = LibraryControl(LibraryFit::kPulseHeight);
  lm_status_struct status;
  const PhdData data = {x.data(), counts};
  RunFit(LibraryFit::kPulseHeight, 4, p, nbrPoints, &data, EvaluatePhd, &status);
  if (!FitAccepted(LibraryFit::kPulseHeight, status.info)) return false;

  PhdFitResult r;
  ParameterErrors(4, p, nbrPoints, &data, EvaluatePhd, control, r.stdErr, &r.reducedChi2);
  // Back to the units of the data: the density's area, median and offset scale with the
  // pulse height, its log width does not.
  const double scale[4] = {unit, 1.0, unit, unit};
  for (int i = 0; i < 4; ++i) {
    r.p[i] = p[i] * scale[i];
    r.stdErr[i] *= scale[i];
  }
  if (!PhdShapeUsable(r.p, nbrPoints, intensity)) return false;
  r.peakPos = PhdPeakPosition(r.p);
  r.fwhm = PhdFwhm(r.p);
  *result = r;
  return true;
}

}  // namespace qx
