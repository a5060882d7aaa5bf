// SPDX-License-Identifier: MIT
// Mass decomposition: every combination of non-negative counts of the caller's components whose
// exact mass lies within a tolerance of a measured mass, ranked by absolute deviation.
//
// The components are reduced to integer (nominal) masses; an extended residue table over them
// lets a round-robin backtracking visit only integer decompositions that exist. Branches whose
// exact mass provably cannot come within the tolerance are pruned by the components' mass
// defects, which changes no answer but keeps the candidate budget for plausible compositions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TComponentInfo {
  double mass;       // exact mass, u
  std::string name;  // label used in the sum formula
};

// Bounds the count of `component` (reference -1) or the ratio count(component) / count(reference).
struct TElementFilter {
  int component;
  int reference;
  double minValue;
  double maxValue;
};

struct TResult {
  std::vector<uint32_t> counts;  // one count per component, in the sorted component order
  std::string formula;
  double mass;       // exact mass of the candidate, u
  double massError;  // target mass minus mass, u
};

class TMassDecomp {
 public:
  // Runs the whole search. The filter vectors are read at the positions of filterComponent;
  // labels are read at the positions of masses. A query that IsAdmissible refuses searches
  // nothing (valid stays false). pruneByMassDefect = false walks every integer decomposition
  // (kept to hold the pruned search against the plain one).
  TMassDecomp(double targetMass, double tolerance, std::vector<double> masses,
              std::vector<std::string> labels, std::vector<int> filterComponent,
              std::vector<int> filterReference, std::vector<double> filterMin,
              std::vector<double> filterMax, bool pruneByMassDefect = true);

  // True when the query can be searched: at least one component, every component mass finite
  // and within 0.5..100000 u, filter indices inside the component list (references may be -1),
  // filter vectors and labels long enough, target mass and tolerance finite and not negative,
  // the least common multiple of the lightest nominal mass with each other one within 32-bit
  // signed range, and a nominal window of at most 1,000,000 masses. A refusal names its reason
  // in *why when why is not null.
  static bool IsAdmissible(double targetMass, double tolerance, const std::vector<double>& masses,
                           const std::vector<std::string>& labels,
                           const std::vector<int>& filterComponent,
                           const std::vector<int>& filterReference,
                           const std::vector<double>& filterMin,
                           const std::vector<double>& filterMax, std::string* why = nullptr);

  void CreateErt();
  void FindAll(unsigned mass, unsigned i, unsigned* c);
  bool Filter(unsigned* c);
  static int Gcd(int a, int b);
  // Computed as a / Gcd(a, b) * b in 64 bits, so that no intermediate product overflows.
  static int64_t Lcm(int a, int b);
  // A copy of results[index], or an empty result for an index outside the results.
  TResult GetCompomer(int index);
  static std::string IntToString(int value);

  int nbrResults = 0;
  uint32_t nbrCandidates = 0;
  bool aborted = false;
  uint32_t currentMass = 0;
  double targetMass = 0;
  uint32_t minNominalMass = 0, maxNominalMass = 0;
  double tolerance = 0;
  std::vector<uint32_t> weights;
  std::vector<TComponentInfo> components;
  uint32_t nbrComponents = 0;
  std::vector<std::vector<uint32_t>> ert;
  uint32_t infinity = 4294967295u;
  std::vector<TResult> results;
  std::vector<TResult> massResults;
  TResult current;
  std::vector<TElementFilter> filters;
  std::vector<std::string> parts;
  std::string part;
  int maxCandidates = 999999;

  bool valid = false;  // the query was admissible and has been searched
  bool pruneByMassDefect = true;
  uint64_t nbrNodes = 0;  // backtracking nodes entered by the pruned search

 private:
  // Nominal window of a query before conversion to integers; the lower bound is never negative.
  static void NominalWindow(double targetMass, double tolerance, double& low, double& high);
  void PrepareBounds();
  void RankResults();
  // Whether components 0..level with nominal sum `mass`, on top of `fixedMass` from the
  // components above, can still reach the accepted exact-mass band.
  bool Reachable(int64_t mass, unsigned level, double fixedMass) const;
  void Record(unsigned* c, double mass);
  const std::string& CountText(unsigned count);

  // One step of the backtracking at level i: l more of component i, L = Lcm(weights[0],
  // weights[i]) fewer nominal units for the components below, and how that moves the bounds.
  struct TStep {
    int64_t L = 0, l = 0;
    double inverseL = 0;
    double lowSlope = 0, highSlope = 0, lowInverse = 0, highInverse = 0;
  };
  std::vector<TStep> steps;
  std::vector<double> lowFactor;         // 1 + smallest defect per nominal unit among 0..level
  std::vector<double> highFactor;        // 1 + largest defect per nominal unit among 0..level
  std::vector<double> fixedAbove;        // exact mass of the components above each level
  double acceptLow = 0, acceptHigh = 0;  // accepted band widened by a rounding margin
  static constexpr unsigned kCachedCountTexts = 4096;
  std::vector<std::string> countTexts;  // decimal text per count below kCachedCountTexts
  std::string uncachedText;
};
