// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/Boundary.h"
#include "qxtools.h"

namespace {

// First asks with a null buffer, which reports the needed length including the terminator, then
// reads into a buffer of exactly that size.
std::string LastText() {
  int length = 0;
  EXPECT_EQ(QxGetLastErrorText(nullptr, &length), QxRvValueAdjusted);
  std::vector<char> text(length);
  EXPECT_EQ(QxGetLastErrorText(text.data(), &length), QxRvSuccess);
  return text.data();
}

QxRetVal Refusing() {
  // Refuse returns its code and records the message as the last error text.
  return qx::Guard(QxRvError, [] { return qx::Refuse(QxRvOutOfBounds, "index 7 outside 0..4"); });
}
QxRetVal Succeeding() {
  return qx::Guard(QxRvError, [] { return QxRvSuccess; });
}

TEST(ErrorText, SetByARefusalClearedByTheNextCall) {
  EXPECT_EQ(Refusing(), QxRvOutOfBounds);
  EXPECT_EQ(LastText(), "index 7 outside 0..4");
  QxTranslateReturnValue(QxRvOutOfBounds);  // reading the code's text keeps it
  EXPECT_EQ(LastText(), "index 7 outside 0..4");
  EXPECT_EQ(Succeeding(), QxRvSuccess);
  // A successful guarded call clears the text.
  EXPECT_EQ(LastText(), "");
  EXPECT_EQ(qx::Guard(QxRvError, []() -> QxRetVal { throw std::bad_alloc(); }), QxRvError);
  // A caught bad_alloc leaves the text "out of memory".
  EXPECT_EQ(LastText(), "out of memory");
}

TEST(ErrorText, BufferNegotiation) {
  Refusing();
  const std::string want = "index 7 outside 0..4";
  struct Case {
    int capacity;
    QxRetVal rv;
    int lengthAfter;
  };
  // The message has 20 characters, so it needs 21 with the terminator. A capacity of 20 is
  // refused, and a capacity of 64 stays as the length.
  const Case cases[] = {{0, QxRvValueAdjusted, 21},
                        {20, QxRvValueAdjusted, 21},  // no room for the terminator
                        {21, QxRvSuccess, 21},
                        {64, QxRvSuccess, 64}};
  for (const Case& c : cases) {
    // One spare byte, and every byte filled with 'x', show whether anything was written.
    std::vector<char> buffer(c.capacity + 1, 'x');
    int length = c.capacity;
    EXPECT_EQ(QxGetLastErrorText(c.capacity ? buffer.data() : nullptr, &length), c.rv)
        << c.capacity;
    EXPECT_EQ(length, c.lengthAfter) << c.capacity;
    if (c.rv == QxRvSuccess) {
      EXPECT_EQ(std::string(buffer.data()), want);
    } else {
      EXPECT_EQ(buffer[0], 'x');  // untouched
    }
  }
  int length = 4;
  // A null buffer with a positive length is an error, while a length of 0 only asks for the size.
  EXPECT_EQ(QxGetLastErrorText(nullptr, &length), QxRvError);
  EXPECT_EQ(QxGetLastErrorText(nullptr, nullptr), QxRvError);
  EXPECT_EQ(LastText(), want);  // the getter keeps the text
}

}  // namespace
