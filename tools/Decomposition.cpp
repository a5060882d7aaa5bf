// SPDX-License-Identifier: MIT
#include "Decomposition.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "Chemistry.h"
#include "CliSupport.h"
#include "Commands.h"

namespace qxcli {

// Scans left to right: separators are skipped, "[...]" is taken whole, and a capital takes the
// lowercase letters after it; "CHNOPS" gives C,H,N,O,P,S and "C,Cl [13C]" gives C, Cl, [13C]. A
// digit or lowercase start throws, so "C6H6" is refused at the 6.
std::vector<std::string> SplitElements(const std::string& text) {
  std::vector<std::string> symbols;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ',' || c == ' ' || c == '\t') {
      ++i;
    } else if (c == '[') {  // an isotope label, e.g. [13C]
      size_t close = text.find(']', i);
      if (close == std::string::npos) throw InputError("--elements " + text + ": no closing ]");
      symbols.push_back(text.substr(i, close - i + 1));
      i = close + 1;
    } else if (c >= 'A' && c <= 'Z') {  // a capital and its small letters
      size_t end = i + 1;
      while (end < text.size() && text[end] >= 'a' && text[end] <= 'z') ++end;
      symbols.push_back(text.substr(i, end - i));
      i = end;
    } else {
      throw InputError("--elements " + text + ": '" + std::string(1, c) +
                       "' does not start an element symbol (symbols begin with a capital)");
    }
  }
  // Reached for text of separators only, such as "," or " ".
  if (symbols.empty()) throw InputError("--elements " + text + ": no element symbol");
  return symbols;
}

std::vector<Component> ElementComponents(const std::vector<std::string>& symbols) {
  std::vector<Component> parts;
  parts.reserve(symbols.size());
  // Each symbol's mass is its formula mass from the library; a refused symbol throws LibraryError.
  for (const auto& s : symbols) parts.push_back({s, MoleculeMass(s)});
  return parts;
}

Decomposition Decompose(double targetMass, double tolerance, const std::vector<Component>& parts,
                        const std::vector<CountFilter>& filters, int top) {
  std::vector<double> masses;
  // The library takes the labels as one buffer: {"C","H"} becomes "C\0H\0", each label followed by
  // its terminator, in the same order as masses.
  std::string labels;  // consecutive zero-terminated labels
  for (const auto& p : parts) {
    masses.push_back(p.mass);
    labels += p.label;
    labels.push_back('\0');
  }
  // Filters go to four parallel arrays, entry i of each describing filter i; with no filters they
  // are empty and their data() may be null.
  std::vector<int> fc, fr;
  std::vector<double> fmin, fmax;
  for (const auto& f : filters) {
    fc.push_back(f.component);
    fr.push_back(f.reference);
    fmin.push_back(f.minValue);
    fmax.push_back(f.maxValue);
  }
  Decomposition result;
  QxRetVal rv = QxDecomposeMass(targetMass, tolerance, static_cast<int>(parts.size()),
                                masses.data(), labels.data(), static_cast<int>(filters.size()),
                                fc.data(), fr.data(), fmin.data(), fmax.data(), &result.total);
  // Reaching the candidate limit is not an error here: the partial result is kept and flagged so
  // the caller can warn.
  result.aborted = rv == QxRvOperationAborted;
  if (!result.aborted) Check(rv, "decomposition of " + General(targetMass, 10));
  // top bounds how many candidates are fetched: top 10 with 3 found fetches 3, top 0 or negative
  // fetches all.
  int n = top > 0 && top < result.total ? top : result.total;
  for (int i = 0; i < n; ++i) {
    Candidate c;
    std::vector<char> text(64);
    int length = static_cast<int>(text.size());
    // QxGetComposition takes only an index, no handle, so it reads from the decomposition just run
    // and must follow QxDecomposeMass. A formula that does not fit the 64-character buffer comes
    // back as QxRvValueAdjusted with length set, and the call is repeated with a buffer of that
    // size.
    rv = QxGetComposition(i, text.data(), &length, &c.mass, &c.massError);
    if (rv == QxRvValueAdjusted) {
      text.assign(length, '\0');
      rv = QxGetComposition(i, text.data(), &length, &c.mass, &c.massError);
    }
    Check(rv, "candidate " + std::to_string(i));
    c.formula = text.data();
    result.candidates.push_back(c);
  }
  return result;
}

namespace {

// Filled by CLI11 during parsing and read by RunDecompose; ppm and tol stay 0 when not given,
// which RunDecompose uses to choose between them.
struct DecomposeOptions {
  double mass = 0;
  std::string elements;
  std::vector<std::string> components;
  double ppm = 0, tol = 0;
  std::vector<std::string> filters;
  int top = 10;
  bool json = false;
  std::string ion;
  bool noRules = false, noRdbe = false, noNitrogen = false, noRatios = false;
  std::string isotopes;
};

// Linear search; the first component with the label wins. The error names the whole --filter text
// f, not just the label.
int IndexOf(const std::vector<Component>& parts, const std::string& label, const std::string& f) {
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].label == label) return static_cast<int>(i);
  }
  throw InputError("--filter " + f + ": no component '" + label + "'");
}

// "N=0:2" bounds the count of N, "O/C=0:1.5" the ratio of O to C.
CountFilter ParseFilter(const std::string& text, const std::vector<Component>& parts) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) {
    throw InputError("--filter " + text + ": expected LABEL=MIN:MAX or LABEL/REF=MIN:MAX");
  }
  std::string lhs = text.substr(0, eq);
  // A reference of -1 means a count bound and stays so when the left side has no slash.
  CountFilter f{0, -1, 0, 0};
  size_t slash = lhs.find('/');
  // For "N" slash is npos and substr takes the whole left side; for "O/C" it takes "O", and the
  // reference becomes the index of "C".
  f.component = IndexOf(parts, lhs.substr(0, slash), text);
  if (slash != std::string::npos) f.reference = IndexOf(parts, lhs.substr(slash + 1), text);
  ParseRange(text.substr(eq + 1), "--filter " + text, f.minValue, f.maxValue);
  return f;
}

// One scored candidate of the tool's output.
struct Scored {
  Candidate c;
  std::string formula;  // Hill order for element components
  double mz = 0;        // m/z of the ion (the neutral mass without --ion)
  double error = 0;     // measured minus candidate m/z
  // NaN marks a value not computed: rdbe stays NaN with --component, deviation without --isotopes,
  // and the JSON then omits them.
  double rdbe = std::nan("");
  double deviation = std::nan("");  // isotope pattern, percent of M
};

void RunDecompose(const DecomposeOptions& o) {
  std::vector<Component> parts;
  // Any --component switches to user components; otherwise element symbols are used, C,H,N,O by
  // default.
  const bool elementParts = o.components.empty();
  if (!elementParts) {
    for (const auto& c : o.components) {
      size_t eq = c.find('=');
      // eq == 0 rejects an empty label such as "=12.5".
      if (eq == std::string::npos || eq == 0) {
        throw InputError("--component " + c + ": expected LABEL=MASS");
      }
      double m = ParseNumber(c.substr(eq + 1), "--component " + c);
      // The search works on nominal masses of at least 1.
      if (m < 0.5) throw InputError("--component " + c + ": the mass must be at least 0.5 u");
      parts.push_back({c.substr(0, eq), m});
    }
  } else {
    std::string list = o.elements.empty() ? "C,H,N,O" : o.elements;
    std::vector<std::string> symbols = SplitElements(list);
    for (const auto& s : symbols) {
      double m = 0;
      // Each symbol is tried here first so that one the library refuses is reported as bad input,
      // exit 2, with the library's text, rather than as a library failure from ElementComponents.
      if (QxGetMoleculeMass(s.c_str(), &m) != QxRvSuccess)
        throw InputError("--elements " + list + ": " + LastErrorText());
    }
    parts = ElementComponents(symbols);
  }
  std::vector<CountFilter> filters;
  for (const auto& f : o.filters) filters.push_back(ParseFilter(f, parts));

  // The measured value is an m/z under --ion; the search runs on the neutral mass.
  const std::string ion = o.ion.empty() ? "M" : o.ion;
  double neutral = 0;
  int charge = 0;
  // An empty --ion becomes "M", so the measured value is taken as the neutral mass itself.
  if (QxIonNeutralMass(ion.c_str(), o.mass, &neutral, &charge) != QxRvSuccess)
    throw InputError("--ion " + o.ion + ": " + LastErrorText());
  double unit = 0;  // neutral mass per unit of m/z
  // Converting mass + 1 and subtracting gives the change of neutral mass per unit of m/z; where
  // the conversion is neutral = z * mz minus a constant, unit is z, so a doubly charged ion turns
  // an m/z tolerance of 0.002 into 0.004 u for the search.
  if (QxIonNeutralMass(ion.c_str(), o.mass + 1.0, &unit, nullptr) != QxRvSuccess)
    throw InputError("--ion " + o.ion + ": " + LastErrorText());
  unit -= neutral;
  // A non-positive neutral mass cannot be searched; the !(x > 0) form also rejects NaN.
  if (!(neutral > 0)) throw InputError("--ion " + o.ion + ": the neutral mass is not positive");
  // --tol wins when given; otherwise ppm of the measured value: 500 at 5 ppm gives 0.0025.
  const double tolerance = o.tol > 0 ? o.tol : o.mass * o.ppm * 1e-6;  // in m/z
  int rules = 0;
  // Rules apply only to element components; with --component or --no-rules the mask stays 0, and
  // each --no-* flag clears its one bit from the full set.
  if (elementParts && !o.noRules) {
    rules = QxRulesAll;
    if (o.noRdbe) rules &= ~QxRuleRdbe;
    if (o.noNitrogen) rules &= ~QxRuleNitrogen;
    if (o.noRatios) rules &= ~QxRuleElementRatios;
  }
  std::vector<double> measured;
  if (!o.isotopes.empty()) {
    if (!elementParts) throw InputError("--isotopes needs element components, not --component");
    measured = ParseNumberList(o.isotopes, "--isotopes");
    if (measured.size() > 16) throw InputError("--isotopes: at most 16 values (M+1 .. M+16)");
  }

  // top 0 fetches every candidate, because the rule checks and isotope scoring below drop some and
  // --top must apply to what is left.
  Decomposition d = Decompose(neutral, tolerance * std::abs(unit), parts, filters, 0);
  std::vector<Scored> kept;
  for (const auto& c : d.candidates) {
    Scored s;
    s.c = c;
    // Hill order only for element formulas; user components keep the composition text as the
    // library wrote it.
    s.formula = elementParts ? HillFormula(c.formula) : c.formula;
    Check(QxIonMassToCharge(ion.c_str(), c.mass, &s.mz), "--ion " + ion);
    // A positive error means the measured value lies above the candidate's m/z.
    s.error = o.mass - s.mz;
    if (elementParts) {
      int broken = 0;
      // Called even when rules is 0 so that RDBE is still computed for the table; a candidate
      // breaking any enabled rule is dropped.
      Check(QxCheckFormulaRules(c.formula.c_str(), rules, &broken, &s.rdbe), c.formula);
      if (broken != 0) continue;
      if (!measured.empty()) {
        QxRetVal rv = QxIsotopePatternDeviation(ion.c_str(), c.formula.c_str(),
                                                static_cast<int>(measured.size()), measured.data(),
                                                &s.deviation);
        if (rv != QxRvSuccess) continue;  // the ion cannot form from this formula
      }
    }
    kept.push_back(s);
  }
  // stable_sort keeps the library's order among equal deviations; without --isotopes that order is
  // kept as is.
  if (!measured.empty()) {
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Scored& a, const Scored& b) { return a.deviation < b.deviation; });
  }
  // --top 0 shows all; e.g. 25 kept with top 10 shows 10 and prints the "candidates in all" note.
  const size_t shown = o.top > 0 ? std::min(kept.size(), static_cast<size_t>(o.top)) : kept.size();

  if (o.json) {
    // total is the count after filtering, not the library's total, so it matches the text output's
    // "candidates in all".
    nlohmann::json doc = {{"mass", o.mass},
                          {"tolerance", tolerance},
                          {"neutral_mass", neutral},
                          {"total", kept.size()},
                          {"aborted", d.aborted},
                          {"components", nlohmann::json::array()},
                          {"candidates", nlohmann::json::array()}};
    if (!o.ion.empty()) doc["ion"] = o.ion;
    for (const auto& p : parts) doc["components"].push_back({{"label", p.label}, {"mass", p.mass}});
    for (size_t i = 0; i < shown; ++i) {
      const Scored& s = kept[i];
      // error_ppm is relative to the measured value: 0.001 at 500 gives 2 ppm.
      nlohmann::json c = {{"formula", s.formula},
                          {"mass", s.c.mass},
                          {"mz", s.mz},
                          {"error_u", s.error},
                          {"error_ppm", s.error / o.mass * 1e6}};
      if (!std::isnan(s.rdbe)) c["rdbe"] = s.rdbe;
      if (!std::isnan(s.deviation)) c["isotope_deviation"] = s.deviation;
      doc["candidates"].push_back(c);
    }
    PrintJson(std::cout, doc);
  } else {
    std::vector<std::string> head = {"rank", "formula", o.ion.empty() ? "mass" : "m/z", "error (u)",
                                     "error (ppm)"};
    if (elementParts) head.push_back("RDBE");
    if (!measured.empty()) head.push_back("isotope dev (%)");
    Table table(head);
    for (size_t i = 0; i < shown; ++i) {
      const Scored& s = kept[i];
      std::vector<std::string> row = {std::to_string(i + 1), s.formula, Fixed(s.mz, 6),
                                      Fixed(s.error, 6), Fixed(s.error / o.mass * 1e6, 2)};
      if (elementParts) row.push_back(Fixed(s.rdbe, 1));
      if (!measured.empty()) row.push_back(Fixed(s.deviation, 2));
      table.AddRow(row);
    }
    // Empty when no candidate survived the rules or the isotope scoring; the message gives the
    // tolerance before its scaling to the neutral mass.
    if (table.Empty()) {
      std::cout << "no candidate within " << General(tolerance) << " u\n";
    } else {
      table.Print(std::cout);
    }
    if (kept.size() > shown) {
      std::cout << kept.size() << " candidates in all; --top shows more\n";
    }
  }
  // The warning goes to stderr after the results, so JSON on stdout stays whole.
  if (d.aborted) {
    std::cerr << "qx: the search stopped at its candidate limit; the list may be incomplete\n";
  }
}

}  // namespace

void RegisterDecompositionCommands(CLI::App& app) {
  // Held in a shared_ptr because the callback runs during parsing, after this function has
  // returned.
  auto o = std::make_shared<DecomposeOptions>();
  CLI::App* cmd = app.add_subcommand("decompose", "Candidate compositions of a measured mass");
  cmd->add_option("MASS", o->mass, "Measured neutral mass in u, or m/z with --ion")
      ->required()
      ->check(CLI::PositiveNumber);
  auto* el = cmd->add_option("--elements", o->elements,
                             "Element symbols to combine: CHNOPS, C,H,N,O or \"C H N O\" "
                             "(default CHNO); their masses are the library's formula masses");
  // allow_extra_args(false) makes each --component take one value, so a MASS after it is not taken
  // as another component.
  auto* comp = cmd->add_option("--component", o->components,
                               "A component LABEL=MASS (repeat for each); replaces --elements; "
                               "the chemistry rules then do not apply")
                   ->allow_extra_args(false);
  // Giving both --elements and --component is a parse error.
  el->excludes(comp);
  auto* ppm =
      cmd->add_option("--ppm", o->ppm, "Tolerance in ppm of the mass")->check(CLI::PositiveNumber);
  auto* tol = cmd->add_option("--tol", o->tol, "Tolerance in u")->check(CLI::PositiveNumber);
  ppm->excludes(tol);
  cmd->add_option("--filter", o->filters,
                  "Count bound LABEL=MIN:MAX or ratio bound LABEL/REF=MIN:MAX (repeatable)")
      ->allow_extra_args(false);
  cmd->add_option("--ion", o->ion,
                  "MASS is the m/z of this ion: M+, M-, [M+H]+, [M+Na]+, [M+K]+, [M+NH4]+, "
                  "[M-H]-, [M+Cl]-, [M+2H]2+, [M+3H]3+ ...; candidates are neutral formulas");
  cmd->add_flag("--no-rules", o->noRules, "Keep candidates that break the chemistry rules");
  cmd->add_flag("--no-rdbe", o->noRdbe,
                "Do not require whole-number ring and double bond equivalents >= 0");
  cmd->add_flag("--no-nitrogen-rule", o->noNitrogen, "Do not apply the nitrogen rule");
  cmd->add_flag("--no-element-ratios", o->noRatios,
                "Do not bound H/C, N/C, O/C, P/C, S/C, F/C, Cl/C and Br/C");
  cmd->add_option("--isotopes", o->isotopes,
                  "Measured M+1,M+2,... in percent of M: rank by agreement with each "
                  "candidate's estimated isotope pattern");
  cmd->add_option("--top", o->top, "Number of candidates shown (0: all)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  AddJsonFlag(cmd, &o->json);
  // Presence is checked through count() because ppm and tol default to 0; giving both is already
  // rejected by excludes.
  cmd->callback([o, ppm, tol] {
    if (ppm->count() == 0 && tol->count() == 0) {
      throw CLI::RequiredError("one of --ppm or --tol");
    }
    RunDecompose(*o);
  });
}

}  // namespace qxcli
