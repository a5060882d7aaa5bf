// SPDX-License-Identifier: MIT
#include "peakfit/FitOutcome.h"

#include <cminpack.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace qx {

// Codes below 0 are never accepted, and each set widens the one before by one code. Example:
// outcome 4 (trapped by degeneracy) fails kConverged but passes kConvergedOrDegenerate and
// kUpToCallLimit; a set value outside the three falls through to false.
bool Accepted(int outcome, OutcomeSet set) {
  switch (set) {
    case OutcomeSet::kConverged:
      return outcome >= 0 && outcome <= 3;
    case OutcomeSet::kConvergedOrDegenerate:
      return outcome >= 0 && outcome <= 4;
    case OutcomeSet::kUpToCallLimit:
      return outcome >= 0 && outcome <= 5;
  }
  return false;
}

// The pulse-height and rate fits get a larger call limit: their models are cheap per point
// and their start values can lie far from the result.
const FitRule kFitRules[] = {
    {LibraryFit::kSinglePeak, "single-peak fit", OutcomeSet::kConvergedOrDegenerate, 100},
    {LibraryFit::kMultiPeak, "multi-peak fit", OutcomeSet::kConverged, 100},
    {LibraryFit::kResolution, "resolution fit", OutcomeSet::kConvergedOrDegenerate, 100},
    {LibraryFit::kCalibrationMode0, "calibration mode 0", OutcomeSet::kConverged, 100},
    {LibraryFit::kCalibrationMode1, "calibration mode 1", OutcomeSet::kConvergedOrDegenerate, 100},
    {LibraryFit::kCalibrationModes2To5, "calibration modes 2 to 5", OutcomeSet::kUpToCallLimit,
     100},
    {LibraryFit::kPulseHeight, "pulse-height fit", OutcomeSet::kConvergedOrDegenerate, 10000},
    {LibraryFit::kIonRate, "ion-rate fit", OutcomeSet::kConvergedOrDegenerate, 10000},
};
const int kNbrFitRules = sizeof kFitRules / sizeof kFitRules[0];

// Indexes by the enumerator's value with no search or bounds check, so the rows must stay in
// LibraryFit declaration order, one per enumerator.
const FitRule& RuleOf(LibraryFit fit) { return kFitRules[static_cast<int>(fit)]; }

namespace {

std::atomic<FitTestHook*> testHook{nullptr};

struct Stopping {
  lm_evaluate_ftype evaluate;
  const void* data;
};

// Forwards to the real model so that fvec is filled, then overwrites info with -1, which asks the
// minimiser to stop; a fit under a stop hook therefore ends after its first evaluation.
void EvaluateAndStop(const double* par, int m, const void* data, double* fvec, int* info) {
  const auto& s = *static_cast<const Stopping*>(data);
  s.evaluate(par, m, s.data, fvec, info);
  *info = -1;
}

}  // namespace

void SetFitTestHook(FitTestHook* hook) { testHook.store(hook); }

lm_control_struct LibraryControl(LibraryFit fit) {
  lm_control_struct control = lm_control_double;
  control.printflags = 0;
  control.maxcall = RuleOf(fit).maxcall;
  const FitTestHook* hook = testHook.load();
  // A hook limit of 0 or less keeps the fit's own call limit.
  if (hook != nullptr && hook->maxcall > 0) control.maxcall = hook->maxcall;
  return control;
}

void RunFit(LibraryFit fit, int n, double* par, int m, const void* data, lm_evaluate_ftype evaluate,
            lm_status_struct* status) {
  const lm_control_struct control = LibraryControl(fit);
  FitTestHook* hook = testHook.load();
  // The wrapper lives in this stack frame, which outlasts lmmin, so the minimiser can hold its
  // address for the whole run.
  if (hook != nullptr && hook->stop) {
    const Stopping stopping = {evaluate, data};
    lmmin(n, par, m, &stopping, EvaluateAndStop, &control, status, lm_printout_std);
  } else {
    lmmin(n, par, m, data, evaluate, &control, status, lm_printout_std);
  }
  // One outcome is appended per call, so a fit of several stages leaves one entry per stage.
  if (hook != nullptr) hook->outcomes.push_back(status->info);
}

namespace {

struct Bridge {
  lm_evaluate_ftype evaluate;
  const void* data;
};

// Adapts the library callback to cminpack's signature: the column count and flag arguments are
// unused, and any negative info from the model becomes -1, which the callers here treat as
// failure.
int Evaluate(void* p, int m, int, const double* x, double* fvec, int) {
  const Bridge& b = *static_cast<const Bridge*>(p);
  int info = 0;
  b.evaluate(x, m, b.data, fvec, &info);
  return info < 0 ? -1 : 0;
}

}  // namespace

bool ParameterErrors(int n, const double* par, int m, const void* data, lm_evaluate_ftype evaluate,
                     const lm_control_struct& control, double* stdErr, double* reducedChi2) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Filled first so that every early return leaves NaN outputs.
  for (int k = 0; k < n; ++k) stdErr[k] = nan;
  *reducedChi2 = nan;
  // Too few residuals is not an error: the NaNs stand and the call reports success.
  if (n <= 0 || m < n) return true;
  try {
    const size_t nn = n, mm = m;
    std::vector<double> x(par, par + nn), fvec(mm), fjac(mm * nn), wa(mm), rdiag(nn), acnorm(nn),
        wn(nn);
    std::vector<int> ipvt(nn);
    Bridge bridge{evaluate, data};
    // The residuals at par serve as the base point of the forward differences and as the source of
    // chi-square.
    if (Evaluate(&bridge, m, n, x.data(), fvec.data(), 1) < 0) return false;
    if (fdjac2(Evaluate, &bridge, m, n, x.data(), fvec.data(), fjac.data(), m, control.epsilon,
               wa.data()) < 0)
      return false;
    double chi2 = 0;
    for (double r : fvec) chi2 += r * r;
    // R of J P = Q R in the upper triangle of fjac, its diagonal in rdiag, as lmdif leaves it;
    // cminpack numbers the pivots from 1 and covar reads them so.
    qrfac(m, n, fjac.data(), m, 1, ipvt.data(), n, rdiag.data(), acnorm.data(), wn.data());
    // qrfac keeps R's diagonal apart in rdiag; it is put back so that the upper triangle holds all
    // of R, the layout covar reads.
    for (int j = 0; j < n; ++j) fjac[j + static_cast<size_t>(j) * mm] = rdiag[j];
    // covar overwrites the leading n-by-n block of fjac (row stride m) with the unscaled
    // covariance (JᵀJ)⁻¹ in the original parameter order, using 1e-14 as its rank tolerance.
    covar(n, fjac.data(), m, ipvt.data(), 1e-14, wn.data());
    // With m == n there are no degrees of freedom, so chi-square and the errors stay NaN.
    if (m == n) return true;
    *reducedChi2 = chi2 / (m - n);
    // Each error scales the diagonal variance by the reduced chi-square: C_kk = 0.5 with a reduced
    // chi-square of 2 gives an error of 1.
    for (int k = 0; k < n; ++k)
      stdErr[k] = std::sqrt(fjac[k + static_cast<size_t>(k) * mm] * *reducedChi2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace qx
