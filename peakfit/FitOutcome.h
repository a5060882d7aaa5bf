// SPDX-License-Identifier: MIT
// How the library reads the minimiser: which outcome codes each fit accepts, the control
// settings every fit runs with, and parameter standard errors from the final Jacobian.
// Every fit asks here instead of writing its own comparison or copying the defaults.
#pragma once

#include <vector>

#include "peakfit/lmmin.h"

namespace qx {

// Named ranges of accepted outcome codes (texts in lm_shortmsg).
enum class OutcomeSet {
  kConverged,              // 0..3: the four success outcomes
  kConvergedOrDegenerate,  // 0..4: also "trapped by degeneracy"
  kUpToCallLimit,          // 0..5: also the call limit
};

bool Accepted(int outcome, OutcomeSet set);

// Every fit of the library that runs the minimiser.
enum class LibraryFit {
  kSinglePeak,
  kMultiPeak,
  kResolution,
  kCalibrationMode0,
  kCalibrationMode1,
  kCalibrationModes2To5,  // the final stage of modes 2, 3 and 5; the first stage of mode 4
  kPulseHeight,
  kIonRate,
};

struct FitRule {
  LibraryFit fit;
  const char* name;
  OutcomeSet accepted;
  int maxcall;  // call-limit factor: at most maxcall * (n + 1) evaluations
};

// The one table of which fit accepts which outcomes and runs how long, in LibraryFit order.
extern const FitRule kFitRules[];
extern const int kNbrFitRules;

const FitRule& RuleOf(LibraryFit fit);
inline bool FitAccepted(LibraryFit fit, int outcome) {
  return Accepted(outcome, RuleOf(fit).accepted);
}

// lm_control_double with printing off and the fit's call limit (or the test hook's).
lm_control_struct LibraryControl(LibraryFit fit);

// Runs the minimiser for one stage of `fit` with LibraryControl(fit): every fit of the library
// goes through here.
void RunFit(LibraryFit fit, int n, double* par, int m, const void* data, lm_evaluate_ftype evaluate,
            lm_status_struct* status);

// Test seam: lets a test drive the library's fits to outcomes that real data rarely give.
// While a hook is set, RunFit uses its call-limit factor (when > 0), makes the model ask for a
// stop at its first evaluation when `stop` is set, and appends every outcome to `outcomes`.
// For single-threaded tests only; production code never sets it.
struct FitTestHook {
  int maxcall = 0;
  bool stop = false;
  std::vector<int> outcomes;
};
void SetFitTestHook(FitTestHook* hook);  // null: none

// Standard errors of the n fitted parameters par and the reduced chi-square of the m
// residuals that `evaluate` gives there (the same callback and data the fit used).
// The Jacobian is taken afresh at par by forward differences with the control's step,
// factored with column pivoting, and inverted by cminpack's covar; the errors are
// sqrt(C_kk * chi2 / (m - n)), the convention of an unweighted least-squares fit whose
// data scatter estimates the noise. With m <= n the errors and chi-square are NaN.
// Returns false (outputs NaN) when an evaluation breaks or memory runs out.
bool ParameterErrors(int n, const double* par, int m, const void* data, lm_evaluate_ftype evaluate,
                     const lm_control_struct& control, double* stdErr, double* reducedChi2);

}  // namespace qx
