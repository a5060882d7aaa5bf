// SPDX-License-Identifier: MIT
#include "chem/Molecule.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "chem/IsotopePattern.h"
#include "frame/TextConversion.h"

namespace {

// Used when expansion fails for a reason other than a multiplier that does not fit.
const char* const kExpansionError = "Error during input molecule expansion";
// Appended to the offending group or token to form errorText.
const char* const kNotRecognized = " is not recognized as element or isotope symbol.";

// These are plain ASCII range tests that ignore the locale.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// End of the run of decimal digits that starts at pos.
size_t DigitRunEnd(const std::string& text, size_t pos) {
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  // Returns pos unchanged when no digit stands there.
  return pos;
}

// Finds the isotope that the label "[" nominal-mass symbol "]" names, first match in table
// order. Same outcome as comparing the token with every isotope's label text, without
// building 335 texts per token.
bool FindIsotopeLabel(const C_PeriodicTable& table, const std::string& token, uint32_t& element,
                      uint32_t& isotope) {
  // The shortest label is "[", one digit, one letter and "]", as in "[1H]".
  if (token.size() < 4 || token.front() != '[' || token.back() != ']') return false;
  size_t digitsEnd = DigitRunEnd(token, 1);
  size_t nDigits = digitsEnd - 1;
  // At most 9 digits keeps strtoul within 32 bits, and a leading zero can never match a label.
  if (nDigits == 0 || nDigits > 9 || token[1] == '0') return false;  // labels have no leading 0
  unsigned nominal =
      static_cast<unsigned>(std::strtoul(token.substr(1, nDigits).c_str(), nullptr, 10));
  std::string symbol = token.substr(digitsEnd, token.size() - 1 - digitsEnd);
  for (uint32_t e = 0; e < table.nbrElements; ++e) {
    const TElement& el = table.elements[e];
    if (el.symbol != symbol) continue;
    for (uint32_t i = 0; i < el.nbrIsotopes; ++i) {
      // Compares the nominal mass of each isotope of the first element with this symbol; the first
      // equal one wins.
      if (NominalMass(el.isotopeMass[i]) == nominal) {
        element = e;
        isotope = i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

C_Molecule::C_Molecule(const char* text) : formula(text) {
  // The trailing charge signs are stripped before expansion, so "+" and "-" never reach the
  // bracket parser.
  workText = GetMoleculeCharge(formula, charge);
  expandedFormula = ExpandString(workText);
  if (expandedFormula.empty()) {
    // badGroup_ is non-empty only when a group multiplier failed, so that group is named instead
    // of the generic message.
    errorText = badGroup_.empty() ? kExpansionError : badGroup_ + kNotRecognized;
    valid = false;
    return;
  }
  std::string named = ParseMoleculeString(expandedFormula);
  valid = named.empty();
  if (!valid) errorText = named + kNotRecognized;
}

C_Molecule::C_Molecule(std::vector<unsigned>& counts, int charge_) {
  // On a size mismatch, valid keeps its default false and atomCounts stays empty, so GetMass
  // returns -1.0.
  if (counts.size() != table.nbrElements) return;
  atomCounts.assign(counts.begin(), counts.end());
  charge = charge_;
  CountAtomsAndCreateSumFormula();
  formula = "unparsed input";
  valid = true;
}

std::string C_Molecule::GetMoleculeCharge(std::string text, int& charge_) {
  // Adds to the charge it is given rather than resetting it. With charge_ at 0, "SO4--" returns
  // "SO4" and sets -2.
  while (!text.empty() && (text.back() == '+' || text.back() == '-')) {
    charge_ += text.back() == '+' ? 1 : -1;
    text.pop_back();
  }
  return text;
}

int C_Molecule::LeadingInteger(std::string text) {
  // Reads like a stream extraction (white space, sign, digits, rest ignored) without building
  // a stream per count, which dominated the parse of short formulas.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // A leading '+' or '-' is consumed and remembered; anything else after the spaces must be a
  // digit.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsDigit(text[i])) return -1;
  int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops as soon as the value passes INT32_MAX + 1, so the 64-bit sum cannot overflow on a long
    // run of digits. The extra 1 lets "-2147483648" through.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return -1;
  }
  if (negative) value = -value;
  // "2147483648" gives -1 here, while "-2147483648" gives INT32_MIN.
  if (value > INT32_MAX || value < INT32_MIN) return -1;
  return static_cast<int>(value);
}

std::string C_Molecule::IntToString(int value) { return ::IntToString(value); }

void C_Molecule::GetBrackets(const std::string& text, std::vector<unsigned long>& opens,
                             std::vector<unsigned long>& closes) {
  opens.clear();
  closes.clear();
  // Positions are pushed in scan order, so both vectors come out ascending.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '(') opens.push_back(i);
    if (text[i] == ')') closes.push_back(i);
  }
}

bool C_Molecule::ExpandFirstBracket(std::string& text, const std::vector<unsigned long>& opens,
                                    const std::vector<unsigned long>& closes) {
  // With no ')' there is nothing to expand, which counts as success.
  if (closes.empty()) return true;
  size_t close = closes.front();
  // The last '(' before the first ')' is its partner, since no ')' lies between them. In
  // "A(B(C)2)3", close is 5, opens are {1,3}, and open is 3.
  auto it = std::lower_bound(opens.begin(), opens.end(), close);
  // A ')' with no '(' before it cannot be paired.
  if (it == opens.begin()) return false;
  size_t open = *(it - 1);
  size_t digitsEnd = DigitRunEnd(text, close + 1);
  int multiplier = 1;
  if (digitsEnd > close + 1)
    multiplier = LeadingInteger(text.substr(close + 1, digitsEnd - close - 1));
  if (multiplier < 0) {
    badGroup_ = text.substr(open, digitsEnd - open);
    return false;
  }
  std::string inner = text.substr(open + 1, close - open - 1);
  // Removes "(" inner ")" digits and inserts multiplier copies of inner.
  size_t newLength = text.size() - (digitsEnd - open) + inner.size() * multiplier;
  // Only a multiplier above 1 can grow the text, so only then is the cap checked.
  if (multiplier > 1 && newLength > kMaxExpandedLength) return false;
  std::string repeated;
  repeated.reserve(inner.size() * multiplier);
  for (int i = 0; i < multiplier; ++i) repeated += inner;
  text.replace(open, digitsEnd - open, repeated);
  return true;
}

std::string C_Molecule::ExpandString(std::string text) {
  badGroup_.clear();
  // Braces are read exactly like parentheses.
  std::replace(text.begin(), text.end(), '{', '(');
  std::replace(text.begin(), text.end(), '}', ')');
  int depth = 0;
  for (char c : text) {
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    // A negative depth means a ')' came before its '('.
    if (depth < 0) return std::string();
  }
  if (depth != 0) return std::string();

  // One pass with a stack of open groups; it yields what expanding the first innermost group
  // over and over would, in time linear in the result.
  std::vector<std::string> levels(1);
  std::vector<size_t> openAt;
  size_t built = 0;  // characters held by all levels
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      levels.emplace_back();
      openAt.push_back(i);
    } else if (c == ')') {
      size_t digitsEnd = DigitRunEnd(text, i + 1);
      int multiplier = 1;
      // Without digits the multiplier is 1. An explicit 0 appends no copy, dropping the group.
      if (digitsEnd > i + 1) multiplier = LeadingInteger(text.substr(i + 1, digitsEnd - i - 1));
      if (multiplier < 0) {
        // openAt cannot be empty here, because the balance check has already paired every ')'.
        badGroup_ = text.substr(openAt.back(), digitsEnd - openAt.back());
        return std::string();
      }
      std::string inner = std::move(levels.back());
      levels.pop_back();
      openAt.pop_back();
      built -= inner.size();
      size_t grown = inner.size() * static_cast<size_t>(multiplier);
      // The bound counts what is built so far plus the unread rest of the text taken once, so a
      // group that would push the final text past the cap is refused early.
      if (multiplier > 1 && built + grown + (text.size() - digitsEnd) > kMaxExpandedLength)
        return std::string();
      std::string& outer = levels.back();
      outer.reserve(outer.size() + grown);
      for (int k = 0; k < multiplier; ++k) outer += inner;
      built += grown;
      // Skips the multiplier digits, since the loop's ++i moves to the character after them.
      i = digitsEnd - 1;
    } else {
      levels.back() += c;
      ++built;
    }
  }
  const std::string& flat = levels.front();

  // Explicit counts: a "1" before every capital and '[' that no digit precedes, and at the end.
  std::string result;
  result.reserve(flat.size() * 2 + 1);
  for (size_t i = 0; i < flat.size(); ++i) {
    char c = flat[i];
    // The digits of a label stop a '1' from being inserted inside it. "(CH3)2" flattens to
    // "CH3CH3" and becomes "C1H3C1H3"; "[13C]H" becomes "[13C]1H1".
    if (i > 0 && (IsCapital(c) || c == '[') && !IsDigit(flat[i - 1])) result += '1';
    result += c;
  }
  // An empty formula becomes "1", which ParseMoleculeString rejects because it does not start with
  // a symbol.
  if (result.empty() || !IsDigit(result.back())) result += '1';
  return result;
}

std::string C_Molecule::ParseMoleculeString(std::string text) {
  // Unpaired square brackets make the whole text the part to name.
  if (std::count(text.begin(), text.end(), '[') != std::count(text.begin(), text.end(), ']'))
    return text;
  atomCounts.assign(table.nbrElements, 0);
  isotopeCounts.clear();
  labelCounts.clear();
  // Once any label appears, every atom is also counted per isotope (unlabelled ones under their
  // main isotope), and mass and sum formula switch to that isotope-resolved form.
  const bool labelled = text.find('[') != std::string::npos;
  uint64_t total = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    if (!IsCapital(text[pos]) && text[pos] != '[') return text;
    size_t end = pos;
    bool inLabel = false;
    // The token runs up to the first digit outside a label, so a label's own digits stay in the
    // token.
    while (end < text.size() && (inLabel || !IsDigit(text[end]))) {
      if (text[end] == '[') inLabel = true;
      if (text[end] == ']') inLabel = false;
      ++end;
    }
    std::string token = text.substr(pos, end - pos);
    size_t countEnd = DigitRunEnd(text, end);
    int count = LeadingInteger(text.substr(end, countEnd - end));
    // The token plus its count is what an error about the count names.
    std::string named = text.substr(pos, countEnd - pos);
    pos = countEnd;

    uint32_t element = 0, isotope = 0;
    bool found = false;
    if (token[0] == '[') {
      found = FindIsotopeLabel(table, token, element, isotope);
    } else {
      // Unlabelled symbols take the first matching element and its main isotope.
      for (uint32_t e = 0; e < table.nbrElements && !found; ++e) {
        if (table.elements[e].symbol == token) {
          element = e;
          isotope = table.elements[e].mainIsotope;
          found = true;
        }
      }
    }
    if (!found) return token;
    // A count that does not fit 32 bits (read as -1), or an atom total beyond 32 bits, would
    // silently corrupt every result: reject the formula and name the offending part.
    total += static_cast<uint64_t>(count < 0 ? 0 : count);
    if (count < 0 || total > UINT32_MAX) return named;
    atomCounts[element] += static_cast<uint32_t>(count);
    // "[13C]1C1" gives a carbon count of 2, one isotopeCounts entry each for carbon-13 and for the
    // main isotope, and a labelCounts entry only for carbon-13.
    if (labelled) isotopeCounts[{element, isotope}] += static_cast<uint32_t>(count);
    if (token[0] == '[') labelCounts[{element, isotope}] += static_cast<uint32_t>(count);
  }
  CountAtomsAndCreateSumFormula();
  return std::string();
}

void C_Molecule::CountAtomsAndCreateSumFormula() {
  nbrAtoms = 0;
  for (uint32_t n : atomCounts) nbrAtoms += n;
  std::vector<std::string> parts;
  auto addPart = [&parts](std::string part, uint32_t count) {
    // A count of 1 is written as the bare part, as in "O" rather than "O1".
    if (count > 1) part += ::IntToString(static_cast<unsigned>(count));
    parts.push_back(std::move(part));
  };
  if (!isotopeCounts.empty()) {
    for (const auto& entry : isotopeCounts) {
      // A zero count ("[13C]0") names no atom, as in the unlabelled form below.
      if (entry.second == 0) continue;
      const TElement& el = table.elements[entry.first.first];
      if (entry.first.second == el.mainIsotope)
        addPart(el.symbol, entry.second);
      else
        addPart(
            "[" + ::IntToString(NominalMass(el.isotopeMass[entry.first.second])) + el.symbol + "]",
            entry.second);
    }
  } else {
    for (size_t e = 0; e < atomCounts.size() && e < table.nbrElements; ++e)
      if (atomCounts[e] != 0) addPart(table.elements[e].symbol, atomCounts[e]);
  }
  // Sorted by byte value, so capitals come before '[', and "C6" comes before "Ca" because digits
  // sort before letters.
  std::sort(parts.begin(), parts.end());
  sumFormula.clear();
  for (const std::string& p : parts) sumFormula += p;
  if (charge > 0) sumFormula.append(static_cast<size_t>(charge), '+');
  // Widening to long before negating keeps INT_MIN from overflowing.
  if (charge < 0) sumFormula.append(static_cast<size_t>(-static_cast<long>(charge)), '-');
}

std::string C_Molecule::HillFormula() const {
  if (!valid || atomCounts.size() != table.nbrElements) return std::string();
  const uint32_t kC = 5, kH = 0;
  std::vector<uint32_t> order;
  for (uint32_t e = 0; e < table.nbrElements; ++e)
    if (atomCounts[e] != 0) order.push_back(e);
  const bool carbon = atomCounts[kC] != 0;
  // Only when element kC is present do kC and kH go first, in that order; otherwise every element
  // has rank 2 and the order is by symbol alone.
  auto rank = [&](uint32_t e) { return carbon ? (e == kC ? 0 : e == kH ? 1 : 2) : 2; };
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return table.elements[a].symbol < table.elements[b].symbol;
  });
  std::string text;
  auto add = [&text](const std::string& part, uint32_t count) {
    if (count == 0) return;
    text += part;
    if (count > 1) text += ::IntToString(static_cast<unsigned>(count));
  };
  for (uint32_t e : order) {
    const TElement& el = table.elements[e];
    uint32_t unlabelled = atomCounts[e];
    // Keys are ordered by element, then isotope, so this finds the element's first label and the
    // loop walks its labels by ascending isotope.
    auto first = labelCounts.lower_bound({e, 0});
    for (auto it = first; it != labelCounts.end() && it->first.first == e; ++it)
      unlabelled -= it->second;
    // "[13C]1C1" has a carbon count of 2 and one label, so this writes "C" and then "[13C]".
    add(el.symbol, unlabelled);
    for (auto it = first; it != labelCounts.end() && it->first.first == e; ++it)
      add("[" + ::IntToString(NominalMass(el.isotopeMass[it->first.second])) + el.symbol + "]",
          it->second);
  }
  if (charge > 0) text.append(static_cast<size_t>(charge), '+');
  if (charge < 0) text.append(static_cast<size_t>(-static_cast<long>(charge)), '-');
  return text;
}

double C_Molecule::GetMass() {
  if (!valid || atomCounts.size() != table.nbrElements) return -1.0;
  double m = 0.0;
  if (!isotopeCounts.empty()) {
    for (const auto& entry : isotopeCounts)
      m += static_cast<double>(entry.second) *
           table.elements[entry.first.first].isotopeMass[entry.first.second];
  } else {
    for (uint32_t e = 0; e < table.nbrElements; ++e)
      if (atomCounts[e] != 0)
        m += static_cast<double>(atomCounts[e]) *
             table.elements[e].isotopeMass[table.elements[e].mainIsotope];
  }
  if (charge == 0) return m;
  // Gives m/z: the electron mass is subtracted once per positive charge (added per negative), then
  // divided by |charge|. For a charge of +2, that is (m - 2·electronMass) / 2.
  return (m - charge * electronMass) / std::abs(static_cast<double>(charge));
}

void C_Molecule::CalculateIsotopicPattern(double limit, bool exact) {
  // Reset first, so a failed calculation never leaves an older pattern marked valid.
  patternValid = false;
  patternMass.clear();
  patternAbundance.clear();
  std::vector<unsigned> counts(atomCounts.begin(), atomCounts.end());
  // Labelled atoms are one pure isotope each: they leave the natural counts and add a fixed
  // mass with probability 1. Without labels the calculation is the unlabelled one unchanged.
  double labelledMass = 0.0;
  for (const auto& entry : labelCounts) {
    // Labelled atoms leave the natural counts and add their fixed isotope mass instead.
    counts[entry.first.first] -= entry.second;
    labelledMass += static_cast<double>(entry.second) *
                    table.elements[entry.first.first].isotopeMass[entry.first.second];
  }
  // The exact-method scratch is made once and kept for later calls.
  if (exact && patternScratch == nullptr) patternScratch.reset(new QxIsoPat::ExactScratch);
  // The calculator does its work in the constructor and leaves the pattern in the vectors.
  // NOLINTNEXTLINE(bugprone-unused-raii)
  QxIsoPat::QxIsoPat(patternMass, patternAbundance, counts, charge, limit, exact, labelledMass,
                     patternScratch.get());
  // Stores the method and limit so a caller can reuse the pattern when both match.
  patternExact = exact;
  patternLimit = limit;
  patternValid = !patternMass.empty();
}

void C_Molecule::TakePatternStorage(C_Molecule& previous) {
  // After the swaps, this molecule holds the previous vectors' capacity; clearing them keeps that
  // capacity but drops the old peaks.
  patternScratch = std::move(previous.patternScratch);
  patternMass.swap(previous.patternMass);
  patternAbundance.swap(previous.patternAbundance);
  patternMass.clear();
  patternAbundance.clear();
}
