// SPDX-License-Identifier: MIT
// Exported version calls: the numbers the library was built with, from the project version.
#include <cstring>
#include <string>

#include "frame/Boundary.h"
#include "qxtools.h"

extern "C" QxRetVal QxGetVersion(int* major, int* minor, int* patch) {
  return qx::Guard(QxRvError, [&] {
    if (major) *major = QX_VERSION_MAJOR;
    if (minor) *minor = QX_VERSION_MINOR;
    if (patch) *patch = QX_VERSION_PATCH;
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxGetVersionString(char* buffer, int* length) {
  return qx::Guard(QxRvError, [&] {
    if (!length) return qx::Refuse(QxRvError, "length is NULL");
    if (*length < 0)
      return qx::Refuse(QxRvError, "*length " + std::to_string(*length) + " below 0");
    const int needed = static_cast<int>(sizeof QX_VERSION_STRING);  // with the terminating NUL
    if (!buffer || *length < needed) {
      *length = needed;
      return QxRvValueAdjusted;
    }
    std::memcpy(buffer, QX_VERSION_STRING, needed);
    return QxRvSuccess;
  });
}
