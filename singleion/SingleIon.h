// SPDX-License-Identifier: MIT
// The single-ion processor: per spectrum type processing options, event detection in raw
// digitizer waveforms, sparse histograms of the integrated event signal and of the event
// amplitude per mass window, and the (stateless) pulse-height and ion-rate fits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One histogram definition: the waveforms of specType feed it, loMass..hiMass is its window.
struct HistoPropElement {
  int specType = 0;
  double loMass = 0.0;
  double hiMass = 0.0;
};

// The processing options of one spectrum type. Field names equal the option keys, except
// BaselineAndThresholdByFit and NbrSpectra, which no option of their own sets.
struct SpecPropElement {
  int MassCalibMode = 0;
  std::vector<double> MassCalibParam{1000.0, 0.0};
  double FullScale = 500.0;     // digitizer input range, in waveform sample units
  double SampleInterval = 1.0;  // scales the integrated-signal axis on read-out only
  uint32_t NbrBits = 8;
  double PreampGain = 1.0;
  uint32_t PreSamples = 0;   // samples integrated before an event's first sample
  uint32_t PostSamples = 0;  // samples integrated after an event's end
  bool BaselineAndThresholdFromData = false;
  bool BaselineAndThresholdByFit = false;
  uint32_t NbrStdDevs = 6;
  float Baseline = 5.0f;  // unit chosen by BaselineAndThresholdInCodes
  float Threshold = 8.0f;
  bool NegativeSignal = false;
  bool BaselineAndThresholdInCodes = true;
  uint32_t NbrSpectra = 0;  // waveforms processed since creation or the last reset
  int DynBaselineStartSample = 0;
  int DynBaselineEndSample = -1;  // -1: the last sample of the waveform
};

class CSingleIon {
 public:
  // Keeps the definitions with a type >= 0 and a window 0 <= loMass <= hiMass, in order;
  // the others are dropped silently. Every kept type gets the default options.
  explicit CSingleIon(std::vector<HistoPropElement>& definitions);

  // Sets one option for one type, or for every type when specType is -1. False for an
  // unknown key, a type without histograms, or a value that cannot be stored.
  bool SetProcessingOption(const std::string& key, double value, int specType);
  // Empties every histogram and every spectrum counter; definitions and options stay.
  void ClearHistograms();

  // Counts the events of one waveform into the histograms of its type. False only when the
  // type has no histograms; nothing changes then. nbrSamples must be at least 1.
  bool ProcessSpectrum(const float* spectrum, int nbrSamples, int specType, float* baselineOut,
                       float* thresholdOut);
  // Mean and sample standard deviation of n integers; the deviation is 1 for fewer than
  // three values or values that are all equal, so it is never 0.
  static void CalculateMeanAndStdDev(const int* data, int n, double& mean, double& stdDev);

  // Read-out of one histogram (amp: the amplitude kind) in physical units. False for an
  // index out of range, or when an array is given and *arrayLength is below the number of
  // bins (then *arrayLength receives that number and nothing else is written).
  bool GetHistogram(int histogramIndex, float* intensity, unsigned* counts, unsigned* arrayLength,
                    unsigned* spectrumCount, double* meanValue, bool amp) const;
  // Sum of the histograms of specType whose window centre lies in (minMass, maxMass) and
  // whose event rate lies in (minRate, maxRate); false only for a too small capacity.
  bool GetSumHistogram(int specType, float* intensity, unsigned* counts, unsigned* arrayLength,
                       unsigned* spectrumCount, double* meanValue, double minMass, double maxMass,
                       double minRate, double maxRate, bool amp) const;

  // Read access for callers inside the library and for tests, so that they do not depend on
  // how the store is laid out.
  size_t NbrHistograms() const { return histoProps.size(); }
  const HistoPropElement& Definition(size_t index) const { return histoProps[index]; }
  const std::map<int, uint32_t>& Histogram(size_t index) const { return histograms[index]; }
  const std::map<int, uint32_t>& AmpHistogram(size_t index) const { return ampHistograms[index]; }
  // The options of one type, or null when the type has no histograms.
  const SpecPropElement* FindSpecProps(int specType) const;
  size_t NbrSpecTypes() const { return specProps.size(); }
  // The last waveform in digitizer codes and the last noise-peak fit's seven parameters.
  const std::vector<int>& Codes() const { return codes; }
  const double* NoiseFitParam() const { return noiseFitParam; }

  // Pulse-height function: a shifted log-normal density with p = {area, width of the
  // logarithm, median, offset}. The model function of the pulse-height fit.
  static double PhdFunction(double x, const double* p);
  // Fits PhdFunction to a pulse-height distribution, gated by a peak fit of the data.
  // Writes peak position, FWHM and (if given) the four parameters only on success.
  static bool FitPhd(int nbrPoints, const double* intensity, const double* counts, double* fwhm,
                     double* peakPos, double* param);

  static double Fact(int n);
  static double Poisson(double x, int n);
  // out[i] = sum over k with i - k > 0 of a[k] * b[i - k], for i < length(a); normalised to
  // unit integral (with step dx) when normalize is set.
  static void Convolve(std::vector<double>& a, std::vector<double>& b, std::vector<double>& out,
                       bool normalize, double dx);

 private:
  // Measures baseline and threshold in the baseline window of codes.
  void MeasureBaselineAndThreshold(const SpecPropElement& props, float factor, int windowStart,
                                   int windowEnd, int& baseline, int& threshold, float* baselineOut,
                                   float* thresholdOut);
  // Locates the noise band by a peak fit of the code histogram of the window; false when the
  // fit fails.
  bool FitNoiseBand(int windowStart, int windowEnd, int& lower, int& upper);

 public:
  std::map<int, SpecPropElement> specProps;
  std::vector<HistoPropElement> histoProps;
  std::vector<std::map<int, uint32_t>> histograms;
  std::vector<std::map<int, uint32_t>> ampHistograms;
  std::vector<int> codes;
  double noiseFitParam[7] = {0, 0, 0, 0, 0, 0, 0};

 private:
  // Work storage of the noise fit, kept so that waveforms of one length allocate nothing.
  std::vector<uint32_t> noiseTally;
  std::vector<int> noiseSorted;
  std::vector<double> noiseValues;
  std::vector<double> noiseCounts;
};
