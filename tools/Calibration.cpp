// SPDX-License-Identifier: MIT
#include "Calibration.h"

#include <qxtools.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"

namespace qxcli {

// Asks the library to fill a zeroed 64-character buffer. strnlen stops at the buffer's end, so a
// text without a terminator is cut at 64 characters rather than read past it.
CalibrationInfo MassCalibInfo(int mode) {
  char text[64] = {0};
  CalibrationInfo info;
  Check(QxGetMassCalibInfo(mode, text, &info.nbrParams),
        "calibration mode " + std::to_string(mode));
  info.description.assign(text, strnlen(text, sizeof text));
  return info;
}

// The library receives mass.size() as the point count, so tof, and weight when it is not empty,
// must be at least that long. An empty weight is passed as a null pointer.
CalibrationFit MassCalibrate(int mode, const std::vector<double>& mass,
                             const std::vector<double>& tof, const std::vector<double>& weight) {
  CalibrationFit fit;
  // Room for eight parameters. n enters as that capacity and holds the count the library writes
  // back, and params is then cut to it.
  fit.params.assign(8, 0.0);
  int n = static_cast<int>(fit.params.size());
  QxRetVal rv = QxMassCalibrate(mode, static_cast<int>(mass.size()), mass.data(), tof.data(),
                                weight.empty() ? nullptr : weight.data(), &n, fit.params.data(),
                                &fit.twoParamP1, &fit.twoParamP2);
  Check(rv,
        "calibration in mode " + std::to_string(mode) + " with " + std::to_string(mass.size()) +
            " points",
        true);
  fit.params.resize(n);
  return fit;
}

// The expected count comes from the library through MassCalibInfo, not from the help text. If mode
// 2 reports 3 and "--params 900,30" is given, the message reads "--params: mode 2 takes 3
// parameters, 2 given".
void RequireParamCount(int mode, const std::vector<double>& params, const std::string& option) {
  int n = MassCalibInfo(mode).nbrParams;
  if (static_cast<int>(params.size()) != n) {
    throw InputError(option + ": mode " + std::to_string(mode) + " takes " + std::to_string(n) +
                     " parameters, " + std::to_string(params.size()) + " given");
  }
}

// p1 and p2 are written only by the library call. A failure becomes an error that names the peak
// count and the spectrum length.
void BruteForceCalibrate(const std::vector<double>& spectrum, const BruteForceSettings& s,
                         double& p1, double& p2) {
  Check(
      QxBruteForceCalibrate(static_cast<int>(spectrum.size()), spectrum.data(), s.nbrPeaks,
                            s.searchMode, s.startDelay, s.blankingTime, s.sampleInterval, &p1, &p2),
      "calibration without calibration points (" + std::to_string(s.nbrPeaks) + " peaks, " +
          std::to_string(spectrum.size()) + " samples)");
}

namespace {

// Entries left at NaN, such as uncomputed errors, are written by nlohmann::json as null.
nlohmann::json ParamsJson(const std::vector<double>& p) { return nlohmann::json(p); }

// Index i is shown as p(i+1), so the first parameter reads p1, matching the mode help text.
void PrintParams(const CalibrationInfo& info, int mode, const std::vector<double>& p) {
  std::cout << "mode " << mode << ": " << info.description << "\n";
  Table table({"parameter", "value"});
  for (size_t i = 0; i < p.size(); ++i)
    table.AddRow({"p" + std::to_string(i + 1), General(p[i], 12)});
  table.Print(std::cout);
}

// Above this RMS residual a calibration of time-of-flight spectra is poor.
constexpr double kPoorRmsPpm = 100;

struct CalibrateOptions {
  int mode = 0;
  std::string points;
  bool json = false;
};

// Reads and checks the points, fits, converts each point back to a mass, asks for uncertainties,
// and then prints JSON or tables. Warnings go to stderr only, so JSON on stdout stays parseable.
void RunCalibrate(const CalibrateOptions& o) {
  NumberTable t = ReadNumberTable(o.points);
  // Two or three columns: mass, sample index and an optional weight.
  t.RequireColumns(2, 3);
  t.RequireRows(1);
  for (size_t r = 0; r < t.rows.size(); ++r) {
    // Positive masses are required because ppm divides by the mass below, and a zero would give an
    // infinite residual.
    if (t.rows[r][0] <= 0) throw InputError(t.file, t.lines[r], "the mass must be positive");
  }
  // A missing third column makes every weight 1.0.
  std::vector<double> mass = t.Column(0), tof = t.Column(1), weight = t.Column(2, 1.0);
  CalibrationInfo info = MassCalibInfo(o.mode);
  CalibrationFit fit = MassCalibrate(o.mode, mass, tof, weight);
  std::vector<double> fitted(mass.size()), ppm(mass.size());
  for (size_t i = 0; i < mass.size(); ++i) {
    fitted[i] = QxTof2Mass(o.mode, fit.params.data(), tof[i]);
    // Worked example: a mass of 100 fitted as 100.001 gives a residual of (0.001 / 100) * 1e6 = 10
    // ppm.
    ppm[i] = (fitted[i] - mass[i]) / mass[i] * 1e6;
  }
  // Uncertainties of the law just fitted (QxTof2Mass above left it the current one).
  std::vector<double> err(fit.params.size(), NAN);
  double chi2 = NAN, rmsPpm = NAN;
  // n is the capacity passed in, one slot per fitted parameter.
  int n = static_cast<int>(err.size());
  Check(QxMassCalibErrors(static_cast<int>(mass.size()), mass.data(), tof.data(), weight.data(), &n,
                          err.data(), &chi2, &rmsPpm),
        "uncertainties of the calibration");
  std::vector<std::string> warnings;
  // A NaN rmsPpm fails this comparison, so no warning is raised when the residual is unknown.
  if (rmsPpm > kPoorRmsPpm)
    warnings.push_back("the RMS residual is " + General(rmsPpm, 3) +
                       " ppm: the points do not follow the law well");
  // Sample indices of a time-of-flight spectrum grow much faster than masses; a first column
  // larger than the second on most lines means the columns are likely swapped.
  size_t larger = 0;
  for (size_t i = 0; i < mass.size(); ++i) larger += mass[i] > tof[i];
  // The warning needs strictly more than half the points. With 4 points, 3 must have mass >
  // sample; 2 are not enough.
  if (2 * larger > mass.size())
    warnings.push_back(
        "the masses exceed their sample indices: are the columns swapped "
        "(expected mass first, then sample index)?");
  for (const auto& w : warnings) std::cerr << "qx calibrate: warning: " << w << "\n";
  // In JSON mode, only the document goes to stdout and the text tables are skipped.
  if (o.json) {
    nlohmann::json doc = {{"mode", o.mode},
                          {"description", info.description},
                          {"params", ParamsJson(fit.params)},
                          {"params_std_err", ParamsJson(err)},
                          {"reduced_chi2", chi2},
                          {"rms_ppm", rmsPpm},
                          {"warnings", warnings},
                          {"points", nlohmann::json::array()}};
    for (size_t i = 0; i < mass.size(); ++i) {
      doc["points"].push_back({{"mass", mass[i]},
                               {"sample", tof[i]},
                               {"weight", weight[i]},
                               {"fitted_mass", fitted[i]},
                               {"residual_ppm", ppm[i]}});
    }
    PrintJson(std::cout, doc);
    return;
  }
  std::cout << "mode " << o.mode << ": " << info.description << "\n";
  Table params({"parameter", "value", "std. error"});
  for (size_t i = 0; i < fit.params.size(); ++i)
    params.AddRow({"p" + std::to_string(i + 1), General(fit.params[i], 12), General(err[i], 3)});
  params.Print(std::cout);
  std::cout << "RMS residual " << General(rmsPpm, 4) << " ppm, reduced chi2 " << General(chi2, 4)
            << "\n\n";
  Table table({"mass", "sample", "weight", "fitted mass", "residual (ppm)"});
  for (size_t i = 0; i < mass.size(); ++i) {
    table.AddRow({General(mass[i], 10), General(tof[i], 10), General(weight[i]),
                  General(fitted[i], 10), Fixed(ppm[i], 3)});
  }
  table.Print(std::cout);
}

struct ConvertOptions {
  int mode = 0;
  std::string params;
  std::string input = "-";
  bool json = false;
};

// Converts every number of the input, keeping its lines and columns.
void RunConvert(const ConvertOptions& o, bool toMass) {
  std::vector<double> p = ParseNumberList(o.params, "--params");
  RequireParamCount(o.mode, p, "--params");
  NumberTable t = ReadNumberTable(o.input);
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& row : t.rows) {
    nlohmann::json out = nlohmann::json::array();
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      double v =
          toMass ? QxTof2Mass(o.mode, p.data(), row[c]) : QxMass2Tof(o.mode, p.data(), row[c]);
      out.push_back(v);
      // Columns are joined by tabs with none before the first, so each output line keeps the shape
      // of its input line.
      line += (c ? "\t" : "") + General(v, 12);
    }
    // JSON rows are collected and printed once as an array of arrays. Text rows are printed as
    // they are converted, and an empty input yields [] or nothing.
    if (o.json) {
      doc.push_back(out);
    } else {
      std::cout << line << "\n";
    }
  }
  if (o.json) PrintJson(std::cout, doc);
}

// The search finds a law for any spectrum, noise included: refuse one without at least
// nbrPeaks samples standing well clear of its noise (median + 10 robust standard deviations).
void RequirePeaksAboveNoise(const std::vector<double>& y, int nbrPeaks, const std::string& file) {
  // Returning early keeps nth_element and v[size/2] away from an empty vector.
  if (y.empty()) return;
  std::vector<double> v = y;
  // For an even size this takes the upper middle value: with 4 samples, index 2 of the partly
  // sorted copy.
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  const double median = v[v.size() / 2];
  for (double& d : v) d = std::fabs(d - median);
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  // The median absolute deviation times 1.4826 estimates the standard deviation. For y =
  // {1,2,3,100}, the median is 3, the deviations {2,1,0,97} have median 2, sigma is 2.9652, the
  // limit is 32.652, and only 100 clears it.
  const double sigma = 1.4826 * v[v.size() / 2];
  long clear = 0;
  // Samples are counted, not peaks, so one wide peak can supply several. If over half the samples
  // are equal, sigma is 0 and any sample above the median counts.
  for (double d : y) clear += d > median + 10 * sigma;
  if (clear < nbrPeaks)
    throw InputError(file, 0,
                     "no " + std::to_string(nbrPeaks) + " peaks stand clear of the noise (" +
                         std::to_string(clear) +
                         " samples above median + 10 sigma): not calibrated");
}

struct AutocalOptions {
  std::string spectrum;
  SpectrumInputOptions input;
  BruteForceSettings s;
  bool json = false;
};

void AutocalReport(const std::vector<double>& y, const std::string& file, const AutocalOptions& o);

// Files the spectrum reader claims go through it. Anything else is read as a CSV table of one or
// two columns.
void RunAutocal(const AutocalOptions& o) {
  if (NeedsSpectrumReader(o.spectrum, o.input)) {
    Spectrum s = ReadSpectrum(o.spectrum, o.input);
    // A spectrum whose abscissa is already mass has no sample axis to calibrate.
    if (s.xIsMass) throw InputError(s.name, 0, "the abscissa is m/z already: nothing to calibrate");
    AutocalReport(s.y, s.name, o);
    return;
  }
  NumberTable t = ReadNumberTable(o.spectrum);
  t.RequireColumns(1, 2);
  // The last column holds the intensity: column 0 for one-column files and column 1 when a sample
  // index comes first. Column 0 is used when there are no rows.
  std::vector<double> y = t.Column(t.rows.empty() ? 0 : t.rows[0].size() - 1);
  // Every line must have the first line's width. Otherwise the column chosen above would not be
  // the intensity on every line.
  if (!t.rows.empty()) {
    size_t width = t.rows[0].size();
    for (size_t r = 0; r < t.rows.size(); ++r) {
      if (t.rows[r].size() != width) {
        throw InputError(t.file, t.lines[r], "column count differs from the first line");
      }
    }
  }
  AutocalReport(y, t.file, o);
}

void AutocalReport(const std::vector<double>& y, const std::string& file, const AutocalOptions& o) {
  double p1 = 0, p2 = 0;
  BruteForceCalibrate(y, o.s, p1, p2);  // refuses bad settings and too short spectra first
  // The noise check runs after the search, so a found law is discarded when too few samples clear
  // the noise.
  RequirePeaksAboveNoise(y, o.s.nbrPeaks, file);
  // The brute-force search yields the square-root law, so the reported description and mode are
  // those of mode 0.
  CalibrationInfo info = MassCalibInfo(0);
  if (o.json) {
    PrintJson(std::cout, {{"mode", 0},
                          {"description", info.description},
                          {"params", ParamsJson({p1, p2})},
                          {"peaks", o.s.nbrPeaks}});
    return;
  }
  PrintParams(info, 0, {p1, p2});
}

void AddModeOption(CLI::App* cmd, int& mode) {
  // CLI::Range rejects modes outside 0..5 before any library call.
  cmd->add_option("--mode,-m", mode,
                  "Calibration mode 0-5: 0 i=p1*sqrt(m)+p2, 1 i=p1/sqrt(m)+p2, 2 i=p1*m^p3+p2, "
                  "3 i=p1*sqrt(m)+p2+p3*(m-p4)^2, 4 i=p1*sqrt(m)+p2+p3*m^2+p4*m+p5, "
                  "5 m=p1*i^2+p2*i+p3")
      ->required()
      ->check(CLI::Range(0, 5));
}

}  // namespace

void RegisterCalibrationCommands(CLI::App& app) {
  {
    // The options live in a shared_ptr captured by the callback, so they outlive this function
    // until the parser runs the command.
    auto o = std::make_shared<CalibrateOptions>();
    CLI::App* cmd = app.add_subcommand(
        "calibrate", "Fit a calibration law to calibration points (mass, sample index, weight)");
    AddModeOption(cmd, o->mode);
    cmd->add_option("POINTS", o->points,
                    "CSV file: mass, sample index and an optional weight per line ('-': stdin)")
        ->required();
    AddJsonFlag(cmd, &o->json);
    cmd->callback([o] { RunCalibrate(*o); });
  }
  // One pass builds tof2mass and the next builds mass2tof. Each gets its own options object, and
  // toMass is captured per command.
  for (bool toMass : {true, false}) {
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* cmd = app.add_subcommand(
        toMass ? "tof2mass" : "mass2tof",
        toMass ? "Convert sample indices to masses" : "Convert masses to sample indices");
    AddModeOption(cmd, o->mode);
    cmd->add_option("--params,-p", o->params, "Calibration parameters p1,p2,...")->required();
    cmd->add_option("INPUT", o->input,
                    "File of numbers, any columns; every number is converted (default: stdin)");
    AddJsonFlag(cmd, &o->json);
    cmd->callback([o, toMass] { RunConvert(*o, toMass); });
  }
  {
    auto o = std::make_shared<AutocalOptions>();
    CLI::App* cmd = app.add_subcommand(
        "autocal",
        "Calibrate a spectrum without calibration points (square-root law from the strongest "
        "peaks lying near whole masses)");
    cmd->add_option("SPECTRUM", o->spectrum,
                    "CSV file: intensity per sample, or sample index and intensity; raw binary "
                    "(--dtype) or HDF5 dataset FILE.h5:/path")
        ->required();
    AddSpectrumInputOptions(cmd, &o->input);
    cmd->add_option("--peaks", o->s.nbrPeaks, "Number of strongest peaks to use")
        ->capture_default_str()
        ->check(CLI::Range(2, 100000));
    cmd->add_option("--sample-interval", o->s.sampleInterval,
                    "Duration of one sample, in the time unit of the delays")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    cmd->add_option("--start-delay", o->s.startDelay, "Time of sample 0")->capture_default_str();
    // Without --wide, searchMode keeps its default of 0.
    cmd->add_flag(
        "--wide", [o](int64_t) { o->s.searchMode = 1; },
        "Also search a wide grid (p1 100..17000, p2 -2000..2000) and keep the better law");
    cmd->add_option("--blanking", o->s.blankingTime,
                    "Time up to which (plus 700) the start of the spectrum is blanked")
        ->capture_default_str();
    AddJsonFlag(cmd, &o->json);
    cmd->callback([o] { RunAutocal(*o); });
  }
}

}  // namespace qxcli
