// SPDX-License-Identifier: MIT
#include "PeakFit.h"

#include <qxtools.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "Calibration.h"
#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"
#include "Plot.h"

namespace qxcli {

// Fits one peak to a spectrum, or to a stretch of one, through the qxtools library and reports its
// parameters, their standard errors, its area and, with a calibration, its mass and resolving
// power. RegisterPeakFitCommands adds the fitpeak subcommand, whose options CLI11 writes into a
// shared FitPeakOptions during parsing. Its callback turns --shape, --asymmetric and --baseline
// into a type number and calls RunFitPeak. RunFitPeak reads the rows, keeps the points inside
// --from/--to, fits, optionally plots, and prints a table or JSON. The seven names label p[0] to
// p[6] in that order, the same order PeakArea and the mass steps index by.
const char* const kPeakParamNames[7] = {"offset",     "slope",    "amplitude", "fwhm_left",
                                        "fwhm_right", "position", "mu"};
// Indexed by the type 0..11: type % 3 picks Gauss, Lorentz or Voigt, type % 6 >= 3 adds the
// baseline and type >= 6 makes it asymmetric, e.g. 10 = 6 + 3 + 1 is asymmetric Lorentz with
// baseline.
const char* const kPeakTypeNames[12] = {"Gauss",
                                        "Lorentz",
                                        "Voigt",
                                        "Gauss+baseline",
                                        "Lorentz+baseline",
                                        "Voigt+baseline",
                                        "asym. Gauss",
                                        "asym. Lorentz",
                                        "asym. Voigt",
                                        "asym. Gauss+baseline",
                                        "asym. Lorentz+baseline",
                                        "asym. Voigt+baseline"};

// An empty x goes to the library as a null pointer, and a failing return code goes to Check
// together with the caller's context.
PeakParams FitSinglePeak(const std::vector<double>& y, const std::vector<double>& x, int type,
                         const std::string& context) {
  PeakParams p{};  // all zero: the fit estimates its own start values
  Check(QxFitSinglePeak2(static_cast<int>(y.size()), y.data(), x.empty() ? nullptr : x.data(), type,
                         p.data()),
        context);
  return p;
}

double EvalPeak(const PeakParams& p, double x) { return QxEvalSinglePeak(p.data(), x); }

double PeakArea(const PeakParams& p) {
  // Height times width times the shape's integral of a unit-height, unit-FWHM peak; an
  // asymmetric peak is half of each side's symmetric peak.
  const double gauss = std::sqrt(M_PI / (4 * std::log(2.0))), lorentz = M_PI / 2;
  // The two widths are averaged and mu blends the Lorentz and Gauss integrals linearly, e.g.
  // amplitude 100, widths 2 and 4, mu 0 give 100 * 3 * 1.0645 ≈ 319.4.
  const double w = 0.5 * (p[3] + p[4]), mu = p[6];
  return p[2] * w * (mu * lorentz + (1 - mu) * gauss);
}

namespace {

// Shape names as the Python package has them.
const std::map<std::string, int> kShapeNames = {{"gauss", 0},      {"gaussian", 0}, {"lorentz", 1},
                                                {"lorentzian", 1}, {"mixture", 2},  {"voigt", 2}};

// The range bounds are used only when the option was given (haveFrom/haveTo), because 0 is itself
// a valid abscissa.
struct FitPeakOptions {
  std::string spectrum;
  SpectrumInputOptions input;
  int type = 0;
  std::string shape;
  bool asymmetric = false, baseline = false;
  std::string calibration;  // MODE:p1,p2,... for the resolving power
  double from = 0, to = 0;
  std::string plot;
  bool json = false;
};

void RunFitPeak(const FitPeakOptions& o, bool haveFrom, bool haveTo) {
  NumberTable t;
  // Each spectrum sample becomes one row whose line number is its index plus 1, so later errors
  // name the sample as a table would name the line.
  if (NeedsSpectrumReader(o.spectrum, o.input)) {
    // Columns picked by name or number, raw binary or HDF5: the same rows as a table of them.
    Spectrum s = ReadSpectrum(o.spectrum, o.input);
    t.file = s.name;
    for (size_t i = 0; i < s.y.size(); ++i) {
      t.rows.push_back(s.x.empty() ? std::vector<double>{s.y[i]}
                                   : std::vector<double>{s.x[i], s.y[i]});
      t.lines.push_back(static_cast<long>(i + 1));
    }
  } else {
    t = ReadNumberTable(o.spectrum);
  }
  t.RequireColumns(1, 2);
  std::vector<double> x, y;
  double previous = -INFINITY;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const auto& row = t.rows[r];
    // Every row must have the first row's width, so a file cannot mix y-only rows with x,y rows.
    if (row.size() != t.rows[0].size()) {
      throw InputError(t.file, t.lines[r], "column count differs from the first line");
    }
    // With one column the row index r is the abscissa, counted before range filtering, so --from
    // and --to then select sample indices.
    double xi = row.size() == 2 ? row[0] : static_cast<double>(r);
    // Strict ascent is checked over all rows, including those outside the fit range, and equal
    // neighbours are rejected; previous starts at -INFINITY so the first row always passes.
    if (xi <= previous) throw InputError(t.file, t.lines[r], "abscissae must ascend");
    previous = xi;
    if ((haveFrom && xi < o.from) || (haveTo && xi > o.to)) continue;
    x.push_back(xi);
    y.push_back(row.size() == 2 ? row[1] : row[0]);
  }
  if (y.size() < 3) {
    throw InputError(t.file, 0,
                     std::to_string(y.size()) + " points in the fit range, at least 3 needed");
  }
  int mode = -1;
  std::vector<double> cal;
  if (!o.calibration.empty()) {
    // Splits at the first colon, e.g. "2:1e-3,0.5" gives mode 2 with parameters {1e-3, 0.5}, whose
    // count RequireParamCount then checks against the mode.
    const size_t colon = o.calibration.find(':');
    if (colon == std::string::npos)
      throw InputError("--calibration " + o.calibration + ": expected MODE:p1,p2,...");
    mode = static_cast<int>(ParseNumber(o.calibration.substr(0, colon), "--calibration mode"));
    cal = ParseNumberList(o.calibration.substr(colon + 1), "--calibration");
    RequireParamCount(mode, cal, "--calibration");
  }
  const std::string context = "fit of " + std::string(kPeakTypeNames[o.type]) + " peak to " +
                              std::to_string(y.size()) + " points of " + t.file;
  PeakParams p{}, err{};
  double chi2 = 0;
  Check(QxFitSinglePeakErrors(static_cast<int>(y.size()), y.data(), x.data(), o.type, p.data(),
                              err.data(), &chi2),
        context);
  const double area = PeakArea(p);
  const double baselineAtPeak = p[0] + p[1] * p[5];
  double peakMass = NAN, resolvingPower = NAN;
  if (mode >= 0) {
    peakMass = QxTof2Mass(mode, cal.data(), p[5]);
    // dm is the full width converted to mass: the mass at position plus half the right width minus
    // the mass at position minus half the left width, taken absolute. E.g. mass 100 and dm 0.025
    // give m/dm = 4000.
    const double dm = std::fabs(QxTof2Mass(mode, cal.data(), p[5] + p[4] / 2) -
                                QxTof2Mass(mode, cal.data(), p[5] - p[3] / 2));
    resolvingPower = peakMass / dm;
  }
  if (!o.plot.empty()) {
    PlotSeries data{x, y, kDataColor, PlotStyle::Points, "data"};
    PlotSeries model{{}, {}, kModelColor, PlotStyle::Line, "model"};
    // The model curve is 601 evenly spaced points spanning only the fitted range, from the first
    // to the last kept abscissa.
    const int steps = 600;
    for (int i = 0; i <= steps; ++i) {
      double xi = x.front() + (x.back() - x.front()) * i / steps;
      model.x.push_back(xi);
      model.y.push_back(EvalPeak(p, xi));
    }
    PlotSpec figure;
    figure.title = std::string(kPeakTypeNames[o.type]) + " fit";
    // The x label comes from the header only when there are two columns, and the y label is the
    // last header name.
    figure.xLabel = t.header.size() == 2 ? t.header[0] : "x";
    figure.yLabel = t.header.empty() ? "y" : t.header.back();
    figure.series = {data, model};
    WritePlot(o.plot, figure);
  }
  // Indexed by type % 3, giving the --shape name that reproduces the type.
  const char* const shapeName[3] = {"gauss", "lorentz", "mixture"};
  if (o.json) {
    nlohmann::json doc = {{"type", o.type},
                          {"shape", kPeakTypeNames[o.type]},
                          {"shape_name", shapeName[o.type % 3]},
                          {"asymmetric", o.type >= 6},
                          {"baseline", o.type % 6 >= 3},
                          {"points", y.size()},
                          {"area", area},
                          {"baseline_at_peak", baselineAtPeak},
                          {"reduced_chi2", chi2}};
    for (int i = 0; i < 7; ++i) {
      doc[kPeakParamNames[i]] = p[i];
      doc[std::string(kPeakParamNames[i]) + "_std_err"] = err[i];
    }
    if (mode >= 0) {
      doc["mass"] = peakMass;
      doc["resolving_power"] = resolvingPower;
    }
    PrintJson(std::cout, doc);
    return;
  }
  std::cout << kPeakTypeNames[o.type] << " (--shape " << shapeName[o.type % 3]
            << (o.type >= 6 ? " --asymmetric" : "") << (o.type % 6 >= 3 ? " --baseline" : "")
            << ") fit to " << y.size() << " points\n";
  Table table({"parameter", "value", "std. error"});
  for (int i = 0; i < 7; ++i)
    table.AddRow({kPeakParamNames[i], General(p[i], 10), General(err[i], 3)});
  table.AddRow({"area", General(area, 10), ""});
  table.AddRow({"baseline at peak", General(baselineAtPeak, 10), ""});
  table.AddRow({"reduced chi2", General(chi2, 5), ""});
  if (mode >= 0) {
    table.AddRow({"mass", General(peakMass, 10), ""});
    table.AddRow({"resolving power m/dm", General(resolvingPower, 5), ""});
  }
  table.Print(std::cout);
}

}  // namespace

void RegisterPeakFitCommands(CLI::App& app) {
  // The options sit behind a shared_ptr because the callback captures it by value and runs after
  // this function has returned.
  auto o = std::make_shared<FitPeakOptions>();
  CLI::App* cmd = app.add_subcommand("fitpeak", "Fit one peak to a stretch of a spectrum");
  cmd->add_option("SPECTRUM", o->spectrum,
                  "CSV file: y per line, or x and y per line; raw binary (--dtype) or HDF5 "
                  "dataset FILE.h5:/path")
      ->required();
  AddSpectrumInputOptions(cmd, &o->input);
  // The range check keeps o.type a valid index into kPeakTypeNames, and the --shape path yields at
  // most 6 + 3 + 2 = 11.
  cmd->add_option("--type", o->type,
                  "Peak type: 0 Gauss, 1 Lorentz, 2 Voigt; +3 with linear baseline; +6 "
                  "asymmetric (e.g. 9 asymmetric Gauss with baseline)")
      ->capture_default_str()
      ->check(CLI::Range(0, 11));
  auto* shape = cmd->add_option("--shape", o->shape,
                                "Peak shape by name: gauss, lorentz or mixture (instead of "
                                "--type; with --asymmetric and --baseline)");
  cmd->add_flag("--asymmetric", o->asymmetric, "With --shape: two widths");
  cmd->add_flag("--baseline", o->baseline, "With --shape: a linear baseline");
  cmd->add_option("--calibration", o->calibration,
                  "MODE:p1,p2,... the abscissae are sample indices of this calibration: "
                  "reports the peak's mass and resolving power m/dm");
  auto* from = cmd->add_option("--from", o->from, "First abscissa of the fit range");
  auto* to = cmd->add_option("--to", o->to, "Last abscissa of the fit range");
  cmd->add_option("--plot", o->plot, "Write data and model to this PNG file");
  AddJsonFlag(cmd, &o->json);
  // Runs after parsing. A given --shape overrides --type, e.g. --shape voigt --asymmetric gives 6
  // + 0 + 2 = 8, while --asymmetric and --baseline have no effect without --shape.
  cmd->callback([o, from, to, shape] {
    if (shape->count() > 0) {
      auto it = kShapeNames.find(o->shape);
      if (it == kShapeNames.end())
        throw InputError("--shape " + o->shape + ": expected gauss, lorentz or mixture");
      o->type = 6 * o->asymmetric + 3 * o->baseline + it->second;
    }
    RunFitPeak(*o, from->count() > 0, to->count() > 0);
  });
}

}  // namespace qxcli
