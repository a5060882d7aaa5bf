// The one guard around every exported function: no exception leaves the library.
#pragma once

#include <limits>

namespace qx {

// Runs body() and returns its result; any exception (std::bad_alloc included) becomes
// onFailure. Use QxRvError for functions returning QxRetVal and NaN for those returning double.
template <class R, class Body>
R Guard(R onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace qx
