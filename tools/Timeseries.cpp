// SPDX-License-Identifier: MIT
#include "Timeseries.h"

#include <hdf5.h>
#include <qxtools.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"
#include "Plot.h"
#include "Progress.h"

namespace qxcli {

namespace {

// Subtracted from a formula's mass to get the m/z of its singly charged positive ion when the
// formula ends in neither + nor -.
constexpr double kElectronMass = 5.48579909065e-4;  // u
// Input bytes per read: the block size is kChunkBytes / (samples * 4 bytes). For example, 100000
// samples make 400000 bytes per spectrum, which gives 167 spectra per block.
constexpr size_t kChunkBytes = size_t{64} << 20;    // input read per block

// Filled by CLI11 while parsing, then read once by RunTimeseries.
struct TimeseriesOptions {
  std::string input;
  SpectrumInputOptions in;
  std::string calibration, peaks, formulas, out, plot;
  std::vector<std::string> windows;
  // Half width in ppm, used only for the --peaks and --formulas windows. At m/z 100 and 200 ppm
  // the half width is 0.02, so the window is 99.98..100.02.
  double windowPpm = 200;
};

// The label becomes the CSV column header and the plot legend entry. The code keeps lo <= hi.
struct Window {
  std::string label;
  double lo, hi;
};

// Empty items are dropped, so "a,,b," gives {a, b} and an empty string gives an empty list.
// Whitespace is kept as is.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// The m/z column of a peak table (a header field named mz; other columns may hold text).
std::vector<double> ReadPeakMasses(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw InputError(path, 0, std::string("cannot open: ") + std::strerror(errno));
  std::string line;
  long column = -1, lineNo = 0;
  std::vector<double> mz;
  while (std::getline(f, line)) {
    ++lineNo;
    // Blank and '#' lines are skipped both before and after the header.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, ',')) fields.push_back(field);
    // The first kept line is the header. If it names both mz and m/z, the later column wins.
    if (column < 0) {
      for (size_t c = 0; c < fields.size(); ++c)
        if (fields[c] == "mz" || fields[c] == "m/z") column = static_cast<long>(c);
      if (column < 0) throw InputError(path, lineNo, "no column named mz in the header");
      continue;
    }
    // A row shorter than the mz column position is an error. Fields are split on every comma, with
    // no quoting.
    if (static_cast<size_t>(column) >= fields.size()) throw InputError(path, lineNo, "no mz field");
    mz.push_back(ParseNumber(fields[column], path + ":" + std::to_string(lineNo) + ": mz"));
  }
  // A header with no data rows is rejected.
  if (mz.empty()) throw InputError(path, 0, "holds no peaks");
  return mz;
}

// Windows come in this order: table peaks, then formulas, then --window ranges. Columns and plot
// series follow the same order. Duplicates are kept.
std::vector<Window> Windows(const TimeseriesOptions& o) {
  std::vector<Window> w;
  auto around = [&](const std::string& label, double mz) {
    double half = mz * o.windowPpm * 1e-6;
    w.push_back({label, mz - half, mz + half});
  };
  if (!o.peaks.empty())
    for (double mz : ReadPeakMasses(o.peaks)) around(General(mz, 8), mz);
  for (const std::string& f : SplitList(o.formulas)) {
    double m = 0;
    if (QxGetMoleculeMass(f.c_str(), &m) != QxRvSuccess)
      throw InputError("--formulas: '" + f + "' is not a formula");
    // f is never empty here because SplitList drops empty items. A charged formula uses the
    // library mass unchanged.
    bool charged = f.back() == '+' || f.back() == '-';
    // Singly charged positive ions unless the formula carries its charge.
    around(charged ? f : f + "+", charged ? m : m - kElectronMass);
  }
  for (const std::string& text : o.windows) {
    double lo = 0, hi = 0;
    // Reversed limits are accepted. "120:118" becomes 118..120, and the label keeps the text as
    // given.
    ParseRange(text, "--window", lo, hi);
    w.push_back({text, std::min(lo, hi), std::max(lo, hi)});
  }
  if (w.empty()) throw InputError("give the mass windows: --peaks, --formulas or --window");
  return w;
}

// Result sink: CSV text or an HDF5 dataset of spectra x windows, written as the blocks come.
class Sink {
 public:
  // Paths ending in .h5 or .hdf5 become HDF5 files. Any other non-empty path is a CSV file, and an
  // empty path writes CSV to standard output.
  Sink(const std::string& path, size_t spectra, const std::vector<Window>& windows)
      : windows_(windows.size()) {
    bool h5 = path.size() > 3 && (path.substr(path.size() - 3) == ".h5" ||
                                  (path.size() > 5 && path.substr(path.size() - 5) == ".hdf5"));
    if (h5) {
      // Turns off HDF5's automatic error printing, so failures show only as negative ids.
      H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
      file_ = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
      if (file_ < 0) throw InputError(path, 0, "cannot create the HDF5 file");
      // One float row per spectrum and one column per window, filled block by block in Write.
      hsize_t dims[2] = {spectra, windows.size()};
      hid_t space = H5Screate_simple(2, dims, nullptr);
      dataset_ = H5Dcreate2(file_, "timeseries", H5T_NATIVE_FLOAT, space, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
      H5Sclose(space);
      // A "windows" dataset of shape windows x 2 holds each window's lo and hi.
      std::vector<double> limits;
      for (const Window& w : windows) {
        limits.push_back(w.lo);
        limits.push_back(w.hi);
      }
      hsize_t ldims[2] = {windows.size(), 2};
      hid_t lspace = H5Screate_simple(2, ldims, nullptr);
      hid_t ld = H5Dcreate2(file_, "windows", H5T_NATIVE_DOUBLE, lspace, H5P_DEFAULT, H5P_DEFAULT,
                            H5P_DEFAULT);
      H5Dwrite(ld, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, limits.data());
      H5Dclose(ld);
      H5Sclose(lspace);
      // HDF5 output has no header row; the return skips the CSV setup.
      return;
    }
    if (!path.empty()) {
      file.open(path);
      if (!file) throw InputError(path, 0, std::string("cannot create: ") + std::strerror(errno));
    }
    // The header row is "spectrum" followed by each label, with no quoting.
    std::ostream& out = Out();
    out << "spectrum";
    for (const Window& w : windows) out << "," << w.label;
    out << "\n";
  }
  // The dataset is closed before the file that holds it. An id of -1 means CSV mode, and then
  // nothing is closed.
  ~Sink() {
    if (dataset_ >= 0) H5Dclose(dataset_);
    if (file_ >= 0) H5Fclose(file_);
  }
  // values is row-major, count x windows_. Row s belongs to spectrum first + s, and its width must
  // equal the window count given to the constructor.
  void Write(size_t first, size_t count, const std::vector<float>& values) {
    if (dataset_ >= 0) {
      hid_t space = H5Dget_space(dataset_);
      hsize_t start[2] = {first, 0}, extent[2] = {count, windows_};
      // Selects rows first..first+count-1 of the file dataset, so blocks can be written in any
      // order.
      H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, extent, nullptr);
      hid_t mem = H5Screate_simple(2, extent, nullptr);
      H5Dwrite(dataset_, H5T_NATIVE_FLOAT, mem, space, H5P_DEFAULT, values.data());
      H5Sclose(mem);
      H5Sclose(space);
      return;
    }
    std::ostream& out = Out();
    for (size_t s = 0; s < count; ++s) {
      out << first + s;
      // Each CSV row starts with the spectrum index; values carry 8 significant digits.
      for (size_t k = 0; k < windows_; ++k) out << "," << General(values[s * windows_ + k], 8);
      out << "\n";
    }
  }

 private:
  std::ostream& Out() { return file.is_open() ? static_cast<std::ostream&>(file) : std::cout; }
  std::ofstream file;
  size_t windows_;
  hid_t file_ = -1, dataset_ = -1;
};

// The calibration is checked before the windows are built or the stack is opened, so a bad
// --calibration fails before any input is read.
void RunTimeseries(const TimeseriesOptions& o) {
  if (o.calibration.empty()) throw InputError("--calibration MODE:P1,P2,... is required");
  size_t colon = o.calibration.find(':');
  if (colon == std::string::npos)
    throw InputError("--calibration: '" + o.calibration + "' is not MODE:P1,P2,...");
  double modeValue = ParseNumber(o.calibration.substr(0, colon), "--calibration mode");
  int nbr = 0;
  // The mode must be a whole number. "2.5:..." is rejected because 2.5 != 2. The info call, given
  // a null name, reports the parameter count in nbr, and it fails for unknown modes.
  int mode = static_cast<int>(modeValue);
  if (modeValue != mode || QxGetMassCalibInfo(mode, nullptr, &nbr) != QxRvSuccess)
    throw InputError("--calibration: mode " + General(modeValue) + " is not one of 0..5");
  std::vector<double> p = ParseNumberList(o.calibration.substr(colon + 1), "--calibration");
  if (static_cast<int>(p.size()) != nbr)
    throw InputError("--calibration: mode " + std::to_string(mode) + " takes " +
                     std::to_string(nbr) + " parameters");
  std::vector<Window> windows = Windows(o);
  SpectrumStack stack(o.input, o.in);
  const size_t n = stack.Samples(), spectra = stack.Spectra();
  // The sample count is passed to the library as an int.
  if (n > 2147483647u) throw InputError(stack.Name(), 0, "spectra longer than 2^31 - 1 samples");
  std::vector<IntegrationWindow> records(windows.size());
  for (size_t k = 0; k < windows.size(); ++k) {
    // Zeroing leaves every field except the two mass limits at 0. The limits are narrowed to
    // float.
    std::memset(&records[k], 0, sizeof(IntegrationWindow));
    records[k].loMass = static_cast<float>(windows[k].lo);
    records[k].hiMass = static_cast<float>(windows[k].hi);
  }
  Sink sink(o.out, spectra, windows);
  // At least one spectrum per block, even when one spectrum exceeds kChunkBytes.
  const size_t block = std::max<size_t>(1, kChunkBytes / (n * sizeof(float)));
  std::vector<float> data, results;
  std::vector<float*> rows, out;
  std::vector<std::vector<double>> series(windows.size());
  Progress progress(spectra, "timeseries");
  // The last block is shorter. With 1000 spectra and blocks of 167, it starts at 835 and holds
  // 165.
  for (size_t first = 0; first < spectra; first += block) {
    size_t count = std::min(block, spectra - first);
    data.resize(count * n);
    // Results are reset for every block, and the input buffer is reused.
    results.assign(count * windows.size(), 0.0f);
    stack.Read(first, count, data.data());
    rows.resize(count);
    out.resize(count);
    // rows[s] and out[s] point into the contiguous buffers. The library writes window k of
    // spectrum s to out[s][k], which matches the layout Write expects.
    for (size_t s = 0; s < count; ++s) {
      rows[s] = data.data() + s * n;
      out[s] = results.data() + s * windows.size();
    }
    Check(QxIntegrateTofSpectra(rows.data(), static_cast<int>(n), static_cast<int>(count), mode,
                                p.data(), static_cast<int>(windows.size()), 1.0f, records.data(),
                                out.data(), 1, nullptr),
          "integration of spectra " + std::to_string(first) + ".." +
              std::to_string(first + count - 1));
    // Output is written per block, so only one block of spectra is held at a time.
    sink.Write(first, count, results);
    // When plotting, every integral of every spectrum is also kept in memory.
    if (!o.plot.empty())
      for (size_t s = 0; s < count; ++s)
        for (size_t k = 0; k < windows.size(); ++k)
          series[k].push_back(results[s * windows.size() + k]);
    progress.Update(first + count);
  }
  if (!o.plot.empty()) {
    PlotSpec figure;
    figure.title = stack.Name();
    figure.xLabel = "spectrum";
    figure.yLabel = "integral";
    // Colours repeat every four windows.
    const Rgb colors[] = {kDataColor, kModelColor, kThirdColor, kFourthColor};
    for (size_t k = 0; k < windows.size(); ++k) {
      PlotSeries line{{}, series[k], colors[k % 4], PlotStyle::Line, windows[k].label};
      // x is the spectrum index, matching the one value per spectrum in series[k].
      for (size_t s = 0; s < spectra; ++s) line.x.push_back(static_cast<double>(s));
      figure.series.push_back(line);
    }
    WritePlot(o.plot, figure);
  }
}

}  // namespace

// The options live in a shared_ptr captured by the callback, so they outlive this function until
// CLI11 runs the command after parsing.
void RegisterTimeseriesCommand(CLI::App& app) {
  auto o = std::make_shared<TimeseriesOptions>();
  CLI::App* cmd = app.add_subcommand(
      "timeseries", "Integrals of mass windows in every spectrum of a stack, one column each");
  cmd->add_option("STACK", o->input,
                  "HDF5 dataset FILE.h5:/path (spectra along the last axis) or "
                  "raw records (--dtype, --samples)")
      ->required();
  AddSpectrumInputOptions(cmd, &o->in);
  cmd->add_option("--calibration", o->calibration, "Mass law MODE:P1,P2,...")->required();
  cmd->add_option("--peaks", o->peaks, "Peak table with an mz column (qx peaks --csv)");
  cmd->add_option("--formulas", o->formulas,
                  "Ions F1,F2,... (singly charged positive unless "
                  "the formula ends in + or -)");
  // Repeatable; each use adds one window.
  cmd->add_option("--window", o->windows, "Mass window LO:HI (repeatable)");
  // Shows the default half width in the help text.
  cmd->add_option("--window-ppm", o->windowPpm, "Half width of the --peaks/--formulas windows")
      ->capture_default_str();
  cmd->add_option("--out", o->out, "Write FILE.csv or FILE.h5 instead of CSV on standard output");
  cmd->add_option("--plot", o->plot, "Plot the series to this PNG");
  cmd->callback([o] { RunTimeseries(*o); });
}

}  // namespace qxcli
