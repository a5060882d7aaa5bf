// SPDX-License-Identifier: MIT
#include "peakfit/lmcurve.h"

#include <cmath>

#include "frame/ErrorText.h"

extern "C" {

// Residuals y_i - f(t_i, par) over the record that lmcurve_fit builds; info is left untouched.
void lmcurve_evaluate(const double* par, int m_dat, const void* data, double* fvec, int*) {
  const auto* d = static_cast<const lmcurve_data_struct*>(data);
  for (int i = 0; i < m_dat; ++i) fvec[i] = d->y[i] - d->f(d->t[i], par);
}

void lmcurve_fit(int n_par, double* par, int m_dat, const double* t, const double* y,
                 lmcurve_model f, const lm_control_struct* control, lm_status_struct* status) {
  qx::ClearErrorText();  // exported: like every exported call, it starts without a text
  // The record lives on this stack frame, which lasts for the whole lmmin call, the only place
  // lmcurve_evaluate runs; lm_printout_std prints nothing.
  lmcurve_data_struct data = {t, y, f};
  lmmin(n_par, par, m_dat, &data, lmcurve_evaluate, control, status, lm_printout_std);
}

void lmcurve_custom_evaluate(const double* par, int m_dat, const void* data, double* fvec, int*) {
  const auto* d = static_cast<const lmcurve_custom_data_struct*>(data);
  // user_data is passed on to every model call exactly as the caller gave it.
  for (int i = 0; i < m_dat; ++i) fvec[i] = d->y[i] - d->f(d->t[i], par, d->user_data);
}

void lmcurve_fit_custom(int n_par, double* par, int m_dat, const double* t, const double* y,
                        const void* user_data, lmcurve_custom_model f,
                        const lm_control_struct* control, lm_status_struct* status) {
  qx::ClearErrorText();  // exported: like every exported call, it starts without a text
  lmcurve_custom_data_struct data = {t, y, user_data, f};
  lmmin(n_par, par, m_dat, &data, lmcurve_custom_evaluate, control, status, lm_printout_std);
}

void lmcurve_weighted_evaluate(const double* par, int m_dat, const void* data, double* fvec, int*) {
  const auto* d = static_cast<const lmcurve_weighted_data_struct*>(data);
  // A null weight array gives the plain residuals of lmcurve_evaluate.
  if (d->w == nullptr) {
    for (int i = 0; i < m_dat; ++i) fvec[i] = d->y[i] - d->f(d->t[i], par);
  } else {
    // Multiplying by sqrt(w) scales the squared residual by w: w = 4 doubles the residual and
    // quadruples its square.
    for (int i = 0; i < m_dat; ++i) fvec[i] = (d->y[i] - d->f(d->t[i], par)) * std::sqrt(d->w[i]);
  }
}

void lmcurve_fit_weighted(int n_par, double* par, int m_dat, const double* t, const double* y,
                          const double* w, lmcurve_model f, const lm_control_struct* control,
                          lm_status_struct* status) {
  qx::ClearErrorText();  // exported: like every exported call, it starts without a text
  // Same pattern as lmcurve_fit, with the weights carried in the record for
  // lmcurve_weighted_evaluate.
  lmcurve_weighted_data_struct data = {t, y, w, f};
  lmmin(n_par, par, m_dat, &data, lmcurve_weighted_evaluate, control, status, lm_printout_std);
}

}  // extern "C"
