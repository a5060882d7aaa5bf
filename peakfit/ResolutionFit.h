// SPDX-License-Identifier: MIT
// Mass resolving power against mass: a logistic curve rising to a plateau.
#pragma once

namespace qx {

// par: R0 (plateau), m0 (mass of R0 / 2), dm (width of the rise, positive for a rising curve).
double ResolutionFunction(double mass, const double* par);

// Fits R0, m0, dm (start values in, fitted values out; left as they were on failure) to n
// (mass, resolution) pairs. Returns whether the minimiser succeeded.
bool FitResolution(int n, const double* mass, const double* resolution, double* par3);

}  // namespace qx
