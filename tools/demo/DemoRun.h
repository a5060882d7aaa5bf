// SPDX-License-Identifier: MIT
// The shared record of one `qx demo` run and what its sections have in common: the simulated
// sample, the report of recovered quantities and the statistics their tolerances come from.
// Each section of the evaluation is one function over the record, in a file of its own.
#pragma once

#include <fstream>
#include <iosfwd>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Calibration.h"
#include "DemoData.h"
#include "PeakFit.h"
#include "PeaksTable.h"
#include "SingleIon.h"

namespace qxcli {

// Tolerances are this many expected standard errors. With some fifty rows per run, a correct
// evaluation then falls outside on any row with a chance of about 3e-4 (two-sided normal).
constexpr double kCoverage = 4.5;

// One recovered quantity beside its truth. A quantity the data cannot deliver (too few events,
// a fit that has nothing to fit) carries the reason instead of a failure.
struct Quantity {
  std::string section, name, unit;
  double truth = 0, recovered = 0;
  double standardError = 0;   // expected standard error of `recovered`
  double bound = 0;           // bound of a known systematic shift of `recovered`
  double tolerance = 0;       // kCoverage standard errors and the bound
  std::string unrecoverable;  // why the quantity cannot be recovered; empty when it can
  bool Recoverable() const { return unrecoverable.empty(); }
  bool Within() const;
};

class Report {
 public:
  // A recovered quantity held to kCoverage times its expected standard error, plus the bound of
  // a systematic shift where the method has one.
  void Add(const std::string& section, const std::string& name, const std::string& unit,
           double truth, double recovered, double standardError, double bound = 0);
  // A quantity that cannot be recovered from the data, with the reason.
  void AddUnrecoverable(const std::string& section, const std::string& name,
                        const std::string& unit, double truth, const std::string& reason);
  const std::vector<Quantity>& Items() const { return items_; }
  int Failures() const;
  int Unrecoverable() const;
  void Print(std::ostream& out) const;
  nlohmann::json Json() const;

 private:
  std::vector<Quantity> items_;
};

// The report files of a run, in the output directory.
extern const char* const kReportJson;  // "report.json"
extern const char* const kReportText;  // "report.txt"

struct DemoOptions {
  std::string output = "demo-output";
  int waveforms = 0;
  uint64_t seed = 0;
  bool json = false;
};

// A peak of an expected ion, as the peak table of the summed spectrum identified it.
struct IdentifiedPeak {
  std::string ion;
  int species = -1;
  double mz = 0;                                      // true m/z of the line
  double sample = 0, height = 0, fwhm = 0, area = 0;  // fitted; fwhm in samples
  bool found = false;
};

// What the sections of the evaluation hand on to each other.
struct DemoRun {
  std::string dir;
  std::ostream* log = nullptr;
  Report report;
  DemoInstrument inst;
  std::vector<DemoLine> lines;
  std::unique_ptr<DemoMeasurement> meas;
  std::vector<double> sum;            // the summed spectrum
  double bp[2] = {0, 0};              // calibration without calibration points
  CalibrationFit refined;             // calibration refined on the identified peaks
  PeakTable table;                    // the peak table of the summed spectrum
  std::vector<IdentifiedPeak> peaks;  // the expected ions, identified in the table
  // Covariance of the refined (p1, p2) and the position variance of each identified peak,
  // for the standard error of every mass the calibration gives.
  double cov[2][2] = {{0, 0}, {0, 0}};
  std::vector<double> positionVariance;         // per entry of `peaks`, samples^2
  std::vector<std::vector<double>> projection;  // (A^T A)^-1 A^T of the calibration points
  std::vector<size_t> calibrationPoints;        // entries of `peaks` the calibration used
};

// The sections, in the order they run.
void SumSpectrum(DemoRun& r);
void CalibrateSpectrum(DemoRun& r);
void SingleIonSection(DemoRun& r);
void DetectedPeakSection(DemoRun& r);
void MobilitySection(DemoRun& r);
void WriteReport(DemoRun& r, const DemoOptions& o, double seconds);

// Standard error, in ppm, of the mass the refined calibration gives the peak of m/z `mz` whose
// position has the given variance (samples^2); `point` is its entry of `peaks` when the peak
// is one of the calibration's own points, else -1.
double MassErrorPpm(const DemoRun& r, double mz, double positionVariance, int point);

// ---- the simulated sample ----

// The ions of the simulated sample and their rates (ions per extraction).
extern const std::vector<DemoSpecies> kSpecies;
extern const char* const kDetectedIon;      // the peak that is decomposed
extern const char* const kDetectedNeutral;  // and its neutral

// The species' isotopologue lines from the library's isotope patterns.
std::vector<DemoLine> SpeciesLines();
// The strongest line of a species, and the line one nominal mass above it (null if none).
const DemoLine* MainLine(const std::vector<DemoLine>& lines, int species);
const DemoLine* NextLine(const std::vector<DemoLine>& lines, const DemoLine& main);
// The main line of the decomposed ion, or the line one nominal mass above it.
const DemoLine* DetectedLine(const std::vector<DemoLine>& lines, bool next);

// The peak of the table nearest to a sample index, within its own half width; null if none.
const TablePeak* PeakAt(const PeakTable& table, double sample);
// Position variance (samples^2) of a table peak: the mean arrival time of its ions, variance
// sigma^2 / n raised by the spread of the pulse heights that weight them, with n from the
// peak's area and sigma from its fitted width.
double PositionVariance(const DemoMeasurement& meas, double area, double fwhm);

// Fewer expected ions than this in a peak and its position or height is not recoverable.
constexpr double kMinIonsPerPeak = 20;
// Text for a quantity that needs more events than the run has.
std::string NotRecoverable(double events, const std::string& what = "events");

// ---- statistics of the tolerances ----

// Standard error of a Poisson-corrected rate -ln(1 - p) counted over `extractions`, where the
// true rate is `rate`: p has the binomial variance p(1 - p)/n, and d(-ln(1 - p))/dp = 1/(1 - p).
double CountedRateError(double rate, double extractions);

// Standard deviation of the values of a bootstrap of a statistic (NaN results skipped); NaN when
// fewer than half the resamples gave a value.
double BootstrapError(const std::vector<double>& values);

// A copy of the histogram with every bin count drawn anew from a Poisson of that count, the
// parametric bootstrap of a counted histogram.
Histogram Resample(const Histogram& h, DemoRandom& rng);
// Resamples of a bootstrap: enough for a standard error good to about 15 %.
constexpr int kBootstrapResamples = 24;

// Output files.
void MakeDirectory(const std::string& dir);
std::ofstream OpenCsv(const std::string& path, const std::string& header);

}  // namespace qxcli
