// SPDX-License-Identifier: MIT
// Estimated isotope pattern: one line per nominal mass, from element distributions combined by
// repeated squaring and convolution, pruned after every step.
#include <algorithm>
#include <cmath>

#include "chem/IsotopePattern.h"

namespace QxIsoPat {

void QxIsoPat::EstimatedIsotopePattern(std::vector<double>& masses, std::vector<double>& abundances,
                                       const std::vector<unsigned>& counts, C_PeriodicTable& table,
                                       int charge, double limit, double fixedMass) {
  elementPatterns.resize(table.nbrElements);
  for (size_t e = 0; e < counts.size() && e < table.nbrElements; ++e)
    if (counts[e] != 0) formulaCounts[e] = counts[e];
  // Only the elements of the formula need their single-atom distribution.
  for (const auto& fc : formulaCounts) {
    const TElement& el = table.elements[fc.first];
    std::vector<peak> single;
    for (unsigned i = 0; i < el.nbrIsotopes; ++i) {
      if (i > 0) {
        double gaps = std::floor(el.isotopeMass[i] - el.isotopeMass[i - 1] - 0.5);
        for (int g = 0; g < static_cast<int>(gaps); ++g) single.push_back({kGapMass, 0.0});
      }
      single.push_back({el.isotopeMass[i], el.isotopeAbundance[i] / 100.0});
    }
    elementPatterns[fc.first].push_back(std::move(single));
  }
  // Starting from the fixed atoms' single line is their convolution with everything else.
  std::vector<peak> pattern{{fixedMass, 1.0}}, scratch;
  calculate(scratch, pattern, formulaCounts, limit, charge);
  double largest = 0.0;
  for (const peak& l : pattern) largest = std::max(largest, l.abundance);
  for (const peak& l : pattern) {
    if (l.abundance > 0.0) {
      masses.push_back(l.mass);
      abundances.push_back(l.abundance / largest * 100.0);
    }
  }
}

void QxIsoPat::calculate(std::vector<peak>& result, std::vector<peak>& pattern,
                         std::map<unsigned long, long>& counts, double limit, long charge) {
  // Lines of zero abundance at the ends never reach the output; trimming them even for a
  // negative limit keeps every power list from doubling in length with each step.
  const double trim = std::max(limit, 0.0);
  // Lists stay short only while the limit prunes them; billions of atoms (or a limit of 0)
  // would make each convolution quadratic in a very long list. Past the budget the pattern
  // is given up as empty.
  double work = 0.0;
  auto affordable = [&](const std::vector<peak>& a, const std::vector<peak>& b) {
    work += static_cast<double>(a.size()) * static_cast<double>(b.size());
    return work <= kMaxConvolutionWork;
  };
  for (const auto& fc : counts) {
    if (fc.first >= elementPatterns.size() || elementPatterns[fc.first].empty()) continue;
    std::vector<std::vector<peak>>& powers = elementPatterns[fc.first];
    unsigned long n = static_cast<unsigned long>(fc.second);
    for (unsigned bit = 0; (n >> bit) != 0; ++bit) {
      if (bit >= powers.size()) {
        if (!affordable(powers[bit - 1], powers[bit - 1])) {
          pattern.clear();
          return;
        }
        std::vector<peak> next;
        convolute_basic(next, powers[bit - 1], powers[bit - 1]);
        prune(next, trim);
        powers.push_back(std::move(next));
      }
      if ((n >> bit) & 1UL) {
        if (!affordable(pattern, powers[bit])) {
          pattern.clear();
          return;
        }
        convolute_basic(result, pattern, powers[bit]);
        prune(result, trim);
        pattern.swap(result);
      }
    }
  }
  if (charge != 0) {
    const double z = std::abs(static_cast<double>(charge));
    const double shift = charge > 0 ? -electronMass : electronMass;
    for (peak& l : pattern) l.mass = l.mass / z + shift;
  }
}

void QxIsoPat::convolute_basic(std::vector<peak>& result, const std::vector<peak>& a,
                               const std::vector<peak>& b) {
  result.clear();
  if (a.empty() || b.empty()) return;
  result.resize(a.size() + b.size() - 1);
  for (size_t k = 0; k < result.size(); ++k) {
    size_t iFirst = k >= b.size() ? k - b.size() + 1 : 0;
    size_t iLast = std::min(k, a.size() - 1);
    double P = 0.0, weighted = 0.0;
    for (size_t i = iFirst; i <= iLast; ++i) {
      double w = a[i].abundance * b[k - i].abundance;
      P += w;
      weighted += (a[i].mass + b[k - i].mass) * w;
    }
    result[k] = P == 0.0 ? peak{kGapMass, 0.0} : peak{weighted / P, P};
  }
}

void QxIsoPat::prune(std::vector<peak>& lines, double limit) {
  size_t first = 0;
  while (first < lines.size() && !(lines[first].abundance > limit)) ++first;
  size_t last = lines.size();
  while (last > first && !(lines[last - 1].abundance > limit)) --last;
  lines.erase(lines.begin() + last, lines.end());
  lines.erase(lines.begin(), lines.begin() + first);
}

}  // namespace QxIsoPat
