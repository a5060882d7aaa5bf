// SPDX-License-Identifier: MIT
// Mass decomposition through the library, for the decompose subcommand and the demo.
#pragma once

#include <string>
#include <vector>

namespace qxcli {

struct Component {
  std::string label;
  double mass;
};

// A bound on the count of one component, or on its ratio to a reference component.
struct CountFilter {
  int component;
  int reference;  // -1: bound the count itself
  double minValue, maxValue;
};

struct Candidate {
  std::string formula;
  double mass;
  double massError;  // target - mass, in u
};

struct Decomposition {
  std::vector<Candidate> candidates;  // ranked by absolute deviation, at most the requested top
  int total = 0;                      // all accepted candidates
  bool aborted = false;               // the search stopped at its candidate limit
};

// Element symbols as people write them: "CHNOPS", "C,H,N,O", "C, H, N, O", "C H N O" (and
// isotope labels such as [13C]); throws InputError for a character that starts no symbol.
std::vector<std::string> SplitElements(const std::string& text);

// Components for element symbols, each with the library's formula mass of the symbol.
std::vector<Component> ElementComponents(const std::vector<std::string>& symbols);

// Candidate compositions of targetMass within tolerance (u); top <= 0 returns all of them.
Decomposition Decompose(double targetMass, double tolerance, const std::vector<Component>& parts,
                        const std::vector<CountFilter>& filters, int top);

}  // namespace qxcli
