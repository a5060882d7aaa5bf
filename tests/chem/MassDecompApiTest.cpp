// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "chem/MassDecomp.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"

namespace {

// Exercises the C entry points QxDecomposeMass and QxGetComposition, which keep their latest
// search in the global pMassDecomp and hand out its results by index. A search must run before
// anything can be read. Each later successful search replaces the previous one, even a search that
// finds nothing, while a refused call leaves the earlier search readable. Reading a composition
// negotiates the formula buffer size through the length argument. The fixture clears pMassDecomp
// around every test, and its helpers run the ethanol query and read one formula.
const double kCHO[] = {12.0, 1.00782503223, 15.9949146196};
// Labels are packed as consecutive NUL-terminated strings, one per entry of kCHO and in the same
// order.
const char kCHOLabels[] = "C\0H\0O";  // the literal adds the last terminator
// Target mass close to that of C2H6O, which the tests expect as the best-ranked match.
const double kEthanol = 46.0418648;

class MassDecompApi : public ::testing::Test {
 protected:
  // Deleting the global search before each test lets the "no search yet" check in
  // CompositionErrorsWriteNothing hold whatever the test order. Resetting to nullptr keeps the
  // TearDown call from deleting the same object twice.
  void SetUp() override {
    delete pMassDecomp;
    pMassDecomp = nullptr;
  }
  void TearDown() override { SetUp(); }

  // Runs the ethanol query with a tolerance of 0.001 u over the three CHO components and no
  // filters (count 0, all four filter arrays null), and stores the result count in n.
  QxRetVal Ethanol(int* n) {
    return QxDecomposeMass(kEthanol, 0.001, 3, kCHO, kCHOLabels, 0, nullptr, nullptr, nullptr,
                           nullptr, n);
  }
  std::string Formula(int index) {
    char buf[64];
    int len = sizeof buf;
    double m, e;
    if (QxGetComposition(index, buf, &len, &m, &e) != QxRvSuccess) return "<none>";
    return buf;
  }
};

TEST_F(MassDecompApi, SearchAndReadTheBest) {
  int n = -1;
  ASSERT_EQ(Ethanol(&n), QxRvSuccess);
  ASSERT_GE(n, 1);
  char buf[32];
  int len = sizeof buf;
  double mass = 0, error = 1;
  // Index 0 is the best-ranked result. On success, len keeps the capacity that was passed in; it
  // is not set to the formula length.
  ASSERT_EQ(QxGetComposition(0, buf, &len, &mass, &error), QxRvSuccess);
  EXPECT_STREQ(buf, "C2H6O");
  EXPECT_EQ(len, 32);
  EXPECT_NEAR(mass, 2 * 12.0 + 6 * 1.00782503223 + 15.9949146196, 1e-12);
  // The reported error is the target minus the composition mass, so a composition lighter than the
  // target has a positive error.
  EXPECT_NEAR(error, kEthanol - mass, 1e-15);
}

TEST_F(MassDecompApi, FormulaBufferNegotiation) {
  int n = 0;
  ASSERT_EQ(Ethanol(&n), QxRvSuccess);
  struct Case {
    int capacity;
    QxRetVal rv;
    // "C2H6O" needs 6 bytes with its terminator. Any zero, negative or smaller capacity is
    // answered with QxRvValueAdjusted, and len is set to 6.
    int lengthAfter;
  } const cases[] = {{0, QxRvValueAdjusted, 6},
                     {5, QxRvValueAdjusted, 6},
                     {-3, QxRvValueAdjusted, 6},
                     {6, QxRvSuccess, 6},
                     {16, QxRvSuccess, 16}};
  for (const Case& c : cases) {
    char buf[16];
    // Filling the buffer with 'x' shows which bytes the call wrote.
    std::memset(buf, 'x', sizeof buf);
    int len = c.capacity;
    double mass = 0, error = 0;
    EXPECT_EQ(QxGetComposition(0, buf, &len, &mass, &error), c.rv) << c.capacity;
    EXPECT_EQ(len, c.lengthAfter) << c.capacity;
    EXPECT_GT(mass, 46) << c.capacity;  // written in both outcomes
    if (c.rv == QxRvSuccess) {
      EXPECT_STREQ(buf, "C2H6O");
      // With capacity 6, bytes 0..4 hold the formula, byte 5 is the terminator and bytes 6..15
      // stay 'x'. With capacity 16, every byte from 5 on is zeroed.
      for (int k = 5; k < c.capacity; ++k) EXPECT_EQ(buf[k], 0) << c.capacity << " byte " << k;
      for (int k = c.capacity; k < 16; ++k) EXPECT_EQ(buf[k], 'x') << c.capacity << " byte " << k;
    } else {
      // A capacity that is too small leaves the whole buffer untouched.
      for (char ch : buf) EXPECT_EQ(ch, 'x') << c.capacity;
    }
  }
}

TEST_F(MassDecompApi, CompositionErrorsWriteNothing) {
  char buf[16] = "untouched";
  int len = sizeof buf;
  double mass = -7, error = -7;
  EXPECT_EQ(QxGetComposition(0, buf, &len, &mass, &error), QxRvError);  // no search yet
  int n = 0;
  ASSERT_EQ(Ethanol(&n), QxRvSuccess);
  struct Case {
    const char* name;
    // Valid indices run from 0 to nbrResults - 1, so n itself is out of bounds.
    int index;
    char* buf;
    int* len;
    double *mass, *error;
    QxRetVal rv;
  } const cases[] = {
      {"index -1", -1, buf, &len, &mass, &error, QxRvOutOfBounds},
      {"index nbrResults", n, buf, &len, &mass, &error, QxRvOutOfBounds},
      {"null formula", 0, nullptr, &len, &mass, &error, QxRvError},
      {"null length", 0, buf, nullptr, &mass, &error, QxRvError},
      {"null mass", 0, buf, &len, nullptr, &error, QxRvError},
      {"null error", 0, buf, &len, &mass, nullptr, QxRvError},
  };
  // Every refusal must leave all outputs as they were: the string, the length of 16 and both
  // doubles at -7.
  for (const Case& c : cases) {
    EXPECT_EQ(QxGetComposition(c.index, c.buf, c.len, c.mass, c.error), c.rv) << c.name;
    EXPECT_STREQ(buf, "untouched") << c.name;
    EXPECT_EQ(len, 16) << c.name;
    EXPECT_EQ(mass, -7) << c.name;
    EXPECT_EQ(error, -7) << c.name;
  }
}

TEST_F(MassDecompApi, NothingFoundIsSuccessAndReplacesTheSearch) {
  int n = 0;
  ASSERT_EQ(Ethanol(&n), QxRvSuccess);
  const double carbon = 12.0;
  // The window 12.5 ± 0.01 contains no multiple of carbon's 12.0. The search therefore succeeds
  // with zero results, and index 0 no longer reads ethanol because the old search was replaced.
  EXPECT_EQ(QxDecomposeMass(12.5, 0.01, 1, &carbon, "C", 0, nullptr, nullptr, nullptr, nullptr, &n),
            QxRvSuccess);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Formula(0), "<none>");
}

TEST_F(MassDecompApi, RefusalsKeepThePreviousSearch) {
  const double nan = std::nan("");
  const double masses[] = {12.0, 1.00782503223, 15.9949146196};
  const double bad[] = {12.0, nan, 15.9949146196};
  const double farApart[] = {50003, 50001, 50007};
  // badComp names index 3 among three components, and badRef is below -1, the value that means an
  // absolute count. Both are out of range.
  const int comp[] = {2}, badComp[] = {3}, ref[] = {-1}, badRef[] = {-2};
  const double lo[] = {0}, hi[] = {1};
  int n = 0;
  struct Case {
    const char* name;
    double target, tolerance;
    int nbrComponents;
    const double* masses;
    const char* labels;
    int nbrFilters;
    const int *fc, *fr;
    const double *fmin, *fmax;
    int* n;
  } const cases[] = {
      {"null masses", 46, 0.01, 3, nullptr, kCHOLabels, 0, nullptr, nullptr, nullptr, nullptr, &n},
      {"null labels", 46, 0.01, 3, masses, nullptr, 0, nullptr, nullptr, nullptr, nullptr, &n},
      {"null count", 46, 0.01, 3, masses, kCHOLabels, 0, nullptr, nullptr, nullptr, nullptr,
       nullptr},
      {"filter array null", 46, 0.01, 3, masses, kCHOLabels, 1, comp, ref, lo, nullptr, &n},
      {"negative filter count, null arrays", 46, 0.01, 3, masses, kCHOLabels, -1, nullptr, nullptr,
       nullptr, nullptr, &n},
      {"no components", 46, 0.01, 0, masses, kCHOLabels, 0, nullptr, nullptr, nullptr, nullptr, &n},
      {"negative components", 46, 0.01, -2, masses, kCHOLabels, 0, nullptr, nullptr, nullptr,
       nullptr, &n},
      {"mass NaN", 46, 0.01, 3, bad, kCHOLabels, 0, nullptr, nullptr, nullptr, nullptr, &n},
      {"filter index", 46, 0.01, 3, masses, kCHOLabels, 1, badComp, ref, lo, hi, &n},
      {"filter reference", 46, 0.01, 3, masses, kCHOLabels, 1, comp, badRef, lo, hi, &n},
      {"target NaN", nan, 0.01, 3, masses, kCHOLabels, 0, nullptr, nullptr, nullptr, nullptr, &n},
      {"tolerance negative", 46, -1, 3, masses, kCHOLabels, 0, nullptr, nullptr, nullptr, nullptr,
       &n},
      {"lcm beyond 32 bits", 46, 0.01, 3, farApart, kCHOLabels, 0, nullptr, nullptr, nullptr,
       nullptr, &n},
      {"window too wide", 1e9, 0.01, 3, masses, kCHOLabels, 0, nullptr, nullptr, nullptr, nullptr,
       &n},
  };
  // The ethanol search runs after the cases are built, so every refusal below has a prior search
  // to preserve.
  int first = 0;
  ASSERT_EQ(Ethanol(&first), QxRvSuccess);
  for (const Case& c : cases) {
    // -5 is a sentinel: a refused call must not write the count.
    n = -5;
    EXPECT_EQ(QxDecomposeMass(c.target, c.tolerance, c.nbrComponents, c.masses, c.labels,
                              c.nbrFilters, c.fc, c.fr, c.fmin, c.fmax, c.n),
              QxRvError)
        << c.name;
    EXPECT_EQ(n, -5) << c.name;
    EXPECT_EQ(Formula(0), "C2H6O") << c.name;
    EXPECT_EQ(pMassDecomp->nbrResults, first) << c.name;
  }
}

TEST_F(MassDecompApi, FiltersNameTheCallersOrder) {
  // Caller order C, H, O; sorted order H, C, O. A filter "no oxygen" (index 2) removes ethanol.
  const int comp[] = {2}, ref[] = {-1};
  const double lo[] = {0}, hi[] = {0};
  int n = 0;
  ASSERT_EQ(QxDecomposeMass(kEthanol, 0.05, 3, kCHO, kCHOLabels, 1, comp, ref, lo, hi, &n),
            QxRvSuccess);
  // Every returned formula must lack O. If there are no results, the loop checks nothing.
  for (int k = 0; k < n; ++k) EXPECT_EQ(Formula(k).find('O'), std::string::npos) << Formula(k);
}

TEST_F(MassDecompApi, CandidateLimitAbortsWithReadableResults) {
  // A tolerance of 50 u leaves nothing to prune; only compositions with at least 8 sulfur
  // atoms are kept, so the search evaluates many more candidates than it records.
  const double chnops[] = {12.0,          1.00782503223, 14.0030740044,
                           15.9949146196, 30.9737619984, 31.97207117};
  const char labels[] = "C\0H\0N\0O\0P\0S";
  const int comp[] = {5}, ref[] = {-1};
  // Component 5 is S in the caller's order, and this filter keeps sulfur counts from 8 upward.
  const double lo[] = {8}, hi[] = {1e9};
  int n = -1;
  EXPECT_EQ(QxDecomposeMass(350, 50, 6, chnops, labels, 1, comp, ref, lo, hi, &n),
            QxRvOperationAborted);
  ASSERT_NE(pMassDecomp, nullptr);
  EXPECT_TRUE(pMassDecomp->aborted);
  // The search stops once 999999 candidates have been evaluated and marks itself aborted.
  EXPECT_EQ(pMassDecomp->nbrCandidates, 999999u);
  ASSERT_GT(n, 0);
  // Results recorded before the stop stay readable: the last index holds a formula, and n itself
  // is past the end.
  EXPECT_EQ(n, pMassDecomp->nbrResults);
  EXPECT_NE(Formula(n - 1), "<none>");
  EXPECT_EQ(Formula(n), "<none>");
}

}  // namespace
