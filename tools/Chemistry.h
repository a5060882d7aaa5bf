// SPDX-License-Identifier: MIT
// Formula masses and isotope patterns through the library, for the mass and isotopes
// subcommands and the demo.
#pragma once

#include <string>
#include <vector>

namespace qxcli {

// Mass, or m/z of a charged formula; throws LibraryError naming the formula when refused.
double MoleculeMass(const std::string& formula);

struct IsotopeLine {
  double mz;         // m/z of the line
  double abundance;  // relative to the largest line = 100
};

// The formula in Hill order ("C6H5Cl", "H4N+"), as the library writes it for display; throws
// LibraryError naming the formula when refused.
std::string HillFormula(const std::string& formula);

// The isotope pattern of a formula, estimated (one line per nominal mass) or exact.
std::vector<IsotopeLine> IsotopePattern(const std::string& formula, bool exact, double limit);

}  // namespace qxcli
