// SPDX-License-Identifier: MIT
// Exported frame functions: return codes to text.
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/Boundary.h"
#include "qxtools.h"

// One static buffer for every caller: each translation overwrites the text an earlier call
// returned.
char QxTranslateReturnValueBuffer[64] = {0};

namespace {
// A code in 0..12 reads its text here, e.g. code 4 gives "Success"; any other code takes the
// fallback format below.
const char* const kReturnTexts[] = {"QuorixRec not running",
                                    "Acquisition active",
                                    "Acquisition inactive",
                                    "File not found",
                                    "Success",
                                    "Error",
                                    "Out of bounds",
                                    "No data",
                                    "Timeout",
                                    "Value adjusted",
                                    "Invalid parameter",
                                    "Invalid value",
                                    "Operation aborted"};
constexpr int kNbrReturnTexts = sizeof(kReturnTexts) / sizeof(kReturnTexts[0]);
}  // namespace

extern "C" char* QxTranslateReturnValue(int code) {
  // Translating the code of a refusal must not erase the text that explains it.
  return qx::GuardKeepingErrorText(QxTranslateReturnValueBuffer, [&] {
    if (code >= 0 && code < kNbrReturnTexts) {
      std::snprintf(QxTranslateReturnValueBuffer, sizeof QxTranslateReturnValueBuffer, "%s",
                    kReturnTexts[code]);
    } else {
      // The longest such text, for INT_MIN, has 30 characters with its terminator.
      std::snprintf(QxTranslateReturnValueBuffer, sizeof QxTranslateReturnValueBuffer,
                    "unknown QxRetVal (%d)", code);
    }
    return QxTranslateReturnValueBuffer;
  });
}

extern "C" QxRetVal QxGetLastErrorText(char* buffer, int* length) {
  // The keeping guard is used so that reading the text does not clear it.
  return qx::GuardKeepingErrorText(QxRvError, [&] {
    // A positive *length requires a buffer; a *length of 0 or less with a null buffer is a size
    // query.
    if (length == nullptr || (*length > 0 && buffer == nullptr)) return QxRvError;
    const std::string& text = qx::ErrorText();
    const int size = static_cast<int>(text.size());
    // Room means *length > size, counting the terminator: for a 13-character text, *length 14
    // copies it, while *length 13 becomes 14 with QxRvValueAdjusted. On success *length is left as
    // given.
    if (*length > size) {
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      return QxRvSuccess;
    }
    *length = size + 1;
    return QxRvValueAdjusted;
  });
}
