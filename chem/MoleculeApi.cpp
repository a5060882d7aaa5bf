// SPDX-License-Identifier: MIT
// C boundary of the molecule family: formula mass and the two isotope-pattern methods. All
// three share pMolecule, rebuilt only when the formula text changes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "chem/Molecule.h"
#include "frame/Boundary.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"

namespace {

// Reuses pMolecule for the same text byte for byte, else replaces it; a rejected formula
// leaves pMolecule null and the parser's text as the last error text. Returns the valid
// molecule or null.
C_Molecule* MoleculeFor(const char* text) {
  if (pMolecule != nullptr && pMolecule->formula == text) return pMolecule;
  std::unique_ptr<C_Molecule> previous(pMolecule);
  pMolecule = nullptr;
  pMolecule = new C_Molecule(text);
  if (previous != nullptr) pMolecule->TakePatternStorage(*previous);
  previous.reset();
  if (!pMolecule->valid) {
    qx::SetErrorText(pMolecule->errorText);
    delete pMolecule;
    pMolecule = nullptr;
  }
  return pMolecule;
}

QxRetVal IsotopePattern(const char* molecule, double abundanceLimit, int* nbrPeaks,
                        double* peakMass, double* peakAbundance, bool exact) {
  if (molecule == nullptr) return qx::Refuse(QxRvError, "molecule is NULL");
  if (nbrPeaks == nullptr) return qx::Refuse(QxRvError, "nbrPeaks is NULL");
  if (*nbrPeaks != 0 && (peakMass == nullptr || peakAbundance == nullptr))
    return qx::Refuse(QxRvError, "peakMass or peakAbundance is NULL while *nbrPeaks is " +
                                     std::to_string(*nbrPeaks));
  C_Molecule* m = MoleculeFor(molecule);
  if (m == nullptr) return QxRvInvalidParameter;
  if (!(m->patternValid && m->patternLimit == abundanceLimit && m->patternExact == exact)) {
    m->CalculateIsotopicPattern(abundanceLimit, exact);
    if (m->patternMass.size() != m->patternAbundance.size() || !m->patternValid)
      return qx::Refuse(QxRvError, "no isotope pattern: no line is above the abundance limit " +
                                       std::to_string(abundanceLimit) +
                                       ", or the molecule is too large for the method");
  }
  const int count = static_cast<int>(m->patternMass.size());
  // A negative capacity copies nothing and is corrected like any other wrong size.
  const int copied = std::max(0, std::min(*nbrPeaks, count));
  if (copied > 0) {
    std::memcpy(peakMass, m->patternMass.data(), copied * sizeof(double));
    std::memcpy(peakAbundance, m->patternAbundance.data(), copied * sizeof(double));
  }
  if (count == *nbrPeaks) return QxRvSuccess;
  *nbrPeaks = count;
  return QxRvValueAdjusted;
}

}  // namespace

QxRetVal QxGetMoleculeMass(const char* molecule, double* mass) {
  return qx::Guard(QxRvError, [&]() -> QxRetVal {
    if (molecule == nullptr) return qx::Refuse(QxRvError, "molecule is NULL");
    if (mass == nullptr) return qx::Refuse(QxRvError, "mass is NULL");
    C_Molecule* m = MoleculeFor(molecule);
    if (m == nullptr) return QxRvInvalidParameter;
    *mass = m->GetMass();
    return QxRvSuccess;
  });
}

QxRetVal QxGetIsotopePattern(const char* molecule, double abundanceLimit, int* nbrPeaks,
                             double* peakMass, double* peakAbundance) {
  return qx::Guard(QxRvError, [&] {
    return IsotopePattern(molecule, abundanceLimit, nbrPeaks, peakMass, peakAbundance, false);
  });
}

QxRetVal QxGetIsotopePattern2(const char* molecule, double abundanceLimit, int* nbrPeaks,
                              double* peakMass, double* peakAbundance) {
  return qx::Guard(QxRvError, [&] {
    return IsotopePattern(molecule, abundanceLimit, nbrPeaks, peakMass, peakAbundance, true);
  });
}
