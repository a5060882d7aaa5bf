// SPDX-License-Identifier: MIT
// The element and isotope table of the chemistry code: elements 1 to 100 with their isotopes'
// exact masses and abundances. Users scan `elements` directly; the table has no lookups.
#pragma once

#include <cstdint>
#include <string>

// Mass of the electron in u; every neutral mass to m/z conversion of the chemistry code uses it.
constexpr double electronMass = 0.00054857990943;

// Nominal mass of an exact mass: the integer part of mass + 0.5.
inline unsigned NominalMass(double mass) { return static_cast<unsigned>(mass + 0.5); }

struct TElement {
  uint16_t atomicNumber = 0;
  std::string name;
  std::string symbol;
  uint16_t mainIsotope = 0;  // index of the most abundant isotope (the first on a tie)
  uint16_t nbrIsotopes = 0;
  double* isotopeMass = nullptr;       // u, strictly ascending; owned by the table
  double* isotopeAbundance = nullptr;  // percent, summing to 100; owned by the table
};

class C_PeriodicTable {
 public:
  // Builds the complete table from compiled-in constants (no file is read). All isotope arrays
  // of one table share a single allocation, which keeps construction cheap.
  C_PeriodicTable();
  ~C_PeriodicTable();
  C_PeriodicTable(const C_PeriodicTable&) = delete;
  C_PeriodicTable& operator=(const C_PeriodicTable&) = delete;

  uint32_t nbrElements = 0;
  TElement elements[100];

 private:
  double* isotopeStorage_ = nullptr;
};
