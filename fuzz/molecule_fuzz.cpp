// SPDX-License-Identifier: MIT
// Formula parser, molecule mass and both isotope-pattern methods on arbitrary formula texts and
// limits; the three calls share the last molecule, so they run in a random order on one text.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "qxtools.h"

namespace {

void CheckPattern(QxRetVal rv, int count, const std::vector<double>& mass,
                  const std::vector<double>& abundance) {
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvValueAdjusted || rv == QxRvError ||
             rv == QxRvInvalidParameter);
  if (rv != QxRvSuccess) return;
  FUZZ_CHECK(count > 0 && static_cast<size_t>(count) == mass.size());
  for (int k = 0; k < count; ++k) {
    FUZZ_CHECK(abundance[k] >= 0.0 && abundance[k] <= 100.0 + 1e-9);
    if (k > 0) FUZZ_CHECK(!(mass[k] < mass[k - 1]));
  }
}

void Pattern(const char* formula, double limit, bool exact) {
  auto call = exact ? QxGetIsotopePattern2 : QxGetIsotopePattern;
  int count = 0;
  const QxRetVal probe = call(formula, limit, &count, nullptr, nullptr);
  if (probe != QxRvValueAdjusted) {
    FUZZ_CHECK(probe == QxRvError || probe == QxRvInvalidParameter);
    return;
  }
  FUZZ_CHECK(count > 0);
  // Fill a buffer of the negotiated size, and sometimes a smaller one.
  const int capacity = count > 1 && (formula[0] & 1) ? count / 2 : count;
  std::vector<double> mass(capacity), abundance(capacity);
  int n = capacity;
  const QxRetVal rv = call(formula, limit, &n, mass.data(), abundance.data());
  if (capacity == count) {
    FUZZ_CHECK(rv == QxRvSuccess && n == count);
    CheckPattern(rv, n, mass, abundance);
  } else {
    FUZZ_CHECK(rv == QxRvValueAdjusted && n == count);
  }
}

// An upper bound of the atoms a formula text can name: its symbols times all its numbers.
double AtomBound(const std::string& text) {
  double bound = 1.0, number = 0.0, symbols = 0.0;
  for (char c : text + ' ') {
    if (c >= 'A' && c <= 'Z') symbols += 1;
    if (c >= '0' && c <= '9') {
      number = std::min(number * 10 + (c - '0'), 1e12);
    } else if (number > 0) {
      bound = std::min(bound * number, 1e300);
      number = 0;
    }
  }
  return bound * symbols;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  FuzzInput in(data, size);
  const uint8_t order = in.Byte();
  const double limit = in.Double(0.0, 0.1);
  const std::string formula = in.Rest();
  // Large molecules cost what their line counts say (up to the refusal sizes, seconds under
  // the fuzzer's instrumentation); the unit tests hold those paths, the fuzzer the parser.
  const double atoms = AtomBound(formula);
  if (atoms > 1e5) return 0;
  // Without a working limit a dozen atoms of heavy elements already give millions of lines.
  const bool exactAffordable = atoms <= 3 || limit >= 1e-4;
  for (int step = 0; step < 3; ++step) {
    switch ((order >> (2 * step)) & 3) {
      case 0: {
        double mass = -1.0;
        const QxRetVal rv = QxGetMoleculeMass(formula.c_str(), &mass);
        FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvInvalidParameter);
        if (rv == QxRvSuccess) FUZZ_CHECK(!std::isnan(mass));
        break;
      }
      case 1:
        Pattern(formula.c_str(), limit, false);
        break;
      case 2:
        if (exactAffordable) Pattern(formula.c_str(), limit, true);
        break;
      default:
        break;
    }
  }
  return 0;
}
