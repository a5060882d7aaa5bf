// SPDX-License-Identifier: MIT
// The summed spectrum and its mass calibration: first without calibration points, then refined
// on the expected ions that calibration identifies.
#include <algorithm>
#include <cmath>

#include "CliSupport.h"
#include "Plot.h"
#include "Progress.h"
#include "demo/DemoRun.h"

namespace qxcli {

namespace {

constexpr double kFwhmPerSigma = 2.3548200450309493;
// Peaks the automatic calibration places on whole masses (as many as the peak table takes).
constexpr int kAutocalPeaks = 10;

// Covariance of the straight-line fit t = p1 sqrt(m) + p2 to points of the given variances,
// weighted by their inverse: (A^T W A)^-1.
void LineCovariance(const std::vector<double>& mass, const std::vector<double>& variance,
                    double cov[2][2]) {
  double s00 = 0, s01 = 0, s11 = 0;
  for (size_t i = 0; i < mass.size(); ++i) {
    double w = 1 / variance[i], a = std::sqrt(mass[i]);
    s00 += w * a * a, s01 += w * a, s11 += w;
  }
  double det = s00 * s11 - s01 * s01;
  cov[0][0] = s11 / det, cov[0][1] = cov[1][0] = -s01 / det, cov[1][1] = s00 / det;
}

// Expected error of the calibration without calibration points. It puts the strongest peaks
// on whole masses, so each is off by its mass defect, and it takes their highest sample, a
// rounding of up to half a sample; both enter as the variance of that peak's position.
void AutocalCovariance(const DemoRun& r, double cov[2][2]) {
  const DemoMeasurement& meas = *r.meas;
  std::vector<std::pair<double, const DemoLine*>> height;
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    const DemoLine* main = MainLine(r.lines, static_cast<int>(s));
    height.push_back({meas.ExpectedIons(*main) / meas.PeakSigma(*main), main});
  }
  std::sort(height.begin(), height.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<double> mass, variance;
  const double p1 = r.inst.TrueP1();
  for (size_t k = 0; k < height.size() && k < kAutocalPeaks; ++k) {
    double m = height[k].second->mz;
    double defect = p1 * (std::sqrt(std::floor(m + 0.5)) - std::sqrt(m));
    mass.push_back(m);
    variance.push_back(defect * defect + 1.0 / 12);
  }
  LineCovariance(mass, variance, cov);
}

}  // namespace

void SumSpectrum(DemoRun& r) {
  const DemoInstrument& inst = r.inst;
  r.sum.assign(inst.nbrSamples, 0.0);
  std::vector<float> wave;
  Progress progress(inst.waveforms, "summing  ");
  for (int w = 0; w < inst.waveforms; ++w) {
    r.meas->Waveform(w, wave);
    r.meas->Accumulate(wave, r.sum);
    progress.Update(w + 1);
  }
}

void CalibrateSpectrum(DemoRun& r) {
  const DemoInstrument& inst = r.inst;
  const DemoMeasurement& meas = *r.meas;
  Report& report = r.report;
  const double trueP[2] = {inst.TrueP1(), inst.TrueP2()};

  BruteForceSettings bf;
  bf.nbrPeaks = kAutocalPeaks;
  bf.startDelay = 0;
  bf.blankingTime = 500;
  bf.sampleInterval = inst.sampleInterval;
  BruteForceCalibrate(r.sum, bf, r.bp[0], r.bp[1]);
  double autocal[2][2];
  AutocalCovariance(r, autocal);
  const std::string autoSection = "Calibration without calibration points";
  report.Add(autoSection, "p1", "samples/sqrt(u)", trueP[0], r.bp[0], std::sqrt(autocal[0][0]));
  report.Add(autoSection, "p2", "samples", trueP[1], r.bp[1], std::sqrt(autocal[1][1]));

  // The peak table of the summed spectrum finds and fits the peaks, calibrates without
  // calibration points and refines on the expected ions it matches. Its final match reaches as
  // far as the masses of the weakest ions are uncertain.
  PeakTableSettings settings;
  settings.autocal = true;
  settings.sampleInterval = inst.sampleInterval;
  settings.blankingTime = bf.blankingTime;
  double reach = 0;
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    const DemoLine* main = MainLine(r.lines, static_cast<int>(s));
    double v = meas.PeakSigma(*main) * meas.PeakSigma(*main) * meas.PulseHeightSpread() /
               std::max(meas.ExpectedIons(*main), 1.0);
    reach = std::max(reach, 2 * std::sqrt(v) / (inst.SampleOf(main->mz) - trueP[1]) * 1e6);
    settings.calibrants.push_back(kSpecies[s].ion);
  }
  settings.calibrantPpm = kCoverage * reach;
  try {
    r.table = BuildPeakTable(r.sum, settings);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("peak table of the summed spectrum: ") + e.what());
  }
  if (r.table.params.size() != 2) throw std::runtime_error("the peak table found no calibration");
  r.refined.params = r.table.params;
  const double* rp = r.refined.params.data();

  // The calibration's covariance from the positions' variances. The table fits its matched
  // calibrants unweighted: p = P t with P = (A^T A)^-1 A^T, so cov(p) = P diag(v) P^T.
  std::vector<double> calMass, calVariance;
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    IdentifiedPeak p;
    p.ion = kSpecies[s].ion;
    p.species = static_cast<int>(s);
    p.mz = MainLine(r.lines, p.species)->mz;
    const CalibrantMatch& c = r.table.calibrants[s];
    const TablePeak* t = c.found ? PeakAt(r.table, c.sample) : nullptr;
    if (t && t->fitted) {
      p.found = true;
      p.sample = t->sample, p.height = t->height, p.fwhm = t->fwhmSamples, p.area = t->area;
    }
    r.peaks.push_back(p);
    r.positionVariance.push_back(p.found ? PositionVariance(meas, p.area, p.fwhm) : 0);
    if (p.found) {
      r.calibrationPoints.push_back(s);
      calMass.push_back(p.mz);
      calVariance.push_back(r.positionVariance.back());
    }
  }
  if (calMass.size() < 3) {
    throw std::runtime_error("only " + std::to_string(calMass.size()) +
                             " expected ions identified in the peak table");
  }
  double ata[2][2] = {{0, 0}, {0, 0}}, inv[2][2];
  for (double m : calMass) {
    double a[2] = {std::sqrt(m), 1.0};
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) ata[i][j] += a[i] * a[j];
  }
  double det = ata[0][0] * ata[1][1] - ata[0][1] * ata[1][0];
  inv[0][0] = ata[1][1] / det, inv[1][1] = ata[0][0] / det;
  inv[0][1] = inv[1][0] = -ata[0][1] / det;
  r.projection.assign(2, std::vector<double>(calMass.size()));
  for (size_t k = 0; k < calMass.size(); ++k) {
    double a[2] = {std::sqrt(calMass[k]), 1.0};
    for (int i = 0; i < 2; ++i) r.projection[i][k] = inv[i][0] * a[0] + inv[i][1] * a[1];
  }
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      r.cov[i][j] = 0;
      for (size_t k = 0; k < calMass.size(); ++k)
        r.cov[i][j] += r.projection[i][k] * calVariance[k] * r.projection[j][k];
    }
  }
  const std::string refinedSection =
      "Calibration refined on " + std::to_string(calMass.size()) + " identified peaks";
  report.Add(refinedSection, "p1", "samples/sqrt(u)", trueP[0], rp[0], std::sqrt(r.cov[0][0]));
  report.Add(refinedSection, "p2", "samples", trueP[1], rp[1], std::sqrt(r.cov[1][1]));

  auto csv = OpenCsv(r.dir + "/peaks.csv",
                     "ion,true_mz,fitted_sample,height,area,fwhm_samples,measured_mz,error_ppm,"
                     "standard_error_ppm");
  PlotSeries residuals{{}, {}, kDataColor, PlotStyle::Points, "residual (ppm)"};
  for (size_t k = 0; k < r.peaks.size(); ++k) {
    const IdentifiedPeak& p = r.peaks[k];
    const std::string name = "m/z of " + p.ion;
    const std::string section = "Mass accuracy of the identified peaks";
    double ions = meas.ExpectedIons(*MainLine(r.lines, p.species));
    if (!p.found) {
      csv << p.ion << "," << p.mz << ",,,,,,,\n";
      if (ions < kMinIonsPerPeak) {
        report.AddUnrecoverable(section, name, "u", p.mz, NotRecoverable(ions, "ions"));
      } else {
        report.Add(section, name, "u", p.mz, NAN, 0);
      }
      continue;
    }
    double measured = QxTof2Mass(0, rp, p.sample);
    double ppm = (measured - p.mz) / p.mz * 1e6;
    double sePpm = MassErrorPpm(r, p.mz, r.positionVariance[k], static_cast<int>(k));
    csv << p.ion << "," << p.mz << "," << p.sample << "," << p.height << "," << p.area << ","
        << p.fwhm << "," << measured << "," << ppm << "," << sePpm << "\n";
    report.Add(section, name, "u", p.mz, measured, sePpm * p.mz * 1e-6);
    residuals.x.push_back(p.mz);
    residuals.y.push_back(ppm);
  }
  PlotSpec calibration;
  calibration.title = "Calibration residuals";
  calibration.xLabel = "m/z";
  calibration.yLabel = "mass error (ppm)";
  calibration.series = {residuals};
  WritePlot(r.dir + "/calibration.png", calibration);

  auto spectrum = OpenCsv(r.dir + "/spectrum.csv", "sample,time_ns,mz,summed_codes");
  PlotSeries line{{}, {}, kDataColor, PlotStyle::Line, ""};
  for (int i = 0; i < inst.nbrSamples; ++i) {
    double mz = QxTof2Mass(0, rp, i);
    spectrum << i << "," << i * inst.sampleInterval << "," << mz << "," << r.sum[i] << "\n";
    if (mz >= 15 && mz <= 140) {
      line.x.push_back(mz);
      line.y.push_back(r.sum[i]);
    }
  }
  PlotSpec figure;
  figure.title = "Summed spectrum (" + std::to_string(inst.waveforms) + " extractions)";
  figure.xLabel = "m/z";
  figure.yLabel = "summed signal (codes)";
  figure.series = {line};
  for (const auto& p : r.peaks) {
    if (p.found) figure.marks.push_back({QxTof2Mass(0, rp, p.sample), p.height, p.ion});
  }
  figure.marksLabel = "identified peaks";
  WritePlot(r.dir + "/spectrum.png", figure);
}

double MassErrorPpm(const DemoRun& r, double mz, double positionVariance, int point) {
  // The measured mass is off by the peak position's distance from the calibration law,
  // d = t - (p1 sqrt(m) + p2). For a point of the fit, d = t - a^T P t leans towards the point
  // itself; for any other peak its variance is the position's plus the law's.
  double a[2] = {std::sqrt(mz), 1.0};
  double variance = 0;
  if (point >= 0) {
    for (size_t k = 0; k < r.calibrationPoints.size(); ++k) {
      size_t j = r.calibrationPoints[k];
      double h = a[0] * r.projection[0][k] + a[1] * r.projection[1][k];
      double c = (static_cast<int>(j) == point ? 1.0 : 0.0) - h;
      variance += c * c * r.positionVariance[j];
    }
  } else {
    variance = positionVariance;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) variance += a[i] * r.cov[i][j] * a[j];
  }
  // m grows with the square of the flight time: dm/m = 2 dt/(t - p2).
  return 2 * std::sqrt(variance) / (r.refined.params[0] * std::sqrt(mz)) * 1e6;
}

}  // namespace qxcli
