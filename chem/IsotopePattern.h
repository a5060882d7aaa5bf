// SPDX-License-Identifier: MIT
// Isotope patterns of a molecule given as atom counts per element: the estimated method (one
// line per nominal mass, by convolution of element distributions) and the exact method (one
// line per distinct exact mass, by enumeration of isotope compositions).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "chem/PeriodicTable.h"

namespace QxIsoPat {

// One line: mass in u (m/z after the charge step) and abundance (a probability inside the
// calculator; the lines of one complete distribution sum to 1).
struct peak {
  double mass;
  double abundance;
};

// Mass of the gap lines that hold a nominal mass without any variant in the estimated method.
constexpr double kGapMass = -10000000.0;

// A buffer of plain values that is grown, never shrunk, and neither kept nor zeroed when it
// grows: its user writes every value before reading it.
template <class T>
class ScratchArray {
 public:
  T* Get(size_t n) {
    if (n > capacity_) {
      const size_t grown = capacity_ + capacity_ / 2;
      capacity_ = n > grown ? n : grown;
      data_.reset();
      data_.reset(new T[capacity_]);
    }
    return data_.get();
  }

 private:
  std::unique_ptr<T[]> data_;
  size_t capacity_ = 0;
};

// Working storage of the exact product when one component is an evenly spaced ladder.
struct LadderScratch {
  std::vector<peak> rungs;       // the ladder by ascending mass
  double step = 0.0;             // mass between neighbouring rungs
  size_t mode = 0;               // rung of the largest probability
  std::vector<peak> rests;       // per combination of the other components: before, then after it
  std::vector<double> restMass;  // per rest: its mass, for the ordering
  std::vector<size_t> first, last, nu;     // per rest: its run of rungs [first, last), cluster
  std::vector<peak> keys, keySpare;        // (remainder, rest index), to order the rests
  std::vector<size_t> cursor;              // per cluster: next place to write
  ScratchArray<double> mass, probability;  // the lines placed
  bool placed = false;  // whether the last product was placed this way (the tests ask)
};

// Working storage of the exact method. A caller that computes pattern after pattern keeps one
// and passes it in, so a large pattern does not fault in and free fresh pages on every call.
struct ExactScratch {
  C_PeriodicTable table;                      // built once rather than for every pattern
  std::vector<std::vector<peak>> components;  // lines of each element, then of the product
  ScratchArray<peak> lines, spare;
  LadderScratch ladder;
};

class QxIsoPat {
 public:
  // Computes the pattern of counts (atoms per element index) with net charge into masses and
  // abundances (emptied first; abundances scaled so the largest line is 100). The exact method
  // keeps every isotope composition whose probability is at least limit; the estimated method
  // trims lines not above limit at both ends after each convolution. An exact pattern of more
  // than kMaxExactLines lines, or an exhausted allocation there, leaves both vectors empty, and
  // so does an estimated one that would take more than kMaxConvolutionWork line products.
  // fixedMass is the neutral mass of atoms fixed to one isotope (isotope labels), not part of
  // counts: it enters as one more distribution of a single line of probability 1.
  // scratch, when given, is the exact method's working storage and element table (else fresh
  // ones are used).
  QxIsoPat(std::vector<double>& masses, std::vector<double>& abundances,
           const std::vector<unsigned>& counts, int charge, double limit, bool exact,
           double fixedMass = 0.0, ExactScratch* scratch = nullptr);

  // Estimated method for the constructor: the element distributions of counts combined, the
  // charge applied, lines of probability 0 dropped, the largest scaled to 100.
  void EstimatedIsotopePattern(std::vector<double>& masses, std::vector<double>& abundances,
                               const std::vector<unsigned>& counts, C_PeriodicTable& table,
                               int charge, double limit, double fixedMass);
  // Estimated combination: pattern holds the starting list on entry and the result on return;
  // result is scratch.
  void calculate(std::vector<peak>& result, std::vector<peak>& pattern,
                 std::map<unsigned long, long>& formulaCounts, double limit, long charge);
  // Nominal-mass convolution: line k of result collects every pair (i, j) with i + j = k, with
  // the probability-weighted mean mass; an empty bin becomes a gap line.
  void convolute_basic(std::vector<peak>& result, const std::vector<peak>& a,
                       const std::vector<peak>& b);
  // Removes the leading and the trailing run of lines whose abundance is not above limit.
  void prune(std::vector<peak>& lines, double limit);

  // Exact method: per element the isotope compositions of its atoms, then their product over
  // the elements (and a single line at fixedMass when it is not 0). Appends lines in
  // ascending m/z; false when the result would be too large.
  bool GetExactIsotopePattern(std::vector<double>& masses, std::vector<double>& abundances,
                              const std::vector<unsigned>& counts, C_PeriodicTable& table,
                              int charge, double limit, double fixedMass = 0.0);
  bool GetExactIsotopePattern(std::vector<double>& masses, std::vector<double>& abundances,
                              const std::vector<unsigned>& counts, C_PeriodicTable& table,
                              int charge, double limit, double fixedMass, ExactScratch& scratch);
  // One combination stage over n components (component i: nbrLines[i] lines of lineMass[i]
  // and lineAbundance[i]): every combination with probability at least limit, lines of equal
  // mass (within 1e-10 u) merged, the charge applied, appended in ascending mass. Combinations
  // below the limit are never visited. False (nothing appended) when more than kMaxExactLines
  // combinations would be kept. scratch, when given, is the working storage.
  bool GetExactIsotopePattern2(std::vector<double>& masses, std::vector<double>& abundances, int n,
                               int* nbrLines, double** lineMass, double** lineAbundance, int charge,
                               double limit, ExactScratch* scratch = nullptr);
  // Advances index over all combinations, index[0] fastest; false after the last one.
  bool NextIsotopomer(int* index, int* nbrLines, int n);
  // n! as a double (1 for 0).
  static double Fact(unsigned n);

  // The isotope compositions of n atoms of el with probability at least threshold, as lines
  // (mass, probability), in no particular order. False when more than maxLines would be kept.
  static bool ElementCompositions(std::vector<peak>& lines, const TElement& el, unsigned n,
                                  double threshold, size_t maxLines);
  // Number of isotope compositions of n atoms of el, C(n + k - 1, k - 1) for k isotopes.
  static double CompositionCount(const TElement& el, unsigned n);
  // Probability of the most probable isotope composition of n atoms of el.
  static double MostProbableComposition(const TElement& el, unsigned n);
  // Sorts lines by mass (equal masses by probability) and merges lines within 1e-10 u of the
  // first line of their group into one line with that mass and the summed probability.
  static void MergeEqualMasses(std::vector<peak>& lines);

  // Refusal size of the exact method.
  static constexpr size_t kMaxExactLines = 10000000;
  // Line products all convolutions of one estimated pattern may take (a fraction of a second);
  // beyond them the pattern comes back empty.
  static constexpr double kMaxConvolutionWork = 1e8;

  std::vector<std::vector<std::vector<peak>>> elementPatterns;
  std::map<unsigned long, long> formulaCounts;
};

}  // namespace QxIsoPat
