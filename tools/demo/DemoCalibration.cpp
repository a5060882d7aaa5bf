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
// Peaks the automatic calibration places on whole masses.
constexpr int kAutocalPeaks = 8;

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

  // Identify the expected ions and refine the calibration on them. Each peak's position is the
  // mean arrival time of its ions: variance sigma^2 / n, raised by the spread of pulse heights
  // that weight the ions, with n from the peak's area and sigma from its fitted width.
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    const DemoLine* main = MainLine(r.lines, static_cast<int>(s));
    r.peaks.push_back(LocatePeak(kSpecies[s].ion, main->mz, QxMass2Tof(0, r.bp, main->mz), r.sum));
    r.peaks.back().species = static_cast<int>(s);
  }
  r.positionVariance.assign(r.peaks.size(), 0.0);
  std::vector<double> calMass, calSample, calWeight, calVariance;
  for (size_t k = 0; k < r.peaks.size(); ++k) {
    IdentifiedPeak& p = r.peaks[k];
    if (!p.found) continue;
    double sigma = 0.5 * (p.fit[3] + p.fit[4]) / kFwhmPerSigma;
    double area = p.fit[2] * sigma * std::sqrt(2 * M_PI);
    double ions = std::max(area / meas.MeanIonSignal(), 1.0);
    r.positionVariance[k] = sigma * sigma * meas.PulseHeightSpread() / ions;
    calMass.push_back(p.mz);
    calSample.push_back(p.fit[5]);
    calVariance.push_back(r.positionVariance[k]);
    calWeight.push_back(1 / r.positionVariance[k]);
  }
  if (calMass.size() < 3) {
    throw std::runtime_error("only " + std::to_string(calMass.size()) +
                             " expected ions found with the automatic calibration");
  }
  r.refined = MassCalibrate(0, calMass, calSample, calWeight);
  LineCovariance(calMass, calVariance, r.cov);
  const double* rp = r.refined.params.data();
  const std::string refinedSection =
      "Calibration refined on " + std::to_string(calMass.size()) + " identified peaks";
  report.Add(refinedSection, "p1", "samples/sqrt(u)", trueP[0], rp[0], std::sqrt(r.cov[0][0]));
  report.Add(refinedSection, "p2", "samples", trueP[1], rp[1], std::sqrt(r.cov[1][1]));

  auto csv = OpenCsv(r.dir + "/peaks.csv",
                     "ion,true_mz,expected_sample,fitted_sample,height,fwhm_samples,measured_mz,"
                     "error_ppm,standard_error_ppm");
  PlotSeries residuals{{}, {}, kDataColor, PlotStyle::Points, "residual (ppm)"};
  for (size_t k = 0; k < r.peaks.size(); ++k) {
    const IdentifiedPeak& p = r.peaks[k];
    const std::string name = "m/z of " + p.ion;
    const std::string section = "Mass accuracy of the identified peaks";
    double ions = meas.ExpectedIons(*MainLine(r.lines, p.species));
    if (!p.found) {
      csv << p.ion << "," << p.mz << "," << p.expected << ",,,,,,\n";
      if (ions < kMinIonsPerPeak) {
        report.AddUnrecoverable(section, name, "u", p.mz, NotRecoverable(ions, "ions"));
      } else {
        report.Add(section, name, "u", p.mz, NAN, 0);
      }
      continue;
    }
    double measured = QxTof2Mass(0, rp, p.fit[5]);
    double ppm = (measured - p.mz) / p.mz * 1e6;
    double sePpm = MassErrorPpm(r, p.mz, r.positionVariance[k], true);
    csv << p.ion << "," << p.mz << "," << p.expected << "," << p.fit[5] << "," << p.fit[2] << ","
        << p.fit[3] << "," << measured << "," << ppm << "," << sePpm << "\n";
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
    if (p.found) figure.marks.push_back({QxTof2Mass(0, rp, p.fit[5]), p.fit[2], p.ion});
  }
  figure.marksLabel = "identified peaks";
  WritePlot(r.dir + "/spectrum.png", figure);
}

double MassErrorPpm(const DemoRun& r, double mz, double positionVariance, bool inFit) {
  // The measured mass is off by the peak position's distance from the calibration law,
  // t - (p1 sqrt(m) + p2); for a peak of the fit its variance is the position's less the law's
  // (the fit leans towards its own points), for any other peak the sum of both.
  double a[2] = {std::sqrt(mz), 1.0};
  double law = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) law += a[i] * r.cov[i][j] * a[j];
  double variance = inFit ? std::max(positionVariance - law, 0.0) : positionVariance + law;
  // m grows with the square of the flight time: dm/m = 2 dt/(t - p2).
  return 2 * std::sqrt(variance) / (r.refined.params[0] * std::sqrt(mz)) * 1e6;
}

}  // namespace qxcli
