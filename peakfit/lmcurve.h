// SPDX-License-Identifier: MIT
// Curve-fit front ends over lmmin: fit a model y = f(t, par) to m data points (t_i, y_i).
// All use the caller's control and status records; none checks sizes itself (bad sizes come
// back as outcome 10). The shared library exports these six under their plain names.
#pragma once

#include "peakfit/FitExport.h"
#include "peakfit/lmmin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef double (*lmcurve_model)(double t, const double* par);
typedef double (*lmcurve_custom_model)(double t, const double* par, const void* user_data);

typedef struct {
  const double* t;
  const double* y;
  lmcurve_model f;
} lmcurve_data_struct;

typedef struct {
  const double* t;
  const double* y;
  const void* user_data;
  lmcurve_custom_model f;
} lmcurve_custom_data_struct;

typedef struct {
  const double* t;
  const double* y;
  const double* w;  // may be null: all weights 1
  lmcurve_model f;
} lmcurve_weighted_data_struct;

// Residuals y_i - f(t_i, par).
QX_FIT_API void lmcurve_fit(int n_par, double* par, int m_dat, const double* t, const double* y,
                            lmcurve_model f, const lm_control_struct* control,
                            lm_status_struct* status);
QX_FIT_API void lmcurve_evaluate(const double* par, int m_dat, const void* data, double* fvec,
                                 int* info);

// Residuals y_i - f(t_i, par, user_data): the model gets a pointer of the caller's choice.
QX_FIT_API void lmcurve_fit_custom(int n_par, double* par, int m_dat, const double* t,
                                   const double* y, const void* user_data, lmcurve_custom_model f,
                                   const lm_control_struct* control, lm_status_struct* status);
QX_FIT_API void lmcurve_custom_evaluate(const double* par, int m_dat, const void* data,
                                        double* fvec, int* info);

// Residuals (y_i - f(t_i, par)) * sqrt(w_i): a weight multiplies the squared residual and
// weight 0 leaves the point out. Weights must be zero or positive.
QX_FIT_API void lmcurve_fit_weighted(int n_par, double* par, int m_dat, const double* t,
                                     const double* y, const double* w, lmcurve_model f,
                                     const lm_control_struct* control, lm_status_struct* status);
QX_FIT_API void lmcurve_weighted_evaluate(const double* par, int m_dat, const void* data,
                                          double* fvec, int* info);

#ifdef __cplusplus
}
#endif
