// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chem/Molecule.h"
#include "frame/TextConversion.h"

namespace {

// kC is exactly 12 because the unified atomic mass unit is defined by carbon-12; the others are
// main-isotope masses except k13C.
const double kH = 1.00782503223, kC = 12.0, k13C = 13.0033548351, kN = 14.0030740044,
             kO = 15.9949146196, kS = 31.9720711744, kCl = 34.968852682, kNa = 22.989769282;
// Each rejection sets errorText to the offending piece of text followed by this sentence.
const char* const kSentence = " is not recognized as element or isotope symbol.";

struct ParseCase {
  const char* formula;
  // Other cases give a sum formula in which plain symbols are sorted by their letters, labelled
  // isotopes such as [13C] follow them, and the charge signs come last.
  const char* sumFormula;  // nullptr: rejected with error
  int charge;
  // -1 skips the mass check, for formulas whose expected mass is not built from the constants
  // above.
  double mass;
  // The piece of text named in the error, as it stands after counts of 1 were written out, which
  // is why "co" is reported as "co1" and the empty formula as "1".
  const char* error;
};

TEST(Molecule, ParsesFormulas) {
  const ParseCase cases[] = {
      {"H2O", "H2O", 0, 2 * kH + kO, nullptr},
      {"CH3COOH", "C2H4O2", 0, 2 * kC + 4 * kH + 2 * kO, nullptr},
      {"C2H4O2", "C2H4O2", 0, 2 * kC + 4 * kH + 2 * kO, nullptr},
      {"(CH3)2CH2", "C3H8", 0, 3 * kC + 8 * kH, nullptr},
      {"{CH2}3", "C3H6", 0, 3 * kC + 6 * kH, nullptr},
      {"{(CH2)2}2", "C4H8", 0, 4 * kC + 8 * kH, nullptr},
      {"((CH3)2N)2", "C4H12N2", 0, 4 * kC + 12 * kH + 2 * kN, nullptr},
      {"C(H)0", "C", 0, kC, nullptr},
      {"C0H4", "H4", 0, 4 * kH, nullptr},
      {"C007", "C7", 0, 7 * kC, nullptr},
      {"CO", "CO", 0, kC + kO, nullptr},
      {"NaCl", "ClNa", 0, kNa + kCl, nullptr},
      {"C6H5Br", "BrC6H5", 0, -1, nullptr},
      {"C2H5OH+", "C2H6O+", 1, -1, nullptr},
      {"NH4+", "H4N+", 1, kN + 4 * kH - electronMass, nullptr},
      {"SO4--", "O4S--", -2, (kS + 4 * kO + 2 * electronMass) / 2, nullptr},
      {"[13C]H4", "H4[13C]", 0, 4 * kH + k13C, nullptr},
      {"[12C]H4", "CH4", 0, kC + 4 * kH, nullptr},
      {"C[13C]H4", "CH4[13C]", 0, kC + k13C + 4 * kH, nullptr},
      {"[14C]", "[14C]", 0, 14.0032419884, nullptr},
      {"[2H]2O", "O[2H]2", 0, 2 * 2.01410177812 + kO, nullptr},
      {"[13C]0H4", "H4", 0, 4 * kH, nullptr},  // a zero count names no atom
      {"C2147483647", "C2147483647", 0, 2147483647.0 * kC, nullptr},
      // Rejections, with the texts they name.
      {"co", nullptr, 0, 0, "co1"},
      {"H2o", nullptr, 0, 0, "H2o1"},
      {"c2h6", nullptr, 0, 0, "c2h6"},
      {"C6H6Xy", nullptr, 0, 0, "Xy"},
      {"X+-+", nullptr, 1, 0, "X"},
      {"", nullptr, 0, 0, "1"},
      {"+-", nullptr, 0, 0, "1"},
      {"C H4", nullptr, 0, 0, "C "},
      {"C[13C", nullptr, 0, 0, "C1[13C1"},
      {"[012C]", nullptr, 0, 0, "[012C]"},
      {"[13c]", nullptr, 0, 0, "[13c]"},
      {"[13C", nullptr, 0, 0, "[13C1"},
      {"H-2", nullptr, 0, 0, "H-"},
      // Counts beyond 32 bits name the part that overflows.
      {"C2147483648", nullptr, 0, 0, "C2147483648"},
      {"H99999999999999999999O", nullptr, 0, 0, "H99999999999999999999"},
      {"C2147483647H2147483647N2", nullptr, 0, 0, "N2"},
      {"(CH3)2147483648", nullptr, 0, 0, "(CH3)2147483648"},
      {"()99999999999", nullptr, 0, 0, "()99999999999"},
  };
  for (const ParseCase& c : cases) {
    // Every case, rejected ones too, keeps its text in formula and its parsed charge, so "X+-+"
    // still reports charge 1.
    C_Molecule m(c.formula);
    EXPECT_EQ(m.formula, c.formula);
    EXPECT_EQ(m.charge, c.charge) << c.formula;
    EXPECT_FALSE(m.patternValid);
    // A new molecule has no pattern yet; its limit is -1.
    EXPECT_EQ(m.patternLimit, -1.0);
    if (c.sumFormula != nullptr) {
      EXPECT_TRUE(m.valid) << c.formula << ": " << m.errorText;
      EXPECT_EQ(m.errorText, "");
      EXPECT_EQ(m.sumFormula, c.sumFormula) << c.formula;
      if (c.mass >= 0) {
        // The tolerance grows with the mass, so the case with 2147483647 carbons is checked
        // relatively rather than to 1e-10 absolute.
        EXPECT_NEAR(m.GetMass(), c.mass, 1e-10 * (1 + c.mass)) << c.formula;
      }
    } else {
      EXPECT_FALSE(m.valid) << c.formula;
      EXPECT_EQ(m.errorText, std::string(c.error) + kSentence) << c.formula;
      // GetMass gives -1 for an invalid molecule.
      EXPECT_EQ(m.GetMass(), -1.0);
    }
  }
}

TEST(Molecule, ExpansionErrors) {
  const char* cases[] = {
      "((CH3", ")C(", "C)2(H", "(C)1000001", "((C)1000)1001", "((((C)100)100)101)0", "(CH4)333334"};
  for (const char* f : cases) {
    C_Molecule m(f);
    EXPECT_FALSE(m.valid) << f;
    EXPECT_EQ(m.errorText, "Error during input molecule expansion") << f;
  }
  C_Molecule m("C");
  // Each copy expands to "C1", 2 characters, so 1000000 copies give exactly 2000000 characters.
  EXPECT_EQ(m.ExpandString("(C)1000000").size(), 2000000u);  // exactly the limit still expands
  // "C1H4" is 4 characters, and 333333 copies make 1333332.
  EXPECT_EQ(m.ExpandString("(CH4)333333").size(), 1333332u);
  C_Molecule large("(CH4)1000");
  EXPECT_EQ(large.sumFormula, "C1000H4000");
}

TEST(Molecule, CountsPerElementAndIsotope) {
  C_Molecule m("[13C]H4");
  ASSERT_TRUE(m.valid);
  // atomCounts has one slot per element of the 100-element table, indexed by atomic number minus
  // one: H at 0, C at 5, Co at 26.
  ASSERT_EQ(m.atomCounts.size(), 100u);
  EXPECT_EQ(m.atomCounts[0], 4u);
  EXPECT_EQ(m.atomCounts[5], 1u);
  // nbrAtoms totals all atoms: 4 H plus 1 C.
  EXPECT_EQ(m.nbrAtoms, 5u);
  // isotopeCounts is keyed by the pair (element index, isotope index) and is read out here in key
  // order; H as main isotope is (0, 0), while 13C is isotope 1 of carbon.
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>> entries(m.isotopeCounts.begin(),
                                                                          m.isotopeCounts.end());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], std::make_pair(std::make_pair(0u, 0u), 4u));
  EXPECT_EQ(entries[1], std::make_pair(std::make_pair(5u, 1u), 1u));

  C_Molecule co("Co");
  EXPECT_EQ(co.atomCounts[26], 1u);  // cobalt, not carbon and oxygen
  // Unlike the labelled formula above, this one leaves isotopeCounts empty.
  EXPECT_TRUE(co.isotopeCounts.empty());
}

// Only atoms written with a label are labelled: "[12C]" stays apart from "C" although both
// are the main isotope in isotopeCounts.
TEST(Molecule, LabelCountsHoldOnlyLabelledAtoms) {
  using Entries = std::vector<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>>;
  struct Case {
    const char* formula;
    Entries labels;
  };
  // In the second case the group count doubles [13C] to 2, while [2H] stays 1. The last case shows
  // that a zero-count label still leaves an entry of count 0, even though a zero count drops the
  // atom from the sum formula.
  const Case cases[] = {
      {"C5[12C]H12O6", {{{5, 0}, 1}}},
      {"{[13C]H2}2[2H]", {{{0, 1}, 1}, {{5, 1}, 2}}},
      {"CH4", {}},
      {"C[13C]0H4", {{{5, 1}, 0}}},
  };
  for (const Case& c : cases) {
    C_Molecule m(c.formula);
    ASSERT_TRUE(m.valid) << c.formula;
    EXPECT_EQ(Entries(m.labelCounts.begin(), m.labelCounts.end()), c.labels) << c.formula;
  }
}

// The one-pass expansion must give what expanding the first innermost group repeatedly gives.
TEST(Molecule, ExpansionMatchesRepeatedInnermostExpansion) {
  // The cases include zero counts, a digit leading a group, braces and labels.
  const char* cases[] = {"((CH3)2N)2", "(C)2(H)3", "((C)(H)2)3",  "(C(H)0)2",      "C2(H)3O",
                         "((C2)3H)10", "(2C)2",    "{[13C]H2}2O", "(((N)2O)3H)0C", "(C)12H(O)"};
  for (const char* f : cases) {
    C_Molecule m(f);
    std::string text = f;
    std::vector<unsigned long> opens, closes;
    // GetBrackets fills the positions of the opening and closing brackets in text, and
    // ExpandFirstBracket rewrites text in place for a single group; the loop ends once no closing
    // bracket is left.
    for (;;) {
      C_Molecule::GetBrackets(text, opens, closes);
      if (closes.empty()) break;
      ASSERT_TRUE(m.ExpandFirstBracket(text, opens, closes)) << f;
    }
    // The fully flattened text is parsed afresh, and its expansion must equal the one-pass result.
    C_Molecule flat(text.c_str());
    EXPECT_EQ(m.expandedFormula, flat.expandedFormula) << f;
  }
  C_Molecule m("C");
  // A count of 1 is written after every symbol that lacks one, and a label keeps its brackets with
  // the count after them.
  EXPECT_EQ(m.ExpandString("CH3COOH"), "C1H3C1O1O1H1");
  EXPECT_EQ(m.ExpandString("C[13C]H4"), "C1[13C]1H4");
}

TEST(Molecule, FromCounts) {
  std::vector<unsigned> counts(100, 0);
  counts[5] = 6;
  counts[0] = 6;
  // The vector is indexed like atomCounts, and the second argument is the charge.
  C_Molecule m(counts, -1);
  EXPECT_TRUE(m.valid);
  EXPECT_EQ(m.formula, "unparsed input");
  // This constructor has no input text, so formula holds a fixed placeholder, and charge -1 adds a
  // "-" to the sum formula.
  EXPECT_EQ(m.sumFormula, "C6H6-");
  // One negative charge adds one electron mass, and with a charge of magnitude 1 nothing is
  // divided.
  EXPECT_NEAR(m.GetMass(), 6 * kC + 6 * kH + electronMass, 1e-10);
  std::vector<unsigned> wrong(99, 1);
  // A vector of 99 entries instead of 100 is invalid but gives no error text, and GetMass again
  // gives -1.
  C_Molecule bad(wrong, 0);
  EXPECT_FALSE(bad.valid);
  EXPECT_EQ(bad.errorText, "");
  EXPECT_EQ(bad.GetMass(), -1.0);
}

TEST(Molecule, HelperMembers) {
  C_Molecule m("C");
  int charge = 0;
  // Trailing signs are removed and summed: two "+" and one "-" make +1.
  EXPECT_EQ(m.GetMoleculeCharge("X+-+", charge), "X");
  EXPECT_EQ(charge, 1);
  struct Case {
    const char* text;
    int value;
  };
  // LeadingInteger skips leading spaces, ignores trailing text and accepts a sign, including the
  // full int range down to -2147483648. It returns -1 when there are no digits, when a space
  // follows the sign, or when the value exceeds 32 bits.
  const Case cases[] = {{" -12x", -12},     {"x", -1},
                        {"", -1},           {"2147483647", 2147483647},
                        {"2147483648", -1}, {"-2147483648", -2147483647 - 1},
                        {"0007", 7},        {"99999999999999999999", -1},
                        {"+5", 5},          {"- 5", -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(C_Molecule::LeadingInteger(c.text), c.value) << c.text;
    int streamValue = 0;  // agrees with the stream-based parser wherever that succeeds
    // -1 is also the failure value, so cases expecting it are left out of the comparison with
    // StringToInt.
    if (::StringToInt(c.text, streamValue) && c.value != -1) {
      EXPECT_EQ(streamValue, c.value);
    }
  }
  EXPECT_EQ(C_Molecule::IntToString(-42), "-42");
}

}  // namespace

// Hill order: with carbon, C comes first, then H, then the other symbols by letter; without carbon
// all symbols go by letter, as NaCl and NH4+ show. A labelled isotope follows the plain count of
// its element, labels of one element are ordered by mass number, and an explicit [12C] stays
// written out.
TEST(Molecule, HillFormula) {
  struct Case {
    const char* formula;
    const char* hill;
  };
  const Case cases[] = {
      {"C6H5Cl", "C6H5Cl"},
      {"ClC6H5", "C6H5Cl"},
      {"NaCl", "ClNa"},
      {"NH4+", "H4N+"},
      {"SO4--", "O4S--"},
      {"CH3COOH", "C2H4O2"},
      {"C5[13C]H12O6", "C5[13C]H12O6"},
      {"[13C]H4", "[13C]H4"},
      {"[12C]6H12O6", "[12C]6H12O6"},
      {"[2H]2O", "[2H]2O"},
      {"CH3[2H]", "CH3[2H]"},
      {"H[2H]O", "H[2H]O"},
      {"C6H5Br", "C6H5Br"},
      {"CBrClHF", "CHBrClF"},
      {"C0H4", "H4"},
      {"Si(CH3)4", "C4H12Si"},
      {"Co", "Co"},
      {"[18O]C[17O]", "C[17O][18O]"},
  };
  for (const Case& c : cases) {
    C_Molecule m(c.formula);
    ASSERT_TRUE(m.valid) << c.formula;
    EXPECT_EQ(m.HillFormula(), c.hill) << c.formula;
  }
  // An invalid molecule yields an empty Hill formula.
  EXPECT_EQ(C_Molecule("H2o").HillFormula(), "");
}
