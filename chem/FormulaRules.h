// SPDX-License-Identifier: MIT
// Plausibility rules for a neutral formula assigned to a measured mass: ring and double bond
// equivalents, the nitrogen rule and the element-ratio bounds published for small molecules;
// and the agreement of a measured isotope pattern with a formula's estimated one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class C_Molecule;

namespace QxFormulaRules {

enum Rule : int { kRdbe = 1, kNitrogen = 2, kElementRatios = 4, kAll = 7 };

// 1 + C + Si - (H + F + Cl + Br + I) / 2 + (N + P) / 2 over atom counts per element index.
double Rdbe(const std::vector<uint32_t>& counts);
// Nominal mass: every atom its labelled isotope, or its element's main isotope.
uint64_t NominalMassOf(const C_Molecule& molecule);
// The rules among `rules` that the molecule breaks (0 when it passes them all).
int BrokenRules(const C_Molecule& molecule, int rules);

// Root mean square of measured - computed over M+1 .. M+n, in percent of the monoisotopic
// line M (mass monoMass), from the estimated pattern of counts; false when the pattern has
// no line at M.
bool PatternDeviation(const std::vector<uint32_t>& counts, double monoMass,
                      const std::vector<double>& measured, double& deviation);

}  // namespace QxFormulaRules
