// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <vector>

#include "EncImsTestSupport.h"
#include "encims/EncIms.h"
#include "encims/EncodingSequence.h"

// Each packed word is order + oversampling·32 + taps·2048, so 6211 = 3 + 2·32 + 3·2048. The third
// case fills the 5-, 6- and 18-bit fields with all ones, and the second sets only the three bits
// above them, which must not reach any field.
TEST(EncodingSequence, SplitUnpacksTheFieldsAndIgnoresTheTopBits) {
  struct Case {
    int packed, order, oversampling, taps;
  } cases[] = {
      {6211, 3, 2, 3},
      {static_cast<int>(6211U | 0xe0000000U), 3, 2, 3},
      {31 | 63 << 5 | 262143 << 11, 31, 63, 262143},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The outputs start at -1 so a field the split leaves unwritten fails. The seed argument, -7
    // here, must come back unchanged in the seed output.
    int order = -1, over = -1, taps = -1, seed = 0;
    SplitSequenceParameters(c.packed, -7, order, over, taps, seed);
    EXPECT_EQ(order, c.order) << c.packed;
    EXPECT_EQ(over, c.oversampling) << c.packed;
    EXPECT_EQ(taps, c.taps) << c.packed;
    EXPECT_EQ(seed, -7);
  }
}

// For order 3, taps 5 and seed 1 the register runs through the states 1, 4, 6, 7, 3, 5, 2 and
// emits bit 0 of each, giving 1, 0, 0, 1, 1, 1, 0. Oversampling repeats every chip in place.
TEST(EncodingSequence, GeneratedSequences) {
  struct Case {
    int order, oversampling, taps, seed;
    std::vector<float> expected;
  } cases[] = {
      {3, 2, 3, 1, {1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1}},
      {3, 1, 5, 1, {1, 0, 0, 1, 1, 1, 0}},
      {4, 1, 3, 1, {1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1}},
  };
  // The engine is built once with kFftwLibraryName and once with an empty name, and both must give
  // the same sequences.
  for (const char* lib : {kFftwLibraryName, ""}) {
    for (const Case& c : cases) {
      CEncIms e(lib);
      ASSERT_TRUE(e.SetSequenceParams(c.order, c.oversampling, c.taps, c.seed));
      ASSERT_EQ(e.count, static_cast<int>(c.expected.size()));
      // Filled with -1 so that any entry GetSequence leaves unwritten stands out.
      std::vector<float> got(c.expected.size(), -1);
      e.GetSequence(got.data());
      EXPECT_EQ(got, c.expected) << "order " << c.order << " taps " << c.taps;
    }
  }
}

TEST(EncodingSequence, Parity) {
  struct Case {
    unsigned v;
    int parity;
  } cases[] = {{0, 0}, {0x80000000U, 1}, {0xffffffffU, 0}, {1, 1}, {0x7, 1}, {0x11111111U, 0}};
  // 0x7 has three set bits and 0x11111111 has eight, so their parities are 1 and 0.
  for (const Case& c : cases) EXPECT_EQ(Parity(c.v), c.parity) << std::hex << c.v;
}

// Unchanged parameters do nothing, a new seed regenerates without a new artifact search, new
// taps search again; the marker in artifactLag shows which happened.
TEST(EncodingSequence, SetSequenceParamsTakesTheCheapPaths) {
  CEncIms e;
  ASSERT_TRUE(e.SetSequenceParams(4, 2, 3, 1));
  std::vector<float> first(30), now(30);
  e.GetSequence(first.data());
  // 12345 serves as a marker that only a new artifact search overwrites.
  e.artifactLag = 12345;
  ASSERT_TRUE(e.SetSequenceParams(4, 2, 3, 1));
  EXPECT_EQ(e.artifactLag, 12345);

  ASSERT_TRUE(e.SetSequenceParams(4, 2, 3, 9));
  EXPECT_EQ(e.artifactLag, 12345);
  // 15 chips of an order-4 register, each repeated twice.
  EXPECT_EQ(e.count, 30);
  e.GetSequence(now.data());
  EXPECT_NE(now, first);
  EXPECT_EQ(now, enctest::PlainSequence(4, 2, 3, 9));

  ASSERT_TRUE(e.SetSequenceParams(4, 2, 9, 9));
  EXPECT_NE(e.artifactLag, 12345);
  EXPECT_EQ(e.taps, 9);
  EXPECT_EQ(e.seed, 9);
}

// Every refused call must leave the earlier order 3, oversampling 2 sequence of 14 values in
// place. Order 26 is accepted with oversampling 1 but not with 2, so the limit depends on both
// fields.
TEST(EncodingSequence, LengthsOutsideTheSupportedRangeAreRefusedWithoutChange) {
  struct Case {
    int order, oversampling;
  } cases[] = {{0, 4}, {4, 0}, {27, 1}, {26, 2}, {31, 63}, {-1, 1}, {32, 1}};
  CEncIms e;
  ASSERT_TRUE(e.SetSequenceParams(3, 2, 3, 1));
  for (const Case& c : cases) {
    EXPECT_FALSE(e.SetSequenceParams(c.order, c.oversampling, 3, 1)) << c.order;
    EXPECT_EQ(e.count, 14);
    EXPECT_EQ(e.order, 3);
  }
  EXPECT_TRUE(SequenceLengthSupported(26, 1));
  EXPECT_FALSE(SequenceLengthSupported(26, 2));
}

// The chip generator on its own, without an engine: the register's chips and its refusals.
TEST(EncodingSequence, ChipsOfTheRegister) {
  struct Case {
    int order, taps, seed;
    std::vector<unsigned char> expected;
  } cases[] = {
      {3, 3, 1, {1, 0, 0, 1, 0, 1, 1}},
      {3, 5, 1, {1, 0, 0, 1, 1, 1, 0}},
      {4, 3, 1, {1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1}},
      {2, 3, 0, {0, 0, 0}},
      {0, 3, 1, {}},
      {32, 3, 1, {}},
  };
  // An all-zero register, as in the order-2 case with seed 0, never gains a set bit and emits only
  // zeros. Orders 0 and 32 give no chips at all.
  for (const Case& c : cases) {
    EXPECT_EQ(GenerateChips(c.order, c.taps, c.seed), c.expected) << "order " << c.order;
  }
  // The plain register of the tests agrees at a longer length with a seed above the register.
  const std::vector<float> plain = enctest::PlainSequence(9, 1, 17, 0x5a5);
  const std::vector<unsigned char> chips = GenerateChips(9, 17, 0x5a5);
  ASSERT_EQ(chips.size(), plain.size());
  // The unsigned chips are compared as numbers against the float 0 and 1 values of the plain
  // register.
  for (std::size_t k = 0; k < chips.size(); ++k) ASSERT_EQ(chips[k], plain[k]) << k;
}
