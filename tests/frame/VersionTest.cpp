// SPDX-License-Identifier: MIT
// The exported version calls against the header the caller compiles with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qxtools.h"

// Each number is checked against the macros of the header this test is compiled with. The three
// numbers joined with dots must also equal QX_VERSION_STRING.
TEST(Version, NumbersEqualTheHeaderMacros) {
  int major = -1, minor = -1, patch = -1;
  ASSERT_EQ(QxGetVersion(&major, &minor, &patch), QxRvSuccess);
  EXPECT_EQ(major, QX_VERSION_MAJOR);
  EXPECT_EQ(minor, QX_VERSION_MINOR);
  EXPECT_EQ(patch, QX_VERSION_PATCH);
  EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
            QX_VERSION_STRING);
  // Each output is optional.
  EXPECT_EQ(QxGetVersion(nullptr, nullptr, nullptr), QxRvSuccess);
  int only = -1;
  EXPECT_EQ(QxGetVersion(nullptr, &only, nullptr), QxRvSuccess);
  // Only the pointer that was given is written.
  EXPECT_EQ(only, QX_VERSION_MINOR);
}

TEST(Version, StringNegotiatesItsLength) {
  // The length counts the terminating NUL.
  const int needed = static_cast<int>(std::strlen(QX_VERSION_STRING)) + 1;
  struct Case {
    const char* name;
    bool withBuffer;
    int capacity;
    QxRetVal rv;
    int lengthOut;
    bool written;
  };
  // A null buffer reports the needed length whatever capacity came with it. A buffer too short for
  // the NUL, or an empty one, is left unwritten. A negative capacity is an error and stays in
  // length.
  const Case cases[] = {
      {"length query", false, 0, QxRvValueAdjusted, needed, false},
      {"null buffer, any capacity", false, 64, QxRvValueAdjusted, needed, false},
      {"no room for the NUL", true, needed - 1, QxRvValueAdjusted, needed, false},
      {"empty buffer", true, 0, QxRvValueAdjusted, needed, false},
      {"exact fit", true, needed, QxRvSuccess, needed, true},
      {"larger buffer keeps its length", true, 64, QxRvSuccess, 64, true},
      {"negative capacity", true, -1, QxRvError, -1, false},
  };
  for (const Case& c : cases) {
    char buffer[64];
    // Filled with 'x' so that an unwritten buffer can be told apart.
    std::memset(buffer, 'x', sizeof buffer);
    int length = c.capacity;
    EXPECT_EQ(QxGetVersionString(c.withBuffer ? buffer : nullptr, &length), c.rv) << c.name;
    EXPECT_EQ(length, c.lengthOut) << c.name;
    if (c.written) {
      EXPECT_STREQ(buffer, QX_VERSION_STRING) << c.name;
    } else {
      EXPECT_EQ(buffer[0], 'x') << c.name;
    }
  }
  char buffer[8];
  // A null length pointer is an error even when a buffer is given.
  EXPECT_EQ(QxGetVersionString(buffer, nullptr), QxRvError);
}
