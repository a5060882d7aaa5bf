/* SPDX-License-Identifier: MIT */
/* The shared library is made entirely of the internal archive; this unit only gives it a source. */
typedef int qx_empty_translation_unit;
