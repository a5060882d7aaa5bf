// SPDX-License-Identifier: MIT
// The one guard around every exported function: no exception leaves the library.
#pragma once

#include <limits>
#include <new>

#include "frame/ErrorText.h"

namespace qx {

// Runs body() and returns its result; any exception (std::bad_alloc included) becomes
// onFailure. Use QxRvError for functions returning QxRetVal and NaN for those returning double.
// The last error text is cleared first: a call that succeeds leaves it empty.
template <class R, class Body>
R Guard(R onFailure, Body&& body) noexcept {
  try {
    ClearErrorText();
    return body();
  } catch (const std::bad_alloc&) {
    try {
      SetErrorText("out of memory");
    } catch (...) {
    }
    return onFailure;
  } catch (...) {
    return onFailure;
  }
}

// The same guard for calls that report on earlier calls and must keep the error text.
template <class R, class Body>
R GuardKeepingErrorText(R onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace qx
