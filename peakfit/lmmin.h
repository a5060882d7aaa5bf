// SPDX-License-Identifier: MIT
// Levenberg-Marquardt least-squares minimisation with the lmfit version-3 surface: a control
// record in, a status record out, a table of outcome messages. The minimiser underneath is
// MINPACK's lmdif (cminpack). Nothing is global: fits may run on several threads at once.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  double ftol;       // relative tolerance of the sum of squares
  double xtol;       // relative tolerance of the parameter vector
  double gtol;       // orthogonality tolerance
  double epsilon;    // step of the finite-difference Jacobian
  double stepbound;  // initial step bound
  int maxcall;       // stop after maxcall * (n_par + 1) evaluations
  int scale_diag;    // 1: automatic rescaling of the parameters
  int printflags;    // kept for the interface; nothing is ever printed
} lm_control_struct;

typedef struct {
  double fnorm;  // norm of the final residual vector
  int nfev;      // number of evaluations made
  int info;      // outcome code, 0..11, texts in lm_shortmsg / lm_infmsg
} lm_status_struct;

// ftol = xtol = gtol = epsilon = 30 * DBL_EPSILON, stepbound 100, maxcall 100, rescaling on.
extern const lm_control_struct lm_control_double;
// 1e-7 for the tolerances and the step, stepbound 100, maxcall 100, rescaling off.
extern const lm_control_struct lm_control_float;

extern const char* lm_infmsg[];
extern const char* lm_shortmsg[];

// Evaluation callback: writes m_dat residuals for par into fvec; setting *info < 0 asks the
// minimiser to stop (outcome 11).
typedef void (*lm_evaluate_ftype)(const double* par, int m_dat, const void* data, double* fvec,
                                  int* info);
typedef void (*lm_print_ftype)(int n_par, const double* par, int m_dat, const void* data,
                               const double* fvec, int printflags, int iflag, int iter, int nfev);

// Minimises the sum of squares of the residuals over the n_par parameters in par (start values
// in, fitted values out). Outcome 10 (improper input) leaves par untouched.
void lmmin(int n_par, double* par, int m_dat, const void* data, lm_evaluate_ftype evaluate,
           const lm_control_struct* control, lm_status_struct* status, lm_print_ftype printout);

// lmfit's standard progress printer; prints nothing here.
void lm_printout_std(int n_par, const double* par, int m_dat, const void* data, const double* fvec,
                     int printflags, int iflag, int iter, int nfev);

#ifdef __cplusplus
}
#endif
