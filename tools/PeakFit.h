// SPDX-License-Identifier: MIT
// Single-peak fits through the library, for the fitpeak subcommand and the demo.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qxcli {

// The general peak description: offset, slope, amplitude, FWHM left, FWHM right, position, mu.
using PeakParams = std::array<double, 7>;
extern const char* const kPeakParamNames[7];
extern const char* const kPeakTypeNames[12];

// Fits one peak of the given type (0-11) with automatic start values; x may be empty (indices).
PeakParams FitSinglePeak(const std::vector<double>& y, const std::vector<double>& x, int type,
                         const std::string& context);

// Value of the fitted peak at x.
double EvalPeak(const PeakParams& p, double x);

}  // namespace qxcli
