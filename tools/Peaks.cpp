// SPDX-License-Identifier: MIT
#include "Peaks.h"

#include <qxtools.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"
#include "PeaksTable.h"
#include "Plot.h"

namespace qxcli {

namespace {

// Raw option values as CLI11 binds them, checked only later by Settings and RunPeaks. Defaults:
// Gaussian fits, singly charged positive ions, a 20 ppm calibrant tolerance and a threshold of 5
// noise units.
struct PeaksOptions {
  std::vector<std::string> inputs;
  SpectrumInputOptions input;
  std::string calibration, calibrants, elements, shape = "gauss", ion = "+", plot;
  bool autocal = false, wide = false, json = false, csv = false, noRules = false;
  double sampleInterval = 1.0, startDelay = 0, blanking = 0, ppm = 0, calibrantPpm = 20,
         threshold = 5;
};

// Splits on commas and drops empty items, so "C,,H," gives {C, H} and an empty text gives an empty
// list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t comma = text.find(',', start);
    // With no further comma the length is npos, which takes the rest of the text.
    std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!item.empty()) out.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Maps a shape name to the library's fit type; "asym" and "asym-gauss" both give 6, and any other
// name throws InputError.
int ParseShape(const std::string& s) {
  static const std::pair<const char*, int> kShapes[] = {
      {"gauss", 0},      {"lorentz", 1},      {"voigt", 2},     {"asym", 6},
      {"asym-gauss", 6}, {"asym-lorentz", 7}, {"asym-voigt", 8}};
  for (const auto& [name, type] : kShapes)
    if (s == name) return type;
  throw InputError("--shape: '" + s +
                   "' is not one of gauss, lorentz, voigt, asym-gauss, asym-lorentz, asym-voigt");
}

// Turns the options into table settings and rejects bad combinations before any file is read.
PeakTableSettings Settings(const PeaksOptions& o) {
  PeakTableSettings s;
  if (!o.calibration.empty()) {
    // "--calibration 0:1000,5" splits at the first colon into mode 0 and the parameters {1000, 5}.
    size_t colon = o.calibration.find(':');
    if (colon == std::string::npos)
      throw InputError("--calibration: '" + o.calibration + "' is not MODE:P1,P2,...");
    double mode = ParseNumber(o.calibration.substr(0, colon), "--calibration mode");
    int nbr = 0;
    // The floor test rejects a mode such as 1.5 before the int cast could truncate it to 1.
    // QxGetMassCalibInfo also reports how many parameters the mode takes, which the count check
    // below uses.
    if (mode != std::floor(mode) ||
        QxGetMassCalibInfo(static_cast<int>(mode), nullptr, &nbr) != QxRvSuccess)
      throw InputError("--calibration: mode " + General(mode) + " is not one of 0..5");
    s.mode = static_cast<int>(mode);
    s.params = ParseNumberList(o.calibration.substr(colon + 1), "--calibration");
    if (static_cast<int>(s.params.size()) != nbr)
      throw InputError("--calibration: mode " + std::to_string(s.mode) + " takes " +
                       std::to_string(nbr) + " parameters, " + std::to_string(s.params.size()) +
                       " given");
  }
  s.autocal = o.autocal;
  s.wideSearch = o.wide;
  s.sampleInterval = o.sampleInterval;
  s.startDelay = o.startDelay;
  s.blankingTime = o.blanking;
  s.calibrants = SplitList(o.calibrants);
  s.calibrantPpm = o.calibrantPpm;
  s.elements = SplitList(o.elements);
  s.ppm = o.ppm;
  // Assignment needs a positive tolerance; the negated test also rejects NaN.
  if (!s.elements.empty() && !(o.ppm > 0)) throw InputError("--elements needs --ppm X (X > 0)");
  s.ion = o.ion;
  s.rules = !o.noRules;
  // Builds an IonKind only to validate the --ion text, so that its invalid_argument is reported as
  // an input error. Settings keeps the text itself.
  try {
    IonKind check(o.ion);
  } catch (const std::invalid_argument& e) {
    throw InputError(e.what());
  }
  s.fitType = ParseShape(o.shape);
  s.threshold = o.threshold;
  return s;
}

// One JSON object per spectrum. The calibration block needs a law as well as the calibrated flag,
// since a file's own m/z axis sets the flag without parameters. Mass fields appear only when
// calibrated, and formula fields only on assigned peaks.
nlohmann::json TableJson(const std::string& name, const PeakTable& t) {
  nlohmann::json doc = {{"input", name}, {"noise", t.noise}, {"calibrated", t.calibrated}};
  if (t.calibrated && !t.params.empty()) {
    doc["calibration"] = {{"mode", t.mode}, {"params", t.params}, {"rms_ppm", t.rmsPpm}};
    nlohmann::json cal = nlohmann::json::array();
    for (const auto& c : t.calibrants)
      cal.push_back({{"ion", c.ion},
                     {"mz", c.mz},
                     {"found", c.found},
                     {"error_ppm", c.found ? nlohmann::json(c.errorPpm) : nlohmann::json()}});
    doc["calibration"]["calibrants"] = cal;
  }
  doc["warnings"] = t.warnings;
  nlohmann::json peaks = nlohmann::json::array();
  for (const auto& p : t.peaks) {
    nlohmann::json j = {{"sample", p.sample},    {"height", p.height},
                        {"area", p.area},        {"fwhm_samples", p.fwhmSamples},
                        {"snr", p.snr},          {"fitted", p.fitted},
                        {"overlaps", p.overlaps}};
    if (t.calibrated) {
      j["mz"] = p.mz;
      j["fwhm_u"] = p.fwhmMass;
      j["resolving_power"] = p.resolution;
    }
    if (!p.formula.empty()) {
      j["formula"] = p.formula;
      j["error_ppm"] = p.errorPpm;
    }
    peaks.push_back(j);
  }
  doc["peaks"] = peaks;
  return doc;
}

// Headers and row cells are appended under the same conditions in the same order, so the columns
// stay aligned. The mass columns depend on calibration and the ion columns on assign.
void PrintTable(const std::string& name, const PeakTable& t, bool csv, bool assign) {
  std::vector<std::string> headers = {"sample"};
  if (t.calibrated) headers.push_back("mz");
  for (const char* h : {"height", "area", "fwhm"}) headers.push_back(h);
  if (t.calibrated) {
    headers.push_back("fwhm_u");
    headers.push_back("R");
  }
  headers.push_back("snr");
  if (assign) {
    headers.push_back("ion");
    headers.push_back("error_ppm");
  }
  std::vector<std::vector<std::string>> rows;
  for (const auto& p : t.peaks) {
    std::vector<std::string> r = {Fixed(p.sample, 3)};
    if (t.calibrated) r.push_back(Fixed(p.mz, 5));
    r.push_back(General(p.height, 6));
    r.push_back(General(p.area, 6));
    r.push_back(Fixed(p.fwhmSamples, 3));
    if (t.calibrated) {
      r.push_back(General(p.fwhmMass, 4));
      r.push_back(Fixed(p.resolution, 0));
    }
    r.push_back(Fixed(p.snr, 1));
    if (assign) {
      r.push_back(p.formula.empty() ? "-" : p.formula);
      r.push_back(p.formula.empty() ? "-" : Fixed(p.errorPpm, 2));
    }
    rows.push_back(r);
  }
  // CSV output is a "# name" line, a header line and the rows, without the summary or calibration
  // report.
  if (csv) {
    std::cout << "# " << name << "\n";
    // Each item except the first is preceded by a comma.
    for (size_t i = 0; i < headers.size(); ++i) std::cout << (i ? "," : "") << headers[i];
    std::cout << "\n";
    for (const auto& r : rows)
      for (size_t i = 0; i < r.size(); ++i)
        std::cout << (i ? "," : "") << r[i] << (i + 1 == r.size() ? "\n" : "");
    return;
  }
  std::cout << name << ": " << t.peaks.size() << " peak" << (t.peaks.size() == 1 ? "" : "s")
            << ", noise " << General(t.noise, 4) << "\n";
  // The law is reported only when there are parameters, matching the calibration block of
  // TableJson.
  if (t.calibrated && !t.params.empty()) {
    std::cout << "calibration mode " << t.mode << ":";
    for (double p : t.params) std::cout << " " << General(p, 10);
    std::cout << "\n";
    for (const auto& c : t.calibrants)
      std::cout << "  " << c.ion << " " << Fixed(c.mz, 5) << ": "
                << (c.found ? Fixed(c.errorPpm, 2) + " ppm" : std::string("not found")) << "\n";
    if (!t.calibrants.empty()) std::cout << "  RMS " << Fixed(t.rmsPpm, 2) << " ppm\n";
  }
  Table table(headers);
  for (auto& r : rows) table.AddRow(r);
  table.Print(std::cout);
}

// Draws the spectrum as a line and each peak as a stick. Assigned peaks also get a labelled mark.
void WritePeakPlot(const std::string& path, const std::string& name, const Spectrum& s,
                   const PeakTable& t) {
  PlotSeries data{{}, s.y, kDataColor, PlotStyle::Line, "spectrum"};
  PlotSeries found{{}, {}, kModelColor, PlotStyle::Sticks, "peaks"};
  // Without a mass axis the abscissa is the sample index.
  data.x.resize(s.y.size());
  for (size_t i = 0; i < s.y.size(); ++i) data.x[i] = static_cast<double>(i);
  // With calibration, the file's own mass axis is used when it has one; otherwise the law maps
  // each sample index to m/z.
  if (t.calibrated) {
    std::vector<double> mz(s.y.size());
    for (size_t i = 0; i < s.y.size(); ++i)
      mz[i] = !s.x.empty() && s.xIsMass
                  ? s.x[i]
                  : QxTof2Mass(t.mode, t.params.data(), static_cast<double>(i));
    data.x = mz;
  }
  PlotSpec figure;
  figure.marksLabel = "assigned";
  for (const auto& p : t.peaks) {
    double x = t.calibrated ? p.mz : p.sample;
    // The stick height is the raw sample nearest the centre; a centre of 12.6 reads y[13]. The
    // fitted height is the fallback when rounding leaves the range.
    long apex = std::lround(p.sample);
    double top = apex >= 0 && apex < static_cast<long>(s.y.size()) ? s.y[apex] : p.height;
    found.x.push_back(x);
    found.y.push_back(top);
    // The assigned peaks carry their ion's formula as a label.
    if (!p.formula.empty()) figure.marks.push_back({x, top, p.formula});
  }
  figure.title = name + ": " + std::to_string(t.peaks.size()) + " peaks";
  figure.xLabel = t.calibrated ? "m/z" : "sample";
  figure.yLabel = "intensity";
  figure.series = {data, found};
  WritePlot(path, figure);
}

// A single input keeps the path unchanged. With several inputs, "-k" goes before the last dot, so
// the second of three "out.png" becomes "out-2.png", and a path without a dot becomes "out-2".
std::string NthPlotPath(const std::string& path, size_t k, size_t total) {
  if (total == 1) return path;
  size_t dot = path.rfind('.');
  std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  return stem + "-" + std::to_string(k + 1) + ext;
}

// Processes the inputs in order. An exception on any file stops the run, so later files are
// neither printed nor plotted.
void RunPeaks(const PeaksOptions& o) {
  // Both options set the law, so they cannot be given together.
  if (o.autocal && !o.calibration.empty())
    throw InputError("--autocal and --calibration exclude each other");
  // Settings are built once and copied per file, because massAxis depends on each file.
  PeakTableSettings base = Settings(o);
  std::vector<std::string> paths = ExpandInputPaths(o.inputs);
  nlohmann::json all = nlohmann::json::array();
  for (size_t k = 0; k < paths.size(); ++k) {
    Spectrum s = ReadSpectrum(paths[k], o.input);
    if (s.y.empty()) throw InputError(s.name, 0, "holds no samples");
    PeakTableSettings settings = base;
    // A file whose abscissa is already m/z supplies the axis directly, so a calibration law would
    // conflict with it.
    if (s.xIsMass) {
      if (o.autocal || !o.calibration.empty())
        throw InputError(s.name, 0, "the abscissa is m/z already; drop --autocal / --calibration");
      settings.massAxis = s.x;
    }
    PeakTable table;
    // BuildPeakTable reports bad data, such as too few samples, no peaks or unknown formulas, as
    // invalid_argument. Here that becomes an InputError naming the file.
    try {
      table = BuildPeakTable(s.y, settings);
    } catch (const std::invalid_argument& e) {
      throw InputError(s.name, 0, e.what());
    }
    // The plot is written before the text output, and it is also written when JSON is chosen.
    if (!o.plot.empty()) WritePeakPlot(NthPlotPath(o.plot, k, paths.size()), s.name, s, table);
    for (const auto& w : table.warnings)
      std::cerr << "qx peaks: " << s.name << ": warning: " << w << "\n";
    if (o.json) {
      all.push_back(TableJson(s.name, table));
    } else {
      // A blank line separates the tables of consecutive spectra.
      if (k > 0) std::cout << "\n";
      // The ion columns are shown only when an assignment was requested: a positive ppm and at
      // least one element.
      PrintTable(s.name, table, o.csv, settings.ppm > 0 && !settings.elements.empty());
    }
  }
  // A single spectrum prints a bare object; several print an array.
  if (o.json) PrintJson(std::cout, all.size() == 1 ? all[0] : all);
}

}  // namespace

// The options live in a shared_ptr that the callback captures. This keeps them alive after
// registration returns and lets RunPeaks read the values CLI11 has parsed.
void RegisterPeaksCommand(CLI::App& app) {
  auto o = std::make_shared<PeaksOptions>();
  CLI::App* cmd = app.add_subcommand(
      "peaks", "Find, fit, calibrate and assign every peak of one or more spectra");
  cmd->add_option("SPECTRUM", o->inputs,
                  "Table (CSV), raw binary (--dtype) or HDF5 dataset FILE.h5:/path; globs allowed")
      ->required();
  AddSpectrumInputOptions(cmd, &o->input);
  cmd->add_option("--calibration", o->calibration, "Mass law MODE:P1,P2,... (see qx calibrate)");
  cmd->add_flag("--autocal", o->autocal, "Find the law from the spectrum, refined on --calibrants");
  // --wide, --sample-interval, --start-delay and --blanking are passed on to the table settings,
  // where only the automatic calibration uses them.
  cmd->add_flag("--wide", o->wide, "With --autocal: search the wide grid as well");
  cmd->add_option("--sample-interval", o->sampleInterval, "With --autocal: ns per sample")
      ->capture_default_str();
  cmd->add_option("--start-delay", o->startDelay, "With --autocal: time of sample 0 (ns)");
  cmd->add_option("--blanking", o->blanking, "With --autocal: blanking time (ns)");
  cmd->add_option("--calibrants", o->calibrants, "Calibrant ions, formulas F1,F2,...");
  cmd->add_option("--calibrant-ppm", o->calibrantPpm, "Match tolerance of the calibrants (ppm)")
      ->capture_default_str();
  cmd->add_option("--elements", o->elements, "Elements of the assignment, e.g. C,H,N,O");
  cmd->add_option("--ppm", o->ppm, "Assignment tolerance (ppm)");
  cmd->add_option("--ion", o->ion,
                  "The ions: a charge (+, -, 2+, ...: formulas are the ions') or a notation "
                  "M+, [M+H]+, [M+Na]+, [M-H]-, [2M+H]+ ... (formulas are the molecules')")
      ->capture_default_str();
  cmd->add_flag("--no-rules", o->noRules,
                "Assign formulas that break the plausibility rules (RDBE, nitrogen, ratios)");
  cmd->add_option("--shape", o->shape, "Peak shape of the fits")->capture_default_str();
  cmd->add_option("--threshold", o->threshold, "Detection threshold (noise units)")
      ->capture_default_str();
  cmd->add_option("--plot", o->plot, "Write the spectrum with the peaks marked to this PNG");
  cmd->add_flag("--csv", o->csv, "Comma-separated output");
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o] { RunPeaks(*o); });
}

}  // namespace qxcli
