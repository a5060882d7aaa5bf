// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "chem/IonType.h"
#include "chem/PeriodicTable.h"

namespace {

// Monoisotopic masses in u of the most abundant isotope of H, Na, K, N, Cl and O, plus the
// electron mass, so each expected m/z below can be built by hand.
const double kH = 1.00782503223, kNa = 22.989769282, kK = 38.9637064864, kN = 14.0030740044,
             kCl = 34.968852682, kO = 15.9949146196, kE = 0.00054857990943;
// Neutral monoisotopic mass of C6H12O6 (carbon-12 is exactly 12), about 180.0633881.
const double kGlucose = 6 * 12.0 + 12 * kH + 6 * kO;

// m/z of each ion of glucose, computed by hand: ion mass minus z electrons, over |z|.
TEST(IonType, MassToChargeByHand) {
  struct Case {
    const char* ion;
    int charge;
    double mz;
  };
  // Worked example: "[M+H]+" gives 180.0633881 + 1.0078250 - 0.0005486 = 181.0706646; doubly and
  // triply charged forms divide the whole ion mass by 2 or 3.
  const Case cases[] = {
      {"M", 0, kGlucose},
      {"M+", 1, kGlucose - kE},
      {"M-", -1, kGlucose + kE},
      {"[M+H]+", 1, kGlucose + kH - kE},
      {"[M+Na]+", 1, kGlucose + kNa - kE},
      {"[M+K]+", 1, kGlucose + kK - kE},
      {"[M+NH4]+", 1, kGlucose + kN + 4 * kH - kE},
      {"[M-H]-", -1, kGlucose - kH + kE},
      {"[M+Cl]-", -1, kGlucose + kCl + kE},
      {"[M+2H]2+", 2, (kGlucose + 2 * kH - 2 * kE) / 2},
      {"[M+2H]++", 2, (kGlucose + 2 * kH - 2 * kE) / 2},
      {"[M+3H]3+", 3, (kGlucose + 3 * kH - 3 * kE) / 3},
      {"[M+H+Na]2+", 2, (kGlucose + kH + kNa - 2 * kE) / 2},
      {"[M-H2O+H]+", 1, kGlucose - 2 * kH - kO + kH - kE},
      {"[2M+H]+", 1, 2 * kGlucose + kH - kE},
      {"[M]+", 1, kGlucose - kE},
  };
  for (const Case& c : cases) {
    TIonType ion;
    ASSERT_TRUE(ion.Parse(c.ion)) << c.ion << ": " << ion.errorText;
    EXPECT_EQ(ion.charge, c.charge) << c.ion;
    EXPECT_NEAR(ion.MassToCharge(kGlucose), c.mz, 1e-10) << c.ion;
    // MassToCharge and NeutralMass must invert each other, so the round trip returns glucose
    // within 1e-10.
    EXPECT_NEAR(ion.NeutralMass(c.mz), kGlucose, 1e-10) << c.ion;
  }
  // Pins the library's electron constant to kE, so the hand values use the same number.
  EXPECT_EQ(electronMass, kE);
}

TEST(IonType, RejectsNotationsWithTheReason) {
  struct Case {
    const char* ion;
    const char* reason;  // part of the error text
  };
  const Case cases[] = {
      {"", "empty"},
      {"[M+H]", "charge is missing"},
      {"[M+H", "no closing ]"},
      {"M+-", "expected M followed by"},
      {"[M+Xy]+", "Xy is not recognized as element or isotope symbol."},
      {"[M+]+", "adduct formula is missing"},
      {"[X+H]+", "expected M after ["},
      {"[MH]+", "expected + or - before each adduct"},
      {"[M+H]0+", "a count and one sign"},
      {"[M+H]+-", "signs of one kind"},
      {"H+", "expected M+, M- or the form"},
  };
  for (const Case& c : cases) {
    TIonType ion;
    EXPECT_FALSE(ion.Parse(c.ion)) << c.ion;
    // Only a substring is required, so the error text may say more around the reason.
    EXPECT_NE(ion.errorText.find(c.reason), std::string::npos) << c.ion << ": " << ion.errorText;
  }
}

TEST(IonType, IonCountsAddAndRemoveAtoms) {
  TIonType ion;
  ASSERT_TRUE(ion.Parse("[M-H2O+Na]+"));
  // Counts are indexed by atomic number minus one: H at 0, C at 5, O at 7, Na at 10.
  std::vector<uint32_t> glucose(100, 0), out;
  glucose[5] = 6;
  glucose[0] = 12;
  glucose[7] = 6;
  ASSERT_TRUE(ion.IonCounts(glucose, out));
  // Losing H2O and gaining Na turns 12 H into 10, 6 O into 5, and adds one Na.
  EXPECT_EQ(out[0], 10u);
  EXPECT_EQ(out[7], 5u);
  EXPECT_EQ(out[10], 1u);
  std::vector<uint32_t> carbonOnly(100, 0);
  carbonOnly[5] = 60;
  // IonCounts fails rather than let a removal drive a count below zero.
  EXPECT_FALSE(ion.IonCounts(carbonOnly, out));  // no water to lose
}

}  // namespace
