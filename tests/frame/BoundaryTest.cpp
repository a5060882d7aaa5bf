// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <stdexcept>

#include "frame/Boundary.h"
#include "qxtools.h"

// Guard returns its first argument whatever is thrown, whether a standard exception or a plain
// int, and otherwise passes on the lambda's result. The type can also be deduced from the failure
// value, as with kNaN.
TEST(Boundary, ExceptionsBecomeTheFailureValue) {
  EXPECT_EQ(qx::Guard<QxRetVal>(QxRvError, []() -> QxRetVal { throw std::bad_alloc(); }),
            QxRvError);
  EXPECT_EQ(qx::Guard<QxRetVal>(QxRvError, []() -> QxRetVal { throw 42; }), QxRvError);
  EXPECT_TRUE(std::isnan(qx::Guard(qx::kNaN, []() -> double { throw std::runtime_error("no"); })));
  EXPECT_EQ(qx::Guard<QxRetVal>(QxRvError, [] { return QxRvSuccess; }), QxRvSuccess);
}
