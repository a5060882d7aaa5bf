// SPDX-License-Identifier: MIT
// A chemical formula parsed into atom counts per element and per isotope, with its normalised
// sum formula, net charge, mass and the last isotope pattern computed for it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chem/IsotopePattern.h"
#include "chem/PeriodicTable.h"

class C_Molecule {
 public:
  // Parses a formula: element symbols with counts, () and {} groups with multipliers, isotope
  // labels such as [13C], trailing + and - signs for the charge. A rejected formula leaves
  // valid false and the reason in errorText; nothing is thrown but an exhausted allocation.
  explicit C_Molecule(const char* text);
  // From atom counts per element index (exactly nbrElements entries, else invalid).
  C_Molecule(std::vector<unsigned>& counts, int charge);
  C_Molecule(const C_Molecule&) = delete;
  C_Molecule& operator=(const C_Molecule&) = delete;

  // Returns text without its trailing run of '+' and '-' and sets charge from them.
  std::string GetMoleculeCharge(std::string text, int& charge);
  // The decimal integer at the start of text, or -1 when none can be read or it does not fit
  // a signed 32-bit integer. Not named StringToInt so as not to hide the text helper.
  static int LeadingInteger(std::string text);
  static std::string IntToString(int value);
  // Positions of every '(' and every ')' in text, ascending.
  static void GetBrackets(const std::string& text, std::vector<unsigned long>& opens,
                          std::vector<unsigned long>& closes);
  // Expands the first innermost group of text in place; false when its multiplier does not fit
  // 32 bits or the text would outgrow kMaxExpandedLength.
  bool ExpandFirstBracket(std::string& text, const std::vector<unsigned long>& opens,
                          const std::vector<unsigned long>& closes);
  // Text with all groups expanded and explicit counts, or empty when the brackets do not pair
  // up, a multiplier is too large or the expansion outgrows kMaxExpandedLength.
  std::string ExpandString(std::string text);
  // Reads the expanded text into the counts; empty on success, else the text to name.
  std::string ParseMoleculeString(std::string text);
  void CountAtomsAndCreateSumFormula();
  // The formula for display, in Hill order: C, H, then the other elements alphabetically (all
  // alphabetically without carbon); labelled atoms after the unlabelled ones of their
  // element, by ascending isotope; the charge signs last. Empty for an invalid molecule.
  std::string HillFormula() const;
  // Mass in u, or m/z for a charged molecule; -1.0 for an invalid molecule.
  double GetMass();
  // Computes and stores the isotope pattern (estimated or exact method) with the given limit.
  // Labelled atoms count as their pure isotope, the others with natural abundances.
  void CalculateIsotopicPattern(double limit, bool exact);
  // Takes over the working storage of the pattern calculation (and the room of the pattern
  // vectors, emptied) from the molecule this one replaces, so that a caller who moves from
  // formula to formula does not pay for fresh memory each time. Nothing else is taken.
  void TakePatternStorage(C_Molecule& previous);

  // An expansion that would grow beyond this many characters is refused.
  static constexpr size_t kMaxExpandedLength = 1000000;

  bool patternValid = false;
  bool patternExact = false;
  double patternLimit = -1.0;
  std::string formula;
  std::string sumFormula;
  bool valid = false;
  std::string errorText;
  std::vector<double> patternMass;
  std::vector<double> patternAbundance;
  uint32_t nbrAtoms = 0;
  std::string workText;
  std::string expandedFormula;
  C_PeriodicTable table;
  std::vector<uint32_t> atomCounts;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> isotopeCounts;
  int charge = 0;
  // Atoms written with an isotope label, per (element index, isotope index). Unlike
  // isotopeCounts it leaves out unlabelled atoms, so "[12C]" (pure carbon-12) stays apart from
  // "C" (natural carbon): labelled atoms enter isotope patterns as their pure isotope.
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> labelCounts;
  // Working storage of the exact pattern, made on first use and passed on by
  // TakePatternStorage; it goes with the molecule.
  std::unique_ptr<QxIsoPat::ExactScratch> patternScratch;

 private:
  // Set when an expansion fails for a multiplier that does not fit: the group to name.
  std::string badGroup_;
};
