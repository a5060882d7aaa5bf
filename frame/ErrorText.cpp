// SPDX-License-Identifier: MIT
#include "frame/ErrorText.h"

namespace qx {

namespace {
// Per thread, so that a call on one thread never overwrites the text another thread reads.
thread_local std::string lastErrorText;
}  // namespace

void SetErrorText(std::string text) { lastErrorText = std::move(text); }

void ClearErrorText() noexcept { lastErrorText.clear(); }

const std::string& ErrorText() noexcept { return lastErrorText; }

}  // namespace qx
