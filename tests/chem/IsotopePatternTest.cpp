#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "chem/IsotopePattern.h"
#include "chem/Molecule.h"

namespace {

using Lines = std::vector<std::pair<double, double>>;  // (mass, probability)

struct Pattern {
  std::vector<double> mass, abundance;
};

Pattern Compute(const char* formula, double limit, bool exact) {
  C_Molecule m(formula);
  EXPECT_TRUE(m.valid) << formula;
  m.CalculateIsotopicPattern(limit, exact);
  return {m.patternMass, m.patternAbundance};
}

// Sorts by mass (then probability) and merges lines within 1e-10 u of their group's first.
Lines Merge(Lines v) {
  std::sort(v.begin(), v.end());
  Lines out;
  for (size_t i = 0; i < v.size();) {
    auto group = v[i];
    size_t j = i + 1;
    for (; j < v.size() && v[j].first - group.first < 1e-10; ++j) group.second += v[j].second;
    out.push_back(group);
    i = j;
  }
  return out;
}

// Every combination of one line per component, the limit applied to each combination.
Lines LiteralStage(const std::vector<Lines>& comps, double limit) {
  std::vector<double> unusedMass, unusedAbundance;
  QxIsoPat::QxIsoPat calc(unusedMass, unusedAbundance, {}, 0, 0, false);
  int n = static_cast<int>(comps.size());
  std::vector<int> index(n, 0), sizes(n);
  for (int i = 0; i < n; ++i) sizes[i] = static_cast<int>(comps[i].size());
  Lines kept;
  do {
    double mass = 0, p = 1;
    for (int i = 0; i < n; ++i) {
      mass += comps[i][index[i]].first;
      p *= comps[i][index[i]].second;
    }
    if (p >= limit) kept.push_back({mass, p});
  } while (n > 0 && calc.NextIsotopomer(index.data(), sizes.data(), n));
  return Merge(kept);
}

Pattern Finish(const Lines& lines, int charge) {
  Pattern out;
  double largest = 0;
  for (const auto& l : lines) largest = std::max(largest, l.second);
  for (const auto& l : lines) {
    out.mass.push_back(charge == 0 ? l.first
                                   : (l.first - charge * electronMass) / std::abs(charge));
    out.abundance.push_back(l.second / largest * 100);
  }
  return out;
}

// The exact method literally: ordered isotope assignments atom by atom, then the elements.
Pattern LiteralExact(const char* formula, double limit) {
  C_Molecule m(formula);
  std::vector<Lines> elements;
  for (unsigned e = 0; e < 100; ++e) {
    if (m.atomCounts[e] == 0) continue;
    const TElement& el = m.table.elements[e];
    Lines atom;
    for (int k = 0; k < el.nbrIsotopes; ++k)
      atom.push_back({el.isotopeMass[k], el.isotopeAbundance[k] * 0.01});
    elements.push_back(LiteralStage(std::vector<Lines>(m.atomCounts[e], atom), limit));
  }
  return Finish(LiteralStage(elements, limit), m.charge);
}

// Plain composition enumeration: every isotope composition with its multinomial probability.
Pattern CompositionExact(const char* formula, double limit) {
  C_Molecule m(formula);
  std::vector<Lines> elements;
  for (unsigned e = 0; e < 100; ++e) {
    unsigned n = m.atomCounts[e];
    if (n == 0) continue;
    const TElement& el = m.table.elements[e];
    Lines lines;
    std::vector<unsigned> c(el.nbrIsotopes, 0);
    std::function<void(int, unsigned)> walk = [&](int i, unsigned rest) {
      if (i == el.nbrIsotopes - 1) {
        c[i] = rest;
        double logP = std::lgamma(n + 1.0), mass = 0;
        bool zero = false;
        for (int k = 0; k < el.nbrIsotopes; ++k) {
          mass += c[k] * el.isotopeMass[k];
          double p = el.isotopeAbundance[k] * 0.01;
          if (c[k] > 0 && p == 0) zero = true;
          if (c[k] > 0 && p > 0) logP += c[k] * std::log(p) - std::lgamma(c[k] + 1.0);
        }
        double P = zero ? 0.0 : std::exp(logP);
        if (P >= limit) lines.push_back({mass, P});  // no product can exceed its factor
        return;
      }
      for (unsigned k = 0; k <= rest; ++k) {
        c[i] = k;
        walk(i + 1, rest - k);
      }
    };
    walk(0, n);
    elements.push_back(Merge(lines));
  }
  return Finish(LiteralStage(elements, limit), m.charge);
}

void ExpectSame(const Pattern& got, const Pattern& want, const std::string& what) {
  ASSERT_EQ(got.mass.size(), want.mass.size()) << what;
  ASSERT_EQ(got.abundance.size(), want.mass.size()) << what;
  for (size_t i = 0; i < want.mass.size(); ++i) {
    EXPECT_NEAR(got.mass[i], want.mass[i], 1e-9) << what << " line " << i;
    EXPECT_NEAR(got.abundance[i], want.abundance[i], 1e-9 * std::max(1.0, want.abundance[i]))
        << what << " line " << i;
  }
}

TEST(IsotopePattern, ExactAgreesWithLiteralWalkAndCompositions) {
  const char* molecules[] = {"C",     "H2O", "CH4", "C2H6O", "SO4--",  "NH4+",  "Cl2",
                             "Fe2S3", "Sn3", "U",   "Th2",   "HCl+++", "Xe2Kr", "C4H4N2O2"};
  const double limits[] = {0.0, 1e-6, 1e-3, 0.05};
  for (const char* f : molecules) {
    ExpectSame(Compute(f, 0.0, true), LiteralExact(f, 0.0), std::string(f) + " literal");
    for (double limit : limits)
      ExpectSame(Compute(f, limit, true), CompositionExact(f, limit),
                 std::string(f) + " limit " + std::to_string(limit));
  }
}

// The limit applies to whole isotope compositions: C100H200 keeps the 13C3 line (about 6 %
// of all molecules) at 1e-6, which a limit on single ordered assignments would drop.
TEST(IsotopePattern, ExactLimitKeepsWholeCompositions) {
  Pattern p = Compute("C100H200", 1e-6, true);
  ExpectSame(p, CompositionExact("C100H200", 1e-6), "C100H200");
  const double c13x3 = 97 * 12.0 + 3 * 13.0033548351 + 200 * 1.00782503223;
  bool found = false;
  for (size_t i = 0; i < p.mass.size(); ++i)
    if (std::abs(p.mass[i] - c13x3) < 1e-8) found = p.abundance[i] > 5;
  EXPECT_TRUE(found);
}

TEST(IsotopePattern, SingleCarbon) {
  Pattern est = Compute("C", 0.0, false);
  ASSERT_EQ(est.mass.size(), 2u);
  EXPECT_EQ(est.mass[0], 12.0);
  EXPECT_EQ(est.abundance[0], 100.0);
  EXPECT_NEAR(est.mass[1], 13.0033548351, 1e-12);
  EXPECT_NEAR(est.abundance[1], 1.07 / 98.93 * 100, 1e-12);
  Pattern exact = Compute("C", 0.0, true);
  ASSERT_EQ(exact.mass.size(), 3u);  // carbon-14 shows with abundance 0
  EXPECT_NEAR(exact.abundance[1], 1.07 / 98.93 * 100, 1e-12);
  EXPECT_EQ(exact.mass[2], 14.0032419884);
  EXPECT_EQ(exact.abundance[2], 0.0);
}

TEST(IsotopePattern, ChlorineSkipsTheGapLine) {
  Pattern p = Compute("Cl2", 0.0, false);
  const double a = 34.968852682, b = 36.965902602, r = 24.24 / 75.76;
  ASSERT_EQ(p.mass.size(), 3u);
  EXPECT_NEAR(p.mass[0], 2 * a, 1e-10);
  EXPECT_NEAR(p.mass[1], a + b, 1e-10);
  EXPECT_NEAR(p.mass[2], 2 * b, 1e-10);
  EXPECT_NEAR(p.abundance[0], 100, 1e-10);
  EXPECT_NEAR(p.abundance[1], 2 * r * 100, 1e-10);
  EXPECT_NEAR(p.abundance[2], r * r * 100, 1e-10);
}

TEST(IsotopePattern, ChargeShiftsBothMethods) {
  struct Case {
    const char* charged;
    const char* neutral;
    int z;
  };
  const Case cases[] = {{"NH4+", "NH4", 1}, {"SO4--", "SO4", -2}, {"C2H3+++", "C2H3", 3}};
  for (bool exact : {false, true}) {
    for (const Case& c : cases) {
      Pattern q = Compute(c.charged, 0.0, exact), n = Compute(c.neutral, 0.0, exact);
      ASSERT_EQ(q.mass.size(), n.mass.size()) << c.charged;
      for (size_t i = 0; i < n.mass.size(); ++i) {
        EXPECT_NEAR(q.mass[i], (n.mass[i] - c.z * electronMass) / std::abs(c.z), 1e-10);
        EXPECT_NEAR(q.abundance[i], n.abundance[i], 1e-10);
      }
    }
  }
}

TEST(IsotopePattern, LabelsDoNotEnter) {
  for (bool exact : {false, true})
    ExpectSame(Compute("[13C]H4", 0.0, exact), Compute("CH4", 0.0, exact), "[13C]H4");
}

TEST(IsotopePattern, LimitThatLeavesNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* formula;
    double limit;
    bool exact;
  };
  const Case cases[] = {{"C100", 0.5, false},
                        {"C100", 0.5, true},
                        {"H2O", 2.0, true},
                        {"H2O", nan, false},
                        {"H2O", nan, true}};
  for (const Case& c : cases) {
    C_Molecule m(c.formula);
    m.CalculateIsotopicPattern(c.limit, c.exact);
    EXPECT_FALSE(m.patternValid) << c.formula << " " << c.limit;
    EXPECT_TRUE(m.patternMass.empty());
  }
}

// A negative limit keeps every line, as limit 0 does; it must not let the power lists grow
// with zero-abundance ends (C16000 took a second and C1000000 about an hour that way).
TEST(IsotopePattern, NegativeLimitEstimatesLikeZero) {
  for (const char* formula : {"C", "Cl2", "C254H377N65O75S6", "C16000"}) {
    const Pattern zero = Compute(formula, 0.0, false), negative = Compute(formula, -1.0, false);
    ASSERT_EQ(zero.mass.size(), negative.mass.size()) << formula;
    for (size_t i = 0; i < zero.mass.size(); ++i) {
      EXPECT_EQ(zero.mass[i], negative.mass[i]) << formula;
      EXPECT_EQ(zero.abundance[i], negative.abundance[i]) << formula;
    }
  }
}

TEST(IsotopePattern, EstimatedLargeMoleculeIsNormalised) {
  Pattern p = Compute("C254H377N65O75S6", 1e-10, false);
  ASSERT_GT(p.mass.size(), 10u);
  EXPECT_EQ(*std::max_element(p.abundance.begin(), p.abundance.end()), 100.0);
  for (size_t i = 1; i < p.mass.size(); ++i) EXPECT_NEAR(p.mass[i] - p.mass[i - 1], 1.0, 0.01);
}

TEST(IsotopePattern, ExactRefusesHugeResults) {
  C_Molecule m("C200H200O50");  // about 1.6e10 compositions at limit 0
  m.CalculateIsotopicPattern(0.0, true);
  EXPECT_FALSE(m.patternValid);
  C_Molecule big("C100000");  // one element beyond the cap on its own
  big.CalculateIsotopicPattern(0.0, true);
  EXPECT_FALSE(big.patternValid);
  big.CalculateIsotopicPattern(1e-12, true);  // the same element is fine with a limit
  EXPECT_TRUE(big.patternValid);
  EXPECT_GT(big.patternMass.size(), 300u);
}

TEST(IsotopePattern, ConvolutionAndPrune) {
  std::vector<double> m, a;
  QxIsoPat::QxIsoPat calc(m, a, {}, 0, 0, false);
  using QxIsoPat::peak;
  std::vector<peak> x{{1, 0.5}, {QxIsoPat::kGapMass, 0}, {3, 0.5}}, y{{10, 0.25}, {11, 0.75}}, r;
  calc.convolute_basic(r, x, y);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_DOUBLE_EQ(r[0].mass, 11);
  EXPECT_DOUBLE_EQ(r[1].abundance, 0.375);
  EXPECT_DOUBLE_EQ(r[2].mass, 13);
  EXPECT_DOUBLE_EQ(r[3].abundance, 0.375);
  calc.convolute_basic(r, x, {});
  EXPECT_TRUE(r.empty());
  std::vector<peak> lines{{1, 0.1}, {2, 0.5}, {3, 0.0}, {4, 0.4}, {5, 0.2}};
  calc.prune(lines, 0.2);
  ASSERT_EQ(lines.size(), 3u);  // inner weak lines stay
  EXPECT_EQ(lines[1].mass, 3);
  calc.prune(lines, 0.6);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(QxIsoPat::QxIsoPat::Fact(0), 1.0);
  EXPECT_EQ(QxIsoPat::QxIsoPat::Fact(5), 120.0);
}

}  // namespace
