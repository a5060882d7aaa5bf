// SPDX-License-Identifier: MIT
// The text of the last refusal on the calling thread, read through QxGetLastErrorText. Every
// exported call clears it on entry (inside qx::Guard), so it always belongs to the last call.
#pragma once

#include <string>

namespace qx {

void SetErrorText(std::string text);
void ClearErrorText() noexcept;
const std::string& ErrorText() noexcept;

// Sets the text and returns code, so that a refusal reads as one line:
//   if (tolerance <= 0) return qx::Refuse(QxRvError, "tolerance must be positive");
template <class R>
R Refuse(R code, std::string text) {
  SetErrorText(std::move(text));
  return code;
}

}  // namespace qx
