// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "chem/IsotopePattern.h"
#include "chem/Molecule.h"
#include "tests/support/BitDigest.h"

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

// A labelled atom is its pure isotope: the pattern is the natural pattern of the unlabelled
// atoms times the single line of the labelled ones, that is, shifted by their mass.
TEST(IsotopePattern, LabelledAtomsArePureIsotopes) {
  const double k13C = 13.0033548351, k2H = 2.01410177812, k18O = 17.9991596129;
  struct Case {
    const char* labelled;
    const char* natural;  // the unlabelled atoms, with the same charge
    double fixed;         // neutral mass of the labelled atoms
    int charge;
  };
  const Case cases[] = {
      {"[13C]6H12O6", "H12O6", 6 * k13C, 0}, {"C5[13C]H12O6", "C5H12O6", k13C, 0},
      {"[12C]6H12O6", "H12O6", 72.0, 0},     {"[2H]2O", "O", 2 * k2H, 0},
      {"[13C]H4[13C]", "H4", 2 * k13C, 0},   {"CH3[2H]+", "CH3", k2H, 1},
      {"S[18O]4--", "S", 4 * k18O, -2},      {"[14C]H4", "H4", 14.0032419884, 0},
      {"Cl[37Cl]", "Cl", 36.965902602, 0},
  };
  for (bool exact : {false, true}) {
    for (const Case& c : cases) {
      std::string what = std::string(c.labelled) + (exact ? " exact" : " estimated");
      C_Molecule natural(c.natural);
      std::vector<double> m, a;
      std::vector<unsigned> counts(natural.atomCounts.begin(), natural.atomCounts.end());
      // NOLINTNEXTLINE(bugprone-unused-raii): the calculator works in its constructor.
      QxIsoPat::QxIsoPat(m, a, counts, 0, 1e-9, exact);
      Pattern want;
      for (size_t i = 0; i < m.size(); ++i) {
        double neutral = m[i] + c.fixed;
        want.mass.push_back(
            c.charge == 0 ? neutral : (neutral - c.charge * electronMass) / std::abs(c.charge));
        want.abundance.push_back(a[i]);
      }
      ExpectSame(Compute(c.labelled, 1e-9, exact), want, what);
    }
  }
  // Only labels: one line of the pure isotopes, also for carbon-14 of abundance 0.
  for (bool exact : {false, true}) {
    for (const char* formula : {"[13C]", "[14C]2", "[13C][2H]4"}) {
      Pattern p = Compute(formula, 0.0, exact);
      ASSERT_EQ(p.mass.size(), 1u) << formula;
      EXPECT_EQ(p.abundance[0], 100.0) << formula;
      C_Molecule m(formula);
      EXPECT_NEAR(p.mass[0], m.GetMass(), 1e-10) << formula;
    }
  }
}

TEST(IsotopePattern, LabelledGlucose) {
  for (bool exact : {false, true}) {
    Pattern heavy = Compute("[13C]6H12O6", 1e-6, exact);
    EXPECT_NEAR(heavy.mass[0], 186.0835171, 1e-6);
    EXPECT_EQ(heavy.abundance[0], 100.0);
    // The first line after it comes from H and O alone: 2H and 17O, no 13C.
    Pattern ho = Compute("H12O6", 1e-6, exact);
    ASSERT_EQ(heavy.mass.size(), ho.mass.size());
    EXPECT_NEAR(heavy.abundance[1], ho.abundance[1], 1e-9);
    // One labelled carbon moves the largest line one 13C above natural glucose's.
    Pattern natural = Compute("C6H12O6", 1e-6, exact), one = Compute("C5[13C]H12O6", 1e-6, exact);
    auto top = [](const Pattern& p) {
      return p.mass[std::max_element(p.abundance.begin(), p.abundance.end()) - p.abundance.begin()];
    };
    EXPECT_NEAR(top(one) - top(natural), 1.0033548351, 1e-9);
  }
}

// Formulas without labels give exactly the patterns they gave before labels entered: every
// mass and abundance bit for bit, summed up as a 64-bit FNV-1a hash over their bytes.
TEST(IsotopePattern, UnlabelledPatternsUnchangedBitForBit) {
  struct Case {
    const char* formula;
    bool exact;
    double limit;
    int nbrLines;
    uint64_t hash;
  };
  const Case cases[] = {
      {"C6H12O6", false, 0, 31, 0x3a9ff89ecf76e383ull},
      {"C6H12O6", false, 1e-06, 6, 0x681129c5a6c9f001ull},
      {"C6H12O6", false, 0.001, 3, 0xf77dc619eb78271bull},
      {"C6H12O6", true, 0, 71344, 0x0390fecf90248c61ull},
      {"C6H12O6", true, 1e-06, 21, 0x23a9b423659d68b2ull},
      {"C6H12O6", true, 0.001, 6, 0x77e16f8b0f859d4dull},
      {"C8H10N4O2", false, 0, 27, 0x907cddecbd215b43ull},
      {"C8H10N4O2", false, 1e-06, 5, 0x05b712cad7073e40ull},
      {"C8H10N4O2", false, 0.001, 3, 0x3750f1d2e14ed2daull},
      {"C8H10N4O2", true, 0, 89100, 0xa14125ab4d924148ull},
      {"C8H10N4O2", true, 1e-06, 26, 0xd558b6d91f75f226ull},
      {"C8H10N4O2", true, 0.001, 7, 0x9b83c841abad1cafull},
      {"C254H377N65O75S6", false, 0, 265, 0x7ffe1a88b18eb1aaull},
      {"C254H377N65O75S6", false, 1e-06, 19, 0x6b60159c6b839201ull},
      {"C254H377N65O75S6", false, 0.001, 12, 0x8e70921a8fc1038bull},
      {"C254H377N65O75S6", true, 1e-06, 1555, 0x9199a3680043438eull},
      {"C254H377N65O75S6", true, 0.001, 90, 0x6cef9e60f4bab96eull},
      {"Fe2S3", false, 0, 21, 0xde025f3022d7502bull},
      {"Fe2S3", false, 1e-06, 12, 0xec3d51f67b893188ull},
      {"Fe2S3", false, 0.001, 9, 0x2103f2dbfcf9674aull},
      {"Fe2S3", true, 0, 200, 0x13335a86e94811cdull},
      {"Fe2S3", true, 1e-06, 59, 0x2c43c551660f88bcull},
      {"Fe2S3", true, 0.001, 13, 0xdfb51d5d68f3551eull},
      {"SO4--", false, 0, 13, 0xb6c51df56d4daa57ull},
      {"SO4--", false, 1e-06, 7, 0x516c9baceb434b33ull},
      {"SO4--", false, 0.001, 3, 0xf325a644a8294798ull},
      {"SO4--", true, 0, 60, 0x15e0cce438df04e6ull},
      {"SO4--", true, 1e-06, 13, 0xbbbea9f9817739a5ull},
      {"SO4--", true, 0.001, 5, 0xd5f3bf6f3bd8826dull},
      {"NH4+", false, 0, 6, 0xfcecf159cf158c20ull},
      {"NH4+", false, 1e-06, 3, 0xd76bedc6b04e90c6ull},
      {"NH4+", false, 0.001, 2, 0x24f3a795fad71f87ull},
      {"NH4+", true, 0, 30, 0x85380af2c23ee0c5ull},
      {"NH4+", true, 1e-06, 4, 0x2798f323bca669b6ull},
      {"NH4+", true, 0.001, 2, 0x05a2474054363420ull},
      {"Cl2", false, 0, 3, 0x054fbf75940bc6caull},
      {"Cl2", false, 1e-06, 3, 0x054fbf75940bc6caull},
      {"Cl2", false, 0.001, 3, 0x054fbf75940bc6caull},
      {"Cl2", true, 0, 3, 0xe1e16be245b04d1full},
      {"Cl2", true, 1e-06, 3, 0xe1e16be245b04d1full},
      {"Cl2", true, 0.001, 3, 0xe1e16be245b04d1full},
      {"C100H200", false, 0, 144, 0xfa97369374b0c2ffull},
      {"C100H200", false, 1e-06, 10, 0x909e2ac925d3735cull},
      {"C100H200", false, 0.001, 6, 0x0a9b4694ca38e1bcull},
      {"C100H200", true, 1e-06, 23, 0x6b198c8c7ff6fc56ull},
      {"C100H200", true, 0.001, 10, 0xd179029d5ef32d16ull},
      {"Xe2Kr", false, 0, 30, 0xe9d1c45b34068847ull},
      {"Xe2Kr", false, 1e-06, 27, 0x5606e017fa522e76ull},
      {"Xe2Kr", false, 0.001, 20, 0x376e7e5ea56e1195ull},
      {"Xe2Kr", true, 0, 270, 0xe1ec56042bce44b0ull},
      {"Xe2Kr", true, 1e-06, 242, 0x55d7e3d86cab05e6ull},
      {"Xe2Kr", true, 0.001, 97, 0x70fe113332dfc430ull},
      {"C6H5Cl", false, 0, 14, 0x565f949fb564d179ull},
      {"C6H5Cl", false, 1e-06, 6, 0xf9ed8da383806fc0ull},
      {"C6H5Cl", false, 0.001, 4, 0x2647cbbc369a8f46ull},
      {"C6H5Cl", true, 0, 1176, 0x94e2368653f2db8full},
      {"C6H5Cl", true, 1e-06, 12, 0x4e1a63b77b6a31ccull},
      {"C6H5Cl", true, 0.001, 5, 0x9b14fda1d5a80fa1ull},
  };
  auto hash = [](const std::vector<double>& a, const std::vector<double>& b) {
    return qxtest::Fnv1a().Add(a).Add(b).Value();
  };
  for (const Case& c : cases) {
    Pattern p = Compute(c.formula, c.limit, c.exact);
    EXPECT_EQ(static_cast<int>(p.mass.size()), c.nbrLines) << c.formula << " " << c.limit;
    EXPECT_EQ(hash(p.mass, p.abundance), c.hash)
        << c.formula << (c.exact ? " exact " : " estimated ") << c.limit;
  }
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

TEST(IsotopePattern, EstimatedRefusesMoleculesTooWideToConvolve) {
  // Two billion atoms spread over ~10^5 nominal masses even at a working limit: this used to
  // run for minutes and now comes back empty at once.
  for (double limit : {0.0, 1e-12}) {
    C_Molecule m("C2000000000");
    m.CalculateIsotopicPattern(limit, false);
    EXPECT_FALSE(m.patternValid) << limit;
  }
  Pattern p = Compute("C1000000", 1e-10, false);  // a million atoms is still affordable
  EXPECT_GT(p.mass.size(), 100u);
}

TEST(IsotopePattern, ExactLimitAboveEveryLineLeavesNoPattern) {
  // Every element comes out without a line; sorting those empty lists must not touch them.
  C_Molecule m("SOFe");
  m.CalculateIsotopicPattern(1e300, true);
  EXPECT_FALSE(m.patternValid);
}

TEST(IsotopePattern, ExactRefusesHugeResults) {
  C_Molecule m("C200H200O50");  // about 1.6e10 compositions at limit 0
  m.CalculateIsotopicPattern(0.0, true);
  EXPECT_FALSE(m.patternValid);
  C_Molecule big("C100000");  // one element beyond the cap on its own
  big.CalculateIsotopicPattern(0.0, true);
  EXPECT_FALSE(big.patternValid);
  // Elements of millions of compositions each, refused from their counts alone (it used to
  // enumerate them first, for seconds).
  C_Molecule many("C2000H4000O1000N500S50");
  many.CalculateIsotopicPattern(-1.0, true);
  EXPECT_FALSE(many.patternValid);
  big.CalculateIsotopicPattern(1e-12, true);  // the same element is fine with a limit
  EXPECT_TRUE(big.patternValid);
  EXPECT_GT(big.patternMass.size(), 300u);
}

// The product stage over given components against every combination enumerated and sorted,
// bit for bit. A component of evenly spaced lines with one peak of probability (a ladder, as
// the compositions of carbon are) is written straight into mass order; the cases put it last
// and in the middle, and give it shapes and neighbours that must send the stage back to its
// general ordering.
TEST(IsotopePattern, ProductStageMatchesEveryCombinationSorted) {
  const double step = 1.0033548378;
  // n rungs from base, probabilities of a binomial with mean near n / 2; with jitter the rungs
  // sit up to a few 1e-9 u off their even places, which a ladder still allows.
  auto ladder = [step](int n, double base, double jitter = 0.0) {
    Lines l;
    for (int j = 0; j < n; ++j) {
      const double p = std::exp(std::lgamma(n) - std::lgamma(j + 1.0) - std::lgamma(n - j) -
                                0.6931471805599453 * (n - 1));
      l.push_back({base + j * step + jitter * ((j * 7) % 5 - 2), p});
    }
    return l;
  };
  // Lines of one and two steps of about a unit (one and two extra neutrons, as in sulphur or
  // oxygen), with falling probabilities.
  auto uneven = [](int n, double base, double one = 0.99939, double two = 1.99580) {
    Lines l;
    for (int j = 0; j < n; ++j)
      l.push_back({base + (j % 3) * one + std::floor(j / 3.0) * two, 0.5 / (1 + j * j)});
    return l;
  };
  auto withBump = [](Lines l, size_t at) {  // a second peak: no longer one run each
    l[at].second = 0.9 * l[l.size() / 2].second;
    return l;
  };
  auto withPlateau = [](Lines l) {  // two equal largest probabilities
    l[l.size() / 2 - 1].second = l[l.size() / 2].second;
    return l;
  };
  const double oxygenOne = 1.00422, oxygenTwo = 2.00425, hydrogenOne = 1.00628;
  struct Case {
    const char* what;
    std::vector<Lines> comps;  // by ascending size, as the stage orders them
    double limit;
    int charge;
    bool placed;  // whether the ladder places the lines, or the general ordering does
  };
  const Case cases[] = {
      {"ladder last",
       {uneven(3, 31.97), uneven(6, 15.99, oxygenOne, oxygenTwo), ladder(14, 120.0)},
       1e-6,
       0,
       true},
      {"ladder in the middle",
       {uneven(2, 1.0, hydrogenOne, 2 * hydrogenOne), ladder(9, 60.0), uneven(12, 32.0)},
       1e-5,
       0,
       true},
      {"ladder first, two after",
       {ladder(9, 12.0), uneven(10, 14.0, oxygenOne, oxygenTwo), uneven(11, 32.0)},
       1e-7,
       0,
       true},
      {"the larger of two ladders",
       {ladder(10, 12.0), uneven(11, 14.0), ladder(12, 24.0)},
       1e-7,
       0,
       true},
      {"a charge", {uneven(4, 2.0), ladder(16, 240.0)}, 1e-4, 2, true},
      {"equal largest rungs", {uneven(5, 3.0), withPlateau(ladder(13, 50.0))}, 1e-6, 0, true},
      {"a peak before the top", {uneven(5, 3.0), withBump(ladder(13, 50.0), 1)}, 1e-3, 0, false},
      {"a peak after the top", {uneven(5, 3.0), withBump(ladder(13, 50.0), 11)}, 1e-3, 0, false},
      {"rests half a step apart",
       {{{0.0, 0.5}, {0.5 * step, 0.5}}, ladder(12, 7.0)},
       1e-6,
       0,
       false},
      {"rests a thousand steps apart",
       {{{0.0, 0.5}, {1000 * step, 0.5}}, ladder(12, 7.0)},
       1e-6,
       0,
       false},
      {"a probability above one", {{{0.0, 0.5}, {0.3, 1.5}}, ladder(12, 7.0)}, 1e-6, 0, false},
      // A second component of the ladder's own step makes distinct combinations fall on one
      // mass, so lines merge after the ordering.
      {"equal masses merge", {{{0.0, 0.4}, {step, 0.6}}, ladder(20, 100.0)}, 1e-8, 0, true},
      // Rests 5e-10 u apart beside a ladder uneven by more than that: placed by remainder, the
      // neighbours come out of order and the insertion pass puts them right.
      {"neighbours out of order",
       {{{0.0, 0.4}, {step + 5e-10, 0.6}}, ladder(20, 100.0, 1e-9)},
       1e-8,
       0,
       true},
      {"every combination", {uneven(3, 1.0), ladder(8, 30.0)}, 0.0, -1, true},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> mass(c.comps.size()), prob(c.comps.size());
    std::vector<double*> massPtr, probPtr;
    std::vector<int> sizes;
    for (size_t i = 0; i < c.comps.size(); ++i) {
      for (const auto& l : c.comps[i]) {
        mass[i].push_back(l.first);
        prob[i].push_back(l.second);
      }
      massPtr.push_back(mass[i].data());
      probPtr.push_back(prob[i].data());
      sizes.push_back(static_cast<int>(c.comps[i].size()));
    }
    std::vector<double> gotMass, gotProb, unused;
    QxIsoPat::QxIsoPat calc(unused, unused, {}, 0, 0, false);
    QxIsoPat::ExactScratch scratch;
    ASSERT_TRUE(calc.GetExactIsotopePattern2(gotMass, gotProb, static_cast<int>(sizes.size()),
                                             sizes.data(), massPtr.data(), probPtr.data(), c.charge,
                                             c.limit, &scratch))
        << c.what;
    EXPECT_EQ(scratch.ladder.placed, c.placed) << c.what;
    const Lines want = LiteralStage(c.comps, c.limit);
    ASSERT_EQ(gotMass.size(), want.size()) << c.what;
    ASSERT_GT(want.size(), 10u) << c.what;
    for (size_t i = 0; i < want.size(); ++i) {
      const double m = c.charge == 0
                           ? want[i].first
                           : (want[i].first - c.charge * electronMass) / std::abs(c.charge * 1.0);
      ASSERT_EQ(gotMass[i], m) << c.what << " line " << i;
      ASSERT_EQ(gotProb[i], want[i].second) << c.what << " line " << i;
    }
  }
}

// Carbon's compositions are a ladder, so patterns of organic molecules are placed straight into
// mass order (the stored patterns hold their lines); tin's are not, and take the general path.
TEST(IsotopePattern, CarbonCompositionsArePlacedInOrder) {
  const struct {
    const char* formula;
    double limit;
    bool placed;
  } cases[] = {
      {"C254H377N65O75S6", 1e-7, true}, {"C2934H4615N781O897S39", 1e-5, true}, {"Sn3", 0.0, false}};
  for (const auto& c : cases) {
    C_Molecule m(c.formula);
    m.CalculateIsotopicPattern(c.limit, true);
    ASSERT_TRUE(m.patternValid) << c.formula;
    EXPECT_EQ(m.patternScratch->ladder.placed, c.placed) << c.formula;
  }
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
