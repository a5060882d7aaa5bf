#include "PeakFit.h"

#include <qxtools.h>

#include <cmath>
#include <iostream>
#include <memory>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"
#include "Plot.h"

namespace qxcli {

const char* const kPeakParamNames[7] = {"offset",     "slope",    "amplitude", "fwhm_left",
                                        "fwhm_right", "position", "mu"};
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

PeakParams FitSinglePeak(const std::vector<double>& y, const std::vector<double>& x, int type,
                         const std::string& context) {
  PeakParams p{};  // all zero: the fit estimates its own start values
  Check(QxFitSinglePeak2(static_cast<int>(y.size()), y.data(), x.empty() ? nullptr : x.data(), type,
                         p.data()),
        context);
  return p;
}

double EvalPeak(const PeakParams& p, double x) { return QxEvalSinglePeak(p.data(), x); }

namespace {

struct FitPeakOptions {
  std::string spectrum;
  int type = 0;
  double from = 0, to = 0;
  std::string plot;
  bool json = false;
};

void RunFitPeak(const FitPeakOptions& o, bool haveFrom, bool haveTo) {
  NumberTable t = ReadNumberTable(o.spectrum);
  t.RequireColumns(1, 2);
  std::vector<double> x, y;
  double previous = -INFINITY;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const auto& row = t.rows[r];
    if (row.size() != t.rows[0].size()) {
      throw InputError(t.file, t.lines[r], "column count differs from the first line");
    }
    double xi = row.size() == 2 ? row[0] : static_cast<double>(r);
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
  PeakParams p = FitSinglePeak(y, x, o.type,
                               "fit of " + std::string(kPeakTypeNames[o.type]) + " peak to " +
                                   std::to_string(y.size()) + " points of " + t.file);
  if (!o.plot.empty()) {
    PlotSeries data{x, y, kDataColor, PlotStyle::Points, "data"};
    PlotSeries model{{}, {}, kModelColor, PlotStyle::Line, "model"};
    const int steps = 600;
    for (int i = 0; i <= steps; ++i) {
      double xi = x.front() + (x.back() - x.front()) * i / steps;
      model.x.push_back(xi);
      model.y.push_back(EvalPeak(p, xi));
    }
    PlotSpec figure;
    figure.title = std::string(kPeakTypeNames[o.type]) + " fit";
    figure.xLabel = t.header.size() == 2 ? t.header[0] : "x";
    figure.yLabel = t.header.empty() ? "y" : t.header.back();
    figure.series = {data, model};
    WritePlot(o.plot, figure);
  }
  if (o.json) {
    nlohmann::json doc = {
        {"type", o.type}, {"shape", kPeakTypeNames[o.type]}, {"points", y.size()}};
    for (int i = 0; i < 7; ++i) doc[kPeakParamNames[i]] = p[i];
    PrintJson(std::cout, doc);
    return;
  }
  std::cout << kPeakTypeNames[o.type] << " fit to " << y.size() << " points\n";
  Table table({"parameter", "value"});
  for (int i = 0; i < 7; ++i) table.AddRow({kPeakParamNames[i], General(p[i], 10)});
  table.Print(std::cout);
}

}  // namespace

void RegisterPeakFitCommands(CLI::App& app) {
  auto o = std::make_shared<FitPeakOptions>();
  CLI::App* cmd = app.add_subcommand("fitpeak", "Fit one peak to a stretch of a spectrum");
  cmd->add_option("SPECTRUM", o->spectrum, "CSV file: y per line, or x and y per line")->required();
  cmd->add_option("--type", o->type,
                  "Peak type: 0 Gauss, 1 Lorentz, 2 Voigt; +3 with linear baseline; +6 "
                  "asymmetric (e.g. 9 asymmetric Gauss with baseline)")
      ->capture_default_str()
      ->check(CLI::Range(0, 11));
  auto* from = cmd->add_option("--from", o->from, "First abscissa of the fit range");
  auto* to = cmd->add_option("--to", o->to, "Last abscissa of the fit range");
  cmd->add_option("--plot", o->plot, "Write data and model to this PNG file");
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o, from, to] { RunFitPeak(*o, from->count() > 0, to->count() > 0); });
}

}  // namespace qxcli
