// SPDX-License-Identifier: MIT
// Mass decomposition with random components, labels, filters and targets, then every kind of
// result read-back; a refused query must keep the previous search readable.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "qxtools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  FuzzInput in(data, size);
  const double target = in.Double(0.0, 600.0);
  const double tolerance = in.Double(0.0, 0.05);
  const int nbrComponents = in.Int(-1, 6);
  std::vector<double> masses;
  std::string labels;
  for (int k = 0; k < nbrComponents; ++k) {
    masses.push_back(in.Double(0.5, 120.0));
    labels += in.Text(6);
    labels.push_back('\0');
  }
  const int nbrFilters = in.Int(-1, 3);
  std::vector<int> fComponent, fReference;
  std::vector<double> fMin, fMax;
  for (int k = 0; k < nbrFilters; ++k) {
    fComponent.push_back(in.Int(-1, 6));
    fReference.push_back(in.Int(-2, 6));
    fMin.push_back(in.Double(0.0, 5.0));
    fMax.push_back(in.Double(0.0, 20.0));
  }
  const bool hadSearch = in.Byte() & 1;
  int previous = -1;
  if (hadSearch) {
    const double cho[3] = {12.0, 1.0078250319, 15.9949146221};
    FUZZ_CHECK(QxDecomposeMass(46.0419, 0.001, 3, cho, "C\0H\0O", 0, nullptr, nullptr, nullptr,
                               nullptr, &previous) == QxRvSuccess);
  }
  int nbrResults = -1;
  const QxRetVal rv = QxDecomposeMass(
      target, tolerance, nbrComponents, masses.empty() ? nullptr : masses.data(), labels.c_str(),
      nbrFilters, fComponent.data(), fReference.data(), fMin.data(), fMax.data(), &nbrResults);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvOperationAborted || rv == QxRvError);
  int results = nbrResults;
  if (rv == QxRvError) {
    results = previous;
  } else {
    FUZZ_CHECK(nbrResults >= 0);
  }
  if (results < 0) return 0;  // no search has been made in this process, or only a refused one

  char formula[64];
  double mass = 0.0, error = 0.0;
  for (int index : {-1, 0, 1, results - 1, results}) {
    for (int capacity : {0, 1, 8, 64}) {
      int length = capacity;
      const QxRetVal g = QxGetComposition(index, formula, &length, &mass, &error);
      if (index < 0 || index >= results) {
        // A search of this process may still be the last one; only a valid index may succeed.
        FUZZ_CHECK(g == QxRvOutOfBounds || g == QxRvError);
        continue;
      }
      FUZZ_CHECK(g == QxRvSuccess || g == QxRvValueAdjusted);
      if (g == QxRvSuccess) {
        FUZZ_CHECK(std::strlen(formula) < static_cast<size_t>(capacity));
      } else {
        FUZZ_CHECK(length > capacity || capacity == 0);
      }
    }
  }
  return 0;
}
