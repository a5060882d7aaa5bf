// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chem/MassDecomp.h"

namespace {

// Tests TMassDecomp directly. Its constructor takes a target mass, a tolerance, component masses
// and labels, four parallel filter arrays and an optional pruning switch, and fills ranked results
// along with its internal tables. Tests also read public fields such as weights, ert,
// minNominalMass, maxNominalMass, nbrCandidates and nbrNodes. Decompose flattens Filter structs
// into the parallel arrays, and Formulas and Counts turn results into comparable forms. BruteForce
// enumerates every count vector in the object's own nominal window and serves as the correctness
// reference. The pruning tests compare a pruned and a plain walk of the same query.
constexpr double kC = 12.0, kH = 1.00782503223, kN = 14.0030740044, kO = 15.9949146196,
                 kP = 30.9737619984, kS = 31.97207117, kK = 38.9637064864;

// A filter bounds a component's count, or its ratio to the reference component when reference is
// not -1. Both bounds are inclusive, and a zero reference count rejects the composition, as
// BruteForce restates.
struct Filter {
  int component, reference;
  double min, max;
};

// name only labels failure messages.
struct Query {
  const char* name;
  double target, tolerance;
  std::vector<double> masses;
  std::vector<std::string> labels;
  std::vector<Filter> filters;
};

// Filter k fills index k of all four arrays, so the arrays always have equal lengths.
TMassDecomp Decompose(const Query& q, bool prune = true) {
  std::vector<int> fc, fr;
  std::vector<double> fmin, fmax;
  for (const Filter& f : q.filters) {
    fc.push_back(f.component);
    fr.push_back(f.reference);
    fmin.push_back(f.min);
    fmax.push_back(f.max);
  }
  return TMassDecomp(q.target, q.tolerance, q.masses, q.labels, fc, fr, fmin, fmax, prune);
}

// Keeps the results in their ranked order.
std::vector<std::string> Formulas(const TMassDecomp& d) {
  std::vector<std::string> out;
  for (const TResult& r : d.results) out.push_back(r.formula);
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

const std::vector<double> kCHO = {kC, kH, kO};
const std::vector<std::string> kCHOLabels = {"C", "H", "O"};

TEST(MassDecomp, EthanolAmongCarbonHydrogenOxygen) {
  const TMassDecomp d = Decompose({"ethanol", 46.0418648, 0.001, kCHO, kCHOLabels, {}});
  ASSERT_TRUE(d.valid);
  ASSERT_GE(d.nbrResults, 1);
  EXPECT_EQ(d.results[0].formula, "C2H6O");
  EXPECT_LT(std::fabs(d.results[0].massError), 1e-4);
  EXPECT_NEAR(d.results[0].mass, 2 * kC + 6 * kH + kO, 1e-12);
  // CH2O2 lies about 0.036 u below the target, outside the 0.001 u tolerance.
  EXPECT_FALSE(Contains(Formulas(d), "CH2O2"));
  EXPECT_FALSE(d.aborted);
}

TEST(MassDecomp, Filters) {
  struct Case {
    const char* name;
    std::vector<Filter> filters;
    std::vector<std::string> present, absent;
  };
  // Within 0.04 u of 46.04: C2H6O (46.0419), CH2O2 (46.0055) and C3H10 (46.0783).
  const Case cases[] = {
      {"none", {}, {"C2H6O", "CH2O2", "C3H10"}, {}},
      {"no oxygen", {{2, -1, 0, 0}}, {"C3H10"}, {"C2H6O", "CH2O2"}},
      {"one oxygen", {{2, -1, 1, 1}}, {"C2H6O"}, {"CH2O2", "C3H10"}},
      {"hydrogen per oxygen 2..10", {{1, 2, 2, 10}}, {"C2H6O"}, {"CH2O2", "C3H10"}},
      {"zero reference rejects", {{0, 2, 0, 1e9}}, {"C2H6O", "CH2O2"}, {"C3H10"}},
      {"all filters must pass", {{2, -1, 1, 1}, {0, -1, 0, 1}}, {}, {"C2H6O", "CH2O2", "C3H10"}},
  };
  // The ratio filter H/O in 2..10 keeps C2H6O (6/1 = 6) but drops CH2O2 (2/2 = 1) and C3H10 (no
  // oxygen). The two-filter case needs exactly one O and at most one C, which C2H6O (two C), CH2O2
  // (two O) and C3H10 (no O) all fail.
  for (const Case& c : cases) {
    const TMassDecomp d = Decompose({c.name, 46.04, 0.04, kCHO, kCHOLabels, c.filters});
    const std::vector<std::string> got = Formulas(d);
    for (const std::string& f : c.present) EXPECT_TRUE(Contains(got, f)) << c.name << " " << f;
    for (const std::string& f : c.absent) EXPECT_FALSE(Contains(got, f)) << c.name << " " << f;
  }
}

TEST(MassDecomp, FilterOnEqualMassesAppliesToTheLastOfThem) {
  // A and B have the same mass: a filter naming A acts on the sorted position of B.
  const TMassDecomp d = Decompose({"twins", 20.0, 0.01, {10.0, 10.0}, {"A", "B"}, {{0, -1, 0, 0}}});
  // With both masses at 10.0, A2, AB and B2 all weigh 20. Only A2, the one with no B, survives,
  // even though the filter named A.
  EXPECT_EQ(Formulas(d), std::vector<std::string>{"A2"});
}

TEST(MassDecomp, WithoutHydrogenTheResidueClassIsReachedThroughAnotherComponent) {
  // Only K (38.96) fits within 38.5..39.5: C3 weighs 36 and CK about 50.96.
  const TMassDecomp d = Decompose({"CK", 39, 0.5, {kC, kK}, {"C", "K"}, {}});
  EXPECT_EQ(Formulas(d), std::vector<std::string>{"K"});
}

TEST(MassDecomp, RankedByAbsoluteDeviation) {
  // Y (0.0003 below the target) is found before X (0.0002 above) but must rank after it.
  const TMassDecomp d = Decompose({"rank", 20.0, 0.001, {20.0002, 19.9997}, {"X", "Y"}, {}});
  ASSERT_EQ(d.nbrResults, 2);
  EXPECT_EQ(d.results[0].formula, "X");
  // massError is the target minus the mass, so X at 20.0002 gives -0.0002.
  EXPECT_NEAR(d.results[0].massError, -0.0002, 1e-12);
  EXPECT_EQ(d.results[1].formula, "Y");
  EXPECT_NEAR(d.results[1].massError, 0.0003, 1e-12);
}

TEST(MassDecomp, FormulaPartsSortedAsByteStrings) {
  // "Cl" sorts after "C2" and "H" before "Na"; a count of 1 is not written.
  const TMassDecomp d = Decompose({"parts",
                                   2 * kC + 34.96885268 + 22.98976928 + kH,
                                   0.0001,
                                   {kH, kC, 22.98976928, 34.96885268},
                                   {"H", "C", "Na", "Cl"},
                                   {}});
  ASSERT_GE(d.nbrResults, 1);
  EXPECT_EQ(d.results[0].formula, "C2ClHNa");
}

TEST(MassDecomp, GetCompomerOutsideTheResultsIsEmpty) {
  TMassDecomp d = Decompose({"ethanol", 46.0418648, 0.001, kCHO, kCHOLabels, {}});
  EXPECT_EQ(d.GetCompomer(0).formula, "C2H6O");
  // Both -1 and nbrResults fall outside the results, and each yields a default TResult instead of
  // failing.
  for (int index : {-1, d.nbrResults}) {
    const TResult r = d.GetCompomer(index);
    EXPECT_TRUE(r.counts.empty());
    EXPECT_EQ(r.formula, "");
    EXPECT_EQ(r.mass, 0);
    EXPECT_EQ(r.massError, 0);
  }
}

TEST(MassDecomp, GcdAndLcm) {
  struct Case {
    int a, b, gcd;
    // Lcm returns a 64-bit value. 50001 × 50003 = 2500200003 exceeds the int range, while 46340 ×
    // 46341 = 2147441940 still fits, and a zero argument gives an lcm of 0.
    int64_t lcm;
  } const cases[] = {{12, 18, 6, 36},
                     {7, 0, 7, 0},
                     {1, 32, 1, 32},
                     {50000, 50000, 50000, 50000},
                     {46340, 46341, 1, 2147441940},
                     {50001, 50003, 1, 2500200003LL}};
  for (const Case& c : cases) {
    EXPECT_EQ(TMassDecomp::Gcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
    EXPECT_EQ(TMassDecomp::Lcm(c.a, c.b), c.lcm) << c.a << " " << c.b;
  }
}

// Rebuilds ert independently. After row i, reachable marks every sum up to 2000 of weights 0..i,
// each used any number of times. ert[i][r] must equal the smallest reachable value congruent to r
// modulo weights[0], or d.infinity if none is reachable within the limit. For example, with
// weights 5 and 7, row 1 at residue 4 would be 14.
TEST(MassDecomp, ResidueTableHoldsTheSmallestDecomposableValuePerClass) {
  const std::vector<std::vector<double>> alphabets = {
      {5, 7, 12}, {6, 9, 10}, {12, 14.003, 15.995, 31.972}, {4, 6, 8}, {1, 12, 14}};
  for (const auto& masses : alphabets) {
    const std::vector<std::string> labels(masses.size(), "x");
    // Target 10 and tolerance 0 only need to be admissible; the checks read the tables the
    // constructor builds.
    const TMassDecomp d(10, 0, masses, labels, {}, {}, {}, {});
    ASSERT_TRUE(d.valid);
    const uint32_t w0 = d.weights[0];
    const uint32_t limit = 2000;
    std::vector<bool> reachable(limit + 1, false);
    reachable[0] = true;
    for (uint32_t i = 0; i < d.nbrComponents; ++i) {
      // Scanning v upward lets the same weight be added repeatedly, since a composition may hold
      // any count of a component.
      for (uint32_t v = d.weights[i]; v <= limit; ++v)
        if (reachable[v - d.weights[i]]) reachable[v] = true;
      for (uint32_t r = 0; r < w0; ++r) {
        uint32_t smallest = d.infinity;
        // Stepping by w0 visits only values in residue class r, so the first reachable one is the
        // smallest.
        for (uint32_t v = r; v <= limit; v += w0)
          if (reachable[v]) {
            smallest = v;
            break;
          }
        EXPECT_EQ(d.ert[i][r], smallest)
            << "weights from " << masses[0] << " row " << i << " r " << r;
      }
    }
  }
}

// Every count vector whose nominal mass lies in the searched window, checked directly.
std::vector<std::map<std::string, unsigned>> BruteForce(const Query& q, const TMassDecomp& d) {
  std::vector<std::map<std::string, unsigned>> found;
  const size_t n = q.masses.size();
  std::vector<unsigned> c(n, 0);
  // walk gives component k every count whose nominal total stays within maxNominalMass, using the
  // mass rounded to the nearest integer as the nominal weight. At k == n it applies the lower
  // nominal bound, then the real-mass tolerance, then the filters.
  std::function<void(size_t, uint64_t)> walk = [&](size_t k, uint64_t nominal) {
    if (k == n) {
      if (nominal < d.minNominalMass) return;
      double mass = 0;
      for (size_t i = 0; i < n; ++i) mass += c[i] * q.masses[i];
      if (std::fabs(q.target - mass) > q.tolerance) return;
      for (const Filter& f : q.filters) {
        // This is the same rule as in the filters under test: a ratio with a zero reference count
        // rejects the composition.
        if (f.reference != -1 && c[f.reference] == 0) return;
        const double x =
            f.reference == -1 ? c[f.component] : double(c[f.component]) / c[f.reference];
        if (x < f.min || x > f.max) return;
      }
      std::map<std::string, unsigned> counts;
      // Keyed by label, so the comparison does not depend on the internal component order.
      for (size_t i = 0; i < n; ++i) counts[q.labels[i]] = c[i];
      found.push_back(counts);
      return;
    }
    const uint64_t w = static_cast<uint64_t>(q.masses[k] + 0.5);
    for (c[k] = 0; nominal + c[k] * w <= d.maxNominalMass; ++c[k]) walk(k + 1, nominal + c[k] * w);
    c[k] = 0;
  };
  walk(0, 0);
  return found;
}

std::vector<std::map<std::string, unsigned>> Counts(const TMassDecomp& d) {
  std::vector<std::map<std::string, unsigned>> out;
  for (const TResult& r : d.results) {
    std::map<std::string, unsigned> counts;
    // r.counts follows d.components, the object's internal order, so names are taken from there
    // rather than from the query's labels.
    for (uint32_t k = 0; k < d.nbrComponents; ++k) counts[d.components[k].name] = r.counts[k];
    out.push_back(counts);
  }
  return out;
}

// Covers unsorted input order, no hydrogen, non-integer masses and masses with shared factors, a
// single component, an empty window, count and ratio filters, zero tolerance, and a tolerance
// wider than the target (entry 13, reused below).
const Query kSmallQueries[] = {
    {"CHO ethanol", 46.0418648, 0.001, kCHO, kCHOLabels, {}},
    {"CHO wide", 60.02, 0.05, kCHO, kCHOLabels, {}},
    {"CHNO", 150.0586, 0.01, {kO, kN, kC, kH}, {"O", "N", "C", "H"}, {}},
    {"CHNOPS", 121.0197, 0.02, {kC, kH, kN, kO, kP, kS}, {"C", "H", "N", "O", "P", "S"}, {}},
    {"no hydrogen", 44.0, 0.05, {kC, kN, kO}, {"C", "N", "O"}, {}},
    {"CK", 63.0, 0.5, {kC, kK}, {"C", "K"}, {}},
    {"odd weights", 30.0, 0.5, {5.5, 7.2, 9.9}, {"A", "B", "D"}, {}},
    {"common factors", 48.0, 0.3, {6.1, 9.05, 15.02}, {"A", "B", "D"}, {}},
    {"single component", 36.0, 0.01, {kC}, {"C"}, {}},
    {"nothing near", 12.5, 0.01, {kC}, {"C"}, {}},
    {"count filter", 88.05, 0.03, kCHO, kCHOLabels, {{2, -1, 1, 2}}},
    {"ratio filter", 88.05, 0.03, kCHO, kCHOLabels, {{1, 0, 1.5, 2.5}}},
    {"zero tolerance", 24.0, 0.0, {kC, kH}, {"C", "H"}, {}},
    {"tolerance wider than the target", 1.00782503223, 3.0, {kH}, {"H"}, {}},
};

TEST(MassDecomp, AgreesWithBruteForce) {
  for (const Query& q : kSmallQueries) {
    const TMassDecomp d = Decompose(q);
    ASSERT_TRUE(d.valid) << q.name;
    auto expected = BruteForce(q, d);
    auto got = Counts(d);
    EXPECT_EQ(static_cast<size_t>(d.nbrResults), got.size()) << q.name;
    // Sorting both lists makes the comparison independent of ranking. Ranking is checked
    // separately below as non-decreasing absolute error.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << q.name;
    for (size_t r = 1; r < d.results.size(); ++r)
      EXPECT_LE(std::fabs(d.results[r - 1].massError), std::fabs(d.results[r].massError)) << q.name;
  }
}

TEST(MassDecomp, NegativeLowerWindowBoundStillSearchesFromZero) {
  // 1.008 - 3 rounds to a negative nominal mass; the light candidates must still be found.
  const TMassDecomp d = Decompose(kSmallQueries[13]);
  // The window 1.008 ± 3 would start below zero, so its lower bound is clamped to 0. H (1.008) and
  // H3 (3.023) both lie within it.
  EXPECT_EQ(d.minNominalMass, 0u);
  const auto got = Formulas(d);
  EXPECT_TRUE(Contains(got, "H"));
  EXPECT_TRUE(Contains(got, "H3"));
}

// Requires the same order and exactly equal masses and errors, not just the same set of results.
void ExpectSameResults(const TMassDecomp& pruned, const TMassDecomp& plain, const char* name) {
  ASSERT_EQ(pruned.nbrResults, plain.nbrResults) << name;
  for (int r = 0; r < plain.nbrResults; ++r) {
    EXPECT_EQ(pruned.results[r].formula, plain.results[r].formula) << name << " #" << r;
    EXPECT_EQ(pruned.results[r].counts, plain.results[r].counts) << name << " #" << r;
    EXPECT_EQ(pruned.results[r].mass, plain.results[r].mass) << name << " #" << r;
    EXPECT_EQ(pruned.results[r].massError, plain.results[r].massError) << name << " #" << r;
  }
}

TEST(MassDecomp, PruningChangesNoAnswer) {
  const std::vector<double> chnops = {kC, kH, kN, kO, kP, kS};
  const std::vector<std::string> chnopsLabels = {"C", "H", "N", "O", "P", "S"};
  std::vector<Query> queries(std::begin(kSmallQueries), std::end(kSmallQueries));
  // 5 ppm of 300.0473 is a tolerance of about 0.0015 u.
  queries.push_back({"CHNOPS 300 u 5 ppm", 300.0473, 300.0473 * 5e-6, chnops, chnopsLabels, {}});
  queries.push_back({"CHNOPS 250 u 0.05", 250.1, 0.05, chnops, chnopsLabels, {}});
  queries.push_back(
      {"CHNO 400 u 1 ppm", 400.1852, 4e-4, {kC, kH, kN, kO}, {"C", "H", "N", "O"}, {}});
  queries.push_back({"no hydrogen 400 u", 400.0, 0.01, {kC, kN, kO, kS}, {"C", "N", "O", "S"}, {}});
  queries.push_back({"heavy groups",
                     1000.3,
                     0.02,
                     {kH, 57.02146, 71.03711, 97.05276, 128.09496},
                     {"H", "G", "A", "P", "K"},
                     {}});
  queries.push_back({"CHNOPS with ratio filter",
                     280.07,
                     0.01,
                     chnops,
                     chnopsLabels,
                     {{1, 0, 0.5, 3}, {4, -1, 0, 1}}});
  for (const Query& q : queries) {
    const TMassDecomp pruned = Decompose(q, true), plain = Decompose(q, false);
    ASSERT_FALSE(plain.aborted) << q.name;
    EXPECT_FALSE(pruned.aborted) << q.name;
    // Pruning may only skip candidates; it must never evaluate more than the plain walk.
    EXPECT_LE(pruned.nbrCandidates, plain.nbrCandidates) << q.name;
    ExpectSameResults(pruned, plain, q.name);
  }
}

TEST(MassDecomp, PruningFinishesWhereThePlainWalkAborts) {
  const Query q = {
      "CHNOPS 750 u 5 ppm",           750.2514, 750.2514 * 5e-6, {kC, kH, kN, kO, kP, kS},
      {"C", "H", "N", "O", "P", "S"}, {}};
  const TMassDecomp pruned = Decompose(q, true), plain = Decompose(q, false);
  // The plain walk hits the 999999-candidate limit, while the pruned walk completes and finds more
  // results.
  EXPECT_TRUE(plain.aborted);
  EXPECT_EQ(plain.nbrCandidates, 999999u);
  EXPECT_FALSE(pruned.aborted);
  EXPECT_GT(pruned.nbrResults, plain.nbrResults);
  // What the plain walk found before its limit is all among the pruned results.
  const auto all = Formulas(pruned);
  for (const TResult& r : plain.results) EXPECT_TRUE(Contains(all, r.formula)) << r.formula;
}

TEST(MassDecomp, PrunedSearchWithNothingInItsBandStillEnds) {
  // Millions of integer decompositions per nominal mass and a zero tolerance: hardly any
  // candidate is ever evaluated, so only the bound on entered nodes ends the walk.
  const TMassDecomp d =
      Decompose({"CHNO 20000 u exact", 20000.0001, 0, {kC, kH, kN, kO}, {"C", "H", "N", "O"}, {}});
  EXPECT_TRUE(d.aborted);
  EXPECT_LT(d.nbrCandidates, 999999u);
  // The node count stops exactly at its bound, which this check fixes for four components.
  EXPECT_EQ(d.nbrNodes, 4u * 999999 + 5);
}

TEST(MassDecomp, RefusedQueriesSearchNothing) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const std::vector<std::string> two = {"A", "B"};
  struct Case {
    const char* name;
    double target, tolerance;
    std::vector<double> masses;
    std::vector<std::string> labels;
    std::vector<int> fc, fr;
    std::vector<double> fmin, fmax;
  } const cases[] = {
      {"no components", 10, 0.1, {}, {}, {}, {}, {}, {}},
      {"labels missing", 10, 0.1, {1, 2}, {"A"}, {}, {}, {}, {}},
      {"mass NaN", 10, 0.1, {1, nan}, two, {}, {}, {}, {}},
      {"mass infinite", 10, 0.1, {1, inf}, two, {}, {}, {}, {}},
      {"mass below 0.5", 10, 0.1, {1, 0.49}, two, {}, {}, {}, {}},
      {"mass above 100000", 10, 0.1, {1, 100000.5}, two, {}, {}, {}, {}},
      {"filter component -1", 10, 0.1, {1, 2}, two, {-1}, {-1}, {0}, {1}},
      {"filter component past the end", 10, 0.1, {1, 2}, two, {2}, {-1}, {0}, {1}},
      {"filter reference -2", 10, 0.1, {1, 2}, two, {0}, {-2}, {0}, {1}},
      {"filter reference past the end", 10, 0.1, {1, 2}, two, {0}, {2}, {0}, {1}},
      {"filter bounds missing", 10, 0.1, {1, 2}, two, {0}, {-1}, {0}, {}},
      {"target NaN", nan, 0.1, {1, 2}, two, {}, {}, {}, {}},
      {"target infinite", inf, 0.1, {1, 2}, two, {}, {}, {}, {}},
      {"target negative", -1, 0.1, {1, 2}, two, {}, {}, {}, {}},
      {"tolerance NaN", 10, nan, {1, 2}, two, {}, {}, {}, {}},
      {"tolerance infinite", 10, inf, {1, 2}, two, {}, {}, {}, {}},
      {"tolerance negative", 10, -0.1, {1, 2}, two, {}, {}, {}, {}},
      {"lcm beyond 32 bits", 50001, 0.1, {50001, 50003}, two, {}, {}, {}, {}},
      {"window too wide (mass)", 1e9, 0, {1, 2}, two, {}, {}, {}, {}},
      {"window too wide (tolerance)", 100, 2e6, {1, 2}, two, {}, {}, {}, {}},
  };
  // IsAdmissible and the constructor must agree. A refused query leaves the object invalid, with
  // no results and no residue table. The cases confine masses to 0.5..100000 and require a label
  // per mass and equal-length filter arrays. They also require references of -1 or a valid index,
  // a finite non-negative target and tolerance, and a window that is not too wide.
  for (const Case& c : cases) {
    EXPECT_FALSE(TMassDecomp::IsAdmissible(c.target, c.tolerance, c.masses, c.labels, c.fc, c.fr,
                                           c.fmin, c.fmax))
        << c.name;
    const TMassDecomp d(c.target, c.tolerance, c.masses, c.labels, c.fc, c.fr, c.fmin, c.fmax);
    EXPECT_FALSE(d.valid) << c.name;
    EXPECT_EQ(d.nbrResults, 0) << c.name;
    EXPECT_TRUE(d.ert.empty()) << c.name;
  }
}

// Each limit is accepted at its edge. 46340 and 46341 have an lcm of 2147441940, within the int
// range, and 0.5 and 100000 are the extreme masses allowed.
TEST(MassDecomp, LimitsJustInsideAreSearched) {
  struct Case {
    const char* name;
    double target, tolerance;
    std::vector<double> masses;
    const char* best;
  } const cases[] = {
      {"lcm just within 32 bits", 46341, 0.01, {46340, 46341}, "B"},
      {"lightest mass 0.5", 0.5, 0.01, {0.5}, "A"},
      {"heaviest mass 100000", 100000, 0.01, {100000, 100000}, "A"},
  };
  for (const Case& c : cases) {
    // Two labels are passed even for the single-mass case. A label list longer than the mass list
    // is accepted, unlike a shorter one.
    const TMassDecomp d = Decompose({c.name, c.target, c.tolerance, c.masses, {"A", "B"}, {}});
    ASSERT_TRUE(d.valid) << c.name;
    ASSERT_GE(d.nbrResults, 1) << c.name;
    EXPECT_EQ(d.results[0].formula, c.best) << c.name;
  }
}

}  // namespace
