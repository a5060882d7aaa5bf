// SPDX-License-Identifier: MIT
#include "SingleIon.h"

#include <qxtools.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"
#include "Progress.h"

namespace qxcli {

double Histogram::Events() const {
  double s = 0;
  for (double c : count) s += c;
  return s;
}

// The library takes the window bounds as two parallel arrays, lows and highs in the same order as
// the windows.
SingleIonProcessor::SingleIonProcessor(const std::vector<MassWindow>& windows) {
  std::vector<double> lo, hi;
  for (const auto& w : windows) {
    lo.push_back(w.lo);
    hi.push_back(w.hi);
  }
  Check(QxSiInitializeHistograms(static_cast<int>(windows.size()), lo.data(), hi.data(), nullptr),
        "creating the single-ion histograms");
}

// Pairs with the initialization in the constructor; copying is deleted so one object runs this
// once.
SingleIonProcessor::~SingleIonProcessor() { QxSiCleanup(); }

// The context names key and value, so a failing option is identifiable in the error.
void SingleIonProcessor::SetOption(const std::string& key, double value) {
  Check(QxSiSetProcessingOptions(key.c_str(), value, -1),
        "option " + key + "=" + General(value, 10));
}

void SingleIonProcessor::Process(const float* samples, int nbrSamples, float* baseline,
                                 float* threshold) {
  Check(QxSiProcessSpectrum(const_cast<float*>(samples), nbrSamples, 0, baseline, threshold),
        "processing a waveform");
}

namespace {

// Reads a histogram in two calls: the first learns the number of bins.
template <class Call>
Histogram ReadHistogram(Call call, const std::string& context) {
  // The first call passes null buffers only to learn the bin count; a QxRvValueAdjusted result is
  // expected there and is not treated as an error.
  Histogram h;
  unsigned n = 0;
  QxRetVal rv = call(nullptr, nullptr, &n, &h.spectra, &h.mean);
  if (rv != QxRvValueAdjusted) Check(rv, context);
  std::vector<float> value(n);
  std::vector<unsigned> count(n);
  // The second call may lower n, so only the first n entries are kept: if the first call reports
  // 200 bins and this one fills 180, both vectors get 180.
  Check(call(value.data(), count.data(), &n, &h.spectra, &h.mean), context, true);
  h.value.assign(value.begin(), value.begin() + n);
  h.count.assign(count.begin(), count.begin() + n);
  return h;
}

}  // namespace

// The window number in the error message counts from 1, as in the table and the CSV.
Histogram SingleIonProcessor::Get(int window, bool amplitude) const {
  auto fn = amplitude ? QxSiGetHistogramAmp : QxSiGetHistogram;
  return ReadHistogram([&](float* v, unsigned* c, unsigned* n, unsigned* s,
                           double* m) { return fn(window, v, c, n, s, m); },
                       "histogram of window " + std::to_string(window + 1));
}

// Only the rate bounds vary; the other two limits are passed as minus and plus infinity.
Histogram SingleIonProcessor::GetSum(double minRate, double maxRate) const {
  const double inf = std::numeric_limits<double>::infinity();
  return ReadHistogram(
      [&](float* v, unsigned* c, unsigned* n, unsigned* s, double* m) {
        return QxSiGetSumHistogram(0, v, c, n, s, m, -inf, inf, minRate, maxRate);
      },
      "summed histogram");
}

// Bins and counts are copied because the library receives them as writable arrays.
PhdFit FitPhd(const Histogram& h, const std::string& context) {
  PhdFit f;
  std::vector<double> x = h.value, y = h.count;
  Check(QxSiFitPhdErrors(static_cast<int>(x.size()), x.data(), y.data(), &f.fwhm, &f.peakPos,
                         f.p.data(), f.stdErr.data(), &f.reducedChi2),
        context);
  return f;
}

double EvalPhd(const PhdFit& f, double x) {
  std::array<double, 4> p = f.p;
  return QxSiEvalPhd(p.data(), x);
}

// fitCounts is sized to the bin count before the call so the library can write the curve into it;
// without it a null pointer is passed.
double FitRate(const Histogram& h, const PhdFit& singleIon, std::vector<double>* fitCounts,
               const std::string& context) {
  std::vector<double> x = h.value, y = h.count;
  std::array<double, 4> p = singleIon.p;
  double rate = 0;
  if (fitCounts) fitCounts->assign(x.size(), 0.0);
  Check(QxSiFitRateFromPhd(static_cast<int>(x.size()), x.data(), y.data(), p.data(), &rate,
                           fitCounts ? fitCounts->data() : nullptr, nullptr, nullptr),
        context);
  return rate;
}

WindowRate RateOfWindow(const Histogram& h, const PhdFit& singleIon, std::vector<double>* fitCounts,
                        const std::string& context) {
  // The fitted curve goes to a local buffer first, because whether it is meaningful is known only
  // after the call.
  std::vector<double> x = h.value, y = h.count, fit(h.value.size());
  std::array<double, 4> p = singleIon.p;
  WindowRate r;
  int method = 0;
  Check(QxSiIonRate(static_cast<int>(x.size()), x.data(), y.data(), h.spectra, p.data(), &r.rate,
                    &r.stdErr, &method, fit.data()),
        context);
  // Only method code 1 counts as a fit; any other code leaves fitted false and fitCounts empty.
  r.fitted = method == 1;
  if (fitCounts) {
    if (r.fitted)
      fitCounts->swap(fit);
    else
      fitCounts->clear();
  }
  return r;
}

namespace {

// samples stays 0 when --samples is absent, which sends plain files to the CSV reader.
struct SingleIonOptions {
  std::string waveforms;
  SpectrumInputOptions input;
  int samples = 0;
  std::vector<std::string> windows;
  std::vector<std::string> options;
  double singleRate = 0.2;
  std::string histograms;
  bool json = false;
};

// Parses the windows, reads all waveforms into one flat array, applies the options, processes each
// waveform, fits the single-ion response, then fits and rates each window and prints JSON or a
// table.
void RunSingleIon(const SingleIonOptions& o) {
  std::vector<MassWindow> windows;
  for (const auto& w : o.windows) {
    MassWindow mw{};
    ParseRange(w, "--window " + w, mw.lo, mw.hi);
    // For example 5:3 and -1:2 are rejected while 3:3 is accepted.
    if (mw.lo < 0 || mw.lo > mw.hi) {
      throw InputError("--window " + w + ": expected 0 <= LO <= HI");
    }
    windows.push_back(mw);
  }
  // Waveforms: raw float32 records of --samples values, or CSV with one waveform per line.
  std::vector<float> samples;
  int length = o.samples;
  if (IsStackInput(o.waveforms, o.input)) {
    // Raw records of --dtype or an HDF5 stack, one waveform along the last axis.
    SpectrumInputOptions in = o.input;
    // A missing --samples reaches the stack reader as 0.
    in.samples = static_cast<size_t>(std::max(length, 0));
    SpectrumStack stack(o.waveforms, in);
    length = static_cast<int>(stack.Samples());
    samples.resize(stack.Spectra() * stack.Samples());
    stack.Read(0, stack.Spectra(), samples.data());
  } else if (length > 0) {
    samples = ReadFloat32Records(o.waveforms, static_cast<size_t>(length));
  } else {
    NumberTable t = ReadNumberTable(o.waveforms);
    t.RequireRows(1);
    // The first row's width becomes the waveform length and is given to RequireColumns as both
    // bounds.
    length = static_cast<int>(t.rows[0].size());
    t.RequireColumns(length, length);
    for (const auto& row : t.rows) samples.insert(samples.end(), row.begin(), row.end());
  }
  // Integer division: only whole waveforms are processed.
  size_t count = samples.size() / length;

  SingleIonProcessor si(windows);
  // Options are applied after the processor exists and before any waveform is processed.
  for (const auto& kv : o.options) {
    size_t eq = kv.find('=');
    if (eq == std::string::npos) throw InputError("--option " + kv + ": expected KEY=VALUE");
    si.SetOption(kv.substr(0, eq), ParseNumber(kv.substr(eq + 1), "--option " + kv));
  }
  {
    Progress progress(count, "waveforms");
    for (size_t i = 0; i < count; ++i) {
      si.Process(&samples[i * length], length, nullptr, nullptr);
      progress.Update(i + 1);
    }
  }

  // The single-ion response: windows that rarely see more than one ion per waveform.
  Histogram single = si.GetSum(0.0, o.singleRate);
  // With no window below the rate, the sum is taken again over all windows; the lower bound of -1
  // also admits windows of rate exactly zero, which the strict bound of 0 excludes.
  bool singleFromAll = single.value.empty();
  if (singleFromAll) single = si.GetSum(-1.0, std::numeric_limits<double>::infinity());
  PhdFit singleFit;
  std::string singleError;
  // A failed single-ion fit is recorded instead of thrown, so the per-window results are still
  // reported and only the rates are skipped.
  try {
    singleFit = FitPhd(single, "single-ion pulse-height fit");
  } catch (const LibraryError& e) {
    singleError = e.what();
  }

  nlohmann::json doc = {
      {"waveforms", count}, {"samples", length}, {"windows", nlohmann::json::array()}};
  Table table(
      {"window", "events", "waveforms", "mean", "PHD peak", "PHD FWHM", "ion rate", "+-", "by"});
  std::ofstream hist;
  if (!o.histograms.empty()) {
    hist.open(o.histograms);
    if (!hist) throw InputError(o.histograms, 0, "cannot write");
    hist.precision(10);
    // One row per bin; windows are numbered from 1 and kind is signal or amplitude.
    hist << "window,kind,bin,count\n";
  }
  for (size_t w = 0; w < windows.size(); ++w) {
    Histogram h = si.Get(static_cast<int>(w), false);
    Histogram a = si.Get(static_cast<int>(w), true);
    if (hist) {
      for (size_t i = 0; i < h.value.size(); ++i)
        hist << w + 1 << ",signal," << h.value[i] << "," << h.count[i] << "\n";
      for (size_t i = 0; i < a.value.size(); ++i)
        hist << w + 1 << ",amplitude," << a.value[i] << "," << a.count[i] << "\n";
    }
    std::string label = General(windows[w].lo) + ":" + General(windows[w].hi);
    nlohmann::json jw = {{"lo", windows[w].lo},
                         {"hi", windows[w].hi},
                         {"events", h.Events()},
                         {"waveforms", h.spectra},
                         {"mean", h.mean}};
    // A dash fills each table cell whose fit fails or is skipped.
    std::string peak = "-", fwhm = "-", rate = "-", rateErr = "-", method = "-";
    try {
      PhdFit f = FitPhd(h, "pulse-height fit of window " + label);
      jw["phd"] = {{"peak", f.peakPos}, {"fwhm", f.fwhm}, {"params", f.p}};
      peak = General(f.peakPos, 5);
      fwhm = General(f.fwhm, 5);
    } catch (const LibraryError& e) {
      jw["phd_error"] = e.what();
    }
    // Rates need the single-ion parameters, so they are left out when that fit failed.
    if (singleError.empty()) {
      try {
        const WindowRate r = RateOfWindow(h, singleFit, nullptr, "ion rate of window " + label);
        jw["rate"] = r.rate;
        jw["rate_std_err"] = r.stdErr;
        jw["rate_method"] = r.fitted ? "fit" : "counted";
        rate = General(r.rate, 5);
        rateErr = General(r.stdErr, 2);
        method = r.fitted ? "fit" : "counted";
      } catch (const LibraryError& e) {
        jw["rate_error"] = e.what();
      }
    }
    // Events are summed counts shown with 10 significant digits; waveforms is the processed count
    // the library reports for the window.
    table.AddRow({label, General(h.Events(), 10), std::to_string(h.spectra), General(h.mean, 5),
                  peak, fwhm, rate, rateErr, method});
    doc["windows"].push_back(jw);
  }
  // from_all_windows tells whether the fallback over all windows was used.
  if (singleError.empty()) {
    doc["single_ion"] = {{"peak", singleFit.peakPos},
                         {"fwhm", singleFit.fwhm},
                         {"params", singleFit.p},
                         {"params_std_err", singleFit.stdErr},
                         {"reduced_chi2", singleFit.reducedChi2},
                         {"from_all_windows", singleFromAll}};
  } else {
    doc["single_ion_error"] = singleError;
  }
  // JSON output replaces the text report entirely.
  if (o.json) {
    PrintJson(std::cout, doc);
    return;
  }
  std::cout << count << " waveforms of " << length << " samples\n";
  if (singleError.empty()) {
    std::cout << "single-ion pulse height (from "
              << (singleFromAll ? "all windows" : "windows below rate " + General(o.singleRate))
              << "): peak " << General(singleFit.peakPos, 5) << ", FWHM "
              << General(singleFit.fwhm, 5) << "\n";
  } else {
    std::cout << "single-ion pulse height: " << singleError << "\n";
  }
  table.Print(std::cout);
}

}  // namespace

void RegisterSingleIonCommands(CLI::App& app) {
  // The options live in a shared pointer so they outlive this function and are still there when
  // the callback runs after parsing.
  auto o = std::make_shared<SingleIonOptions>();
  CLI::App* cmd = app.add_subcommand(
      "singleion",
      "Single-ion histograms per mass window, pulse-height fit and ion rate per waveform");
  cmd->add_option("WAVEFORMS", o->waveforms,
                  "Raw little-endian float32 waveforms (with --samples; other types with "
                  "--dtype), an HDF5 dataset FILE.h5:/path of waveforms along its last axis, or "
                  "CSV, one waveform per line")
      ->required();
  AddStackInputOptions(cmd, &o->input);
  cmd->add_option("--samples", o->samples, "Samples per waveform of a raw file")
      ->check(CLI::PositiveNumber);
  // Each --window adds one histogram; at least one is required.
  cmd->add_option("--window", o->windows, "Mass window LO:HI (repeat for each)")->required();
  cmd->add_option("--option", o->options,
                  "Processing option KEY=VALUE, e.g. MassCalibMode=0 MassCalibParam1=2000 "
                  "MassCalibParam2=0 BaselineAndThresholdFromData=1 (repeatable)");
  cmd->add_option("--single-rate", o->singleRate,
                  "Windows with fewer events per waveform than this give the single-ion response")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  cmd->add_option("--histograms", o->histograms, "Write all histograms to this CSV file");
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o] { RunSingleIon(*o); });
}

}  // namespace qxcli
