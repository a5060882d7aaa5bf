// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chem/PeriodicTable.h"

namespace {

// Symbol, isotope count, main isotope index and its nominal mass of every element, in order.
struct ElementCase {
  const char* symbol;
  int isotopes;
  int main;
  // Mass number of the main isotope, compared through NominalMass.
  unsigned nominal;
};
// Row i describes the element with atomic number i + 1.
const ElementCase kElements[] = {
    {"H", 3, 0, 1},    {"He", 2, 1, 4},   {"Li", 2, 1, 7},   {"Be", 1, 0, 9},   {"B", 2, 1, 11},
    {"C", 3, 0, 12},   {"N", 2, 0, 14},   {"O", 3, 0, 16},   {"F", 1, 0, 19},   {"Ne", 3, 0, 20},
    {"Na", 1, 0, 23},  {"Mg", 3, 0, 24},  {"Al", 1, 0, 27},  {"Si", 3, 0, 28},  {"P", 1, 0, 31},
    {"S", 4, 0, 32},   {"Cl", 2, 0, 35},  {"Ar", 3, 2, 40},  {"K", 3, 0, 39},   {"Ca", 6, 0, 40},
    {"Sc", 1, 0, 45},  {"Ti", 5, 2, 48},  {"V", 2, 1, 51},   {"Cr", 4, 1, 52},  {"Mn", 1, 0, 55},
    {"Fe", 4, 1, 56},  {"Co", 1, 0, 59},  {"Ni", 5, 0, 58},  {"Cu", 2, 0, 63},  {"Zn", 5, 0, 64},
    {"Ga", 2, 0, 69},  {"Ge", 5, 3, 74},  {"As", 1, 0, 75},  {"Se", 6, 4, 80},  {"Br", 2, 0, 79},
    {"Kr", 6, 4, 84},  {"Rb", 2, 0, 85},  {"Sr", 4, 3, 88},  {"Y", 1, 0, 89},   {"Zr", 5, 0, 90},
    {"Nb", 1, 0, 93},  {"Mo", 7, 5, 98},  {"Tc", 3, 0, 97},  {"Ru", 7, 5, 102}, {"Rh", 1, 0, 103},
    {"Pd", 6, 3, 106}, {"Ag", 2, 0, 107}, {"Cd", 8, 6, 114}, {"In", 2, 1, 115}, {"Sn", 10, 7, 120},
    {"Sb", 2, 0, 121}, {"Te", 8, 7, 130}, {"I", 1, 0, 127},  {"Xe", 9, 6, 132}, {"Cs", 1, 0, 133},
    {"Ba", 7, 6, 138}, {"La", 2, 1, 139}, {"Ce", 4, 2, 140}, {"Pr", 1, 0, 141}, {"Nd", 7, 0, 142},
    {"Pm", 2, 0, 145}, {"Sm", 7, 5, 152}, {"Eu", 2, 1, 153}, {"Gd", 7, 5, 158}, {"Tb", 1, 0, 159},
    {"Dy", 7, 6, 164}, {"Ho", 1, 0, 165}, {"Er", 6, 2, 166}, {"Tm", 1, 0, 169}, {"Yb", 7, 5, 174},
    {"Lu", 2, 0, 175}, {"Hf", 6, 5, 180}, {"Ta", 2, 1, 181}, {"W", 5, 3, 184},  {"Re", 2, 1, 187},
    {"Os", 7, 6, 192}, {"Ir", 2, 1, 193}, {"Pt", 6, 3, 195}, {"Au", 1, 0, 197}, {"Hg", 7, 5, 202},
    {"Tl", 2, 1, 205}, {"Pb", 4, 3, 208}, {"Bi", 1, 0, 209}, {"Po", 2, 0, 209}, {"At", 2, 0, 210},
    {"Rn", 3, 0, 211}, {"Fr", 1, 0, 223}, {"Ra", 4, 0, 223}, {"Ac", 1, 0, 227}, {"Th", 2, 1, 232},
    {"Pa", 1, 0, 231}, {"U", 5, 4, 238},  {"Np", 2, 0, 236}, {"Pu", 6, 0, 238}, {"Am", 2, 0, 241},
    {"Cm", 6, 0, 243}, {"Bk", 2, 0, 247}, {"Cf", 4, 0, 249}, {"Es", 1, 0, 252}, {"Fm", 1, 0, 257},
};

TEST(PeriodicTable, ElementListCountsAndMainIsotopes) {
  C_PeriodicTable t;
  // The table holds exactly 100 elements, so kElements covers all of them.
  ASSERT_EQ(t.nbrElements, 100u);
  unsigned total = 0;
  for (unsigned i = 0; i < 100; ++i) {
    const TElement& e = t.elements[i];
    const ElementCase& c = kElements[i];
    EXPECT_EQ(e.atomicNumber, i + 1);
    EXPECT_EQ(e.symbol, c.symbol);
    EXPECT_EQ(e.nbrIsotopes, c.isotopes) << c.symbol;
    EXPECT_EQ(e.mainIsotope, c.main) << c.symbol;
    EXPECT_EQ(NominalMass(e.isotopeMass[e.mainIsotope]), c.nominal) << c.symbol;
    total += e.nbrIsotopes;
    double sum = 0;
    for (int k = 0; k < e.nbrIsotopes; ++k) {
      sum += e.isotopeAbundance[k];
      // The main isotope is the first of the largest abundance.
      if (k < e.mainIsotope) {
        // Strictly lower before the main index but only not higher after it, so on a tie the main
        // isotope is the first of the equal ones.
        EXPECT_LT(e.isotopeAbundance[k], e.isotopeAbundance[e.mainIsotope]);
      }
      EXPECT_LE(e.isotopeAbundance[k], e.isotopeAbundance[e.mainIsotope]);
      if (k > 0) {
        // Isotopes are stored in rising mass, and no two of them share a nominal mass.
        EXPECT_LT(e.isotopeMass[k - 1], e.isotopeMass[k]) << c.symbol;
        EXPECT_LT(NominalMass(e.isotopeMass[k - 1]), NominalMass(e.isotopeMass[k])) << c.symbol;
      }
    }
    // Abundances are percentages and sum to 100 for each element, including elements whose
    // isotopes all have zero natural abundance.
    EXPECT_NEAR(sum, 100.0, 1e-8) << c.symbol;
  }
  // 335 isotopes in all, the same row count that the data file must have.
  EXPECT_EQ(total, 335u);
}

TEST(PeriodicTable, NamedRows) {
  C_PeriodicTable t;
  EXPECT_EQ(t.elements[0].name, "Hydrogen");
  EXPECT_EQ(t.elements[0].nbrIsotopes, 3);
  EXPECT_EQ(t.elements[99].name, "Fermium");
  ASSERT_EQ(t.elements[99].nbrIsotopes, 1);
  // Exact double equality: the table must hold these literal values, not values near them.
  EXPECT_EQ(t.elements[99].isotopeMass[0], 257.0951061);
  EXPECT_EQ(t.elements[99].isotopeAbundance[0], 100.0);
  EXPECT_EQ(t.elements[15].name, "Sulphur");
  EXPECT_EQ(t.elements[12].name, "Aluminium");
  EXPECT_EQ(t.elements[54].name, "Caesium");
  EXPECT_EQ(t.elements[3].isotopeMass[0], 9.012183065);  // Be
  const double se[] = {73.922475934, 75.919213704, 76.919914154,
                       77.91730928,  79.9165218,   81.9166995};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(t.elements[33].isotopeMass[k], se[k]);
  // Isotopes with zero abundance are still listed.
  EXPECT_EQ(t.elements[5].isotopeAbundance[2], 0.0);  // 14C
  EXPECT_EQ(t.elements[0].isotopeAbundance[2], 0.0);  // 3H
  EXPECT_EQ(NominalMass(1.00782503223), 1u);
  EXPECT_EQ(NominalMass(12.0), 12u);
  // NominalMass rounds to the nearest integer: 39.96 gives 40, and 1.0078 gives 1.
  EXPECT_EQ(NominalMass(39.9623831237), 40u);
  // Elements 43, 94 and 96 split their abundance equally (3 and 6 ways), so by the tie rule above
  // their main isotope is index 0.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t.elements[42].isotopeAbundance[k], 33.3333333333);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(t.elements[93].isotopeAbundance[k], 16.6666666667);
    EXPECT_EQ(t.elements[95].isotopeAbundance[k], 16.6666666667);
  }
}

// The compiled table is generated from data/isotopes.tsv; it must hold every value exactly.
TEST(PeriodicTable, MatchesDataFile) {
  // QX_SOURCE_DIR must be defined by the build, pointing at the source tree that contains the data
  // file.
  std::ifstream in(std::string(QX_SOURCE_DIR) + "/data/isotopes.tsv");
  ASSERT_TRUE(in.good());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line,
            "Z\tsymbol\tname\tisotope_index\tmass_number\texact_mass\tabundance_percent\tmain");
  C_PeriodicTable t;
  int rows = 0;
  while (std::getline(in, line)) {
    // Blank lines, such as a final newline, are skipped and not counted.
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string field;
    while (std::getline(ss, field, '\t')) f.push_back(field);
    ASSERT_EQ(f.size(), 8u) << line;
    // Column 0 is the atomic number, and column 3 the isotope index within its element.
    int z = std::atoi(f[0].c_str()), k = std::atoi(f[3].c_str());
    ASSERT_TRUE(z >= 1 && z <= 100) << line;
    const TElement& e = t.elements[z - 1];
    // Checked before indexing, so a bad row stops the test rather than reading past the element's
    // arrays.
    ASSERT_LT(k, e.nbrIsotopes) << line;
    EXPECT_EQ(e.symbol, f[1]);
    EXPECT_EQ(e.name, f[2]);
    EXPECT_EQ(NominalMass(e.isotopeMass[k]), static_cast<unsigned>(std::atoi(f[4].c_str())));
    // strtod of the file text must give the very double stored in the table, so the generated
    // values have to round-trip exactly.
    EXPECT_EQ(e.isotopeMass[k], std::strtod(f[5].c_str(), nullptr)) << line;
    EXPECT_EQ(e.isotopeAbundance[k], std::strtod(f[6].c_str(), nullptr)) << line;
    // The main column is "1" on the main isotope's row and differs on every other row.
    EXPECT_EQ(e.mainIsotope == k, f[7] == "1") << line;
    ++rows;
  }
  // Matches the 335 isotopes counted in the first test.
  EXPECT_EQ(rows, 335);
}

TEST(PeriodicTable, EachTableOwnsItsArrays) {
  C_PeriodicTable a, b;
  // Distinct pointers: each table allocates its own isotope arrays.
  EXPECT_NE(a.elements[5].isotopeMass, b.elements[5].isotopeMass);
  a.elements[5].isotopeMass[0] = 1.0;
  // 12.0 is carbon-12's stored mass, untouched by the write to the other table.
  EXPECT_EQ(b.elements[5].isotopeMass[0], 12.0);
}

}  // namespace
