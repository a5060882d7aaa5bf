// SPDX-License-Identifier: MIT
// Ion rate per extraction of a mass window: the Poisson-mixture fit of its pulse-height
// distribution, and the rule that decides between that fit and the corrected event count.
#pragma once

namespace qx {

enum class RateFitOutcome {
  kFitted,          // rate (and the optional outputs) written
  kCurvesAdjusted,  // as kFitted; the component count differs from what the caller offered
  kRefused,         // bad input, unusable single-ion shape or failed fit: nothing written
};

// Poisson-mixture fit of the ion rate: the counts as |A| times the Poisson(|mu|) mixture of
// the n-ion distributions, each the single-ion curve convolved with itself. rateStdErr and
// reducedChi2 (may be null) receive the standard error of the rate and the fit's reduced
// chi-square. The other arguments as for QxSiFitRateFromPhd.
RateFitOutcome FitRateFromPhd(int nbrPoints, const double* intensity, const double* counts,
                              const double* phdParam, double* rate, double* fitCounts,
                              int* nbrIonCurves, double** ionCurves, double* rateStdErr = nullptr,
                              double* reducedChi2 = nullptr);

// Below this many events per extraction the distribution's shape hardly depends on the rate
// (multi-ion events are too rare to weigh in the fit), so the rate is counted instead.
constexpr double kRateFitMinEventsPerExtraction = 0.4;

enum class RateMethod { kCounted = 0, kFitted = 1 };

struct IonRate {
  double rate;
  double stdErr;
  RateMethod method;
};

// The rate of a window whose histogram holds nbrPoints bins over nbrExtractions extractions.
// With p = events / extractions below kRateFitMinEventsPerExtraction: the Poisson-corrected
// count -ln(1 - p), standard error sqrt(p / (N (1 - p))) from the binomial spread of p;
// otherwise the fit above (fitCounts written only then). False (nothing written) when there
// are no extractions, no events, or the fit is refused.
bool RateOfWindow(int nbrPoints, const double* intensity, const double* counts,
                  unsigned nbrExtractions, const double* phdParam, IonRate* result,
                  double* fitCounts);

}  // namespace qx
