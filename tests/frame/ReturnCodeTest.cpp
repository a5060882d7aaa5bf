// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "qxtools.h"

namespace {

struct TextCase {
  int code;
  const char* text;
};

// Codes 0 to 12 have fixed texts. Any other value, from INT_MIN up to INT_MAX, is written as
// "unknown QxRetVal" followed by its decimal number.
TEST(ReturnCodeText, EveryCodeAndTheFallback) {
  const TextCase cases[] = {
      {0, "QuorixRec not running"},
      {1, "Acquisition active"},
      {2, "Acquisition inactive"},
      {3, "File not found"},
      {4, "Success"},
      {5, "Error"},
      {6, "Out of bounds"},
      {7, "No data"},
      {8, "Timeout"},
      {9, "Value adjusted"},
      {10, "Invalid parameter"},
      {11, "Invalid value"},
      {12, "Operation aborted"},
      {13, "unknown QxRetVal (13)"},
      {-1, "unknown QxRetVal (-1)"},
      {INT_MIN, "unknown QxRetVal (-2147483648)"},
      {INT_MAX, "unknown QxRetVal (2147483647)"},
  };
  for (const auto& c : cases) EXPECT_STREQ(QxTranslateReturnValue(c.code), c.text) << c.code;
}

TEST(ReturnCodeText, OneBufferOverwrittenByEachCall) {
  char* first = QxTranslateReturnValue(QxRvSuccess);
  // The text lives in the exported QxTranslateReturnValueBuffer, not in a separate string for each
  // code.
  EXPECT_EQ(first, QxTranslateReturnValueBuffer);
  char* second = QxTranslateReturnValue(QxRvError);
  EXPECT_EQ(first, second);
  // The second call overwrote the text that the first pointer still points at.
  EXPECT_STREQ(first, "Error");
}

TEST(ReturnCodeText, NamedConstantsHaveTheirNumbers) {
  // Callers rely on QxRetVal being a 32-bit signed type.
  static_assert(sizeof(QxRetVal) == 4 && static_cast<QxRetVal>(-1) < 0, "32-bit signed");
  const int codes[] = {QxRvRecNotRunning,
                       QxRvAcquisitionActive,
                       QxRvAcquisitionInactive,
                       QxRvFileNotFound,
                       QxRvSuccess,
                       QxRvError,
                       QxRvOutOfBounds,
                       QxRvNoData,
                       QxRvTimeout,
                       QxRvValueAdjusted,
                       QxRvInvalidParameter,
                       QxRvInvalidValue,
                       QxRvOperationAborted};
  // The constants number the codes 0 to 12 in the listed order, matching the texts checked in the
  // first test.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(codes[i], i);
}

}  // namespace
