// SPDX-License-Identifier: MIT
// C boundary of the ion arithmetic, the formula rules, the Hill-order display of formulas and
// the isotope-pattern agreement. None of these functions shares state with another call.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chem/FormulaRules.h"
#include "chem/IonType.h"
#include "chem/Molecule.h"
#include "frame/Boundary.h"
#include "qxtools.h"

namespace {

// Parses into type. On failure the parser's errorText goes to qx::Refuse with
// QxRvInvalidParameter, so callers need only test the returned code.
QxRetVal ReadIon(const char* ion, TIonType& type) {
  if (!type.Parse(ion)) return qx::Refuse(QxRvInvalidParameter, type.errorText);
  return QxRvSuccess;
}

}  // namespace

// neutralMass must be given; charge is optional and receives the parsed charge.
extern "C" QxRetVal QxIonNeutralMass(const char* ion, double massToCharge, double* neutralMass,
                                     int* charge) {
  return qx::Guard(QxRvError, [&] {
    if (ion == nullptr) return qx::Refuse(QxRvError, "ion is NULL");
    if (neutralMass == nullptr) return qx::Refuse(QxRvError, "neutralMass is NULL");
    TIonType type;
    // ReadIon has already refused with the parser's message; only its code is passed on here.
    if (ReadIon(ion, type) != QxRvSuccess) return QxRvInvalidParameter;
    *neutralMass = type.NeutralMass(massToCharge);
    if (charge != nullptr) *charge = type.charge;
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxIonMassToCharge(const char* ion, double neutralMass, double* massToCharge) {
  return qx::Guard(QxRvError, [&] {
    if (ion == nullptr) return qx::Refuse(QxRvError, "ion is NULL");
    if (massToCharge == nullptr) return qx::Refuse(QxRvError, "massToCharge is NULL");
    TIonType type;
    if (ReadIon(ion, type) != QxRvSuccess) return QxRvInvalidParameter;
    *massToCharge = type.MassToCharge(neutralMass);
    return QxRvSuccess;
  });
}

// rdbe is optional. broken holds only bits of rules that fail, so rules = 0 always yields 0.
extern "C" QxRetVal QxCheckFormulaRules(const char* formula, int rules, int* broken, double* rdbe) {
  return qx::Guard(QxRvError, [&] {
    if (formula == nullptr) return qx::Refuse(QxRvError, "formula is NULL");
    if (broken == nullptr) return qx::Refuse(QxRvError, "broken is NULL");
    C_Molecule m(formula);
    if (!m.valid) return qx::Refuse(QxRvInvalidParameter, m.errorText);
    // Charged formulas are refused with QxRvError, not QxRvInvalidParameter.
    if (m.charge != 0)
      return qx::Refuse(QxRvError, std::string(formula) + ": the rules apply to neutral formulas");
    *broken = QxFormulaRules::BrokenRules(m, rules);
    if (rdbe != nullptr) *rdbe = QxFormulaRules::Rdbe(m.atomCounts);
    return QxRvSuccess;
  });
}

// *length is the buffer size including the terminator. A size query passes *length = 0 and a null
// buffer.
extern "C" QxRetVal QxGetHillFormula(const char* molecule, char* hillFormula, int* length) {
  return qx::Guard(QxRvError, [&] {
    if (molecule == nullptr) return qx::Refuse(QxRvError, "molecule is NULL");
    if (length == nullptr) return qx::Refuse(QxRvError, "length is NULL");
    if (*length > 0 && hillFormula == nullptr)
      return qx::Refuse(QxRvError, "hillFormula is NULL while *length is above 0");
    C_Molecule m(molecule);
    if (!m.valid) return qx::Refuse(QxRvInvalidParameter, m.errorText);
    const std::string text = m.HillFormula();
    const int size = static_cast<int>(text.size());
    // Success needs strictly more room than the text, for the terminator; "C2H6O" needs *length ≥
    // 6. *length is left unchanged then.
    if (*length > size) {
      std::memcpy(hillFormula, text.c_str(), text.size() + 1);
      return QxRvSuccess;
    }
    *length = size + 1;
    return QxRvValueAdjusted;
  });
}

// ion is optional; null or empty means the molecule itself.
extern "C" QxRetVal QxIsotopePatternDeviation(const char* ion, const char* formula, int nbrMeasured,
                                              const double* measured, double* deviation) {
  return qx::Guard(QxRvError, [&] {
    if (formula == nullptr || measured == nullptr || deviation == nullptr)
      return qx::Refuse(QxRvError, "formula, measured and deviation must not be NULL");
    // The measured values are M+1 .. M+n in percent of M, at most 16 of them.
    if (nbrMeasured < 1 || nbrMeasured > 16)
      return qx::Refuse(QxRvError, "nbrMeasured " + std::to_string(nbrMeasured) + " outside 1..16");
    std::vector<double> values(measured, measured + nbrMeasured);
    // Non-finite inputs are refused before the formula is parsed.
    for (double v : values)
      if (!std::isfinite(v)) return qx::Refuse(QxRvError, "a measured intensity is not finite");
    C_Molecule m(formula);
    if (!m.valid) return qx::Refuse(QxRvInvalidParameter, m.errorText);
    TIonType type;
    if (ion != nullptr && *ion != '\0' && ReadIon(ion, type) != QxRvSuccess)
      return QxRvInvalidParameter;
    // The plain "M" notation leaves multiplier 1, charge 0 and no adduct atoms, so the ion counts
    // equal the molecule's.
    if (ion == nullptr || *ion == '\0') type.Parse("M");
    std::vector<uint32_t> ionCounts;
    // Fails when adducts remove more atoms of an element than the multiplied molecule holds.
    if (!type.IonCounts(m.atomCounts, ionCounts))
      return qx::Refuse(QxRvError, std::string("the ion ") + ion + " removes atoms that " +
                                       formula + " does not have");
    double mono = 0;
    // The monoisotopic mass is the sum of each element's main-isotope mass over the ion's counts;
    // PatternDeviation locates M by it.
    for (size_t e = 0; e < ionCounts.size(); ++e) {
      const TElement& el = m.table.elements[e];
      mono += ionCounts[e] * el.isotopeMass[el.mainIsotope];
    }
    if (!QxFormulaRules::PatternDeviation(ionCounts, mono, values, *deviation))
      return qx::Refuse(QxRvError, "the pattern of " + std::string(formula) + " has no line at M");
    return QxRvSuccess;
  });
}
