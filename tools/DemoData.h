// SPDX-License-Identifier: MIT
// The simulated measurement behind `qx demo`: a time-of-flight spectrometer with a known
// flight-time law and known ion species at known rates, recorded by an 8-bit digitizer, and an
// encoded ion-mobility measurement with a known gate sequence. Everything is generated from a
// fixed seed, so every run sees the same data; waveforms are generated on demand by index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qxcli {

// A small deterministic random generator (xoshiro256**), with the distributions the
// simulation needs written out so that the data do not depend on the standard library.
class DemoRandom {
 public:
  explicit DemoRandom(uint64_t seed);
  uint64_t Next();
  double Uniform();  // in [0, 1)
  double Normal();   // mean 0, standard deviation 1
  int Poisson(double mean);

 private:
  uint64_t s_[4];
  bool haveSpare_ = false;
  double spare_ = 0;
};

struct DemoSpecies {
  std::string ion;  // formula of the ion, e.g. "N2+"
  double rate;      // ions per extraction (all isotopologues together)
};

// One isotopologue line of a species: the ions the detector sees at one m/z.
struct DemoLine {
  int species;
  double mz;
  double probability;  // share of the species' ions
};

struct DemoInstrument {
  double sampleInterval = 0.25;  // ns per sample (4 GS/s digitizer)
  double flightP1 = 530.0;       // flight time per sqrt(m/z), ns
  double flightT0 = 50.0;        // flight time offset, ns
  int nbrSamples = 26000;
  double resolvingPower = 2000;  // m / FWHM of a peak
  double pulseFwhm = 1.0;        // ns, FWHM of a single-ion pulse
  double pulseMedian = 40.0;     // mV, median single-ion pulse amplitude
  double impedance = 50.0;       // ohm, the detector's load
  double pulseLogSigma = 0.5;    // standard deviation of the log of the amplitude
  double noise = 1.0;            // mV, electronic noise
  double fullScale = 500.0;      // mV, digitizer input range
  int nbrBits = 8;
  int baselineCode = 5;   // digitizer offset in codes
  double ringing = 40.0;  // mV, start-of-extraction ringing amplitude
  int waveforms = 10000;
  uint64_t seed = 20261215;

  double SampleOf(double mz) const;  // true sample index of an m/z (the flight-time law)
  double TrueP1() const { return flightP1 / sampleInterval; }
  double TrueP2() const { return flightT0 / sampleInterval; }
  double Mv(int code) const;  // millivolts of a digitizer code
};

class DemoMeasurement {
 public:
  DemoMeasurement(const DemoInstrument& instrument, std::vector<DemoSpecies> species,
                  std::vector<DemoLine> lines);
  const DemoInstrument& Instrument() const { return inst_; }
  const std::vector<DemoSpecies>& Species() const { return species_; }
  const std::vector<DemoLine>& Lines() const { return lines_; }

  // Waveform `index` in millivolts, as the digitizer delivers it (whole codes).
  void Waveform(int index, std::vector<float>& mv) const;
  // The same waveform as digitizer codes above the offset, summed into `sum` (the averager).
  void Accumulate(const std::vector<float>& mv, std::vector<double>& sum) const;

  // Truth of the single-ion response: median, most probable value and FWHM of the charge of
  // one ion's pulse (pC into the detector's load).
  double TrueAreaMedian() const;
  double TrueAreaMode() const;
  double TrueAreaFwhm() const;
  // Ions of a line in the whole measurement, on average.
  double ExpectedIons(const DemoLine& line) const;
  // Standard deviation of the arrival time of the ions of a line with the pulse width, samples.
  double PeakSigma(const DemoLine& line) const;
  // Mean signal of one ion in the summed spectrum, codes x samples.
  double MeanIonSignal() const;
  // Mean square over squared mean of the single-ion pulse heights: the factor by which the
  // spread of pulse heights raises the variance of a sum of ions' signals over pure counting.
  double PulseHeightSpread() const;
  // Ions per extraction of all lines whose m/z lies in [lo, hi].
  double TrueRate(double lo, double hi) const;

 private:
  DemoInstrument inst_;
  std::vector<DemoSpecies> species_;
  std::vector<DemoLine> lines_;
  std::vector<float> noise_;    // a long stretch of noise; waveforms read it from random offsets
  std::vector<float> ringing_;  // the start-of-extraction ringing
};

// The encoded ion-mobility part: mass channels whose drift-time profiles were recorded with a
// pseudo-random gate sequence.
struct DemoMobilityPeak {
  std::string ion;
  int channel;       // mass channel of the ion
  double driftTime;  // drift time in samples of the gate clock
  double width;      // standard deviation of the drift peak, samples
  double counts;     // ions of this peak in the whole measurement
};

struct DemoMobility {
  int order = 7, oversampling = 4, taps = 3, seed = 1;
  int channels = 48;
  double background = 0.3;  // counts per sample and channel
  std::vector<DemoMobilityPeak> peaks;
  std::vector<float> gate;     // the gate sequence, 1 open, 0 closed
  std::vector<float> truth;    // true profiles, channel after channel
  std::vector<float> encoded;  // measured (encoded) profiles, channel after channel
  int Count() const { return ((1 << order) - 1) * oversampling; }
};

// Builds the mobility measurement from its peaks (fixed seed).
DemoMobility MakeDemoMobility(uint64_t seed);

}  // namespace qxcli
