// SPDX-License-Identifier: MIT
// Ordering of exact isotope lines against a comparison sort: lists of every shape the radix
// ordering meets, including ones whose lines crowd into a single key and send it to its
// fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chem/IsotopePatternOrder.h"

namespace {

using QxIsoPat::peak;

bool Before(const peak& a, const peak& b) {
  return a.mass < b.mass || (a.mass == b.mass && a.abundance < b.abundance);
}

// A small linear congruential generator: the same lists on every build.
struct Lcg {
  uint64_t state;
  double Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1p-53;
  }
};

TEST(IsotopePatternOrder, SortsLikeAComparisonSort) {
  struct Case {
    const char* what;
    size_t n;
    double spread;  // width of the mass range
    double crowd;   // fraction of lines packed within 1e-12 u of one mass
    bool ties;      // many lines of exactly one mass, told apart by probability only
  };
  const Case cases[] = {
      {"few lines", 20, 10.0, 0.0, false},
      {"just above the insertion size", 25, 10.0, 0.0, false},
      {"small digits", 1500, 30.0, 0.0, false},
      {"large digits", 50000, 40.0, 0.0, false},
      {"one crowded key", 5000, 40.0, 0.9, false},
      {"equal masses", 3000, 20.0, 0.5, true},
      {"no spread", 100, 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    Lcg rng{c.n * 7919 + 1};
    std::vector<peak> lines(c.n);
    for (peak& l : lines) {
      const double u = rng.Next();
      if (u < c.crowd)
        l.mass = 1000.0 + (c.ties ? 0.0 : rng.Next() * 1e-12);
      else
        l.mass = 1000.0 + rng.Next() * c.spread;
      l.abundance = rng.Next();
    }
    std::vector<peak> want = lines, spare(c.n);
    std::sort(want.begin(), want.end(), Before);
    QxIsoPat::SortByMass(lines.data(), spare.data(), lines.size());
    for (size_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(lines[i].mass, want[i].mass) << c.what << " line " << i;
      ASSERT_EQ(lines[i].abundance, want[i].abundance) << c.what << " line " << i;
    }
  }
}

// Bounds wider than the lines (as the product stage passes them) keep the order exact.
TEST(IsotopePatternOrder, LooseBoundsKeepTheOrder) {
  Lcg rng{42};
  std::vector<peak> lines(4000);
  for (peak& l : lines) l = {500.0 + rng.Next() * 5.0, rng.Next()};
  std::vector<peak> want = lines, spare(lines.size());
  std::sort(want.begin(), want.end(), Before);
  QxIsoPat::SortByMassWithin(lines.data(), spare.data(), lines.size(), 400.0, 700.0);
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].mass, want[i].mass) << i;
    ASSERT_EQ(lines[i].abundance, want[i].abundance) << i;
  }
}

}  // namespace
