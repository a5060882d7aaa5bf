// qx demo: the evaluation of a simulated measurement, the way an instrument scientist would do
// it, entirely through the library: calibration without calibration points, refined on the
// peaks it identifies; single-ion histograms, pulse-height fit and ion rate per mass window;
// isotope pattern and decomposition of one detected peak; de-multiplexing of encoded
// ion-mobility profiles; a false-colour image. Every recovered quantity is put beside its true
// value with the tolerance it is held to.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "Calibration.h"
#include "Chemistry.h"
#include "CliSupport.h"
#include "Commands.h"
#include "Decomposition.h"
#include "DemoData.h"
#include "Demux.h"
#include "Image.h"
#include "PeakFit.h"
#include "Plot.h"
#include "Progress.h"
#include "SingleIon.h"

namespace qxcli {

namespace {

// One recovered quantity beside its truth.
struct Quantity {
  std::string section, name, unit;
  double truth, recovered, tolerance;  // within when |recovered - truth| <= tolerance
  bool Within() const { return std::fabs(recovered - truth) <= tolerance; }
};

class Report {
 public:
  void Add(const std::string& section, const std::string& name, const std::string& unit,
           double truth, double recovered, double tolerance) {
    items_.push_back({section, name, unit, truth, recovered, tolerance});
  }
  const std::vector<Quantity>& Items() const { return items_; }
  int Failures() const {
    int n = 0;
    for (const auto& q : items_) n += q.Within() ? 0 : 1;
    return n;
  }
  void Print(std::ostream& out) const {
    std::string section;
    Table* table = nullptr;
    std::vector<std::unique_ptr<Table>> tables;
    std::vector<std::string> titles;
    for (const auto& q : items_) {
      if (q.section != section) {
        section = q.section;
        titles.push_back(section);
        tables.push_back(std::make_unique<Table>(
            std::vector<std::string>{"quantity", "true", "recovered", "tolerance", "unit", ""}));
        table = tables.back().get();
      }
      table->AddRow({q.name, General(q.truth, 9), General(q.recovered, 9),
                     "+-" + General(q.tolerance, 3), q.unit, q.Within() ? "ok" : "OUTSIDE"});
    }
    for (size_t i = 0; i < tables.size(); ++i) {
      out << "\n" << titles[i] << "\n";
      tables[i]->Print(out);
    }
  }
  nlohmann::json Json() const {
    nlohmann::json doc = nlohmann::json::array();
    for (const auto& q : items_) {
      doc.push_back({{"section", q.section},
                     {"name", q.name},
                     {"unit", q.unit},
                     {"truth", q.truth},
                     {"recovered", q.recovered},
                     {"tolerance", q.tolerance},
                     {"within", q.Within()}});
    }
    return doc;
  }

 private:
  std::vector<Quantity> items_;
};

// The ions of the simulated sample and their rates (ions per extraction).
// Air, a few organics and the fluorocarbon ions of a calibrant gas, whose masses lie close to
// whole numbers up to m/z 131.
const std::vector<DemoSpecies> kSpecies = {
    {"H2O+", 0.1},  {"H3O+", 0.08},  {"N2+", 1.5},    {"NO+", 0.05},  {"O2+", 1.2},
    {"Ar+", 0.06},  {"CO2+", 0.1},   {"C4H9+", 0.05}, {"CF3+", 0.15}, {"C6H6+", 0.06},
    {"C7H8+", 1.2}, {"C2F4+", 0.12}, {"C3F5+", 0.15},
};
const char* const kDetectedIon = "C7H8+";  // the peak that is decomposed
const char* const kDetectedNeutral = "C7H8";

// Tolerances of the recovered quantities.
constexpr double kAutocalP1Tol = 2.0;       // samples per sqrt(u)
constexpr double kAutocalP2Tol = 10.0;      // samples
constexpr double kRefinedP1Tol = 0.2;       // samples per sqrt(u), about 0.01 %
constexpr double kRefinedP2Tol = 0.5;       // samples
constexpr double kMassTolPpm = 5.0;         // per identified peak, beside its statistics
constexpr double kBaselineTol = 0.1;        // codes
constexpr double kPhdModeTolRel = 0.10;     // single-ion pulse area, mode
constexpr double kPhdFwhmTolRel = 0.20;     // and width
constexpr double kRateFitTolRel = 0.20;     // ions per extraction, rate fit
constexpr double kRateCountTolRel = 0.15;   // ions per extraction, counted events
constexpr double kIsotopeRatioTol = 1.0;    // percentage points
constexpr double kDecompositionPpm = 10.0;  // tolerance of the search
constexpr double kDriftTimeTol = 1.0;       // samples of the gate clock
constexpr double kWindowHalfWidth = 0.15;   // u, single-ion mass windows
constexpr double kSingleIonMaxRate = 0.15;  // windows below this give the single-ion response

void MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    throw InputError(dir, 0, std::string("cannot create: ") + std::strerror(errno));
  }
}

std::ofstream OpenCsv(const std::string& path, const std::string& header) {
  std::ofstream out(path);
  if (!out) throw InputError(path, 0, std::string("cannot write: ") + std::strerror(errno));
  out.precision(10);
  out << header << "\n";
  return out;
}

// The species' isotopologue lines from the library's isotope patterns.
std::vector<DemoLine> SpeciesLines() {
  std::vector<DemoLine> lines;
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    std::vector<IsotopeLine> pattern = IsotopePattern(kSpecies[s].ion, false, 1e-7);
    double total = 0;
    for (const auto& l : pattern) total += l.abundance;
    for (const auto& l : pattern) {
      double p = l.abundance / total;
      if (p >= 1e-4) lines.push_back({static_cast<int>(s), l.mz, p});
    }
  }
  return lines;
}

// The strongest line of a species, and the line one nominal mass above it.
const DemoLine* MainLine(const std::vector<DemoLine>& lines, int species) {
  const DemoLine* best = nullptr;
  for (const auto& l : lines) {
    if (l.species == species && (!best || l.probability > best->probability)) best = &l;
  }
  return best;
}
const DemoLine* NextLine(const std::vector<DemoLine>& lines, const DemoLine& main) {
  for (const auto& l : lines) {
    if (l.species == main.species && std::fabs(l.mz - main.mz - 1.0) < 0.1) return &l;
  }
  return nullptr;
}

// The main line of the decomposed ion, or the line one nominal mass above it.
const DemoLine* DetectedLine(const std::vector<DemoLine>& lines, bool next) {
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    if (kSpecies[s].ion != kDetectedIon) continue;
    const DemoLine* main = MainLine(lines, static_cast<int>(s));
    return next ? NextLine(lines, *main) : main;
  }
  return nullptr;
}

// Tolerance of a peak's mass: a few ppm for the calibration, and four standard deviations of a
// position measured from the peak's number of ions.
double MassTolerancePpm(const DemoMeasurement& meas, const DemoLine& line) {
  return kMassTolPpm + 4 * meas.PositionPrecisionPpm(line);
}

struct IdentifiedPeak {
  std::string ion;
  double mz;        // true m/z of the line
  double expected;  // sample index expected from the automatic calibration
  PeakParams fit;
  bool found;
};

// Fits the peak near the expected sample index of the summed spectrum.
IdentifiedPeak LocatePeak(const std::string& ion, double mz, double expected,
                          const std::vector<double>& sum) {
  IdentifiedPeak peak{ion, mz, expected, {}, false};
  const int half = 12;
  int centre = static_cast<int>(std::lround(expected));
  if (centre - half < 0 || centre + half >= static_cast<int>(sum.size())) return peak;
  std::vector<double> x, y;
  for (int i = centre - half; i <= centre + half; ++i) {
    x.push_back(i);
    y.push_back(sum[i]);
  }
  try {
    peak.fit = FitSinglePeak(y, x, 0, "peak of " + ion);
    peak.found = std::fabs(peak.fit[5] - expected) < 6 && peak.fit[2] > 0;
  } catch (const LibraryError&) {
    peak.found = false;
  }
  return peak;
}

struct DemoOptions {
  std::string output = "demo-output";
  int waveforms = 0;
  uint64_t seed = 0;
  bool json = false;
};

// What the sections of the evaluation hand on to each other.
struct DemoRun {
  std::string dir;
  std::ostream* log;
  Report report;
  DemoInstrument inst;
  std::vector<DemoLine> lines;
  std::unique_ptr<DemoMeasurement> meas;
  std::vector<double> sum;            // the summed spectrum
  double bp[2] = {0, 0};              // calibration without calibration points
  CalibrationFit refined;             // calibration refined on the identified peaks
  std::vector<IdentifiedPeak> peaks;  // the expected ions, located in the summed spectrum
};

// The summed spectrum, as the averager accumulates it.
void SumSpectrum(DemoRun& r) {
  const DemoInstrument& inst = r.inst;
  const DemoMeasurement& meas = *r.meas;
  // ---- 1. the summed spectrum, as the averager accumulates it ----
  std::vector<double>& sum = r.sum;
  sum.assign(inst.nbrSamples, 0.0);
  std::vector<float> wave;
  {
    Progress progress(inst.waveforms, "summing  ");
    for (int w = 0; w < inst.waveforms; ++w) {
      meas.Waveform(w, wave);
      meas.Accumulate(wave, sum);
      progress.Update(w + 1);
    }
  }
}

// Calibration without calibration points, refined on the expected ions it identifies.
void CalibrateSpectrum(DemoRun& r) {
  const DemoInstrument& inst = r.inst;
  const DemoMeasurement& meas = *r.meas;
  const std::vector<DemoLine>& lines = r.lines;
  const std::string& dir = r.dir;
  Report& report = r.report;
  const std::vector<double>& sum = r.sum;
  double* bp = r.bp;
  std::vector<IdentifiedPeak>& peaks = r.peaks;
  const double trueP[2] = {inst.TrueP1(), inst.TrueP2()};
  // ---- 2. calibration without calibration points ----
  BruteForceSettings bf;
  bf.nbrPeaks = 8;
  bf.startDelay = 0;
  bf.blankingTime = 500;
  bf.sampleInterval = inst.sampleInterval;
  BruteForceCalibrate(sum, bf, bp[0], bp[1]);
  report.Add("Calibration without calibration points", "p1", "samples/sqrt(u)", trueP[0], bp[0],
             kAutocalP1Tol);
  report.Add("Calibration without calibration points", "p2", "samples", trueP[1], bp[1],
             kAutocalP2Tol);

  // ---- 3. identify the expected ions and refine the calibration on them ----
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    const DemoLine* main = MainLine(lines, static_cast<int>(s));
    peaks.push_back(LocatePeak(kSpecies[s].ion, main->mz, QxMass2Tof(0, bp, main->mz), sum));
  }
  // Weights follow the precision of each peak position, which grows with the root of its height.
  std::vector<double> calMass, calSample, calWeight;
  for (const auto& p : peaks) {
    if (!p.found) continue;
    calMass.push_back(p.mz);
    calSample.push_back(p.fit[5]);
    calWeight.push_back(std::sqrt(std::max(p.fit[2], 0.0)));
  }
  if (calMass.size() < 3) {
    throw std::runtime_error("only " + std::to_string(calMass.size()) +
                             " expected ions found with the automatic calibration");
  }
  r.refined = MassCalibrate(0, calMass, calSample, calWeight);
  const double* rp = r.refined.params.data();
  report.Add("Calibration refined on " + std::to_string(calMass.size()) + " identified peaks", "p1",
             "samples/sqrt(u)", trueP[0], rp[0], kRefinedP1Tol);
  report.Add("Calibration refined on " + std::to_string(calMass.size()) + " identified peaks", "p2",
             "samples", trueP[1], rp[1], kRefinedP2Tol);
  {
    auto csv = OpenCsv(dir + "/peaks.csv",
                       "ion,true_mz,expected_sample,fitted_sample,height,fwhm_samples,measured_mz,"
                       "error_ppm");
    PlotSeries residuals{{}, {}, kDataColor, PlotStyle::Points, "residual (ppm)"};
    for (size_t s = 0; s < peaks.size(); ++s) {
      const IdentifiedPeak& p = peaks[s];
      if (!p.found) {
        csv << p.ion << "," << p.mz << "," << p.expected << ",,,,,\n";
        continue;
      }
      double measured = QxTof2Mass(0, rp, p.fit[5]);
      double ppm = (measured - p.mz) / p.mz * 1e6;
      csv << p.ion << "," << p.mz << "," << p.expected << "," << p.fit[5] << "," << p.fit[2] << ","
          << p.fit[3] << "," << measured << "," << ppm << "\n";
      report.Add("Mass accuracy of the identified peaks", "m/z of " + p.ion, "u", p.mz, measured,
                 p.mz * MassTolerancePpm(meas, *MainLine(lines, static_cast<int>(s))) * 1e-6);
      residuals.x.push_back(p.mz);
      residuals.y.push_back(ppm);
    }
    PlotSpec figure;
    figure.title = "Calibration residuals";
    figure.xLabel = "m/z";
    figure.yLabel = "mass error (ppm)";
    figure.series = {residuals};
    WritePlot(dir + "/calibration.png", figure);
  }
  {
    auto csv = OpenCsv(dir + "/spectrum.csv", "sample,time_ns,mz,summed_codes");
    PlotSeries line{{}, {}, kDataColor, PlotStyle::Line, ""};
    for (int i = 0; i < inst.nbrSamples; ++i) {
      double mz = QxTof2Mass(0, rp, i);
      csv << i << "," << i * inst.sampleInterval << "," << mz << "," << sum[i] << "\n";
      if (mz >= 15 && mz <= 140) {
        line.x.push_back(mz);
        line.y.push_back(sum[i]);
      }
    }
    PlotSpec figure;
    figure.title = "Summed spectrum (" + std::to_string(inst.waveforms) + " extractions)";
    figure.xLabel = "m/z";
    figure.yLabel = "summed signal (codes)";
    figure.series = {line};
    for (const auto& p : peaks) {
      if (p.found) figure.marks.push_back({QxTof2Mass(0, rp, p.fit[5]), p.fit[2], p.ion});
    }
    figure.marksLabel = "identified peaks";
    WritePlot(dir + "/spectrum.png", figure);
  }
}

#ifdef QX_TOOL_SINGLEION
// Single-ion histograms per mass window, pulse-height fit and ion rates.
void SingleIonSection(DemoRun& r) {
  const DemoInstrument& inst = r.inst;
  const DemoMeasurement& meas = *r.meas;
  const std::vector<DemoLine>& lines = r.lines;
  const std::string& dir = r.dir;
  Report& report = r.report;
  const double* rp = r.refined.params.data();
  std::vector<float> wave;
  // ---- 4. single-ion histograms per mass window ----
  struct Window {
    std::string label;
    MassWindow range;
    double truth;
  };
  std::vector<Window> windows;
  for (size_t s = 0; s < kSpecies.size(); ++s) {
    const DemoLine* main = MainLine(lines, static_cast<int>(s));
    windows.push_back(
        {kSpecies[s].ion, {main->mz - kWindowHalfWidth, main->mz + kWindowHalfWidth}, 0});
  }
  if (const DemoLine* next = DetectedLine(lines, true)) {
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
    // Baseline and noise are measured after the ringing and before the lightest ions arrive.
    si.SetOption("DynBaselineStartSample", 1100 / inst.sampleInterval);
    si.SetOption("DynBaselineEndSample", 2000 / inst.sampleInterval);
    si.SetOption("PreSamples", 3);
    si.SetOption("PostSamples", 3);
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
  report.Add("Single-ion signal", "baseline of waveform 1", "codes", inst.baselineCode, baseline,
             kBaselineTol);
  PhdFit phd = FitPhd(single, "single-ion pulse-height fit");
  report.Add("Single-ion signal", "pulse charge, most probable", "pC", meas.TrueAreaMode(),
             phd.peakPos, meas.TrueAreaMode() * kPhdModeTolRel);
  report.Add("Single-ion signal", "pulse charge, FWHM", "pC", meas.TrueAreaFwhm(), phd.fwhm,
             meas.TrueAreaFwhm() * kPhdFwhmTolRel);
  {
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
    WritePlot(dir + "/phd.png", figure);
  }
  std::vector<double> windowRates(windows.size(), NAN);
  {
    auto hcsv = OpenCsv(dir + "/histograms.csv", "window,pulse_charge_pC,count");
    auto rcsv =
        OpenCsv(dir + "/rates.csv", "window,lo_mz,hi_mz,events,waveforms,true_rate,rate,method");
    for (size_t i = 0; i < windows.size(); ++i) {
      const Histogram& h = histograms[i];
      for (size_t b = 0; b < h.value.size(); ++b) {
        hcsv << windows[i].label << "," << h.value[b] << "," << h.count[b] << "\n";
      }
      // Where several ions per extraction are common, the rate follows from the shape of the
      // pulse-height distribution (Poisson mixture of n-ion responses); in sparse windows,
      // whose distribution is the single-ion one, the Poisson-corrected share of extractions
      // with an event: the library decides, as for qx singleion and Python.
      std::vector<double> fitCounts;
      const WindowRate wr =
          RateOfWindow(h, phd, &fitCounts, "ion rate of window " + windows[i].label);
      const bool fitted = wr.fitted;
      const double rate = wr.rate;
      rcsv << windows[i].label << "," << windows[i].range.lo << "," << windows[i].range.hi << ","
           << h.Events() << "," << h.spectra << "," << windows[i].truth << "," << rate << ","
           << (fitted ? "fit" : "counted") << "\n";
      report.Add("Ion rate per mass window", windows[i].label + (fitted ? " (fit)" : " (counted)"),
                 "ions/extraction", windows[i].truth, rate,
                 windows[i].truth * (fitted ? kRateFitTolRel : kRateCountTolRel));
      if (windows[i].label == "N2+") {
        PlotSpec figure;
        figure.title = "Pulse heights of N2+ and the Poisson rate fit";
        figure.xLabel = "pulse charge (pC)";
        figure.yLabel = "counts";
        figure.series = {{h.value, h.count, kDataColor, PlotStyle::Points, "histogram"},
                       {h.value, fitCounts, kModelColor, PlotStyle::Line, "rate fit"}};
        WritePlot(dir + "/rate-N2.png", figure);
      }
    }
  }
}

#endif

// Isotope pattern and decomposition of one detected peak.
void DetectedPeakSection(DemoRun& r) {
  const DemoMeasurement& meas = *r.meas;
  const std::vector<DemoLine>& lines = r.lines;
  const std::string& dir = r.dir;
  std::ostream& log = *r.log;
  Report& report = r.report;
  const double* rp = r.refined.params.data();
  const std::vector<double>& sum = r.sum;
  const std::vector<IdentifiedPeak>& peaks = r.peaks;
  // ---- 5. isotope pattern and decomposition of the detected peak ----
  const DemoLine* detectedMain = DetectedLine(lines, false);
  const DemoLine* detectedNext = DetectedLine(lines, true);
  const IdentifiedPeak* detected = nullptr;
  for (const auto& p : peaks) {
    if (p.ion == kDetectedIon && p.found) detected = &p;
  }
  if (detected && detectedMain && detectedNext) {
    double measuredMz = QxTof2Mass(0, rp, detected->fit[5]);
    // The neutral mass: the ion's m/z plus the electron it lost, taken from the library's own
    // masses of H and H+.
    double electron = MoleculeMass("H") - MoleculeMass("H+");
    double neutral = measuredMz + electron;
    Decomposition d = Decompose(neutral, neutral * kDecompositionPpm * 1e-6,
                                ElementComponents({"C", "H", "N", "O"}), {}, 10);
    int rank = 0;
    {
      auto csv = OpenCsv(dir + "/candidates.csv", "rank,formula,mass,error_u,error_ppm");
      for (size_t i = 0; i < d.candidates.size(); ++i) {
        const Candidate& c = d.candidates[i];
        if (rank == 0 && c.formula == kDetectedNeutral) rank = static_cast<int>(i) + 1;
        csv << i + 1 << "," << c.formula << "," << c.mass << "," << c.massError << ","
            << c.massError / neutral * 1e6 << "\n";
      }
    }
    std::string section = std::string("Detected peak at m/z ") + Fixed(measuredMz, 4);
    report.Add(section,
               std::string("rank of ") + kDetectedNeutral + " among " + std::to_string(d.total) +
                   " candidates",
               "", 1, rank, 0);
    report.Add(section, "neutral mass", "u", MoleculeMass(kDetectedNeutral), neutral,
               neutral * MassTolerancePpm(meas, *detectedMain) * 1e-6);
    std::vector<IsotopeLine> pattern = IsotopePattern(kDetectedIon, false, 1e-6);
    IdentifiedPeak next = LocatePeak(std::string(kDetectedIon) + " M+1", detectedNext->mz,
                                     QxMass2Tof(0, rp, detectedNext->mz), sum);
    double patternNext = 0;
    for (const auto& l : pattern) {
      if (std::fabs(l.mz - detectedNext->mz) < 0.1) patternNext = l.abundance;
    }
    double measuredNext = next.found ? next.fit[2] / detected->fit[2] * 100 : 0;
    report.Add(section, "M+1 relative to M", "%", patternNext, measuredNext, kIsotopeRatioTol);
    auto csv = OpenCsv(dir + "/isotopes.csv", "mz,pattern_abundance");
    PlotSeries sticks{
        {}, {}, kDataColor, PlotStyle::Sticks, std::string("pattern of ") + kDetectedIon};
    for (const auto& l : pattern) {
      csv << l.mz << "," << l.abundance << "\n";
      sticks.x.push_back(l.mz);
      sticks.y.push_back(l.abundance);
    }
    PlotSeries measured{{measuredMz, QxTof2Mass(0, rp, next.fit[5])},
                        {100.0, measuredNext},
                        kModelColor,
                        PlotStyle::Points,
                        "measured"};
    PlotSpec figure;
    figure.title = std::string("Isotope pattern of ") + kDetectedIon;
    figure.xLabel = "m/z";
    figure.yLabel = "relative abundance (%)";
    figure.series = {sticks, measured};
    figure.yScale = AxisScale::Linear;
    figure.marks = MainLineMarks(sticks.x, sticks.y, 4);
    WritePlot(dir + "/isotopes.png", figure);
    log << "\nDecomposition of " << Fixed(neutral, 5) << " u (C, H, N, O; " << kDecompositionPpm
        << " ppm):";
    for (size_t i = 0; i < d.candidates.size() && i < 5; ++i) {
      log << " " << d.candidates[i].formula << " ("
          << Fixed(d.candidates[i].massError / neutral * 1e6, 2) << " ppm)";
    }
    log << "\n";
  } else {
    report.Add("Detected peak", std::string(kDetectedIon) + " found", "", 1, 0, 0);
  }
}

#ifdef QX_TOOL_ENCIMS
// Encoded ion mobility: de-multiplexing, drift times and false-colour images.
void MobilitySection(DemoRun& r) {
  const DemoInstrument& inst = r.inst;
  const std::string& dir = r.dir;
  Report& report = r.report;
  // ---- 6. encoded ion mobility ----
  DemoMobility mob = MakeDemoMobility(inst.seed + 7);
  std::vector<float> demux = mob.encoded;
  GateSequence gate{mob.order, mob.oversampling, mob.taps, mob.seed};
  DemultiplexProfiles(demux, gate, 0, 0.0f);
  ReleaseCorrelationEngine();
  const int count = mob.Count();
  {
    auto csv = OpenCsv(dir + "/mobility.csv", "channel,sample,encoded,demultiplexed,truth");
    for (int ch = 0; ch < mob.channels; ++ch) {
      for (int j = 0; j < count; ++j) {
        size_t k = static_cast<size_t>(ch) * count + j;
        csv << ch << "," << j << "," << mob.encoded[k] << "," << demux[k] << "," << mob.truth[k]
            << "\n";
      }
    }
  }
  for (const auto& p : mob.peaks) {
    std::vector<double> y(demux.begin() + static_cast<size_t>(p.channel) * count,
                          demux.begin() + static_cast<size_t>(p.channel + 1) * count);
    double drift = NAN;
    try {
      drift = FitSinglePeak(y, {}, 3, "drift peak of " + p.ion)[5];
    } catch (const LibraryError&) {
    }
    report.Add("Encoded ion mobility (" + std::to_string(mob.channels) + " profiles of " +
                   std::to_string(count) + " samples)",
               "drift time of " + p.ion, "samples", p.driftTime, drift, kDriftTimeTol);
    if (p.ion == "N2+") {
      std::vector<double> x(count), enc(count), tru(count);
      for (int j = 0; j < count; ++j) {
        x[j] = j;
        enc[j] = mob.encoded[static_cast<size_t>(p.channel) * count + j];
        tru[j] = mob.truth[static_cast<size_t>(p.channel) * count + j];
      }
      PlotSpec figure;
      figure.title = "Mobility profile of N2+";
      figure.xLabel = "drift time (samples)";
      figure.yLabel = "counts";
      figure.series = {{x, enc, kThirdColor, PlotStyle::Line, "encoded"},
                     {x, y, kDataColor, PlotStyle::Line, "de-multiplexed"}};
      WritePlot(dir + "/mobility-N2.png", figure);
    }
  }

#ifdef QX_TOOL_IMAGING
  // ---- 7. false-colour images of the mobility data ----
  ImageSettings image;
  image.palette = 5;
  image.gamma = 0.5f;
  for (int pass = 0; pass < 2; ++pass) {
    const std::vector<float>& src = pass == 0 ? mob.encoded : demux;
    std::vector<float> rows;  // the highest channel at the top
    for (int ch = mob.channels - 1; ch >= 0; --ch) {
      rows.insert(rows.end(), src.begin() + static_cast<size_t>(ch) * count,
                  src.begin() + static_cast<size_t>(ch + 1) * count);
    }
    ImagePlotSpec figure = ImageFigure(FalseColourImage(rows, mob.channels, count, image));
    figure.title = pass == 0 ? "Encoded mobility profiles" : "De-multiplexed mobility map";
    figure.xLabel = "drift time (samples)";
    figure.yLabel = "mass channel";
    figure.barLabel = "counts per sample";
    figure.xLeft = -0.5, figure.xRight = count - 0.5;
    figure.yTop = mob.channels - 0.5, figure.yBottom = -0.5;
    RenderImagePlot(dir + (pass == 0 ? "/mobility-encoded.png" : "/mobility-map.png"), figure);
  }

#endif
}
#endif

void RunDemo(const DemoOptions& o) {
  auto started = std::chrono::steady_clock::now();
  DemoRun r;
  r.dir = o.output;
  MakeDirectory(r.dir);
  r.log = o.json ? &std::cerr : &std::cout;
  std::ostream& log = *r.log;
  if (o.waveforms > 0) r.inst.waveforms = o.waveforms;
  if (o.seed > 0) r.inst.seed = o.seed;
  const DemoInstrument& inst = r.inst;
  r.lines = SpeciesLines();
  r.meas = std::make_unique<DemoMeasurement>(inst, kSpecies, r.lines);
  log << "Simulated TOF measurement: " << inst.waveforms << " extractions of " << inst.nbrSamples
      << " samples at " << inst.sampleInterval << " ns, " << inst.nbrBits << "-bit digitizer ("
      << inst.fullScale << " mV), flight time t = " << inst.flightP1 << " ns * sqrt(m/z) + "
      << inst.flightT0 << " ns\n";
  log << "Ions (per extraction):";
  for (const auto& s : kSpecies) log << " " << s.ion << " " << s.rate;
  log << "\n";

  SumSpectrum(r);
  CalibrateSpectrum(r);
#ifdef QX_TOOL_SINGLEION
  SingleIonSection(r);
#endif
  DetectedPeakSection(r);
#ifdef QX_TOOL_ENCIMS
  MobilitySection(r);
#endif

  // ---- report ----
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  nlohmann::json doc = {{"quantities", r.report.Json()},
                        {"failures", r.report.Failures()},
                        {"seconds", seconds},
                        {"output", r.dir}};
  {
    std::ofstream js(r.dir + "/r.report.json");
    js << doc.dump(2) << "\n";
    std::ofstream txt(r.dir + "/r.report.txt");
    r.report.Print(txt);
  }
  if (o.json) {
    PrintJson(std::cout, doc);
  } else {
    r.report.Print(std::cout);
    std::cout << "\n"
              << r.report.Items().size() - r.report.Failures() << " of " << r.report.Items().size()
              << " quantities within tolerance; plots and tables in " << r.dir << "/ ("
              << Fixed(seconds, 1) << " s)\n";
  }
  if (r.report.Failures() > 0) {
    throw std::runtime_error(std::to_string(r.report.Failures()) +
                             " recovered quantities outside tolerance");
  }
}

}  // namespace

void RegisterDemoCommand(CLI::App& app) {
  auto o = std::make_shared<DemoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "demo", "Evaluate a simulated measurement end to end and compare with the truth");
  cmd->add_option("--output", o->output, "Directory for plots (PNG) and tables (CSV)")
      ->capture_default_str();
  cmd->add_option("--waveforms", o->waveforms, "Number of simulated extractions (default 10000)")
      ->check(CLI::Range(100, 1000000));
  cmd->add_option("--seed", o->seed,
                  "Seed of another simulated measurement (default: the fixed one)")
      ->check(CLI::PositiveNumber);
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o] { RunDemo(*o); });
}

}  // namespace qxcli
