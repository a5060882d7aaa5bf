// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "chem/Molecule.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"

namespace {

// Each test starts without a module-level molecule.
class MoleculeApi : public ::testing::Test {
 protected:
  void SetUp() override {
    delete pMolecule;
    pMolecule = nullptr;
  }
  // TearDown reuses SetUp, so a molecule stored by the last call of a test is freed and the next
  // test again starts from a null pointer; deleting a null pointer does nothing, so the first
  // SetUp needs no check.
  void TearDown() override { SetUp(); }
};

TEST_F(MoleculeApi, MoleculeMass) {
  // Masses of the main isotopes, from which the expected values below are built.
  const double kH = 1.00782503223, kO = 15.9949146196, kN = 14.0030740044, kS = 31.9720711744;
  struct Case {
    const char* formula;
    QxRetVal rv;
    double mass;
  };
  // Charged molecules give mass per charge: NH4+ loses one electron mass, and SO4-- gains two
  // electron masses and is then divided by 2. The count in the last formula does not fit in 32
  // bits, so it is rejected like a misspelt symbol.
  const Case cases[] = {
      {"H2O", QxRvSuccess, 2 * kH + kO},
      {"NH4+", QxRvSuccess, kN + 4 * kH - electronMass},
      {"SO4--", QxRvSuccess, (kS + 4 * kO + 2 * electronMass) / 2},
      {"H2o", QxRvInvalidParameter, -7},
      {"", QxRvInvalidParameter, -7},
      {"C99999999999", QxRvInvalidParameter, -7},
  };
  for (const Case& c : cases) {
    // Starting at -7, which the rejected cases also expect, shows that a failing call leaves the
    // output untouched.
    double mass = -7;
    EXPECT_EQ(QxGetMoleculeMass(c.formula, &mass), c.rv) << c.formula;
    EXPECT_NEAR(mass, c.mass, 1e-10) << c.formula;
    // A success leaves a stored molecule and any rejection leaves none, even when an earlier case
    // in the loop had stored one.
    EXPECT_EQ(pMolecule == nullptr, c.rv != QxRvSuccess) << c.formula;
  }
  double mass = 0;
  ASSERT_EQ(QxGetMoleculeMass("H2O", &mass), QxRvSuccess);
  EXPECT_NEAR(mass, 18.0105646841, 5e-11);
  // A null pointer is a QxRvError, kept apart from the QxRvInvalidParameter of a bad formula.
  EXPECT_EQ(QxGetMoleculeMass(nullptr, &mass), QxRvError);
  EXPECT_EQ(QxGetMoleculeMass("H2O", nullptr), QxRvError);
}

TEST_F(MoleculeApi, MoleculeReuseFollowsTheText) {
  double mass = 0;
  ASSERT_EQ(QxGetMoleculeMass("H4C", &mass), QxRvSuccess);
  C_Molecule* first = pMolecule;
  ASSERT_EQ(QxGetMoleculeMass("H4C", &mass), QxRvSuccess);
  // The same text a second time keeps the stored object rather than building a new one.
  EXPECT_EQ(pMolecule, first);
  ASSERT_EQ(QxGetMoleculeMass("CH4", &mass), QxRvSuccess);  // same meaning, other text
  // Reuse compares the text, so CH4 replaces the H4C molecule although both mean the same thing.
  EXPECT_EQ(pMolecule->formula, "CH4");
  int n = 0;
  // A zero count with null buffers asks only for the size: the call answers QxRvValueAdjusted and
  // stores the pattern on the molecule.
  ASSERT_EQ(QxGetIsotopePattern("CH4", 0.0, &n, nullptr, nullptr), QxRvValueAdjusted);
  ASSERT_TRUE(pMolecule->patternValid);
  ASSERT_EQ(QxGetMoleculeMass("CH4", &mass), QxRvSuccess);
  EXPECT_TRUE(pMolecule->patternValid);  // the mass call keeps the stored pattern
}

TEST_F(MoleculeApi, PatternReuseNeedsSameLimitAndMethod) {
  int n = 0;
  // The first call computes and stores the pattern, and n receives its line count.
  ASSERT_EQ(QxGetIsotopePattern("C2H6O", 1e-8, &n, nullptr, nullptr), QxRvValueAdjusted);
  std::vector<double> m(n), a(n);
  // A marked stored line shows whether the next call recomputed.
  pMolecule->patternAbundance[0] = -1;
  // Same formula, same limit and same method, so the stored lines are copied out unchanged, marker
  // included.
  ASSERT_EQ(QxGetIsotopePattern("C2H6O", 1e-8, &n, m.data(), a.data()), QxRvSuccess);
  EXPECT_EQ(a[0], -1);  // reused
  int n2 = 0;
  // The other pattern function with the same limit marks the stored pattern as exact, that is as
  // belonging to the other method.
  ASSERT_EQ(QxGetIsotopePattern2("C2H6O", 1e-8, &n2, nullptr, nullptr), QxRvValueAdjusted);
  EXPECT_TRUE(pMolecule->patternExact);
  pMolecule->patternAbundance[0] = -1;
  ASSERT_EQ(QxGetIsotopePattern("C2H6O", 1e-8, &n, m.data(), a.data()), QxRvSuccess);
  // 100 is the normalised height of the first line, so the marker is gone and the pattern was
  // rebuilt.
  EXPECT_EQ(a[0], 100);  // the exact call in between forced a recomputation
  pMolecule->patternAbundance[0] = -1;
  ASSERT_EQ(QxGetIsotopePattern("C2H6O", 1e-9, &n, m.data(), a.data()), QxRvSuccess);
  EXPECT_EQ(a[0], 100);  // another limit
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN limit is refused with QxRvError.
  EXPECT_EQ(QxGetIsotopePattern("C2H6O", nan, &n, m.data(), a.data()), QxRvError);
  EXPECT_NE(pMolecule, nullptr);  // the molecule stays
  // The failed call drops the stored pattern but not the molecule.
  EXPECT_FALSE(pMolecule->patternValid);
}

TEST_F(MoleculeApi, BufferNegotiation) {
  for (auto fn : {QxGetIsotopePattern, QxGetIsotopePattern2}) {
    int n = 0;
    ASSERT_EQ(fn("SO4--", 1e-6, &n, nullptr, nullptr), QxRvValueAdjusted);
    ASSERT_GT(n, 3);
    // Two spare slots filled with -1 show which entries a call writes.
    std::vector<double> m(n + 2, -1), a(n + 2, -1);
    int count = n;
    // A buffer of exactly the reported size gives QxRvSuccess and leaves n unchanged.
    EXPECT_EQ(fn("SO4--", 1e-6, &n, m.data(), a.data()), QxRvSuccess);
    EXPECT_EQ(n, count);
    // Lines come out in strictly rising mass order.
    for (int i = 1; i < n; ++i) EXPECT_LT(m[i - 1], m[i]);
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 100.0);

    std::vector<double> m2(n + 2, -1), a2(n + 2, -1);
    int big = n + 2;
    // A larger buffer is not an error but gives QxRvValueAdjusted, with n cut back to the real
    // count.
    EXPECT_EQ(fn("SO4--", 1e-6, &big, m2.data(), a2.data()), QxRvValueAdjusted);
    EXPECT_EQ(big, count);
    EXPECT_EQ(m2[count], -1);  // nothing beyond the lines
    int small = 2;
    std::vector<double> m3(count, -1), a3(count, -1);
    // A smaller buffer receives the first two lines, and n reports the full count that is needed.
    EXPECT_EQ(fn("SO4--", 1e-6, &small, m3.data(), a3.data()), QxRvValueAdjusted);
    EXPECT_EQ(small, count);
    EXPECT_EQ(m3[1], m[1]);
    EXPECT_EQ(m3[2], -1);  // partly filled
    int negative = -3;
    // A negative capacity is answered like a too small one: the true count in n and
    // QxRvValueAdjusted.
    EXPECT_EQ(fn("SO4--", 1e-6, &negative, m3.data(), a3.data()), QxRvValueAdjusted);
    EXPECT_EQ(negative, count);
  }
}

TEST_F(MoleculeApi, PatternArgumentErrors) {
  double m[4], a[4];
  int n = 4, zero = 0;
  for (auto fn : {QxGetIsotopePattern, QxGetIsotopePattern2}) {
    zero = 0;
    // Any null pointer among the formula, the count and the two buffers gives QxRvError and leaves
    // n at 4.
    EXPECT_EQ(fn(nullptr, 0, &n, m, a), QxRvError);
    EXPECT_EQ(fn("C", 0, nullptr, m, a), QxRvError);
    EXPECT_EQ(fn("C", 0, &n, nullptr, a), QxRvError);
    EXPECT_EQ(fn("C", 0, &n, m, nullptr), QxRvError);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(fn("co", 0, &zero, nullptr, nullptr), QxRvInvalidParameter);
    // A rejected formula leaves no molecule stored.
    EXPECT_EQ(pMolecule, nullptr);
    EXPECT_EQ(fn("C100", 0.5, &zero, nullptr, nullptr), QxRvError);  // nothing above the limit
    // Unlike a bad formula, a failure while building the pattern keeps the parsed molecule.
    EXPECT_NE(pMolecule, nullptr);
    // The two functions differ here: the first one adjusts the result, while the second one
    // refuses it.
    EXPECT_EQ(fn("C200H200O50", 0, &zero, nullptr, nullptr),
              fn == QxGetIsotopePattern ? QxRvValueAdjusted : QxRvError);  // too many lines
  }
}

}  // namespace
