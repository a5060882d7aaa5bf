// SPDX-License-Identifier: MIT
// One detected peak taken apart: its neutral mass, the compositions that mass allows, and its
// isotope pattern beside the measured M+1 peak.
#include <cmath>
#include <iostream>

#include "Chemistry.h"
#include "CliSupport.h"
#include "Decomposition.h"
#include "Plot.h"
#include "demo/DemoRun.h"

namespace qxcli {

void DetectedPeakSection(DemoRun& r) {
  const DemoMeasurement& meas = *r.meas;
  std::ostream& log = *r.log;
  Report& report = r.report;
  const double* rp = r.refined.params.data();
  const DemoLine* main = DetectedLine(r.lines, false);
  const DemoLine* next = DetectedLine(r.lines, true);
  size_t k = 0;
  while (k < r.peaks.size() && r.peaks[k].ion != kDetectedIon) ++k;
  if (k == r.peaks.size() || !main || !next) return;
  const IdentifiedPeak& detected = r.peaks[k];
  const double trueNeutral = MoleculeMass(kDetectedNeutral);
  if (!detected.found) {
    const std::string section = std::string("Detected peak ") + kDetectedIon;
    double ions = meas.ExpectedIons(*main);
    if (ions < kMinIonsPerPeak) {
      report.AddUnrecoverable(section, "neutral mass", "u", trueNeutral,
                              NotRecoverable(ions, "ions"));
    } else {
      report.Add(section, "neutral mass", "u", trueNeutral, NAN, 0);
    }
    return;
  }
  double measuredMz = QxTof2Mass(0, rp, detected.sample);
  // The neutral mass: the ion's m/z plus the electron it lost, taken from the library's own
  // masses of H and H+.
  double electron = MoleculeMass("H") - MoleculeMass("H+");
  double neutral = measuredMz + electron;
  double massError =
      MassErrorPpm(r, main->mz, r.positionVariance[k], static_cast<int>(k)) * neutral * 1e-6;
  const std::string section = std::string("Detected peak at m/z ") + Fixed(measuredMz, 4);
  report.Add(section, "neutral mass", "u", trueNeutral, neutral, massError);

  // The search reaches as far as the mass is uncertain; the true composition should rank first
  // unless another lies as close to the true mass as the measurement can tell.
  double searchTolerance = kCoverage * massError;
  Decomposition d =
      Decompose(neutral, searchTolerance, ElementComponents({"C", "H", "N", "O"}), {}, 10);
  int rank = 0;
  {
    auto csv = OpenCsv(r.dir + "/candidates.csv", "rank,formula,mass,error_u,error_ppm");
    for (size_t i = 0; i < d.candidates.size(); ++i) {
      const Candidate& c = d.candidates[i];
      if (rank == 0 && c.formula == kDetectedNeutral) rank = static_cast<int>(i) + 1;
      csv << i + 1 << "," << c.formula << "," << c.mass << "," << c.massError << ","
          << c.massError / neutral * 1e6 << "\n";
    }
  }
  int rivals = 0;  // other compositions as close to the true mass as the search reaches
  for (const auto& c : d.candidates) {
    if (c.formula != kDetectedNeutral && std::fabs(c.mass - trueNeutral) <= searchTolerance)
      ++rivals;
  }
  const std::string rankName = std::string("rank of ") + kDetectedNeutral + " among " +
                               std::to_string(d.total) + " candidates within " +
                               Fixed(searchTolerance / neutral * 1e6, 1) + " ppm";
  if (rank != 1 && rivals > 0) {
    report.AddUnrecoverable(
        section, rankName, "", 1,
        "not recoverable: " + std::to_string(rivals) + " other compositions within the mass error");
  } else {
    report.Add(section, rankName, "", 1, rank, 0);
  }

  // M+1 over M, both peak areas: each a count of ions weighted by their pulse heights, so the
  // ratio's relative variance is that spread times 1/n(M) + 1/n(M+1).
  std::vector<IsotopeLine> pattern = IsotopePattern(kDetectedIon, false, 1e-6);
  double patternNext = 0;
  for (const auto& l : pattern) {
    if (std::fabs(l.mz - next->mz) < 0.1) patternNext += l.abundance;
  }
  double ionsMain = meas.ExpectedIons(*main), ionsNext = 0;
  for (const auto& l : r.lines) {
    if (l.species == main->species && std::fabs(l.mz - next->mz) < 0.1)
      ionsNext += meas.ExpectedIons(l);
  }
  const TablePeak* nextPeak = PeakAt(r.table, QxMass2Tof(0, rp, next->mz));
  if (nextPeak && !nextPeak->fitted) nextPeak = nullptr;
  double measuredNext = nextPeak ? nextPeak->area / detected.area * 100 : NAN;
  if (ionsNext < kMinIonsPerPeak) {
    report.AddUnrecoverable(section, "M+1 relative to M", "%", patternNext,
                            NotRecoverable(ionsNext, "ions"));
  } else {
    report.Add(section, "M+1 relative to M", "%", patternNext, measuredNext,
               patternNext * std::sqrt(meas.PulseHeightSpread() * (1 / ionsMain + 1 / ionsNext)));
  }

  auto csv = OpenCsv(r.dir + "/isotopes.csv", "mz,pattern_abundance");
  PlotSeries sticks{
      {}, {}, kDataColor, PlotStyle::Sticks, std::string("pattern of ") + kDetectedIon};
  for (const auto& l : pattern) {
    csv << l.mz << "," << l.abundance << "\n";
    sticks.x.push_back(l.mz);
    sticks.y.push_back(l.abundance);
  }
  PlotSeries measured{{measuredMz}, {100.0}, kModelColor, PlotStyle::Points, "measured"};
  if (nextPeak) {
    measured.x.push_back(nextPeak->mz);
    measured.y.push_back(measuredNext);
  }
  PlotSpec figure;
  figure.title = std::string("Isotope pattern of ") + kDetectedIon;
  figure.xLabel = "m/z";
  figure.yLabel = "relative abundance (%)";
  figure.series = {sticks, measured};
  figure.yScale = AxisScale::Linear;
  figure.marks = MainLineMarks(sticks.x, sticks.y, 4);
  WritePlot(r.dir + "/isotopes.png", figure);
  log << "\nDecomposition of " << Fixed(neutral, 5) << " u (C, H, N, O; "
      << Fixed(searchTolerance / neutral * 1e6, 1) << " ppm):";
  for (size_t i = 0; i < d.candidates.size() && i < 5; ++i) {
    log << " " << d.candidates[i].formula << " ("
        << Fixed(d.candidates[i].massError / neutral * 1e6, 2) << " ppm)";
  }
  log << "\n";
}

}  // namespace qxcli
