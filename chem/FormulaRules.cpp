// SPDX-License-Identifier: MIT
#include "chem/FormulaRules.h"

#include <cmath>

#include "chem/IsotopePattern.h"
#include "chem/Molecule.h"

namespace QxFormulaRules {

namespace {

// Element indices (atomic number - 1).
enum : size_t {
  H = 0,
  C = 5,
  N = 6,
  O = 7,
  F = 8,
  Si = 13,
  P = 14,
  S = 15,
  Cl = 16,
  Br = 34,
  I = 52
};

uint32_t At(const std::vector<uint32_t>& counts, size_t e) {
  return e < counts.size() ? counts[e] : 0;
}

struct RatioBound {
  size_t element;
  double low, high;  // bounds of count(element) / count(C)
};

const RatioBound kRatioBounds[] = {{H, 0.2, 3.1}, {N, 0, 1.3}, {O, 0, 1.2},  {P, 0, 0.3},
                                   {S, 0, 0.8},   {F, 0, 6.0}, {Cl, 0, 0.8}, {Br, 0, 0.8}};

// Distance between neighbouring lines of a pattern: about one neutron.
constexpr double kLineSpacing = 1.0033548351;

}  // namespace

double Rdbe(const std::vector<uint32_t>& c) {
  const double halogens = double(At(c, F)) + At(c, Cl) + At(c, Br) + At(c, I);
  return 1.0 + At(c, C) + At(c, Si) - (At(c, H) + halogens) / 2.0 + (At(c, N) + At(c, P)) / 2.0;
}

uint64_t NominalMassOf(const C_Molecule& m) {
  uint64_t nominal = 0;
  for (size_t e = 0; e < m.atomCounts.size() && e < m.table.nbrElements; ++e) {
    const TElement& el = m.table.elements[e];
    nominal += uint64_t(m.atomCounts[e]) * NominalMass(el.isotopeMass[el.mainIsotope]);
  }
  // A label replaces the main isotope of its atoms.
  for (const auto& entry : m.labelCounts) {
    const TElement& el = m.table.elements[entry.first.first];
    nominal += uint64_t(entry.second) * NominalMass(el.isotopeMass[entry.first.second]);
    nominal -= uint64_t(entry.second) * NominalMass(el.isotopeMass[el.mainIsotope]);
  }
  return nominal;
}

int BrokenRules(const C_Molecule& m, int rules) {
  const std::vector<uint32_t>& c = m.atomCounts;
  int broken = 0;
  if (rules & kRdbe) {
    const double rdbe = Rdbe(c);
    if (rdbe < 0 || rdbe != std::floor(rdbe)) broken |= kRdbe;
  }
  if ((rules & kNitrogen) && (NominalMassOf(m) % 2) != (At(c, N) % 2)) broken |= kNitrogen;
  if (rules & kElementRatios) {
    const double carbon = At(c, C);
    for (const RatioBound& b : kRatioBounds) {
      const double n = At(c, b.element);
      const bool pass = carbon > 0 ? n / carbon >= b.low && n / carbon <= b.high : n == 0;
      if (!pass) {
        broken |= kElementRatios;
        break;
      }
    }
  }
  return broken;
}

bool PatternDeviation(const std::vector<uint32_t>& counts, double monoMass,
                      const std::vector<double>& measured, double& deviation) {
  std::vector<double> masses, abundances;
  std::vector<unsigned> n(counts.begin(), counts.end());
  // The calculator does its work in the constructor and leaves the pattern in the vectors.
  // NOLINTNEXTLINE(bugprone-unused-raii)
  QxIsoPat::QxIsoPat(masses, abundances, n, 0, 1e-12, false);
  // The lines come one nominal mass apart (gaps left out); take the one nearest each M+k.
  auto intensityNear = [&](double mass) {
    for (size_t i = 0; i < masses.size(); ++i)
      if (std::abs(masses[i] - mass) < 0.5) return abundances[i];
    return 0.0;
  };
  const double m0 = intensityNear(monoMass);
  if (!(m0 > 0)) return false;
  double sum = 0;
  for (size_t k = 0; k < measured.size(); ++k) {
    const double computed = intensityNear(monoMass + (k + 1) * kLineSpacing) / m0 * 100.0;
    sum += (measured[k] - computed) * (measured[k] - computed);
  }
  deviation = std::sqrt(sum / measured.size());
  return true;
}

}  // namespace QxFormulaRules
