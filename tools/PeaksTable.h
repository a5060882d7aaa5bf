// SPDX-License-Identifier: MIT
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
  std::vector<double> params;  // the law's parameters; empty with autocal
  bool autocal = false, wideSearch = false;
  double sampleInterval = 1.0, startDelay = 0, blankingTime = 0;
  std::vector<std::string> calibrants;
  double calibrantPpm = 20;  // final match tolerance of the calibrants
  // Assignment.
  std::vector<std::string> elements;
  double ppm = 0;         // 0: no assignment
  std::string ion = "+";  // the ions' kind, as IonKind reads it
  bool rules = true;      // assignments must pass the plausibility rules
  int fitType = 0;        // single-peak fit type (0 Gauss, 1 Lorentz, 2 Voigt, +6 asymmetric)
  double threshold = 5;   // detection threshold in noise units
};

struct TablePeak {
  double sample = 0, mz = 0, height = 0, area = 0, fwhmSamples = 0, fwhmMass = 0, resolution = 0,
         snr = 0;
  bool fitted = false, overlaps = false;
  std::string formula;  // the ion, "C7H9+", when assigned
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

// The kind of the table's ions, through the library's ion types. A charge alone ("+", "-",
// "2+") makes the assigned formula the ion's own; an ion notation ("M+", "[M+H]+", "[M-H]-",
// "[2M+Na]+") makes it the molecule M. Throws std::invalid_argument with the library's text for
// a notation it refuses.
class IonKind {
 public:
  explicit IonKind(const std::string& text);
  // m/z of the ion of a formula of this mass, and the formula mass of an ion at mz.
  double Mz(double formulaMass) const;
  double FormulaMass(double mz) const;
  // The ion as printed: the formula in Hill order with the adducts taken in and the charge
  // ("C7H8" under [M+H]+ gives "C7H9+", under "2-" "C7H8-2"); with atoms taken off, the
  // bracket form with M written out ("[C7H8-H]-").
  std::string Label(const std::string& formula) const;
  // Whether the formula passes the plausibility rules: for a molecule M all of them; for an
  // ion's own formula (of either electron parity) ring and double bond equivalents >= -0.5.
  bool Plausible(const std::string& formula) const;
  int Charge() const { return charge_; }

 private:
  std::string notation_;  // as the library reads it
  bool bare_ = true;      // a charge alone
  int charge_ = 1;
};

}  // namespace qxcli
