// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/TextConversion.h"

namespace {

struct IntParseCase {
  const char* text;
  bool ok;
  int value;
};

// Leading blanks, tabs and a sign are skipped, and parsing stops at the first non-digit. Text
// without digits, or beyond the int range, fails, and every failure stores 0 over the preset 123.
TEST(TextConversion, StringToInt) {
  const IntParseCase cases[] = {
      {"12abc", true, 12}, {"abc", false, 0},         {"  -7", true, -7},  {"", false, 0},
      {"+3", true, 3},     {"99999999999", false, 0}, {" \t5 6", true, 5},
  };
  for (const auto& c : cases) {
    int v = 123;
    EXPECT_EQ(StringToInt(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(TextConversion, WideAndFloatingParsers) {
  int64_t i64 = 1;
  EXPECT_TRUE(StringToInt64("-9000000000", i64));
  EXPECT_EQ(i64, -9000000000LL);
  uint64_t u64 = 1;
  EXPECT_TRUE(StringToUint64("18446744073709551615", u64));
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_FALSE(StringToUint64("x", u64));
  // A failed unsigned parse also stores 0.
  EXPECT_EQ(u64, 0u);
  double d = 0;
  EXPECT_TRUE(StringToDouble("1e3", d));
  EXPECT_EQ(d, 1000.0);
  EXPECT_FALSE(StringToDouble("e3", d));
  // "e3" has no mantissa, so the parse fails and stores 0.
  EXPECT_EQ(d, 0.0);
  float f = 0;
  // Text after the number is ignored, as with the integer parsers.
  EXPECT_TRUE(StringToFloat("2.5xyz", f));
  EXPECT_EQ(f, 2.5f);
}

TEST(TextConversion, HexStringToIntSucceedsAtEndOfText) {
  int v = 0;
  EXPECT_TRUE(HexStringToInt("ff", v));
  EXPECT_EQ(v, 255);
  // Parsing stops at the space.
  EXPECT_TRUE(HexStringToInt("1A rest", v));
  EXPECT_EQ(v, 26);
  v = 77;
  EXPECT_FALSE(HexStringToInt("zz", v));
  EXPECT_EQ(v, 0);  // what the extraction stored
}

TEST(TextConversion, Formatters) {
  struct Case {
    std::string got, want;
  };
  // The width pads with zeros in front of the whole text, sign included, as "00-5" shows, and
  // never cuts digits. As the cases show, the hex forms use two digits per byte of the argument's
  // type, except that a negative signed char comes out as four digits.
  const Case cases[] = {
      {IntToString(-42), "-42"},
      {IntToString(4000000000u), "4000000000"},
      {IntToString(-9000000000L), "-9000000000"},
      {IntToString(18446744073709551615UL), "18446744073709551615"},
      {IntToString(7, 3), "007"},
      {IntToString(-5, 4), "00-5"},
      {IntToString(12345, 3), "12345"},
      {IntToHexString(static_cast<signed char>(10)), "0A"},
      {IntToHexString(static_cast<signed char>(-1)), "FFFF"},
      {IntToHexString(static_cast<unsigned char>(255)), "FF"},
      {IntToHexString(static_cast<unsigned char>(5)), "05"},
      {IntToHexString(static_cast<short>(-2)), "FFFE"},
      {IntToHexString(static_cast<unsigned short>(0xBEEF)), "BEEF"},
      {IntToHexString(255), "000000FF"},
      {IntToHexString(-1), "FFFFFFFF"},
      {IntToHexString(0xDEADBEEFu), "DEADBEEF"},
      {IntToHexString(1L), "0000000000000001"},
      {IntToHexString(-1L), "FFFFFFFFFFFFFFFF"},
      {IntToHexString(0x1234UL), "0000000000001234"},
      {DoubleToString(0.5), "0.5"},
      {DoubleToString(1234567.0), "1.23457e+06"},
      {DoubleToString(100000.0), "100000"},
      {DoubleToString(1000000.0), "1e+06"},
      {FloatToString(0.1f), "0.1"},
      {DoubleToStringEx(2.5, 2, 6), "  2.50"},
      {DoubleToStringEx(-1.0 / 3, 3, 0), "-0.333"},
  };
  // DoubleToString keeps six significant digits, so 100000 stays plain while 1000000 becomes
  // 1e+06. DoubleToStringEx takes the number of decimals and then the width, padding with spaces.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Inserted text is not searched again, so "aaa" with a replaced by aa gives six a's rather than
// growing without end. An empty pattern changes nothing.
TEST(TextConversion, ReplaceAll) {
  struct Case {
    const char *text, *pattern, *replacement, *want;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},
      {"abcabc", "bc", "", "aa"},
      {"abc", "", "x", "abc"},
      {"abc", "z", "x", "abc"},
      {"C2H5OH", "H", "[1H]", "C2[1H]5O[1H]"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    ReplaceAll(text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.want) << c.text;
  }
}

// A trailing delimiter adds no empty field, while a leading or doubled one does. Empty text gives
// no fields, and an empty delimiter leaves non-empty text whole.
TEST(TextConversion, SplitString) {
  using V = std::vector<std::string>;
  struct Case {
    const char *text, *delimiter;
    V want;
  };
  const Case cases[] = {
      {"a,,b,", ",", V{"a", "", "b"}},
      {"", ",", V{}},
      {"abc", ",", V{"abc"}},
      {",a", ",", V{"", "a"}},
      {"a::b", "::", V{"a", "b"}},
      {"abc", "", V{"abc"}},
      {"", "", V{}},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(SplitString(text, c.delimiter), c.want) << '"' << c.text << '"';
  }
}

}  // namespace
