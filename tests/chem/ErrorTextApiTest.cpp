// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qxtools.h"

namespace {

// Reads the calling thread's last error text; any return code other than success turns into a
// marker string, so the comparison fails visibly.
std::string LastText() {
  char text[4096];
  int length = sizeof text;
  if (QxGetLastErrorText(text, &length) != QxRvSuccess) return "<too long>";
  return text;
}

// Every failure of the parser reaches the caller with its text verbatim.
struct ParserCase {
  const char* formula;
  const char* text;
};
// The expected texts quote the formula as the parser rewrote it, with implicit counts of 1 written
// out: for example "h2o" appears as "h2o1", and the empty formula appears as "1".
const ParserCase kParserCases[] = {
    {"((CH3", "Error during input molecule expansion"},
    {")C(", "Error during input molecule expansion"},
    {"C[13C", "C1[13C1 is not recognized as element or isotope symbol."},
    {"c2h6", "c2h6 is not recognized as element or isotope symbol."},
    {"h2o", "h2o1 is not recognized as element or isotope symbol."},
    {"C6H6Xy", "Xy is not recognized as element or isotope symbol."},
    {"[C13]", "[1C13] is not recognized as element or isotope symbol."},
    {"", "1 is not recognized as element or isotope symbol."},
    {"++", "1 is not recognized as element or isotope symbol."},
    {"C99999999999", "C99999999999 is not recognized as element or isotope symbol."},
};

TEST(ErrorTextApi, EveryParserFailureVerbatim) {
  for (const ParserCase& c : kParserCases) {
    double mass = 0;
    EXPECT_EQ(QxGetMoleculeMass(c.formula, &mass), QxRvInvalidParameter) << c.formula;
    EXPECT_EQ(LastText(), c.text) << c.formula;
    int n = 0;
    // With n = 0 and null arrays, the isotope-pattern call reaches the parser and must report the
    // same text as the mass call.
    EXPECT_EQ(QxGetIsotopePattern2(c.formula, 0.0, &n, nullptr, nullptr), QxRvInvalidParameter);
    EXPECT_EQ(LastText(), c.text) << c.formula;
  }
  double mass = 0;
  // A successful call afterwards must leave the last text empty.
  EXPECT_EQ(QxGetMoleculeMass("H2O", &mass), QxRvSuccess);
  EXPECT_EQ(LastText(), "");
}

TEST(ErrorTextApi, ChemistryAndDecompositionRefusals) {
  // The 0.1 in kBad lies below the 0.5 u lower bound. kFc names component 2 while only components
  // 0 and 1 exist.
  static const double kMasses[] = {12.0, 1.00782503223}, kBad[] = {12.0, 0.1};
  static const int kFc[] = {2}, kFr[] = {-1};
  static const double kLo[] = {0}, kHi[] = {1};
  struct Case {
    const char* what;
    std::function<QxRetVal()> call;
    QxRetVal rv;
    std::string text;
  };
  double mass = 0, err = 0;
  // n starts at 3 so that the null-arrays message can quote it; the "search" case later overwrites
  // it with the number of compositions found.
  int n = 3;
  char formula[16];
  int length = sizeof formula;
  auto decompose = [&](const double* m, int nf) {
    return QxDecomposeMass(46.0, 0.1, 2, m, "C\0H", nf, kFc, kFr, kLo, kHi, &n);
  };
  // The cases run in order. "index" depends on "search" having set n to 1, so n + 6 = 7 lies
  // outside the single composition 0..0.
  const Case cases[] = {
      {"null mass", [] { return QxGetMoleculeMass("H2O", nullptr); }, QxRvError, "mass is NULL"},
      {"null arrays", [&] { return QxGetIsotopePattern("H2O", 0.0, &n, nullptr, nullptr); },
       QxRvError, "peakMass or peakAbundance is NULL while *nbrPeaks is 3"},
      {"limit",
       [] {
         int k = 0;
         return QxGetIsotopePattern("C100", 0.5, &k, nullptr, nullptr);
       },
       QxRvError,
       "no isotope pattern: no line is above the abundance limit 0.500000, or the molecule is "
       "too large for the method"},
      {"tolerance",
       [&] {
         return QxDecomposeMass(46.0, -1.0, 2, kMasses, "C\0H", 0, nullptr, nullptr, nullptr,
                                nullptr, &n);
       },
       QxRvError, "tolerance must be finite and not negative"},
      {"component mass", [&] { return decompose(kBad, 0); }, QxRvError,
       "component 1 mass 0.100000 outside 0.5..100000 u"},
      {"filter index", [&] { return decompose(kMasses, 1); }, QxRvError,
       "filter 0: component index 2 outside 0..1"},
      {"search", [&] { return decompose(kMasses, 0); }, QxRvSuccess, ""},
      {"index", [&] { return QxGetComposition(n + 6, formula, &length, &mass, &err); },
       QxRvOutOfBounds, "index 7 outside 0..0"},
      {"ion", [&] { return QxIonNeutralMass("[M+H]", 100.0, &mass, nullptr); },
       QxRvInvalidParameter, "ion [M+H]: the charge is missing after ], as in [M+H]+"},
      {"charged formula",
       [&] {
         int broken = 0;
         return QxCheckFormulaRules("NH4+", QxRulesAll, &broken, nullptr);
       },
       QxRvError, "NH4+: the rules apply to neutral formulas"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.rv) << c.what;
    EXPECT_EQ(LastText(), c.text) << c.what;
  }
  EXPECT_EQ(n, 1);  // C3H10 alone lies within 0.1 u of 46
}

// Threads parse different bad formulas at the same time; each reads only its own text. The
// functions used keep no shared state.
TEST(ErrorTextApi, TextsPerThread) {
  const int kThreads = 4;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      // t * 2 + 1 gives each of the four threads its own table entry (1, 3, 5 and 7), so the texts
      // differ between threads.
      const ParserCase& c = kParserCases[t * 2 + 1];
      for (int i = 0; i < 2000; ++i) {
        int broken = 0;
        if (QxCheckFormulaRules(c.formula, QxRulesAll, &broken, nullptr) != QxRvInvalidParameter ||
            LastText() != c.text)
          ++wrong;
        char hill[64];
        int length = sizeof hill;
        // A success in the same thread has to empty that thread's text, even while the other
        // threads keep failing.
        if (QxGetHillFormula("C6H12O6", hill, &length) != QxRvSuccess || !LastText().empty())
          ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
