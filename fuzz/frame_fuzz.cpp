// SPDX-License-Identifier: MIT
// Return-code texts for any 32-bit code.
#include <cstdint>
#include <cstring>

#include "qxtools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t code = 0;
  std::memcpy(&code, data, size < sizeof code ? size : sizeof code);
  const char* text = QxTranslateReturnValue(code);
  if (std::strlen(text) >= sizeof QxTranslateReturnValueBuffer) __builtin_trap();
  return 0;
}
