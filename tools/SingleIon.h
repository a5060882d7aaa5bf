// SPDX-License-Identifier: MIT
// Single-ion processing through the library, for the singleion subcommand and the demo.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qxcli {

struct MassWindow {
  double lo, hi;
};

// A histogram read out of the library, bins in physical units.
struct Histogram {
  std::vector<double> value;  // bin values, ascending
  std::vector<double> count;  // counts of the same bins
  unsigned spectra = 0;       // waveforms processed for the spectrum type
  double mean = 0;            // count-weighted mean bin value
  double Events() const;      // sum of the counts
};

// The library's single-ion processor for one set of mass windows (all of spectrum type 0);
// the destructor releases it.
class SingleIonProcessor {
 public:
  explicit SingleIonProcessor(const std::vector<MassWindow>& windows);
  ~SingleIonProcessor();
  SingleIonProcessor(const SingleIonProcessor&) = delete;
  SingleIonProcessor& operator=(const SingleIonProcessor&) = delete;

  void SetOption(const std::string& key, double value);
  // Processes one waveform; baseline and threshold receive what it used (may be null).
  void Process(const float* samples, int nbrSamples, float* baseline, float* threshold);
  Histogram Get(int window, bool amplitude) const;
  // Sum of the integrated-signal histograms of the windows whose event rate per waveform lies
  // strictly between minRate and maxRate.
  Histogram GetSum(double minRate, double maxRate) const;
};

struct PhdFit {
  double fwhm = 0, peakPos = 0;
  std::array<double, 4> p{};       // amplitude, log width, median, offset
  std::array<double, 4> stdErr{};  // standard errors of p
  double reducedChi2 = 0;
};

// Log-normal pulse-height fit of a histogram.
PhdFit FitPhd(const Histogram& h, const std::string& context);
double EvalPhd(const PhdFit& f, double x);

// Ion rate per waveform of a histogram, given the single-ion pulse-height parameters;
// fitCounts (optional) receives the fitted curve at the bins.
double FitRate(const Histogram& h, const PhdFit& singleIon, std::vector<double>* fitCounts,
               const std::string& context);

// The ion rate of a window by the library's rule: the Poisson-corrected count of a sparse
// window, the fit of a busy one; fitCounts (optional) receives the fitted curve, empty when
// counted.
struct WindowRate {
  double rate = 0, stdErr = 0;
  bool fitted = false;
};
WindowRate RateOfWindow(const Histogram& h, const PhdFit& singleIon, std::vector<double>* fitCounts,
                        const std::string& context);

}  // namespace qxcli
