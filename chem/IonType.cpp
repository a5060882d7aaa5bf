// SPDX-License-Identifier: MIT
#include "chem/IonType.h"

#include <cmath>
#include <cstdlib>

#include "chem/Molecule.h"
#include "chem/PeriodicTable.h"

namespace {

// A plain ASCII range test, independent of locale.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of at most six digits at pos; 1 when there is none, -1 when it is too long.
int ReadCount(const std::string& text, size_t& pos) {
  // pos is left past the digit run even when the run is refused as too long.
  size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  // No digits means a count of one, as in "[M+H]+".
  if (pos == start) return 1;
  // The six-digit cap keeps atoi from overflowing. "0" still returns 0, which callers refuse with
  // their "<= 0" tests.
  if (pos - start > 6) return -1;
  return std::atoi(text.substr(start, pos - start).c_str());
}

}  // namespace

// Every field is reset first, so a reused object keeps nothing of an earlier ion.
bool TIonType::Parse(const std::string& text) {
  multiplier = 1;
  charge = 0;
  adductMass = 0.0;
  adductAtoms.assign(C_PeriodicTable().nbrElements, 0);
  errorText.clear();
  auto fail = [&](const std::string& why) {
    errorText = "ion " + text + ": " + why;
    return false;
  };
  if (text.empty()) return fail("empty notation; write for example [M+H]+ or M+");
  // "M" leaves charge 0 and "M++" gives 2. "M+-" fails, because every sign must equal text[1].
  if (text[0] == 'M') {  // "M", "M+", "M-", "M++"
    for (size_t i = 1; i < text.size(); ++i) {
      if (text[i] != text[1] || (text[i] != '+' && text[i] != '-'))
        return fail("expected M followed by + or - signs, or the form [M+H]+");
      charge += text[i] == '+' ? 1 : -1;
    }
    return true;
  }
  if (text[0] != '[') return fail("expected M+, M- or the form [M+H]+");
  // The last ']' ends the molecule part; what follows is the charge.
  const size_t close = text.rfind(']');
  if (close == std::string::npos || close == 0) return fail("no closing ]");

  // The charge after ']': a count and a sign ("2+"), or a run of one sign ("++").
  size_t pos = close + 1;
  size_t digits = pos;
  // ReadCount works on a copy of the position, so when there are no digits, pos still marks the
  // start of a sign run.
  int z = ReadCount(text, digits);
  if (digits > pos) {
    // "[M+2H]2+" gives z = 2, with the sign as the final character. "[M]0+" and "[M+H]2" are
    // refused.
    if (z <= 0 || digits + 1 != text.size() || (text[digits] != '+' && text[digits] != '-'))
      return fail("the charge after ] must be a count and one sign, as in 2+");
    charge = text[digits] == '+' ? z : -z;
  } else {
    // "[M+H]" is refused, so a bracketed ion always carries a charge.
    if (pos == text.size()) return fail("the charge is missing after ], as in [M+H]+");
    for (size_t i = pos; i < text.size(); ++i) {
      if (text[i] != text[pos] || (text[i] != '+' && text[i] != '-'))
        return fail("the charge after ] must be signs of one kind or a count and a sign");
      charge += text[i] == '+' ? 1 : -1;
    }
  }

  // For "[2M+Na]+", inner is "2M+Na" and the multiplier read next is 2.
  const std::string inner = text.substr(1, close - 1);
  size_t at = 0;
  multiplier = ReadCount(inner, at);
  if (multiplier <= 0) return fail("the number of molecules must be 1 to 999999");
  if (at >= inner.size() || inner[at] != 'M') return fail("expected M after [");
  ++at;
  while (at < inner.size()) {
    const int sign = inner[at] == '+' ? 1 : inner[at] == '-' ? -1 : 0;
    if (sign == 0) return fail("expected + or - before each adduct");
    ++at;
    int count = ReadCount(inner, at);
    if (count <= 0) return fail("an adduct count must be 1 to 999999");
    // An adduct formula runs up to the next sign, so formulas containing '+' or '-' cannot be
    // adducts.
    size_t end = inner.find_first_of("+-", at);
    if (end == std::string::npos) end = inner.size();
    const std::string formula = inner.substr(at, end - at);
    if (formula.empty()) return fail("an adduct formula is missing");
    C_Molecule adduct(formula.c_str());
    if (!adduct.valid) return fail(adduct.errorText);
    // For "[M+2H]2+", sign 1 and count 2 add the mass of two H.
    adductMass += sign * count * adduct.GetMass();
    for (size_t e = 0; e < adductAtoms.size(); ++e)
      adductAtoms[e] += static_cast<int64_t>(sign) * count * adduct.atomCounts[e];
    at = end;
  }
  return true;
}

double TIonType::NeutralMass(double mz) const {
  // A positive charge removes electrons, so their mass is added back. For [M+2H]2+ at m/z 50, the
  // ion mass is 100 + 2 electron masses; subtracting two H gives the molecule.
  const double ionMass = charge == 0 ? mz : mz * std::abs(charge) + charge * electronMass;
  return (ionMass - adductMass) / multiplier;
}

double TIonType::MassToCharge(double neutralMass) const {
  const double ionMass = multiplier * neutralMass + adductMass;
  // This inverts NeutralMass: MassToCharge(NeutralMass(mz)) returns mz up to rounding.
  return charge == 0 ? ionMass : (ionMass - charge * electronMass) / std::abs(charge);
}

bool TIonType::IonCounts(const std::vector<uint32_t>& molecule, std::vector<uint32_t>& ion) const {
  ion.assign(molecule.size(), 0);
  for (size_t e = 0; e < molecule.size(); ++e) {
    int64_t n = static_cast<int64_t>(multiplier) * molecule[e] +
                (e < adductAtoms.size() ? adductAtoms[e] : 0);
    // Negative means adducts remove more atoms than there are. Counts above UINT32_MAX cannot be
    // stored.
    if (n < 0 || n > UINT32_MAX) return false;
    ion[e] = static_cast<uint32_t>(n);
  }
  return true;
}
