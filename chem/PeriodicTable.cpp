// SPDX-License-Identifier: MIT
#include "chem/PeriodicTable.h"

#include <algorithm>

namespace {

// One element record of the table data. The name and symbol lengths are given, and firstIsotope
// indexes the shared isotope arrays.
struct ElementRow {
  uint16_t atomicNumber;
  const char* name;
  uint8_t nameLength;
  const char* symbol;
  uint8_t symbolLength;
  uint16_t mainIsotope;
  uint16_t nbrIsotopes;
  uint16_t firstIsotope;
};

#include "chem/PeriodicTableData.inc"

}  // namespace

C_PeriodicTable::C_PeriodicTable() {
  nbrElements = kTableElements;
  // A single block holds all isotope masses followed by all abundances, each kTableIsotopes long.
  isotopeStorage_ = new double[size_t{2} * kTableIsotopes];
  double* masses = isotopeStorage_;
  double* abundances = isotopeStorage_ + kTableIsotopes;
  std::copy(kIsotopeMass, kIsotopeMass + kTableIsotopes, masses);
  std::copy(kIsotopeAbundance, kIsotopeAbundance + kTableIsotopes, abundances);
  for (unsigned i = 0; i < kTableElements; ++i) {
    const ElementRow& row = kElementRows[i];
    TElement& e = elements[i];
    e.atomicNumber = row.atomicNumber;
    e.name.assign(row.name, row.nameLength);  // lengths given: no strlen per record
    e.symbol.assign(row.symbol, row.symbolLength);
    e.mainIsotope = row.mainIsotope;
    e.nbrIsotopes = row.nbrIsotopes;
    // Each element points into that block, so these pointers stay usable only while the table
    // lives.
    e.isotopeMass = masses + row.firstIsotope;
    e.isotopeAbundance = abundances + row.firstIsotope;
  }
}

C_PeriodicTable::~C_PeriodicTable() {
  for (TElement& e : elements) {
    // The element pointers are cleared before the block they point into is freed.
    e.isotopeMass = nullptr;
    e.isotopeAbundance = nullptr;
  }
  delete[] isotopeStorage_;
  isotopeStorage_ = nullptr;
}
