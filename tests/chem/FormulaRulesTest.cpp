// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "chem/FormulaRules.h"
#include "chem/Molecule.h"

namespace {

using namespace QxFormulaRules;

TEST(FormulaRules, KnownFormulas) {
  struct Case {
    const char* formula;
    double rdbe;
    int broken;  // of kAll
  };
  const Case cases[] = {
      {"C6H12O6", 1, 0},               // glucose
      {"C8H10N4O2", 6, 0},             // caffeine
      {"C9H8O4", 6, 0},                // aspirin
      {"C17H19NO3", 9, 0},             // morphine
      {"C13H18O2", 5, 0},              // ibuprofen
      {"C16H18N2O4S", 9, 0},           // penicillin G
      {"C10H14N5O7P", 7, 0},           // AMP
      {"C12H8Cl6O", 6, 0},             // dieldrin: Cl/C 0.5
      {"C2H3F3O", 0, 0},               // trifluoroethanol
      {"C6H5Br", 4, 0},                // bromobenzene
      {"C2H6OSi", 1, 0},               // Si counts like carbon in RDBE
      {"H104N21O10S14", -40.5, kAll},  // no carbon, half-integer RDBE
      {"CH27P5", -9, kRdbe | kElementRatios},
      {"C3H10", -1, kRdbe | kElementRatios},  // H/C 3.33
      {"C6H13O6", 0.5, kRdbe | kNitrogen},    // a radical: odd electrons
      {"C6H12N2O", 2, 0},
      {"C6H12NO", 1.5, kRdbe | kNitrogen},
      {"C60", 61, kElementRatios},  // no hydrogen: H/C below 0.2
      {"CN2", 3, kElementRatios},   // N/C 2
      {"CO2", 2, kElementRatios},   // O/C 2
      {"H2O", 0, kElementRatios},   // no carbon
      {"Na", 1, kNitrogen},         // an atom with an odd electron; no bounded element
  };
  for (const Case& c : cases) {
    C_Molecule m(c.formula);
    ASSERT_TRUE(m.valid) << c.formula;
    EXPECT_DOUBLE_EQ(Rdbe(m.atomCounts), c.rdbe) << c.formula;
    int broken = BrokenRules(m, kAll);
    EXPECT_EQ(broken, c.broken) << c.formula;
    for (int rule : {kRdbe, kNitrogen, kElementRatios})  // each rule switches on its own
      EXPECT_EQ(BrokenRules(m, rule), BrokenRules(m, kAll) & rule) << c.formula << " " << rule;
  }
  EXPECT_EQ(BrokenRules(C_Molecule("CH27P5"), 0), 0);
}

TEST(FormulaRules, RatioBoundsAtTheirEdges) {
  struct Case {
    const char* formula;
    bool pass;
  };
  const Case cases[] = {
      {"C10H31", true},  {"C10H32", false}, {"C10H2", true},   {"C10H1", false},  {"C10N13", true},
      {"C10N14", false}, {"C10O12", true},  {"C10O13", false}, {"C10P3", true},   {"C10P4", false},
      {"C10S8", true},   {"C10S9", false},  {"C10F60", true},  {"C10F61", false}, {"C10Cl8", true},
      {"C10Cl9", false}, {"C10Br8", true},  {"C10Br9", false},
  };
  for (const Case& c : cases) {
    std::string f = c.formula;
    if (f.find('H') == std::string::npos) f += "H10";  // keep H/C inside its bounds
    C_Molecule m(f.c_str());
    EXPECT_EQ(BrokenRules(m, kElementRatios) == 0, c.pass) << f;
  }
}

TEST(FormulaRules, NitrogenRuleUsesLabelledNominalMass) {
  // [15N] has odd nominal mass: the parity of the mass follows, the nitrogen count does not.
  EXPECT_EQ(NominalMassOf(C_Molecule("C5H5N5")), 135u);
  EXPECT_EQ(NominalMassOf(C_Molecule("C5H5[15N]5")), 140u);
  EXPECT_EQ(BrokenRules(C_Molecule("C5H5N5"), kNitrogen), 0);
  EXPECT_EQ(BrokenRules(C_Molecule("C5H5N4[15N]"), kNitrogen), kNitrogen);
}

TEST(FormulaRules, PatternDeviationOfGlucose) {
  C_Molecule m("C6H12O6");
  m.CalculateIsotopicPattern(1e-12, false);
  const double m1 = m.patternAbundance[1], m2 = m.patternAbundance[2];
  const double mono = m.GetMass();
  double d = -1;
  ASSERT_TRUE(PatternDeviation(m.atomCounts, mono, {m1, m2}, d));
  EXPECT_NEAR(d, 0.0, 1e-9);
  ASSERT_TRUE(PatternDeviation(m.atomCounts, mono, {m1 + 3, m2 - 4}, d));
  EXPECT_NEAR(d, std::sqrt((9 + 16) / 2.0), 1e-9);
  // Lines beyond the pattern count as 0.
  ASSERT_TRUE(
      PatternDeviation(m.atomCounts, mono, {m1, m2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, d));
  EXPECT_LT(d, 0.05);  // M+3 and beyond are below 0.1 %
  // A line M that the pattern does not hold.
  EXPECT_FALSE(PatternDeviation(m.atomCounts, mono - 3, {m1}, d));
}

}  // namespace
