// SPDX-License-Identifier: MIT
#include "chem/MassDecomp.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "chem/PeriodicTable.h"
#include "frame/TextConversion.h"

namespace {

constexpr double kMinComponentMass = 0.5;  // nominal mass at least 1
constexpr double kMaxComponentMass = 100000;
constexpr double kMaxWindowWidth = 1000000;  // nominal masses searched by one query

}  // namespace

void TMassDecomp::NominalWindow(double targetMass, double tolerance, double& low, double& high) {
  // The nominal mass of a candidate differs from its exact mass by its mass defect. Below the
  // target: up to 0.12 % of the mass, a margin over the CH2 chain's +0.112 %, the most
  // hydrogen-rich composition. Above: about half of oxygen's -0.032 % over the whole mass, plus
  // 0.054 u for a few heavier atoms such as sulfur or chlorine (-0.028 u and -0.031 u each).
  low = std::max(0.0, std::trunc(targetMass - 0.0012 * targetMass - tolerance + 0.5));
  high = std::trunc(targetMass + 0.00016 * targetMass + 0.054 + tolerance + 0.5);
}

bool TMassDecomp::IsAdmissible(double targetMass, double tolerance,
                               const std::vector<double>& masses,
                               const std::vector<std::string>& labels,
                               const std::vector<int>& filterComponent,
                               const std::vector<int>& filterReference,
                               const std::vector<double>& filterMin,
                               const std::vector<double>& filterMax, std::string* why) {
  auto refuse = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  if (masses.empty()) return refuse("no components");
  if (labels.size() < masses.size()) return refuse("fewer labels than component masses");
  for (size_t k = 0; k < masses.size(); ++k)
    if (!std::isfinite(masses[k]) || masses[k] < kMinComponentMass || masses[k] > kMaxComponentMass)
      return refuse("component " + std::to_string(k) + " mass " + std::to_string(masses[k]) +
                    " outside 0.5..100000 u");
  const size_t nbrFilters = filterComponent.size();
  if (filterReference.size() < nbrFilters || filterMin.size() < nbrFilters ||
      filterMax.size() < nbrFilters)
    return refuse("the filter vectors differ in length");
  const int n = static_cast<int>(masses.size());
  const std::string range = " outside 0.." + std::to_string(n - 1);
  for (size_t f = 0; f < nbrFilters; ++f) {
    if (filterComponent[f] < 0 || filterComponent[f] >= n)
      return refuse("filter " + std::to_string(f) + ": component index " +
                    std::to_string(filterComponent[f]) + range);
    if (filterReference[f] < -1 || filterReference[f] >= n)
      return refuse("filter " + std::to_string(f) + ": reference index " +
                    std::to_string(filterReference[f]) + range + " (or -1)");
  }
  if (!std::isfinite(targetMass) || targetMass < 0)
    return refuse("target mass must be finite and not negative");
  if (!std::isfinite(tolerance) || tolerance < 0)
    return refuse("tolerance must be finite and not negative");
  const int lightest =
      static_cast<int>(NominalMass(*std::min_element(masses.begin(), masses.end())));
  for (double m : masses)
    if (Lcm(lightest, static_cast<int>(NominalMass(m))) > std::numeric_limits<int32_t>::max())
      return refuse("the nominal component masses have a least common multiple beyond 32 bits");
  double low, high;
  NominalWindow(targetMass, tolerance, low, high);
  if (high - low + 1 > kMaxWindowWidth)
    return refuse("the search window spans more than 1,000,000 nominal masses");
  return true;
}

TMassDecomp::TMassDecomp(double targetMass, double tolerance, std::vector<double> masses,
                         std::vector<std::string> labels, std::vector<int> filterComponent,
                         std::vector<int> filterReference, std::vector<double> filterMin,
                         std::vector<double> filterMax, bool pruneByMassDefect)
    : targetMass(targetMass), tolerance(tolerance), pruneByMassDefect(pruneByMassDefect) {
  if (!IsAdmissible(targetMass, tolerance, masses, labels, filterComponent, filterReference,
                    filterMin, filterMax))
    return;
  valid = true;

  for (size_t f = 0; f < filterComponent.size(); ++f)
    filters.push_back({filterComponent[f], filterReference[f], filterMin[f], filterMax[f]});
  for (size_t k = 0; k < masses.size(); ++k) components.push_back({masses[k], labels[k]});
  std::stable_sort(
      components.begin(), components.end(),
      [](const TComponentInfo& a, const TComponentInfo& b) { return a.mass < b.mass; });
  nbrComponents = static_cast<uint32_t>(components.size());

  // Filters name the caller's order; components of equal mass map to the last of them.
  auto sortedIndex = [&](int callerIndex) {
    int found = 0;
    for (uint32_t k = 0; k < nbrComponents; ++k)
      if (components[k].mass == masses[callerIndex]) found = static_cast<int>(k);
    return found;
  };
  for (TElementFilter& f : filters) {
    f.component = sortedIndex(f.component);
    if (f.reference != -1) f.reference = sortedIndex(f.reference);
  }

  for (const TComponentInfo& comp : components) weights.push_back(NominalMass(comp.mass));
  CreateErt();
  PrepareBounds();

  double low, high;
  NominalWindow(targetMass, tolerance, low, high);
  minNominalMass = static_cast<uint32_t>(low);
  maxNominalMass = static_cast<uint32_t>(high);

  results.clear();
  const unsigned top = nbrComponents - 1;
  for (uint64_t m = minNominalMass; m <= maxNominalMass && !aborted; ++m) {
    currentMass = static_cast<uint32_t>(m);
    if (ert[top][currentMass % weights[0]] > currentMass) continue;
    massResults.clear();
    current.counts.assign(nbrComponents, 0);
    // The count array lives only while this nominal mass is decomposed.
    std::vector<unsigned> c(nbrComponents, 0);
    fixedAbove[top] = 0;
    if (!pruneByMassDefect || Reachable(currentMass, top, 0)) FindAll(currentMass, top, c.data());
    if (results.empty())
      results.swap(massResults);
    else
      results.insert(results.end(), std::make_move_iterator(massResults.begin()),
                     std::make_move_iterator(massResults.end()));
  }
  massResults.clear();
  RankResults();
  nbrResults = static_cast<int>(results.size());
}

void TMassDecomp::RankResults() {
  // Sorting light (deviation, position) keys and moving each result once is much cheaper than
  // sorting the results themselves; the position keeps equal deviations in the order found.
  std::vector<std::pair<double, size_t>> keys(results.size());
  for (size_t r = 0; r < results.size(); ++r) keys[r] = {std::fabs(results[r].massError), r};
  std::sort(keys.begin(), keys.end());
  // Apply the permutation in place, one cycle at a time, so that no second array is needed.
  std::vector<bool> placed(results.size(), false);
  for (size_t start = 0; start < results.size(); ++start) {
    if (placed[start]) continue;
    TResult held = std::move(results[start]);
    size_t to = start;
    while (true) {
      placed[to] = true;
      const size_t from = keys[to].second;
      if (from == start) break;
      results[to] = std::move(results[from]);
      to = from;
    }
    results[to] = std::move(held);
  }
}

void TMassDecomp::CreateErt() {
  const uint32_t w0 = weights[0];
  ert.assign(nbrComponents, std::vector<uint32_t>(w0, infinity));
  for (auto& row : ert) row[0] = 0;
  for (uint32_t i = 1; i < nbrComponents; ++i) {
    const uint32_t wi = weights[i];
    const uint32_t d = static_cast<uint32_t>(Gcd(static_cast<int>(w0), static_cast<int>(wi)));
    const std::vector<uint32_t>& prev = ert[i - 1];
    std::vector<uint32_t>& row = ert[i];
    for (uint32_t p = 0; p < d; ++p) {
      uint64_t n = infinity;
      for (uint32_t q = p; q < w0; q += d) n = std::min<uint64_t>(n, prev[q]);
      if (n == infinity) continue;
      row[n % w0] = static_cast<uint32_t>(n);
      // Values beyond 32 bits exceed every searchable mass and are kept as unreachable.
      for (uint32_t step = 0; step < w0 / d; ++step) {
        n += wi;
        const uint32_t r = static_cast<uint32_t>(n % w0);
        n = std::min<uint64_t>(n, prev[r]);
        row[r] = static_cast<uint32_t>(std::min<uint64_t>(n, infinity));
      }
    }
  }
}

void TMassDecomp::PrepareBounds() {
  steps.resize(nbrComponents);
  lowFactor.resize(nbrComponents);
  highFactor.resize(nbrComponents);
  fixedAbove.assign(nbrComponents, 0);
  double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
  for (uint32_t k = 0; k < nbrComponents; ++k) {
    const double defectPerUnit = (components[k].mass - weights[k]) / weights[k];
    lowest = std::min(lowest, defectPerUnit);
    highest = std::max(highest, defectPerUnit);
    lowFactor[k] = 1 + lowest;
    highFactor[k] = 1 + highest;
  }
  for (uint32_t k = 1; k < nbrComponents; ++k) {
    TStep& step = steps[k];
    step.L = Lcm(static_cast<int>(weights[0]), static_cast<int>(weights[k]));
    step.l = step.L / weights[k];
    step.inverseL = 1.0 / static_cast<double>(step.L);
    // One step adds l of component k and removes L nominal units from the open ones.
    const double added = step.l * components[k].mass, removed = static_cast<double>(step.L);
    step.lowSlope = added - removed * lowFactor[k - 1];
    step.highSlope = added - removed * highFactor[k - 1];
    step.lowInverse = step.lowSlope != 0 ? 1 / step.lowSlope : 0;
    step.highInverse = step.highSlope != 0 ? 1 / step.highSlope : 0;
  }
  // The margin covers rounding of the sums, so that no candidate on the edge is pruned.
  const double margin = 1e-9 * (targetMass + tolerance + 1);
  acceptLow = targetMass - tolerance - margin;
  acceptHigh = targetMass + tolerance + margin;
}

bool TMassDecomp::Reachable(int64_t mass, unsigned level, double fixedMass) const {
  // With nominal sum m over components 0..level, their mass defect lies between m times the
  // smallest and m times the largest defect per nominal unit among them.
  const double m = static_cast<double>(mass);
  return fixedMass + m * lowFactor[level] <= acceptHigh &&
         fixedMass + m * highFactor[level] >= acceptLow;
}

namespace {

// Narrows [first, last] to the steps k that may satisfy base + k * slope <= bound (upper) or
// >= bound (lower); one step of slack on the cut side absorbs rounding.
inline void ClipSteps(double base, double slope, double inverse, double bound, bool upper,
                      int64_t& first, int64_t& last) {
  if (slope == 0) {
    if (upper ? base > bound : base < bound) last = first - 1;
    return;
  }
  const double k = (bound - base) * inverse;
  if (upper == (slope > 0)) {  // k is the largest admissible step
    if (k < static_cast<double>(last)) {
      const double x = std::max(k, -1.0);
      int64_t t = static_cast<int64_t>(x);
      if (t > x) --t;
      last = t + 1;
    }
  } else if (k > static_cast<double>(first)) {  // k is the smallest admissible step
    const double x = std::min(k, static_cast<double>(last) + 1);
    int64_t t = static_cast<int64_t>(x);
    if (t < x) ++t;
    first = t - 1;
  }
}

}  // namespace

void TMassDecomp::FindAll(unsigned mass, unsigned i, unsigned* c) {
  if (aborted) return;
  // Pruned branches cost no candidates, so a query with almost nothing in its band could walk
  // for ages. Every node entered holds a decomposition, and each decomposition lies below at
  // most nbrComponents nodes: past this many nodes the plain walk would have hit its limit.
  if (pruneByMassDefect &&
      ++nbrNodes > static_cast<uint64_t>(nbrComponents) * maxCandidates + nbrComponents) {
    aborted = true;
    return;
  }
  const uint32_t w0 = weights[0];
  if (i == 0) {
    c[0] = w0 == 1 ? mass : mass / w0;
    ++nbrCandidates;
    if (nbrCandidates >= static_cast<uint32_t>(maxCandidates)) aborted = true;
    double exact = 0;
    for (uint32_t k = 0; k < nbrComponents; ++k) exact += c[k] * components[k].mass;
    if (std::fabs(targetMass - exact) <= tolerance && Filter(c)) Record(c, exact);
    return;
  }
  const TStep& step = steps[i];
  const int64_t wi = weights[i], L = step.L, l = step.l;
  const double mi = components[i].mass, above = fixedAbove[i];
  const std::vector<uint32_t>& table = ert[i - 1];
  for (int64_t j = 0; j < l; ++j) {
    const int64_t start = static_cast<int64_t>(mass) - j * wi;
    if (start < 0) break;  // every later j starts lower still
    const uint32_t e = table[w0 == 1 ? 0 : static_cast<uint32_t>(start) % w0];
    if (e == infinity || start < e) continue;
    // Stepping by L keeps the residue, so the table entry bounds every step alike.
    int64_t first = 0, last = static_cast<int64_t>((start - e) * step.inverseL);
    // The reciprocal may be off by one either way; integer division is far slower here.
    if (last * L > start - e) --last;
    if ((last + 1) * L <= start - e) ++last;
    if (pruneByMassDefect) {
      // Both bounds of Reachable are linear in the step k: jump straight to the steps inside.
      const double base = above + j * mi;
      ClipSteps(base + start * lowFactor[i - 1], step.lowSlope, step.lowInverse, acceptHigh, true,
                first, last);
      if (first > last) continue;
      ClipSteps(base + start * highFactor[i - 1], step.highSlope, step.highInverse, acceptLow,
                false, first, last);
    }
    for (int64_t k = first; k <= last; ++k) {
      c[i] = static_cast<unsigned>(j + k * l);
      const int64_t rest = start - k * L;
      const double fixed = above + c[i] * mi;
      if (pruneByMassDefect && !Reachable(rest, i - 1, fixed)) continue;
      fixedAbove[i - 1] = fixed;
      FindAll(static_cast<unsigned>(rest), i - 1, c);
      if (aborted) return;
    }
  }
}

bool TMassDecomp::Filter(unsigned* c) {
  for (const TElementFilter& f : filters) {
    double x;
    if (f.reference == -1) {
      x = c[f.component];
    } else {
      if (c[f.reference] == 0) return false;
      x = static_cast<double>(c[f.component]) / c[f.reference];
    }
    if (x < f.minValue || x > f.maxValue) return false;
  }
  return true;
}

void TMassDecomp::Record(unsigned* c, double mass) {
  current.counts.assign(c, c + nbrComponents);
  parts.clear();
  for (uint32_t k = 0; k < nbrComponents; ++k) {
    if (c[k] == 0) continue;
    part = components[k].name;
    if (c[k] > 1) part += CountText(c[k]);
    parts.push_back(part);
  }
  std::sort(parts.begin(), parts.end());
  current.formula.clear();
  for (const std::string& p : parts) current.formula += p;
  current.mass = mass;
  current.massError = targetMass - mass;
  massResults.push_back(current);
}

const std::string& TMassDecomp::CountText(unsigned count) {
  // Stream formatting costs more than the search itself; each count is formatted once.
  if (count >= kCachedCountTexts) {
    uncachedText = IntToString(static_cast<int>(count));
    return uncachedText;
  }
  if (countTexts.size() <= count) countTexts.resize(count + 1);
  if (countTexts[count].empty()) countTexts[count] = IntToString(static_cast<int>(count));
  return countTexts[count];
}

int TMassDecomp::Gcd(int a, int b) {
  unsigned x = static_cast<unsigned>(a), y = static_cast<unsigned>(b);
  while (y != 0) {
    const unsigned r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int>(x);
}

int64_t TMassDecomp::Lcm(int a, int b) {
  const int g = Gcd(a, b);
  if (g == 0) return 0;
  return static_cast<int64_t>(a) / g * b;
}

TResult TMassDecomp::GetCompomer(int index) {
  if (index < 0 || index >= nbrResults) return TResult{{}, "", 0, 0};
  return results[index];
}

std::string TMassDecomp::IntToString(int value) { return ::IntToString(value); }
