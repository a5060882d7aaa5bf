// SPDX-License-Identifier: MIT
// The report of a demo run: every recovered quantity beside its truth and its tolerance, as a
// table on the terminal and as report.json and report.txt in the output directory; and the
// statistics the tolerances come from.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>

#include "CliSupport.h"
#include "demo/DemoRun.h"

namespace qxcli {

// File names created inside the run's output directory.
const char* const kReportJson = "report.json";
const char* const kReportText = "report.txt";

// Unrecoverable quantities always count as within. Recoverable ones need a finite value within
// tolerance, so a NaN result fails. For example, truth 100, recovered 100.3 and tolerance 0.25 is
// outside.
bool Quantity::Within() const {
  return !Recoverable() || (std::isfinite(recovered) && std::fabs(recovered - truth) <= tolerance);
}

// The tolerance combines the statistical and systematic parts. A standard error of 0.1 and a bound
// of 0.05 give kCoverage * 0.1 + 0.05. A NaN recovered value recorded here is always a failure.
void Report::Add(const std::string& section, const std::string& name, const std::string& unit,
                 double truth, double recovered, double standardError, double bound) {
  Quantity q;
  q.section = section, q.name = name, q.unit = unit;
  q.truth = truth, q.recovered = recovered;
  q.standardError = standardError;
  q.bound = bound;
  q.tolerance = kCoverage * standardError + bound;
  items_.push_back(q);
}

// The tolerance, standard error and bound keep Quantity's defaults. The reason is shown in place
// of the verdict.
void Report::AddUnrecoverable(const std::string& section, const std::string& name,
                              const std::string& unit, double truth, const std::string& reason) {
  Quantity q;
  q.section = section, q.name = name, q.unit = unit;
  q.truth = truth, q.recovered = NAN;
  q.unrecoverable = reason;
  items_.push_back(q);
}

// Unrecoverable items never count here because Within accepts them. This is why the summary can
// subtract failures and unrecoverable items without counting any twice.
int Report::Failures() const {
  int n = 0;
  for (const auto& q : items_) n += q.Within() ? 0 : 1;
  return n;
}

int Report::Unrecoverable() const {
  int n = 0;
  for (const auto& q : items_) n += q.Recoverable() ? 0 : 1;
  return n;
}

// Consecutive items with the same section share one table. A section that recurs after another one
// starts a new table under a repeated title.
void Report::Print(std::ostream& out) const {
  std::string section;
  std::vector<std::unique_ptr<Table>> tables;
  std::vector<std::string> titles;
  for (const auto& q : items_) {
    if (tables.empty() || q.section != section) {
      section = q.section;
      titles.push_back(section);
      tables.push_back(std::make_unique<Table>(
          std::vector<std::string>{"quantity", "true", "recovered", "tolerance", "unit", ""}));
    }
    if (q.Recoverable()) {
      // Values are printed with 9 significant digits and the tolerance with 3.
      tables.back()->AddRow({q.name, General(q.truth, 9), General(q.recovered, 9),
                             "+-" + General(q.tolerance, 3), q.unit,
                             q.Within() ? "ok" : "OUTSIDE"});
    } else {
      tables.back()->AddRow({q.name, General(q.truth, 9), "-", "", q.unit, q.unrecoverable});
    }
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    out << "\n" << titles[i] << "\n";
    tables[i]->Print(out);
  }
}

nlohmann::json Report::Json() const {
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& q : items_) {
    nlohmann::json item = {{"section", q.section}, {"name", q.name},
                           {"unit", q.unit},       {"truth", q.truth},
                           {"within", q.Within()}, {"recoverable", q.Recoverable()}};
    if (q.Recoverable()) {
      // JSON has no NaN, so a non-finite result is written as null.
      item["recovered"] = std::isfinite(q.recovered) ? nlohmann::json(q.recovered) : nullptr;
      item["standard_error"] = q.standardError;
      item["systematic_bound"] = q.bound;
      item["tolerance"] = q.tolerance;
    } else {
      item["recovered"] = nullptr;
      item["reason"] = q.unrecoverable;
    }
    doc.push_back(item);
  }
  return doc;
}

// report.json and report.txt are written and checked before the summary is appended to the text
// file. Standard output then gets either the JSON document or the tables.
void WriteReport(DemoRun& r, const DemoOptions& o, double seconds) {
  const Report& report = r.report;
  nlohmann::json doc = {{"quantities", report.Json()},
                        {"failures", report.Failures()},
                        {"unrecoverable", report.Unrecoverable()},
                        {"coverage", kCoverage},
                        {"waveforms", r.inst.waveforms},
                        {"seed", r.inst.seed},
                        {"seconds", seconds},
                        {"output", r.dir}};
  const std::string json = r.dir + "/" + kReportJson, text = r.dir + "/" + kReportText;
  std::ofstream js(json);
  js << doc.dump(2) << "\n";
  std::ofstream txt(text);
  report.Print(txt);
  if (!js || !txt) throw InputError(r.dir, 0, "cannot write the report");
  const size_t n = report.Items().size();
  const int unrecoverable = report.Unrecoverable();
  // For example, 40 items with 2 failures and 3 unrecoverable give "35 of 40".
  std::string summary = std::to_string(n - report.Failures() - unrecoverable) + " of " +
                        std::to_string(n) + " quantities within tolerance (" + General(kCoverage) +
                        " standard errors)";
  if (unrecoverable > 0) {
    summary += ", " + std::to_string(unrecoverable) + " not recoverable from " +
               std::to_string(r.inst.waveforms) + " extractions";
  }
  txt << "\n" << summary << "\n";
  if (o.json) {
    PrintJson(std::cout, doc);
  } else {
    report.Print(std::cout);
    std::cout << "\n"
              << summary << "; plots and tables in " << r.dir << "/ (" << Fixed(seconds, 1)
              << " s)\n";
  }
}

// p is the chance that an extraction holds at least one ion at the given mean rate. Its binomial
// error over the extractions is carried back to the rate through d rate/dp = 1/(1-p). Rate 1 over
// 10000 extractions gives about 0.0131. Fewer than one extraction counts as one.
double CountedRateError(double rate, double extractions) {
  double p = 1 - std::exp(-rate);
  return std::sqrt(p * (1 - p) / std::max(extractions, 1.0)) / (1 - p);
}

// This is the sample standard deviation of the finite values. It returns NaN when fewer than two
// values are finite or when less than half of them are. {1, 2, 3} gives 1. The max guards against
// rounding below zero.
double BootstrapError(const std::vector<double>& values) {
  double n = 0, s = 0, s2 = 0;
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    n += 1, s += v, s2 += v * v;
  }
  if (n < 2 || n < 0.5 * values.size()) return NAN;
  double mean = s / n;
  return std::sqrt(std::max(0.0, (s2 - n * mean * mean) / (n - 1)));
}

// Each bin count is replaced by a Poisson draw with the original count as its mean, and the mean
// value is recomputed from the draws. It is 0 when every bin comes out empty. Other fields are
// copied from h.
Histogram Resample(const Histogram& h, DemoRandom& rng) {
  Histogram out = h;
  double events = 0, weighted = 0;
  for (size_t b = 0; b < out.count.size(); ++b) {
    out.count[b] = rng.Poisson(h.count[b]);
    events += out.count[b];
    weighted += out.count[b] * out.value[b];
  }
  out.mean = events > 0 ? weighted / events : 0;
  return out;
}

void MakeDirectory(const std::string& dir) {
  // An existing entry of that name is accepted. Only the last path component is created, so the
  // parent must exist.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    throw InputError(dir, 0, std::string("cannot create: ") + std::strerror(errno));
  }
}

std::ofstream OpenCsv(const std::string& path, const std::string& header) {
  std::ofstream out(path);
  if (!out) throw InputError(path, 0, std::string("cannot write: ") + std::strerror(errno));
  // Numbers are written with 10 significant digits. The header line is written before the stream
  // is returned.
  out.precision(10);
  out << header << "\n";
  return out;
}

}  // namespace qxcli
