// SPDX-License-Identifier: MIT
#include "Chemistry.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Commands.h"
#include "Plot.h"

namespace qxcli {

// Any return code other than success throws LibraryError with the formula as context, so a caller
// looping over several formulas, such as RunMass, can report the one refused and go on.
double MoleculeMass(const std::string& formula) {
  double mass = 0;
  Check(QxGetMoleculeMass(formula.c_str(), &mass), formula);
  return mass;
}

// Tries a 64-character buffer first; a result that does not fit comes back as QxRvValueAdjusted
// with length set to the size needed, and the buffer is resized and the call repeated once. Any
// other failure, on either call, reaches Check and throws.
std::string HillFormula(const std::string& formula) {
  std::vector<char> text(64);
  int length = static_cast<int>(text.size());
  QxRetVal rv = QxGetHillFormula(formula.c_str(), text.data(), &length);
  if (rv == QxRvValueAdjusted) {
    text.assign(static_cast<size_t>(length), '\0');
    rv = QxGetHillFormula(formula.c_str(), text.data(), &length);
  }
  Check(rv, formula);
  return text.data();
}

std::vector<IsotopeLine> IsotopePattern(const std::string& formula, bool exact, double limit) {
  // Both library functions take the same arguments, so only the function chosen differs: --exact
  // picks QxGetIsotopePattern2, the default QxGetIsotopePattern.
  auto call = exact ? QxGetIsotopePattern2 : QxGetIsotopePattern;
  // Two calls: the first learns the number of lines, the second fills them.
  int n = 0;
  QxRetVal rv = call(formula.c_str(), limit, &n, nullptr, nullptr);
  // With null arrays QxRvValueAdjusted is the expected answer, carrying the count in n; success is
  // accepted too, and any other code throws.
  if (rv != QxRvValueAdjusted) Check(rv, formula, true);
  std::vector<double> mz(n), abundance(n);
  Check(call(formula.c_str(), limit, &n, mz.data(), abundance.data()), formula);
  std::vector<IsotopeLine> lines(n);
  // The library fills two parallel arrays; entry i of each is joined into one record per line.
  for (int i = 0; i < n; ++i) lines[i] = {mz[i], abundance[i]};
  return lines;
}

namespace {

// The formulas as given, each "-" replaced by the whitespace-separated words of standard input.
std::vector<std::string> ExpandStdin(const std::vector<std::string>& args) {
  std::vector<std::string> formulas;
  for (const auto& a : args) {
    if (a != "-") {
      formulas.push_back(a);
      continue;
    }
    // Reads to the end of input, so a second "-" finds the stream exhausted and adds nothing; e.g.
    // arguments H2O - with input "NH3 CO2" give H2O, NH3, CO2.
    std::string word;
    while (std::cin >> word) formulas.push_back(word);
  }
  return formulas;
}

// Every formula is computed; a refused one is reported on its own line and the rest go on.
void RunMass(const std::vector<std::string>& args, bool json) {
  nlohmann::json doc = nlohmann::json::array();
  Table table({"formula", "sum formula", "m/z"});
  bool failed = false;
  // ExpandStdin runs once, before any computation, so all of standard input is read first.
  for (const auto& f : ExpandStdin(args)) {
    try {
      double m = MoleculeMass(f);
      // Output is added only after both calls succeed, so a formula refused by either leaves no
      // partial row in the table or the JSON.
      std::string hill = HillFormula(f);
      doc.push_back({{"formula", f}, {"sum_formula", hill}, {"mass", m}});
      table.AddRow({f, hill, Fixed(m, 6)});
    } catch (const LibraryError& e) {
      std::cerr << "qx: " << e.what() << "\n";
      failed = true;
    }
  }
  // JSON is printed even when every formula failed, as an empty array; the table is skipped when
  // empty so no bare header is printed.
  if (json) {
    PrintJson(std::cout, doc);
  } else if (!table.Empty()) {
    table.Print(std::cout);
  }
  // Thrown after the successful results are printed, so the good rows are kept; per CliSupport.h
  // this ends the tool with kExitLibrary and no further message.
  if (failed) throw FailuresReported();
}

struct IsotopeOptions {
  std::string formula;
  bool exact = false;
  double limit = 1e-6;
  std::string plot;
  bool json = false;
};

void RunIsotopes(const IsotopeOptions& o) {
  std::vector<IsotopeLine> lines = IsotopePattern(o.formula, o.exact, o.limit);
  // An empty path means no --plot was given; the plot comes in addition to the table or JSON, not
  // instead of it.
  if (!o.plot.empty()) {
    PlotSeries sticks;
    sticks.style = PlotStyle::Sticks;
    sticks.color = kDataColor;
    for (const auto& l : lines) {
      sticks.x.push_back(l.mz);
      sticks.y.push_back(l.abundance);
    }
    PlotSpec figure;
    figure.title = "Isotope pattern " + o.formula;
    figure.xLabel = "m/z";
    figure.yLabel = "relative abundance (%)";
    figure.series.push_back(sticks);
    figure.yScale = AxisScale::Linear;
    figure.marks = MainLineMarks(sticks.x, sticks.y);
    WritePlot(o.plot, figure);
  }
  if (o.json) {
    // HillFormula is called here only for the JSON; the table shows m/z and abundance alone.
    nlohmann::json doc = {{"formula", o.formula},
                          {"sum_formula", HillFormula(o.formula)},
                          {"method", o.exact ? "exact" : "estimated"},
                          {"limit", o.limit},
                          {"lines", nlohmann::json::array()}};
    for (const auto& l : lines) doc["lines"].push_back({{"mz", l.mz}, {"abundance", l.abundance}});
    PrintJson(std::cout, doc);
    return;
  }
  Table table({"m/z", "abundance"});
  for (const auto& l : lines) table.AddRow({Fixed(l.mz, 6), Fixed(l.abundance, 4)});
  table.Print(std::cout);
}

}  // namespace

void RegisterChemistryCommands(CLI::App& app) {
  {
    // Held in a shared_ptr because the callback runs during parsing, after this function has
    // returned; the lambda's copy keeps the flag alive while CLI11 writes through the raw pointer.
    auto json = std::make_shared<bool>(false);
    CLI::App* cmd = app.add_subcommand(
        "mass", "Mass of each formula, or its m/z when it carries a charge (e.g. NH4+)");
    // The formulas are taken as extra arguments, each exactly as typed: an option would read
    // "[13C]" as a list and strip its brackets.
    cmd->allow_extras();
    cmd->footer(
        "FORMULA...: chemical formulas, e.g. H2O C6H5OH [13C]H4 SO4--; - reads them "
        "from standard input");
    AddJsonFlag(cmd, json.get());
    cmd->callback([cmd, json] {
      // The extras come in the order typed, a lone "-" among them passed on for ExpandStdin.
      std::vector<std::string> formulas = cmd->remaining();
      if (formulas.empty()) throw CLI::RequiredError("FORMULA");
      RunMass(formulas, *json);
    });
  }
  {
    // Shared for the same reason as the mass flag: the callback outlives this function.
    auto o = std::make_shared<IsotopeOptions>();
    CLI::App* cmd = app.add_subcommand("isotopes", "Isotope pattern of a formula");
    cmd->add_option("FORMULA", o->formula, "Chemical formula")->required();
    cmd->add_flag("--exact", o->exact,
                  "Every isotope combination as its own line (small molecules); default is one "
                  "line per nominal mass");
    // NonNegativeNumber admits 0 as well as any positive fraction.
    cmd->add_option("--limit", o->limit,
                    "Probability below which weak lines are dropped (a fraction, not percent)")
        ->capture_default_str()
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--plot", o->plot, "Write a stick spectrum to this PNG file");
    AddJsonFlag(cmd, &o->json);
    cmd->callback([o] { RunIsotopes(*o); });
  }
}

}  // namespace qxcli
