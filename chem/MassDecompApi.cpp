// SPDX-License-Identifier: MIT
// Exported mass decomposition: one search kept in pMassDecomp, read one ranked result at a time.
#include <cstring>
#include <string>
#include <vector>

#include "chem/MassDecomp.h"
#include "frame/Boundary.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"

// Expects componentLabels to hold nbrComponents NUL-terminated labels packed back to back, such as
// "C\0H\0O\0" for three components.
extern "C" QxRetVal QxDecomposeMass(double targetMass, double tolerance, int nbrComponents,
                                    const double* componentMass, const char* componentLabels,
                                    int nbrFilters, const int* filterComponent,
                                    const int* filterReference, const double* filterMin,
                                    const double* filterMax, int* nbrResults) {
  return qx::Guard(QxRvError, [&] {
    if (!componentMass || !componentLabels || !nbrResults)
      return qx::Refuse(QxRvError,
                        "componentMass, componentLabels and nbrResults must not be NULL");
    if (nbrFilters != 0 && (!filterComponent || !filterReference || !filterMin || !filterMax))
      return qx::Refuse(QxRvError,
                        "a filter array is NULL while nbrFilters is " + std::to_string(nbrFilters));
    if (nbrComponents < 1)
      return qx::Refuse(QxRvError, "nbrComponents is " + std::to_string(nbrComponents) +
                                       ", at least 1 is needed");

    // A negative nbrFilters is read as no filters, so the filter vectors stay empty.
    const size_t f = nbrFilters > 0 ? static_cast<size_t>(nbrFilters) : 0;
    std::vector<int> fComponent, fReference;
    std::vector<double> fMin, fMax;
    if (f > 0) {
      fComponent.assign(filterComponent, filterComponent + f);
      fReference.assign(filterReference, filterReference + f);
      fMin.assign(filterMin, filterMin + f);
      fMax.assign(filterMax, filterMax + f);
    }
    std::vector<double> masses(componentMass, componentMass + nbrComponents);
    std::vector<std::string> labels;
    const char* label = componentLabels;
    // Each label ends at its terminator, and the next label starts one byte after it. For
    // "C\0H\0", the pointer moves by 2 to reach "H".
    for (int k = 0; k < nbrComponents; ++k) {
      labels.emplace_back(label);
      label += labels.back().size() + 1;
    }

    // A refused query keeps the previous search readable.
    std::string why;
    if (!TMassDecomp::IsAdmissible(targetMass, tolerance, masses, labels, fComponent, fReference,
                                   fMin, fMax, &why))
      return qx::Refuse(QxRvError, why);
    // The old search is freed only after the new query has been admitted. pMassDecomp is set to
    // null before the new search is built, so a throwing constructor leaves it null rather than
    // pointing at freed memory.
    delete pMassDecomp;
    pMassDecomp = nullptr;
    pMassDecomp = new TMassDecomp(targetMass, tolerance, std::move(masses), std::move(labels),
                                  std::move(fComponent), std::move(fReference), std::move(fMin),
                                  std::move(fMax));
    *nbrResults = pMassDecomp->nbrResults;
    // An aborted search still replaces the previous one and reports its result count.
    return pMassDecomp->aborted ? QxRvOperationAborted : QxRvSuccess;
  });
}

extern "C" QxRetVal QxGetComposition(int index, char* sumFormula, int* sumFormulaLength,
                                     double* mass, double* massError) {
  return qx::Guard(QxRvError, [&] {
    if (!pMassDecomp) return qx::Refuse(QxRvError, "no decomposition has been run");
    if (!sumFormula || !sumFormulaLength || !mass || !massError)
      return qx::Refuse(QxRvError,
                        "sumFormula, sumFormulaLength, mass and massError must not be NULL");
    // Results are indexed from 0 to nbrResults - 1. When the last search found nothing, every
    // index is refused with a message saying so.
    if (index < 0 || index >= pMassDecomp->nbrResults)
      return qx::Refuse(QxRvOutOfBounds,
                        "index " + std::to_string(index) +
                            (pMassDecomp->nbrResults > 0
                                 ? " outside 0.." + std::to_string(pMassDecomp->nbrResults - 1)
                                 : std::string(": the last decomposition found no candidate")));
    const TResult& result = pMassDecomp->results[index];
    *mass = result.mass;
    *massError = result.massError;
    const int length = static_cast<int>(result.formula.size());
    // The buffer must have room for the terminator. For "C6H12O6" (7 characters), a capacity of 8
    // or more is filled; with 7, nothing is written.
    if (*sumFormulaLength > length) {
      // The whole caller buffer is zeroed first, so the bytes after the terminator are zero too.
      std::memset(sumFormula, 0, static_cast<size_t>(*sumFormulaLength));
      std::memcpy(sumFormula, result.formula.c_str(), result.formula.size() + 1);
      return QxRvSuccess;
    }
    *sumFormulaLength = length + 1;
    return QxRvValueAdjusted;
  });
}
