// Exported frame functions: return codes to text.
#include <cstdio>
#include <cstring>

#include "frame/Boundary.h"
#include "qxtools.h"

char QxTranslateReturnValueBuffer[64] = {0};

namespace {
const char* const kReturnTexts[] = {
    "QuorixRec not running", "Acquisition active", "Acquisition inactive", "File not found",
    "Success",               "Error",              "Out of bounds",        "No data",
    "Timeout",               "Value adjusted",     "Invalid parameter",    "Invalid value",
    "Operation aborted"};
constexpr int kNbrReturnTexts = sizeof(kReturnTexts) / sizeof(kReturnTexts[0]);
}  // namespace

extern "C" char* QxTranslateReturnValue(int code) {
  return qx::Guard(QxTranslateReturnValueBuffer, [&] {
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
