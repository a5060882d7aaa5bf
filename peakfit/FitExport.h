// SPDX-License-Identifier: MIT
// The curve-fitting adapter's own export mark: lmcurve.h declares the front ends that the
// shared library exports under their plain names, without depending on the library's header.
#pragma once

#if defined(__GNUC__)
#define QX_FIT_API __attribute__((visibility("default")))
#else
#define QX_FIT_API
#endif
