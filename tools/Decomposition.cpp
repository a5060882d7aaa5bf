#include "Decomposition.h"

#include <iostream>
#include <memory>

#include "Chemistry.h"
#include "CliSupport.h"
#include "Commands.h"

namespace qxcli {

std::vector<Component> ElementComponents(const std::vector<std::string>& symbols) {
  std::vector<Component> parts;
  for (const auto& s : symbols) parts.push_back({s, MoleculeMass(s)});
  return parts;
}

Decomposition Decompose(double targetMass, double tolerance, const std::vector<Component>& parts,
                        const std::vector<CountFilter>& filters, int top) {
  std::vector<double> masses;
  std::string labels;  // consecutive zero-terminated labels
  for (const auto& p : parts) {
    masses.push_back(p.mass);
    labels += p.label;
    labels.push_back('\0');
  }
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
  result.aborted = rv == QxRvOperationAborted;
  if (!result.aborted) Check(rv, "decomposition of " + General(targetMass, 10));
  int n = top > 0 && top < result.total ? top : result.total;
  for (int i = 0; i < n; ++i) {
    Candidate c;
    std::vector<char> text(64);
    int length = static_cast<int>(text.size());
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

struct DecomposeOptions {
  double mass = 0;
  std::string elements;
  std::vector<std::string> components;
  double ppm = 0, tol = 0;
  std::vector<std::string> filters;
  int top = 10;
  bool json = false;
};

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
  CountFilter f{0, -1, 0, 0};
  size_t slash = lhs.find('/');
  f.component = IndexOf(parts, lhs.substr(0, slash), text);
  if (slash != std::string::npos) f.reference = IndexOf(parts, lhs.substr(slash + 1), text);
  ParseRange(text.substr(eq + 1), "--filter " + text, f.minValue, f.maxValue);
  return f;
}

void RunDecompose(const DecomposeOptions& o) {
  std::vector<Component> parts;
  if (!o.components.empty()) {
    for (const auto& c : o.components) {
      size_t eq = c.find('=');
      if (eq == std::string::npos || eq == 0) {
        throw InputError("--component " + c + ": expected LABEL=MASS");
      }
      double m = ParseNumber(c.substr(eq + 1), "--component " + c);
      // The search works on nominal masses of at least 1.
      if (m < 0.5) throw InputError("--component " + c + ": the mass must be at least 0.5 u");
      parts.push_back({c.substr(0, eq), m});
    }
  } else {
    std::vector<std::string> symbols;
    std::string list = o.elements.empty() ? "C,H,N,O" : o.elements;
    size_t start = 0;
    while (true) {
      size_t comma = list.find(',', start);
      std::string s = list.substr(start, comma == std::string::npos ? comma : comma - start);
      if (s.empty()) throw InputError("--elements " + list + ": empty element symbol");
      symbols.push_back(s);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    parts = ElementComponents(symbols);
  }
  std::vector<CountFilter> filters;
  for (const auto& f : o.filters) filters.push_back(ParseFilter(f, parts));
  double tolerance = o.tol > 0 ? o.tol : o.mass * o.ppm * 1e-6;
  Decomposition d = Decompose(o.mass, tolerance, parts, filters, o.top);

  if (o.json) {
    nlohmann::json doc = {{"mass", o.mass},
                          {"tolerance", tolerance},
                          {"total", d.total},
                          {"aborted", d.aborted},
                          {"components", nlohmann::json::array()},
                          {"candidates", nlohmann::json::array()}};
    for (const auto& p : parts) doc["components"].push_back({{"label", p.label}, {"mass", p.mass}});
    for (const auto& c : d.candidates) {
      doc["candidates"].push_back({{"formula", c.formula},
                                   {"mass", c.mass},
                                   {"error_u", c.massError},
                                   {"error_ppm", c.massError / o.mass * 1e6}});
    }
    PrintJson(std::cout, doc);
  } else {
    Table table({"rank", "formula", "mass", "error (u)", "error (ppm)"});
    int rank = 1;
    for (const auto& c : d.candidates) {
      table.AddRow({std::to_string(rank++), c.formula, Fixed(c.mass, 6), Fixed(c.massError, 6),
                    Fixed(c.massError / o.mass * 1e6, 2)});
    }
    if (table.Empty()) {
      std::cout << "no candidate within " << General(tolerance) << " u\n";
    } else {
      table.Print(std::cout);
    }
    if (d.total > static_cast<int>(d.candidates.size())) {
      std::cout << d.total << " candidates in all; --top shows more\n";
    }
  }
  if (d.aborted) {
    std::cerr << "qx: the search stopped at its candidate limit; the list may be incomplete\n";
  }
}

}  // namespace

void RegisterDecompositionCommands(CLI::App& app) {
  auto o = std::make_shared<DecomposeOptions>();
  CLI::App* cmd = app.add_subcommand("decompose", "Candidate compositions of a measured mass");
  cmd->add_option("MASS", o->mass, "Measured (neutral) mass in u")
      ->required()
      ->check(CLI::PositiveNumber);
  auto* el = cmd->add_option("--elements", o->elements,
                             "Element symbols to combine, e.g. C,H,N,O,P,S (default C,H,N,O); "
                             "their masses are the library's formula masses");
  auto* comp = cmd->add_option("--component", o->components,
                               "A component LABEL=MASS (repeat for each); replaces --elements");
  el->excludes(comp);
  auto* ppm =
      cmd->add_option("--ppm", o->ppm, "Tolerance in ppm of the mass")->check(CLI::PositiveNumber);
  auto* tol = cmd->add_option("--tol", o->tol, "Tolerance in u")->check(CLI::PositiveNumber);
  ppm->excludes(tol);
  cmd->add_option("--filter", o->filters,
                  "Count bound LABEL=MIN:MAX or ratio bound LABEL/REF=MIN:MAX (repeatable)");
  cmd->add_option("--top", o->top, "Number of candidates shown (0: all)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o, ppm, tol] {
    if (ppm->count() == 0 && tol->count() == 0) {
      throw CLI::RequiredError("one of --ppm or --tol");
    }
    RunDecompose(*o);
  });
}

}  // namespace qxcli
