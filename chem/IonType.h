// SPDX-License-Identifier: MIT
// An ion written as "[M+H]+", "[M-H]-", "[M+2H]2+", "[2M+Na]+" or "M+": n molecules, adduct
// atoms added or removed, and a charge of z electrons removed (z > 0) or added (z < 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIonType {
 public:
  // Reads a notation; false with errorText set when it cannot be read. "M" is the neutral
  // molecule itself (charge 0).
  bool Parse(const std::string& text);
  // Neutral mass of the molecule of an ion at m/z mz, and the m/z of the ion of a molecule.
  double NeutralMass(double mz) const;
  double MassToCharge(double neutralMass) const;
  // Atom counts per element of the ion of a molecule with the given counts; false when the
  // adducts remove atoms the molecule does not have.
  bool IonCounts(const std::vector<uint32_t>& molecule, std::vector<uint32_t>& ion) const;

  int multiplier = 1;
  int charge = 0;
  double adductMass = 0.0;           // exact mass of the added atoms minus the removed ones
  std::vector<int64_t> adductAtoms;  // per element index, added minus removed
  std::string errorText;
};
