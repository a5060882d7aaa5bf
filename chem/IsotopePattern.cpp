// Entry of the isotope-pattern calculator: each molecule goes to the estimated or the exact
// method (IsotopePatternEstimated.cpp, IsotopePatternExact.cpp).
#include "chem/IsotopePattern.h"

namespace QxIsoPat {

QxIsoPat::QxIsoPat(std::vector<double>& masses, std::vector<double>& abundances,
                   const std::vector<unsigned>& counts, int charge, double limit, bool exact,
                   double fixedMass, ExactScratch* scratch) {
  masses.clear();
  abundances.clear();
  C_PeriodicTable table;
  if (exact) {
    try {
      ExactScratch local;
      if (!GetExactIsotopePattern(masses, abundances, counts, table, charge, limit, fixedMass,
                                  scratch != nullptr ? *scratch : local)) {
        masses.clear();
        abundances.clear();
      }
    } catch (...) {
      masses.clear();
      abundances.clear();
    }
    return;
  }
  EstimatedIsotopePattern(masses, abundances, counts, table, charge, limit, fixedMass);
}

}  // namespace QxIsoPat
