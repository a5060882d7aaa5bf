// SPDX-License-Identifier: MIT
// Isotope patterns held to stored outputs bit for bit: the line count and a hash over the bit
// patterns of every mass and abundance, in order, for a table of formulas, limits and both
// methods; two small patterns also as full lists. The values were recorded from the
// implementation before its scratch, ordering and file layout were reworked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "chem/Molecule.h"
#include "qxtools.h"
#include "tests/support/BitDigest.h"

namespace {

// FNV-1a over the 64 bits of each value, masses first, then abundances.
uint64_t HashLines(const std::vector<double>& mass, const std::vector<double>& abundance) {
  return qxtest::Fnv1a().Add(mass).Add(abundance).Value();
}

struct Case {
  const char* formula;
  double limit;
  bool exact;
  size_t lines;
  uint64_t hash;
};

// Small molecules at limit 0 (zero-probability lines included), charges, a negative limit,
// medium and large molecules at limits that keep thousands to about a hundred thousand lines,
// and one element of a hundred thousand atoms.
const Case kCases[] = {
    {"C", 0.0, true, 3, 0x49cbbeb2e2c57479ULL},
    {"H2O", 0.0, true, 18, 0x1332e36b400ac6f4ULL},
    {"H2O", -1.0, true, 18, 0x1332e36b400ac6f4ULL},
    {"NH4+", 0.0, true, 30, 0x85380af2c23ee0c5ULL},
    {"SO4--", 1e-6, true, 13, 0xbbbea9f9817739a5ULL},
    {"Fe2S3", 1e-9, true, 134, 0x434a65e045800635ULL},
    {"Sn3", 0.0, true, 220, 0x1f8f63aaca33074dULL},
    {"Xe2Kr", 1e-6, true, 242, 0x55d7e3d86cab05e6ULL},
    {"U", 0.0, true, 5, 0x84089c7850f428d7ULL},
    {"C4H4N2O2", 0.0, true, 4050, 0xbed370b773147b2eULL},
    {"C100H200", 1e-6, true, 23, 0x6b198c8c7ff6fc56ULL},
    {"C100H200N20O20S2", 1e-7, true, 651, 0x253388031b09339dULL},
    {"C254H377N65O75S6", 1.1e-7, true, 2965, 0x86e94fe98e1d0df9ULL},
    {"C254H377N65O75S6", 1e-4, true, 284, 0xd2c14b48c77d95d6ULL},
    {"C254H377N65O75S6+++", 1e-9, true, 9559, 0xa5122d81a6875bfbULL},
    {"C2934H4615N781O897S39", 4.8e-7, true, 120719, 0x19720c1239643ab1ULL},
    {"C2934H4615N781O897S39", 1e-5, true, 19079, 0xf47075f83f42d09bULL},
    {"C100000", 1e-12, true, 443, 0x8632cdd2dc482402ULL},
    {"C", 0.0, false, 2, 0x20d42037c8667a10ULL},
    {"Cl2", 0.0, false, 3, 0x054fbf75940bc6caULL},
    {"SO4--", 0.0, false, 13, 0xb6c51df56d4daa57ULL},
    {"C254H377N65O75S6", 1e-10, false, 25, 0xd98e2384bb2e4a02ULL},
    {"C2934H4615N781O897S39", 1e-12, false, 96, 0xba20305046ae0779ULL},
    {"C16000", 0.0, false, 874, 0x919b3b86a8edc5c4ULL},
};

TEST(IsotopePatternReference, StoredHashes) {
  for (const Case& c : kCases) {
    C_Molecule m(c.formula);
    ASSERT_TRUE(m.valid) << c.formula;
    m.CalculateIsotopicPattern(c.limit, c.exact);
    const uint64_t h = HashLines(m.patternMass, m.patternAbundance);
    EXPECT_EQ(m.patternMass.size(), c.lines) << c.formula << " " << c.limit << " " << c.exact;
    EXPECT_EQ(h, c.hash) << c.formula << " " << c.limit << " " << c.exact;
  }
}

// The exported calls, one molecule after another through the table, forwards and then
// backwards: scratch kept from a larger pattern must not leak into a smaller one or back.
TEST(IsotopePatternReference, ExportedCallsInSequence) {
  const size_t n = sizeof kCases / sizeof kCases[0];
  for (size_t k = 0; k < 2 * n; ++k) {
    const Case& c = kCases[k < n ? k : 2 * n - 1 - k];
    int count = 0;
    auto call = c.exact ? QxGetIsotopePattern2 : QxGetIsotopePattern;
    ASSERT_EQ(call(c.formula, c.limit, &count, nullptr, nullptr), QxRvValueAdjusted) << c.formula;
    std::vector<double> mass(count), abundance(count);
    ASSERT_EQ(call(c.formula, c.limit, &count, mass.data(), abundance.data()), QxRvSuccess);
    EXPECT_EQ(mass.size(), c.lines) << c.formula << " " << c.limit << " " << c.exact;
    EXPECT_EQ(HashLines(mass, abundance), c.hash) << c.formula << " " << c.limit << " " << c.exact;
  }
}

struct Line {
  double mass, abundance;
};

TEST(IsotopePatternReference, StoredLists) {
  struct ListCase {
    const char* formula;
    double limit;
    bool exact;
    std::vector<Line> lines;
  };
  const ListCase cases[] = {
      {"SO4--",
       1e-6,
       true,
       {{0x1.7fcfb1d4fbccbp+5, 0x1.9p+6},
        {0x1.83cf11549a10dp+5, 0x1.9440c9cd9a65cp-1},
        {0x1.83d403544012ap+5, 0x1.380de6136d28ep-3},
        {0x1.87cb63bbe24cep+5, 0x1.1e588ef1a2b2cp+2},
        {0x1.87d362d3de56bp+5, 0x1.3b5f4d277ec97p-10},
        {0x1.87d40aa1a9617p+5, 0x1.a4dcd9ab0acdp-1},
        {0x1.8bcfb53b2692dp+5, 0x1.bec702a29e481p-8},
        {0x1.8bd36a2147a59p+5, 0x1.a9566d1c00e3dp-8},
        {0x1.8bd85c20eda75p+5, 0x1.ec7ebaf3b6a63p-11},
        {0x1.8fca959c963d7p+5, 0x1.58f66ec3ed90dp-7},
        {0x1.8fcfbc888fe1ap+5, 0x1.2d47e29e80a16p-5},
        {0x1.8fd8636e56f62p+5, 0x1.4c1c3247b6f52p-9},
        {0x1.97d415553d765p+5, 0x1.db7defc0a9abp-14}}},
      {"NH4+",
       1e-3,
       true,
       {{0x1.208a8ca9daae1p+4, 0x1.9p+6}, {0x1.307e67866840cp+4, 0x1.761903e527c8bp-2}}},
      {"Cl2",
       0.0,
       false,
       {{0x1.17c035d5bea7bp+6, 0x1.9p+6},
        {0x1.1fbd307d3a2c4p+6, 0x1.ffeeb2f4eaa4cp+5},
        {0x1.27ba2b24b5b0cp+6, 0x1.4797efadc1acbp+3}}},
  };
  for (const ListCase& c : cases) {
    C_Molecule m(c.formula);
    m.CalculateIsotopicPattern(c.limit, c.exact);
    ASSERT_EQ(m.patternMass.size(), c.lines.size()) << c.formula;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(m.patternMass[i], c.lines[i].mass) << c.formula << " line " << i;
      EXPECT_EQ(m.patternAbundance[i], c.lines[i].abundance) << c.formula << " line " << i;
    }
  }
}

}  // namespace
