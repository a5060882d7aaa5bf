// SPDX-License-Identifier: MIT
#include "peakfit/lmmin.h"

#include <cminpack.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

// Shared by the four tolerance values of lm_control_double.
constexpr double kTol = 30 * DBL_EPSILON;

// Outcome codes of our own beside lmdif's 1..8.
constexpr int kUnderflow = 0;
constexpr int kNoMemory = 9;
constexpr int kInvalidInput = 10;
constexpr int kUserBreak = 11;

// Carries the caller's callback and data through cminpack's void* argument and records why the
// callback stopped lmdif, so lmmin can report codes 0 and 11.
struct Bridge {
  lm_evaluate_ftype evaluate = nullptr;
  const void* data = nullptr;
  int n = 0;
  bool userBreak = false;
  bool underflow = false;
  double underflowNorm = 0;
  std::vector<double> underflowPar;  // parameters whose residual norm reached the limit
};

double Norm(int m, const double* v) { return enorm(m, v); }

// iflag 1 is an evaluation of lmdif's own iteration; iflag 2 is a finite-difference probe of
// the Jacobian, which must not end the fit.
int Evaluate(void* p, int m, int n, const double* x, double* fvec, int iflag) {
  Bridge& b = *static_cast<Bridge*>(p);
  int info = 0;
  b.evaluate(x, m, b.data, fvec, &info);
  // A negative info from the caller's callback stops lmdif through the negative return value.
  if (info < 0) {
    b.userBreak = true;
    return -1;
  }
  // Only lmdif's own iterations are tested, never Jacobian probes; the norm is stored in the same
  // step, and the parameters are copied because par is later filled from these, not from lmdif's
  // x.
  if (iflag == 1 && (b.underflowNorm = Norm(m, fvec)) <= DBL_MIN) {
    b.underflow = true;
    b.underflowPar.assign(x, x + n);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

// The float preset differs in its first four values: 1e-7 instead of kTol.
const lm_control_struct lm_control_double = {kTol, kTol, kTol, kTol, 100.0, 100, 1, 0};
const lm_control_struct lm_control_float = {1.e-7, 1.e-7, 1.e-7, 1.e-7, 100.0, 100, 0, 0};

// Indexed by status->info, 0..11, one text per outcome code; lm_shortmsg has the same order.
const char* lm_infmsg[] = {
    "success (sum of squares below underflow limit)",
    "success (the relative error in the sum of squares is at most tol)",
    "success (the relative error between x and the solution is at most tol)",
    "success (both errors are at most tol)",
    "trapped by degeneracy (fvec is orthogonal to the columns of the jacobian)",
    "timeout (number of calls to fcn has reached maxcall*(n+1))",
    "failure (ftol<tol: cannot reduce sum of squares any further)",
    "failure (xtol<tol: cannot improve approximate solution any further)",
    "failure (gtol<tol: cannot improve approximate solution any further)",
    "exception (not enough memory)",
    "fatal coding error (improper input parameters)",
    "exception (break requested within function evaluation)"};

const char* lm_shortmsg[] = {"success (0)", "success (f)", "success (p)",   "success (f,p)",
                             "degenerate",  "call limit",  "failed (f)",    "failed (p)",
                             "failed (o)",  "no memory",   "invalid input", "user break"};

void lm_printout_std(int, const double*, int, const void*, const double*, int, int, int, int) {}

void lmmin(int n_par, double* par, int m_dat, const void* data, lm_evaluate_ftype evaluate,
           const lm_control_struct* control, lm_status_struct* status, lm_print_ftype) {
  status->fnorm = 0;
  status->nfev = 0;
  // Preset so that every early return reports invalid input with fnorm 0 and nfev 0.
  status->info = kInvalidInput;
  const lm_control_struct& c = *control;
  // lmdif would refuse these too; checking first keeps par untouched and the call count
  // from overflowing.
  if (n_par <= 0 || m_dat < n_par || !(c.ftol >= 0) || !(c.xtol >= 0) || !(c.gtol >= 0) ||
      c.maxcall < 1 || !(c.stepbound > 0) || par == nullptr || evaluate == nullptr)
    return;
  // Computed in long long and clamped to INT_MAX; for example maxcall 100 and n_par 4 give 500
  // calls.
  const long long maxfevWide = static_cast<long long>(c.maxcall) * (n_par + 1);
  const int maxfev = maxfevWide > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                  : static_cast<int>(maxfevWide);

  std::vector<double> x, fvec, diag, fjac, qtf, wa1, wa2, wa3, wa4;
  std::vector<int> ipvt;
  Bridge bridge;
  bridge.evaluate = evaluate;
  bridge.data = data;
  bridge.n = n_par;
  // If allocation fails, par is not touched and the outcome is 9.
  try {
    const size_t n = n_par, m = m_dat;
    x.assign(par, par + n);
    fvec.resize(m);
    diag.assign(n, 1.0);
    fjac.resize(m * n);
    qtf.resize(n);
    wa1.resize(n);
    wa2.resize(n);
    wa3.resize(n);
    wa4.resize(m);
    ipvt.resize(n);
  } catch (const std::bad_alloc&) {
    status->info = kNoMemory;
    return;
  }

  int nfev = 0;
  // Mode 1 lets lmdif scale the variables itself; mode 2 uses diag as given, all ones.
  const int mode = c.scale_diag ? 1 : 2;
  const int info =
      lmdif(Evaluate, &bridge, m_dat, n_par, x.data(), fvec.data(), c.ftol, c.xtol, c.gtol, maxfev,
            c.epsilon, diag.data(), mode, c.stepbound, 0, &nfev, fjac.data(), m_dat, ipvt.data(),
            qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
  status->nfev = nfev;
  // Underflow overrides lmdif's own outcome and reports the norm that reached the limit.
  if (bridge.underflow) {
    std::copy(bridge.underflowPar.begin(), bridge.underflowPar.end(), par);
    status->info = kUnderflow;
    status->fnorm = bridge.underflowNorm;
    return;
  }
  std::copy(x.begin(), x.end(), par);
  status->fnorm = Norm(m_dat, fvec.data());
  // lmdif's 0 means improper input and maps to 10; a break or any negative code maps to 11.
  if (bridge.userBreak || info < 0)
    status->info = kUserBreak;
  else if (info == 0)
    status->info = kInvalidInput;
  else
    status->info = info;
}

}  // extern "C"
