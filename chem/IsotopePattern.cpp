// SPDX-License-Identifier: MIT
// Entry of the isotope-pattern calculator: each molecule goes to the estimated or the exact
// method (IsotopePatternEstimated.cpp, IsotopePatternExact.cpp).
#include "chem/IsotopePattern.h"

#include <memory>

namespace QxIsoPat {

QxIsoPat::QxIsoPat(std::vector<double>& masses, std::vector<double>& abundances,
                   const std::vector<unsigned>& counts, int charge, double limit, bool exact,
                   double fixedMass, ExactScratch* scratch) {
  masses.clear();
  abundances.clear();
  if (exact) {
    try {
      std::unique_ptr<ExactScratch> local;
      if (scratch == nullptr) local.reset(scratch = new ExactScratch);
      if (!GetExactIsotopePattern(masses, abundances, counts, scratch->table, charge, limit,
                                  fixedMass, *scratch)) {
        masses.clear();
        abundances.clear();
      }
    } catch (...) {
      masses.clear();
      abundances.clear();
    }
    return;
  }
  C_PeriodicTable table;
  EstimatedIsotopePattern(masses, abundances, counts, table, charge, limit, fixedMass);
}

}  // namespace QxIsoPat
