// SPDX-License-Identifier: MIT
// Ordering of exact isotope lines: by mass, equal masses by probability, and the merge of lines
// within 1e-10 u of their group's first line.
#pragma once

#include <cstddef>

#include "chem/IsotopePattern.h"

namespace QxIsoPat {

// Lines closer than this to the first line of their group are one line.
constexpr double kMergeTolerance = 1e-10;

// Sorts n lines by mass (equal masses by probability) in place, with spare (n lines) as scratch.
void SortByMass(peak* lines, peak* spare, size_t n);
// The same for lines whose masses all lie in [lo, hi], known beforehand.
void SortByMassWithin(peak* lines, peak* spare, size_t n, double lo, double hi);
// The same for lines that are in mass order but for short local displacements: linear then,
// and never worse than a comparison sort otherwise.
void SortNearlySorted(peak* lines, size_t n);
// Merges sorted lines within kMergeTolerance of their group's first line, in place; returns the
// count. With top given, it receives the largest merged abundance (0 when there is no line).
size_t MergeSorted(peak* lines, size_t n, double* top = nullptr);

}  // namespace QxIsoPat
