// SPDX-License-Identifier: MIT
// The simulated sample of the demo: its ions, their isotopologue lines, and where their peaks
// lie in the summed spectrum.
#include <algorithm>
#include <cmath>

#include "Chemistry.h"
#include "CliSupport.h"
#include "demo/DemoRun.h"

namespace qxcli {

// Air, a few organics and the fluorocarbon ions of a calibrant gas, whose masses lie close to
// whole numbers up to m/z 131.
const std::vector<DemoSpecies> kSpecies = {
    {"H2O+", 0.1},  {"H3O+", 0.08},  {"N2+", 1.5},    {"NO+", 0.05},  {"O2+", 1.2},
    {"Ar+", 0.06},  {"CO2+", 0.1},   {"C4H9+", 0.05}, {"CF3+", 0.15}, {"C6H6+", 0.06},
    {"C7H8+", 1.2}, {"C2F4+", 0.12}, {"C3F5+", 0.15},
};
// The ion whose main line and M+1 line DetectedLine looks up; it must match an ion of kSpecies
// exactly, or DetectedLine finds nothing and returns null.
const char* const kDetectedIon = "C7H8+";
const char* const kDetectedNeutral = "C7H8";

// Each species' pattern is scaled to sum to one, then lines under 1e-4 of that species are
// dropped, so the kept probabilities may sum to slightly less than one. A line's species is its
// index in kSpecies.
std::vector<DemoLine> SpeciesLines() {
  std::vector<DemoLine> lines;
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    std::vector<IsotopeLine> pattern = IsotopePattern(kSpecies[s].ion, false, 1e-7);
    double total = 0;
    for (const auto& l : pattern) total += l.abundance;
    for (const auto& l : pattern) {
      double p = l.abundance / total;
      if (p >= 1e-4) lines.push_back({static_cast<int>(s), l.mz, p});
    }
  }
  return lines;
}

// Null when the species has no line; on equal probabilities the first line found stays.
const DemoLine* MainLine(const std::vector<DemoLine>& lines, int species) {
  const DemoLine* best = nullptr;
  for (const auto& l : lines) {
    if (l.species == species && (!best || l.probability > best->probability)) best = &l;
  }
  return best;
}

const DemoLine* NextLine(const std::vector<DemoLine>& lines, const DemoLine& main) {
  const DemoLine* best = nullptr;
  for (const auto& l : lines) {
    // Counts as one nominal mass above when its m/z lies within 0.1 of the main line's m/z plus 1.
    if (l.species == main.species && std::fabs(l.mz - main.mz - 1.0) < 0.1 &&
        (!best || l.probability > best->probability))
      best = &l;
  }
  return best;
}

// Stops at the first species named kDetectedIon.
const DemoLine* DetectedLine(const std::vector<DemoLine>& lines, bool next) {
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    if (kSpecies[s].ion != kDetectedIon) continue;
    const DemoLine* main = MainLine(lines, static_cast<int>(s));
    return next ? NextLine(lines, *main) : main;
  }
  return nullptr;
}

const TablePeak* PeakAt(const PeakTable& table, double sample) {
  const TablePeak* best = nullptr;
  for (const TablePeak& p : table.peaks) {
    double d = std::fabs(p.sample - sample);
    // Only peaks within half their own FWHM of the sample qualify; of those the nearest wins, e.g.
    // a peak at 1000 with FWHM 4 matches samples 998 to 1002.
    if (d <= 0.5 * p.fwhmSamples && (!best || d < std::fabs(best->sample - sample))) best = &p;
  }
  return best;
}

double PositionVariance(const DemoMeasurement& meas, double area, double fwhm) {
  // FWHM of a Gaussian is 2 sqrt(2 ln 2) sigma.
  constexpr double kFwhmPerSigma = 2.3548200450309493;
  double sigma = fwhm / kFwhmPerSigma;
  // At least one ion, so a tiny or zero area cannot make the variance larger than that of a single
  // ion.
  double ions = std::max(area / meas.MeanIonSignal(), 1.0);
  return sigma * sigma * meas.PulseHeightSpread() / ions;
}

std::string NotRecoverable(double events, const std::string& what) {
  // Rounded before the cast, so 19.6 events reads as 20.
  return "not recoverable from " + std::to_string(static_cast<long>(std::lround(events))) + " " +
         what;
}

}  // namespace qxcli
