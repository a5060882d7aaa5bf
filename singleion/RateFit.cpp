// SPDX-License-Identifier: MIT
// Ion rate from a pulse-height distribution: the measured distribution is fitted as a Poisson
// mixture of the n-ion distributions, each the single-ion curve convolved with itself.
#include "singleion/RateFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "peakfit/FitOutcome.h"
#include "peakfit/lmmin.h"
#include "singleion/PhdFit.h"
#include "singleion/SingleIon.h"

namespace {

constexpr double kGridStep = 0.05;   // model grid, in pulse-height units of the data
constexpr int kMaxComponents = 200;  // ion counts 1..200: beyond that the fit would run for hours
constexpr double kMaxGridPoints = 1e6;  // the components cost grid points squared each

// The rate model: the Poisson mixture sum over n of |A| Poisson(|mu|, n) T_n(j) at every
// measured point j, q = {A, mu}. The weights depend on the parameters alone and are taken once
// per parameter vector, at the top of each evaluation.
struct RateModel {
  std::vector<std::vector<double>> components;  // T_n at the measured points, n = 1, 2, ...
  const double* counts = nullptr;

  void Weights(const double* q, double* w) const {
    for (size_t n = 1; n <= components.size(); ++n)
      w[n - 1] = CSingleIon::Poisson(std::fabs(q[1]), static_cast<int>(n)) * std::fabs(q[0]);
  }
  // The model at all nbrPoints points.
  void Values(const double* q, int nbrPoints, double* f) const {
    double w[kMaxComponents];
    Weights(q, w);
    for (int j = 0; j < nbrPoints; ++j) {
      double y = 0.0;
      for (size_t n = 1; n <= components.size(); ++n) y += w[n - 1] * components[n - 1][j];
      f[j] = y;
    }
  }
  // The term of c + 1 ions at all nbrPoints points.
  void Term(const double* q, int c, int nbrPoints, double* f) const {
    double w[kMaxComponents];
    Weights(q, w);
    for (int j = 0; j < nbrPoints; ++j) f[j] = w[c] * components[c][j];
  }
};

void EvaluateRate(const double* q, int nbrPoints, const void* data, double* fvec, int*) {
  const RateModel& model = *static_cast<const RateModel*>(data);
  model.Values(q, nbrPoints, fvec);
  for (int j = 0; j < nbrPoints; ++j) fvec[j] = model.counts[j] - fvec[j];
}

// Index of the first grid point at or above h, on a grid whose last point lies at or above h.
int FirstGridIndexAtOrAbove(double h, int nb) {
  const double estimate = std::ceil(h / kGridStep);
  int i = !(estimate > 0) ? 0 : (estimate > nb - 1 ? nb - 1 : static_cast<int>(estimate));
  while (i > 0 && (i - 1) * kGridStep >= h) --i;
  while (i * kGridStep < h) ++i;
  return i;
}

}  // namespace

double CSingleIon::Fact(int n) {
  double f = 1.0;
  for (int i = 1; i <= n; ++i) f *= i;
  return f;
}

double CSingleIon::Poisson(double x, int n) { return std::exp(-x) * std::pow(x, n) / Fact(n); }

void CSingleIon::Convolve(std::vector<double>& a, std::vector<double>& b, std::vector<double>& out,
                          bool normalize, double dx) {
  const size_t la = a.size();
  const size_t lb = b.size();
  out.assign(la, 0.0);
  // out[i] sums a[k] * b[i - k] in ascending k over the k with 0 < i - k < lb (and k < lb).
  // With b at least as long as a, four outputs are summed side by side so that their
  // dependency chains overlap; each keeps its own order of terms.
  size_t i = 0;
  if (la <= lb) {
    for (; i + 4 <= la; i += 4) {
      double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (size_t k = 0; k < i; ++k) {
        s0 += a[k] * b[i - k];
        s1 += a[k] * b[i + 1 - k];
        s2 += a[k] * b[i + 2 - k];
        s3 += a[k] * b[i + 3 - k];
      }
      s1 += a[i] * b[1];
      s2 += a[i] * b[2];
      s2 += a[i + 1] * b[1];
      s3 += a[i] * b[3];
      s3 += a[i + 1] * b[2];
      s3 += a[i + 2] * b[1];
      out[i] = s0;
      out[i + 1] = s1;
      out[i + 2] = s2;
      out[i + 3] = s3;
    }
  }
  for (; i < la; ++i) {
    double s = 0;
    for (size_t k = i >= lb ? i - lb + 1 : 0; k < std::min(i, lb); ++k) s += a[k] * b[i - k];
    out[i] = s;
  }
  double integral = 0.0;
  for (double v : out) integral += v * dx;
  if (normalize && la > 0) {
    const double f = 1.0 / integral;
    for (double& v : out) v *= f;
  }
}

namespace qx {

RateFitOutcome FitRateFromPhd(int nbrPoints, const double* intensity, const double* counts,
                              const double* phdParam, double* rate, double* fitCounts,
                              int* nbrIonCurves, double** ionCurves, double* rateStdErr,
                              double* reducedChi2) {
  using S = CSingleIon;
  constexpr RateFitOutcome kError = RateFitOutcome::kRefused;
  if (!intensity || !counts || !phdParam || !rate || nbrPoints < 1) return kError;
  // A single-ion shape no pulse-height fit would report gives no meaningful mixture either.
  if (!PhdShapeUsable(phdParam, nbrPoints, intensity)) return kError;

  // Measured statistics.
  double hMax = -1e100, sumY = 0.0, sumXY = 0.0;
  for (int j = 0; j < nbrPoints; ++j) {
    if (std::isnan(intensity[j])) return kError;  // no grid point lies at or above it
    if (intensity[j] > hMax) hMax = intensity[j];
    sumY += counts[j];
    sumXY += counts[j] * intensity[j];
  }
  if (!std::isfinite(sumY) || sumY == 0) return kError;
  const double measuredMean = sumXY / sumY;

  // The model grid must reach the largest pulse height, within the size limit.
  const double gridSize = hMax * 2 / kGridStep;
  if (!(gridSize < kMaxGridPoints + 1)) return kError;
  const int nb = gridSize > 0 ? static_cast<int>(gridSize) : 0;
  if (nb < 1 || (nb - 1) * kGridStep < hMax) return kError;

  // Single-ion curve on the grid and the start rate.
  std::vector<double> single(static_cast<size_t>(nb));
  double s1 = 0.0, s1g = 0.0;
  for (int i = 0; i < nb; ++i) {
    single[i] = S::PhdFunction(i * kGridStep, phdParam);
    s1 += single[i];
    s1g += single[i] * (i * kGridStep);
  }
  if (!std::isfinite(s1) || s1 == 0) return kError;
  const double mu0 = measuredMean / (s1g / s1);
  // A negative start rate comes only from negative counts or pulse heights.
  if (!std::isfinite(mu0) || mu0 < 0 || mu0 + 0.5 >= kMaxComponents + 2) return kError;
  int klim = static_cast<int>(mu0 + 0.5);
  while (klim <= kMaxComponents && S::Poisson(mu0, klim) > 0.001) ++klim;
  const int nbrComponents = klim - 1;
  if (nbrComponents > kMaxComponents) return kError;

  // A too short array of curve pointers is refused before anything is written.
  const int curvesWanted =
      nbrIonCurves ? (*nbrIonCurves < nbrComponents ? *nbrIonCurves : nbrComponents) : 0;
  if (ionCurves) {
    for (int c = 0; c < curvesWanted; ++c) {
      if (!ionCurves[c]) return kError;
    }
  }

  // Components on the grid, each normalised to unit sum, resampled at the measured points.
  std::vector<int> gridIndex(static_cast<size_t>(nbrPoints));
  for (int j = 0; j < nbrPoints; ++j) gridIndex[j] = FirstGridIndexAtOrAbove(intensity[j], nb);
  RateModel model;
  model.components.assign(static_cast<size_t>(std::max(nbrComponents, 0)),
                          std::vector<double>(static_cast<size_t>(nbrPoints)));
  model.counts = counts;
  std::vector<double> current = single, next, scaled(static_cast<size_t>(nb));
  for (int n = 1; n <= nbrComponents; ++n) {
    if (n > 1) {
      S::Convolve(single, current, next, false, 1.0);
      current.swap(next);
    }
    double sum = 0.0;
    for (double v : current) sum += v;
    if (!std::isfinite(sum) || sum == 0) return kError;  // a component without weight
    const double f = 1.0 / sum;
    for (int i = 0; i < nb; ++i) scaled[i] = current[i] * f;
    double* t = model.components[n - 1].data();
    for (int j = 0; j < nbrPoints; ++j) {
      const int i = gridIndex[j];
      const double h = intensity[j];
      t[j] = i == 0 ? scaled[0]
                    : scaled[i - 1] + (scaled[i] - scaled[i - 1]) * (h - (i - 1) * kGridStep) /
                                          (i * kGridStep - (i - 1) * kGridStep);
    }
  }

  double q[2] = {6.5 * s1, mu0};
  const lm_control_struct control = LibraryControl(LibraryFit::kIonRate);
  lm_status_struct status;
  RunFit(LibraryFit::kIonRate, 2, q, nbrPoints, &model, EvaluateRate, &status);
  if (!FitAccepted(LibraryFit::kIonRate, status.info)) return kError;
  if (rateStdErr != nullptr || reducedChi2 != nullptr) {
    double se[2], chi2;
    ParameterErrors(2, q, nbrPoints, &model, EvaluateRate, control, se, &chi2);
    if (rateStdErr != nullptr) *rateStdErr = se[1];
    if (reducedChi2 != nullptr) *reducedChi2 = chi2;
  }

  if (fitCounts) model.Values(q, nbrPoints, fitCounts);
  *rate = std::fabs(q[1]);
  RateFitOutcome result = RateFitOutcome::kFitted;
  if (nbrIonCurves) {
    if (ionCurves) {
      for (int c = 0; c < curvesWanted; ++c) model.Term(q, c, nbrPoints, ionCurves[c]);
    }
    if (*nbrIonCurves != nbrComponents) {
      *nbrIonCurves = nbrComponents;
      result = RateFitOutcome::kCurvesAdjusted;
    }
  }
  return result;
}

bool RateOfWindow(int nbrPoints, const double* intensity, const double* counts,
                  unsigned nbrExtractions, const double* phdParam, IonRate* result,
                  double* fitCounts) {
  if (nbrPoints < 1 || !intensity || !counts || !phdParam || nbrExtractions == 0) return false;
  double events = 0;
  for (int j = 0; j < nbrPoints; ++j) events += counts[j];
  if (!std::isfinite(events) || !(events > 0)) return false;
  const double share = events / nbrExtractions;
  if (share < kRateFitMinEventsPerExtraction) {
    // Each extraction with an event counts once; of a Poisson number of ions with mean mu, the
    // share 1 - exp(-mu) has at least one.
    result->rate = -std::log1p(-share);
    result->stdErr = std::sqrt(share / (nbrExtractions * (1 - share)));
    result->method = RateMethod::kCounted;
    return true;
  }
  double rate, stdErr;
  if (FitRateFromPhd(nbrPoints, intensity, counts, phdParam, &rate, fitCounts, nullptr, nullptr,
                     &stdErr) == RateFitOutcome::kRefused)
    return false;
  result->rate = rate;
  result->stdErr = stdErr;
  result->method = RateMethod::kFitted;
  return true;
}

}  // namespace qx
