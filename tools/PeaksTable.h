// The peak table of a spectrum: peaks found, fitted, put on a mass axis and assigned. Kept apart
// from the subcommand (tools/Peaks.cpp) so that a benchmark can build the same table.
#pragma once

#include <string>
#include <vector>

namespace qxcli {

struct PeakTableSettings {
  // Mass axis: an abscissa already in m/z, a given law, or a calibration found from the peaks.
  std::vector<double> massAxis;  // m/z per sample when the input is calibrated already
  int mode = 0;
  std::vector<double> params;    // the law's parameters; empty with autocal
  bool autocal = false, wideSearch = false;
  double sampleInterval = 1.0, startDelay = 0, blankingTime = 0;
  std::vector<std::string> calibrants;
  double calibrantPpm = 20;      // final match tolerance of the calibrants
  // Assignment.
  std::vector<std::string> elements;
  double ppm = 0;                // 0: no assignment
  int charge = 1;                // of the ions: +1 singly charged positive
  int fitType = 0;               // single-peak fit type (0 Gauss, 1 Lorentz, 2 Voigt, +6 asymmetric)
  double threshold = 5;          // detection threshold in noise units
};

struct TablePeak {
  double sample = 0, mz = 0, height = 0, area = 0, fwhmSamples = 0, fwhmMass = 0, resolution = 0,
         snr = 0;
  bool fitted = false, overlaps = false;
  std::string formula;           // the ion, "C7H9+", when assigned
  double errorPpm = 0;
};

struct CalibrantMatch {
  std::string ion;
  double mz = 0, sample = 0, errorPpm = 0;
  bool found = false;
};

struct PeakTable {
  std::vector<TablePeak> peaks;
  double noise = 0;
  int mode = 0;
  std::vector<double> params;
  bool calibrated = false;
  std::vector<CalibrantMatch> calibrants;
  double rmsPpm = 0;
  std::vector<std::string> warnings;
};

// Builds the table; throws std::invalid_argument for input the table cannot be made of (no
// peaks, a constant spectrum, an unknown calibrant) and std::runtime_error when the library fails.
PeakTable BuildPeakTable(const std::vector<double>& y, const PeakTableSettings& settings);

// m/z of an ion of the neutral mass and charge z, and back: the electron mass counted exactly.
double IonMz(double neutralMass, int charge);
double NeutralMass(double mz, int charge);
// The ion's formula as printed: "C7H9" with charge 1 gives "C7H9+", with -2 "C7H9-2".
std::string IonLabel(const std::string& formula, int charge);

}  // namespace qxcli
