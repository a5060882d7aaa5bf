// SPDX-License-Identifier: MIT
// Single-ion signal: histograms of the pulse charge per mass window, the pulse-height fit of the
// sparse windows (the single-ion response) and the ion rate of every window.
#include <cmath>

#include "CliSupport.h"
#include "Plot.h"
#include "Progress.h"
#include "demo/DemoRun.h"

namespace qxcli {

namespace {

constexpr double kWindowHalfWidth = 0.15;   // u, single-ion mass windows
constexpr double kSingleIonMaxRate = 0.15;  // windows below this give the single-ion response
// The baseline is measured after the ringing and before the lightest ions arrive, ns.
constexpr double kBaselineFrom = 1100, kBaselineTo = 2000;

struct Window {
  std::string label;
  MassWindow range;
  double truth;
};

// Share of extractions with an event in a window of Poisson rate mu that hold two ions or more.
double PileUpShare(double mu) {
  double any = -std::expm1(-mu);
  return any > 0 ? (any - mu * std::exp(-mu)) / any : 0;
}

struct RateRow {
  double rate = NAN, standardError = NAN, bound = 0;
  bool fitted = false;
  std::string unrecoverable;
  std::vector<double> fitCounts;
};

}  // namespace

void SingleIonSection(DemoRun& r) {
  const DemoInstrument& inst = r.inst;
  const DemoMeasurement& meas = *r.meas;
  Report& report = r.report;
  const double* rp = r.refined.params.data();
  std::vector<Window> windows;
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    const DemoLine* main = MainLine(r.lines, static_cast<int>(s));
    windows.push_back(
        {kSpecies[s].ion, {main->mz - kWindowHalfWidth, main->mz + kWindowHalfWidth}, 0});
  }
  if (const DemoLine* next = DetectedLine(r.lines, true)) {
    windows.push_back({std::string(kDetectedIon) + " M+1",
                       {next->mz - kWindowHalfWidth, next->mz + kWindowHalfWidth},
                       0});
  }
  std::vector<MassWindow> ranges;
  for (auto& w : windows) {
    w.truth = meas.TrueRate(w.range.lo, w.range.hi);
    ranges.push_back(w.range);
  }
  std::vector<Histogram> histograms;
  Histogram single;
  float baseline = 0, threshold = 0;
  {
    SingleIonProcessor si(ranges);
    si.SetOption("MassCalibMode", 0);
    si.SetOption("MassCalibParam1", rp[0]);
    si.SetOption("MassCalibParam2", rp[1]);
    si.SetOption("FullScale", inst.fullScale);
    si.SetOption("NbrBits", inst.nbrBits);
    // Integrated signals read out as charge: mV x ns / ohm = pC.
    si.SetOption("SampleInterval", inst.sampleInterval / inst.impedance);
    si.SetOption("BaselineAndThresholdFromData", 1);
    si.SetOption("DynBaselineStartSample", kBaselineFrom / inst.sampleInterval);
    si.SetOption("DynBaselineEndSample", kBaselineTo / inst.sampleInterval);
    si.SetOption("PreSamples", 3);
    si.SetOption("PostSamples", 3);
    std::vector<float> wave;
    Progress progress(inst.waveforms, "single ion");
    for (int w = 0; w < inst.waveforms; ++w) {
      meas.Waveform(w, wave);
      si.Process(wave.data(), inst.nbrSamples, w == 0 ? &baseline : nullptr,
                 w == 0 ? &threshold : nullptr);
      progress.Update(w + 1);
    }
    for (size_t i = 0; i < windows.size(); ++i)
      histograms.push_back(si.Get(static_cast<int>(i), false));
    single = si.GetSum(0.0, kSingleIonMaxRate);
  }

  // The baseline is the mean of the samples of its range: the noise in codes, widened by the
  // rounding to whole codes (1/12 code^2), over the root of their number.
  const std::string signal = "Single-ion signal";
  double noiseCodes = inst.noise / inst.Mv(1);
  double baselineSamples = (kBaselineTo - kBaselineFrom) / inst.sampleInterval;
  report.Add(signal, "baseline of waveform 1", "codes", inst.baselineCode, baseline,
             std::sqrt((noiseCodes * noiseCodes + 1.0 / 12) / baselineSamples));

  // Two ions of one window in the same extraction make one event of about twice the charge; the
  // share of such events in the sparse windows bounds how far the response shifts.
  double any = 0, piled = 0;
  for (size_t i = 0; i < windows.size(); ++i) {
    const Histogram& h = histograms[i];
    double share = h.spectra > 0 ? h.Events() / h.spectra : 0;
    if (share <= 0 || share >= kSingleIonMaxRate) continue;
    double events = -std::expm1(-windows[i].truth);
    any += events;
    piled += events * PileUpShare(windows[i].truth);
  }
  const double pileUp = any > 0 ? piled / any : 0;

  // The pulse-height fit, and its spread over Poisson resamples of the histogram as its
  // standard error; the resampled fits also carry that error into the rate fits.
  const double events = single.Events();
  const std::string tooFew = NotRecoverable(events, "single-ion events");
  PhdFit phd;
  bool phdOk = true;
  try {
    phd = FitPhd(single, "single-ion pulse-height fit");
  } catch (const LibraryError&) {
    phdOk = false;
  }
  DemoRandom rng(inst.seed * 7919 + 17);
  std::vector<PhdFit> resampled;
  std::vector<double> modes, widths;
  if (phdOk) {
    for (int b = 0; b < kBootstrapResamples; ++b) {
      try {
        resampled.push_back(FitPhd(Resample(single, rng), "resampled pulse-height fit"));
        modes.push_back(resampled.back().peakPos);
        widths.push_back(resampled.back().fwhm);
      } catch (const LibraryError&) {
        modes.push_back(NAN);
        widths.push_back(NAN);
      }
    }
  }
  double modeError = BootstrapError(modes), widthError = BootstrapError(widths);
  phdOk = phdOk && std::isfinite(modeError) && std::isfinite(widthError);
  if (phdOk) {
    report.Add(signal, "pulse charge, most probable", "pC", meas.TrueAreaMode(), phd.peakPos,
               modeError, pileUp * meas.TrueAreaMode());
    report.Add(signal, "pulse charge, FWHM", "pC", meas.TrueAreaFwhm(), phd.fwhm, widthError,
               pileUp * meas.TrueAreaFwhm());
    PlotSeries data{single.value, single.count, kDataColor, PlotStyle::Points,
                    "single-ion histogram"};
    PlotSeries model{{}, {}, kModelColor, PlotStyle::Line, "log-normal fit"};
    double top = single.value.empty() ? 1 : single.value.back();
    for (int i = 0; i <= 500; ++i) {
      double x = top * i / 500;
      model.x.push_back(x);
      model.y.push_back(EvalPhd(phd, x));
    }
    PlotSpec figure;
    figure.title = "Single-ion pulse-height distribution";
    figure.xLabel = "pulse charge (pC)";
    figure.yLabel = "counts";
    figure.series = {data, model};
    WritePlot(r.dir + "/phd.png", figure);
  } else {
    report.AddUnrecoverable(signal, "pulse charge, most probable", "pC", meas.TrueAreaMode(),
                            tooFew);
    report.AddUnrecoverable(signal, "pulse charge, FWHM", "pC", meas.TrueAreaFwhm(), tooFew);
  }

  auto hcsv = OpenCsv(r.dir + "/histograms.csv", "window,pulse_charge_pC,count");
  auto rcsv = OpenCsv(r.dir + "/rates.csv",
                      "window,lo_mz,hi_mz,events,waveforms,true_rate,rate,standard_error,method");
  for (size_t i = 0; i < windows.size(); ++i) {
    const Histogram& h = histograms[i];
    for (size_t b = 0; b < h.value.size(); ++b) {
      hcsv << windows[i].label << "," << h.value[b] << "," << h.count[b] << "\n";
    }
    // The library's rule: the Poisson-corrected count of a sparse window, the fit of a busy
    // one, each with its own standard error. A fit also carries the error of the single-ion
    // response it builds on: its spread over the resampled responses.
    RateRow wr;
    try {
      const WindowRate rule =
          RateOfWindow(h, phd, &wr.fitCounts, "ion rate of window " + windows[i].label);
      wr.fitted = rule.fitted;
      wr.rate = rule.rate;
      wr.standardError = rule.stdErr;
    } catch (const LibraryError&) {
      wr.fitted = h.Events() > 0;  // a count refuses only an empty window
      if (!wr.fitted) wr.unrecoverable = NotRecoverable(0);
    }
    const bool fitUsable = wr.unrecoverable.empty() && wr.fitted;
    if (fitUsable && !phdOk) {
      wr.unrecoverable = tooFew;
    } else if (fitUsable && !std::isfinite(wr.rate)) {
      wr.unrecoverable = NotRecoverable(h.Events());
    } else if (fitUsable) {
      std::vector<double> rates;
      for (const PhdFit& f : resampled) {
        try {
          rates.push_back(RateOfWindow(h, f, nullptr, "resampled ion rate").rate);
        } catch (const LibraryError&) {
          rates.push_back(NAN);
        }
      }
      double response = BootstrapError(rates);
      wr.standardError = std::hypot(wr.standardError, response);
      // The fit's n-ion model builds on the single-ion response, which the pile-up of the
      // sparse windows widens; how far the fit lies from the Poisson-corrected count of the
      // same events (which merge into one per extraction) bounds that model error.
      double share = h.spectra > 0 ? h.Events() / h.spectra : 0;
      wr.bound = share < 1 ? std::fabs(wr.rate + std::log1p(-share)) : 0;
      if (!std::isfinite(wr.standardError)) wr.unrecoverable = tooFew;
    }
    rcsv << windows[i].label << "," << windows[i].range.lo << "," << windows[i].range.hi << ","
         << h.Events() << "," << h.spectra << "," << windows[i].truth << "," << wr.rate << ","
         << wr.standardError << "," << (wr.fitted ? "fit" : "counted") << "\n";
    const std::string name = windows[i].label + (wr.fitted ? " (fit)" : " (counted)");
    if (wr.unrecoverable.empty()) {
      report.Add("Ion rate per mass window", name, "ions/extraction", windows[i].truth, wr.rate,
                 wr.standardError, wr.bound);
    } else {
      report.AddUnrecoverable("Ion rate per mass window", name, "ions/extraction", windows[i].truth,
                              wr.unrecoverable);
    }
    if (windows[i].label == "N2+" && !wr.fitCounts.empty()) {
      PlotSpec figure;
      figure.title = "Pulse heights of N2+ and the Poisson rate fit";
      figure.xLabel = "pulse charge (pC)";
      figure.yLabel = "counts";
      figure.series = {{h.value, h.count, kDataColor, PlotStyle::Points, "histogram"},
                       {h.value, wr.fitCounts, kModelColor, PlotStyle::Line, "rate fit"}};
      WritePlot(r.dir + "/rate-N2.png", figure);
    }
  }
}

}  // namespace qxcli
