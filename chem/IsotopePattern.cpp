#include "chem/IsotopePattern.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace QxIsoPat {

namespace {

constexpr double kMergeTolerance = 1e-10;

// Neutral mass to m/z: (m - z * electronMass) / |z|.
inline double ToMassToCharge(double mass, int charge) {
  return charge == 0 ? mass
                     : (mass - charge * electronMass) / std::abs(static_cast<double>(charge));
}

// Depth-first walk over the isotope counts of one element, one isotope per level. The value
// carried into a level bounds every composition below it, and along one level it is a
// binomial in the count, so each level walks out from its mode and stops where the bound
// falls below the threshold: compositions below it are never visited.
class CompositionWalk {
 public:
  // With out null the walk only counts.
  CompositionWalk(const TElement& el, double threshold, size_t maxLines, std::vector<peak>* out)
      : k_(el.nbrIsotopes),
        mass_(el.isotopeMass),
        threshold_(threshold),
        maxLines_(maxLines),
        out_(out) {
    for (int i = 0; i < k_; ++i) p_[i] = el.isotopeAbundance[i] * 0.01;
    suffix_[k_] = 0.0;
    for (int i = k_ - 1; i >= 0; --i) suffix_[i] = suffix_[i + 1] + p_[i];
  }

  bool Run(unsigned n) {
    Node(0, n, std::pow(suffix_[0], static_cast<double>(n)), 0.0);
    return !overflow_;
  }

  size_t Counted() const { return counted_; }

 private:
  void Emit(double mass, double probability) {
    if (++counted_ > maxLines_) {
      overflow_ = true;
      return;
    }
    if (out_ != nullptr) out_->push_back({mass, probability});
  }

  // bound: the probability mass of all compositions below this node, with the remaining
  // `rest` atoms spread over isotopes level..k-1.
  void Node(int level, unsigned rest, double bound, double mass) {
    if (overflow_) return;
    if (level == k_ - 1) {
      if (bound >= threshold_) Emit(mass + rest * mass_[level], bound);
      return;
    }
    const double Q = suffix_[level], Qnext = suffix_[level + 1];
    const double m = mass_[level];
    if (rest == 0 || !(Q > 0.0) || p_[level] == 0.0 || Qnext == 0.0) {
      // Degenerate binomial: all atoms stay off this isotope, or all take it.
      const unsigned sure = (Q > 0.0 && Qnext == 0.0 && p_[level] > 0.0) ? rest : 0;
      if (!(0.0 >= threshold_)) {  // only the sure count can pass
        if (bound >= threshold_) Node(level + 1, rest - sure, bound, mass + sure * m);
        return;
      }
      for (unsigned c = 0; c <= rest && !overflow_; ++c)
        Node(level + 1, rest - c, c == sure ? bound : 0.0, mass + c * m);
      return;
    }
    const double q = p_[level] / Q;
    const double logQ = std::log(q), log1Q = std::log(Qnext / Q);
    const double ratio = q * Q / Qnext;  // q / (1 - q)
    unsigned mode = static_cast<unsigned>(std::floor((rest + 1.0) * q));
    if (mode > rest) mode = rest;
    const double lgRest = std::lgamma(rest + 1.0);
    const double vMode =
        bound * std::exp(lgRest - std::lgamma(mode + 1.0) - std::lgamma(rest - mode + 1.0) +
                         mode * logQ + (rest - mode) * log1Q);
    double v = vMode;
    for (unsigned c = mode;; ++c) {
      if (!(v >= threshold_) || overflow_) break;
      Node(level + 1, rest - c, v, mass + c * m);
      if (c == rest) break;
      v *= static_cast<double>(rest - c) / (c + 1.0) * ratio;
    }
    v = vMode;
    for (unsigned c = mode; c > 0;) {
      v *= static_cast<double>(c) / (rest - c + 1.0) / ratio;
      --c;
      if (!(v >= threshold_) || overflow_) break;
      Node(level + 1, rest - c, v, mass + c * m);
    }
  }

  int k_;
  const double* mass_;
  double p_[16];
  double suffix_[17];
  double threshold_;
  size_t maxLines_;
  std::vector<peak>* out_;
  size_t counted_ = 0;
  bool overflow_ = false;
};

// Branch and bound over components whose lines are sorted by descending probability: a
// prefix is extended only while it can still reach the limit with the best lines of the
// remaining components. Counting first lets the result be refused before it is built.
class ProductWalk {
 public:
  ProductWalk(std::vector<std::vector<peak>>& components, double limit)
      : comps_(components), limit_(limit), best_(components.size() + 1, 1.0) {
    for (size_t d = comps_.size(); d-- > 0;)
      best_[d] = best_[d + 1] * (comps_[d].empty() ? 0.0 : comps_[d].front().abundance);
  }

  // Number of combinations kept, or more than cap when it exceeds cap.
  size_t Count(size_t cap) {
    count_ = 0;
    cap_ = cap;
    CountFrom(0, 1.0);
    return count_;
  }

  // Writes exactly the lines that Count found (out must hold that many).
  void Emit(peak* out) {
    out_ = out;
    used_ = 0;
    EmitFrom(0, 1.0, 0.0);
  }

 private:
  // Lines of the last component that keep prefix probability P.
  size_t LastRun(double P) const {
    const std::vector<peak>& last = comps_.back();
    double lim = limit_;
    return std::partition_point(last.begin(), last.end(),
                                [P, lim](const peak& l) { return P * l.abundance >= lim; }) -
           last.begin();
  }

  void CountFrom(size_t d, double P) {
    if (d + 1 == comps_.size()) {
      count_ += LastRun(P);
      return;
    }
    for (const peak& l : comps_[d]) {
      double Pl = P * l.abundance;
      if (!(Pl * best_[d + 1] >= limit_) || count_ > cap_) break;
      CountFrom(d + 1, Pl);
    }
  }

  void EmitFrom(size_t d, double P, double mass) {
    if (d + 1 == comps_.size()) {
      const std::vector<peak>& last = comps_.back();
      size_t run = LastRun(P);
      for (size_t j = 0; j < run; ++j)
        out_[used_ + j] = {mass + last[j].mass, P * last[j].abundance};
      used_ += run;
      return;
    }
    for (const peak& l : comps_[d]) {
      double Pl = P * l.abundance;
      if (!(Pl * best_[d + 1] >= limit_)) break;
      EmitFrom(d + 1, Pl, mass + l.mass);
    }
  }

  std::vector<std::vector<peak>>& comps_;
  double limit_;
  std::vector<double> best_;  // best_[d]: product of the top probabilities of components d..
  size_t count_ = 0, cap_ = 0, used_ = 0;
  peak* out_ = nullptr;
};

}  // namespace

QxIsoPat::QxIsoPat(std::vector<double>& masses, std::vector<double>& abundances,
                   const std::vector<unsigned>& counts, int charge, double limit, bool exact,
                   double fixedMass) {
  masses.clear();
  abundances.clear();
  C_PeriodicTable table;
  if (exact) {
    try {
      if (!GetExactIsotopePattern(masses, abundances, counts, table, charge, limit, fixedMass)) {
        masses.clear();
        abundances.clear();
      }
    } catch (...) {
      masses.clear();
      abundances.clear();
    }
    return;
  }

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

double QxIsoPat::MostProbableComposition(const TElement& el, unsigned n) {
  const int k = el.nbrIsotopes;
  double p[16];
  double c[16];
  for (int i = 0; i < k; ++i) p[i] = el.isotopeAbundance[i] * 0.01;
  // Start near the mode and move single atoms between isotopes while that raises the
  // probability; the multinomial is log-concave, so the local maximum is the global one.
  double total = 0.0;
  for (int i = 0; i < k; ++i) total += p[i];
  double placed = 0.0;
  int top = 0;
  for (int i = 0; i < k; ++i) {
    c[i] = total > 0.0 ? std::floor(n * p[i] / total) : 0.0;
    placed += c[i];
    if (p[i] > p[top]) top = i;
  }
  c[top] += n - placed;
  for (int guard = 0; guard < 100000; ++guard) {
    int from = -1, to = -1;
    double bestRatio = 1.0 + 1e-12;
    for (int a = 0; a < k; ++a) {
      if (c[a] < 1.0 || p[a] == 0.0) continue;
      for (int b = 0; b < k; ++b) {
        if (b == a || p[b] == 0.0) continue;
        double ratio = c[a] / (c[b] + 1.0) * p[b] / p[a];
        if (ratio > bestRatio) {
          bestRatio = ratio;
          from = a;
          to = b;
        }
      }
    }
    if (from < 0) break;
    c[from] -= 1.0;
    c[to] += 1.0;
  }
  double logP = std::lgamma(n + 1.0);
  for (int i = 0; i < k; ++i) {
    if (c[i] == 0.0) continue;
    if (p[i] == 0.0) return 0.0;
    logP += c[i] * std::log(p[i]) - std::lgamma(c[i] + 1.0);
  }
  return std::exp(logP);
}

double QxIsoPat::CompositionCount(const TElement& el, unsigned n) {
  double all = 1.0;
  for (int i = 1; i < el.nbrIsotopes; ++i) all = all * (n + i) / i;
  return all;
}

bool QxIsoPat::ElementCompositions(std::vector<peak>& lines, const TElement& el, unsigned n,
                                   double threshold, size_t maxLines) {
  lines.clear();
  if (el.nbrIsotopes == 0) return true;
  // At most 1 / threshold compositions can reach a positive threshold, and there are
  // C(n + k - 1, k - 1) in all; only when both bounds exceed maxLines is a counting walk
  // needed to refuse before storing.
  const double all = CompositionCount(el, n);
  double bound = threshold > 0.0 ? std::min(all, 1.0 / threshold) : all;
  if (!(threshold > 0.0) && threshold == threshold && all > maxLines) return false;
  if (bound > maxLines) {
    CompositionWalk counter(el, threshold, maxLines, nullptr);
    if (!counter.Run(n)) return false;
    lines.reserve(counter.Counted());
  }
  CompositionWalk walk(el, threshold, maxLines, &lines);
  return walk.Run(n);
}

namespace {

struct LineBefore {
  bool operator()(const peak& a, const peak& b) const {
    return a.mass < b.mass || (a.mass == b.mass && a.abundance < b.abundance);
  }
};

void InsertionSort(peak* first, peak* last) {
  if (last - first < 2) return;  // an empty list may come as two null pointers
  for (peak* i = first + 1; i < last; ++i) {
    peak v = *i;
    peak* j = i;
    for (; j > first && LineBefore()(v, *(j - 1)); --j) *j = *(j - 1);
    *j = v;
  }
}

constexpr size_t kSmallSort = 24;

// Scatters the n lines of src into dst by `buckets` buckets of the given width from lo (the
// bucket index is monotone in the mass, so buckets come out in mass order); begin receives the
// first index of every bucket and, at [buckets], n.
template <class Sorter>
void ScatterByMass(const peak* src, peak* dst, size_t n, double lo, double width, size_t buckets,
                   std::vector<uint32_t>& begin, std::vector<uint32_t>& index, Sorter sortBucket) {
  const double scale = 1.0 / width;
  const int64_t lastBucket = static_cast<int64_t>(buckets) - 1;
  begin.assign(buckets + 1, 0);
  index.resize(n);
  for (size_t i = 0; i < n; ++i) {
    int64_t b = static_cast<int64_t>((src[i].mass - lo) * scale);
    b = b < lastBucket ? b : lastBucket;
    index[i] = static_cast<uint32_t>(b);
    ++begin[b + 1];
  }
  for (size_t b = 1; b <= buckets; ++b) begin[b] += begin[b - 1];
  for (size_t i = 0; i < n; ++i) dst[begin[index[i]]++] = src[i];
  // begin[b] now holds the end of bucket b; shift back to the starts.
  for (size_t b = buckets; b > 0; --b) begin[b] = begin[b - 1];
  begin[0] = 0;
  for (size_t b = 0; b < buckets; ++b) sortBucket(begin[b], begin[b + 1] - begin[b]);
}

void MassRange(const peak* lines, size_t n, double& lo, double& hi) {
  double a = lines[0].mass, b = a;  // locals: the outputs could alias the lines
  for (size_t i = 1; i < n; ++i) {
    a = std::min(a, lines[i].mass);
    b = std::max(b, lines[i].mass);
  }
  lo = a;
  hi = b;
}

// Sorts n lines by mass (equal masses by probability) in place, with spare as scratch. Lines
// cluster at the nominal masses, so a first bucket pass by whole units of mass gathers each
// cluster, and a second pass spreads it over about one bucket per line across its own range;
// only the few lines that share a bucket are compared. Large patterns sort in near linear time
// this way, where a comparison sort of all lines was most of the cost.
void SortByMass(peak* lines, peak* spare, size_t n) {
  if (n <= kSmallSort) {
    InsertionSort(lines, lines + n);
    return;
  }
  double lo, hi;
  MassRange(lines, n, lo, hi);
  if (!(hi > lo) || !std::isfinite(hi - lo)) {
    std::sort(lines, lines + n, LineBefore());
    return;
  }
  double width = 1.0;
  size_t buckets = static_cast<size_t>((hi - lo) / width) + 1;
  if (buckets > n) {
    buckets = n;
    width = (hi - lo) / static_cast<double>(n - 1);
  }
  std::vector<uint32_t> groups, inner, index;
  ScatterByMass(lines, spare, n, lo, width, buckets, groups, index, [&](size_t first, size_t size) {
    peak* src = spare + first;
    peak* dst = lines + first;
    if (size <= kSmallSort) {
      std::copy(src, src + size, dst);
      InsertionSort(dst, dst + size);
      return;
    }
    double glo, ghi;
    MassRange(src, size, glo, ghi);
    if (!(ghi > glo)) {
      std::copy(src, src + size, dst);
      std::sort(dst, dst + size, LineBefore());
      return;
    }
    ScatterByMass(src, dst, size, glo, (ghi - glo) / static_cast<double>(size - 1), size, inner,
                  index, [dst](size_t f, size_t s) {
                    if (s < 2) return;
                    if (s <= kSmallSort)
                      InsertionSort(dst + f, dst + f + s);
                    else
                      std::sort(dst + f, dst + f + s, LineBefore());
                  });
  });
}

// Merges sorted lines within 1e-10 u of their group's first line, in place; returns the count.
size_t MergeSorted(peak* lines, size_t n) {
  size_t out = 0;
  for (size_t i = 0; i < n;) {
    peak group = lines[i];
    size_t j = i + 1;
    for (; j < n && lines[j].mass - group.mass < kMergeTolerance; ++j)
      group.abundance += lines[j].abundance;
    lines[out++] = group;
    i = j;
  }
  return out;
}

}  // namespace

void QxIsoPat::MergeEqualMasses(std::vector<peak>& lines) {
  std::vector<peak> spare(lines.size());
  SortByMass(lines.data(), spare.data(), lines.size());
  lines.resize(MergeSorted(lines.data(), lines.size()));
}

bool QxIsoPat::GetExactIsotopePattern(std::vector<double>& masses, std::vector<double>& abundances,
                                      const std::vector<unsigned>& counts, C_PeriodicTable& table,
                                      int charge, double limit, double fixedMass) {
  std::vector<unsigned> present;
  for (size_t e = 0; e < counts.size() && e < table.nbrElements; ++e)
    if (counts[e] != 0) present.push_back(static_cast<unsigned>(e));

  // A composition of one element can only reach the limit together with the most probable
  // compositions of all the others, so each element needs only the lines above
  // limit / (product of the others' best); the product stage applies the limit itself.
  // A limit that keeps every composition keeps all their combinations too: refuse a product
  // beyond the cap before enumerating elements of millions of lines each.
  if (!(limit > 0.0) && limit == limit) {
    double product = 1.0;
    for (unsigned e : present) product *= CompositionCount(table.elements[e], counts[e]);
    if (product > kMaxExactLines) return false;
  }
  std::vector<double> best(present.size());
  for (size_t i = 0; i < present.size(); ++i)
    best[i] = MostProbableComposition(table.elements[present[i]], counts[present[i]]);
  std::vector<std::vector<peak>> lines(present.size());
  for (size_t i = 0; i < present.size(); ++i) {
    double others = 1.0;
    for (size_t j = 0; j < present.size(); ++j)
      if (j != i) others *= best[j];
    double threshold = limit;
    if (limit > 0.0) threshold = others > 0.0 ? limit / others * (1.0 - 1e-9) : HUGE_VAL;
    if (!ElementCompositions(lines[i], table.elements[present[i]], counts[present[i]], threshold,
                             kMaxExactLines))
      return false;
    MergeEqualMasses(lines[i]);
  }
  // Atoms fixed to one isotope: one more component with a single certain line.
  if (fixedMass != 0.0) lines.push_back({{fixedMass, 1.0}});

  std::vector<int> nbrLines(lines.size());
  std::vector<std::vector<double>> lineMass(lines.size()), lineAbundance(lines.size());
  std::vector<double*> massPtr(lines.size()), abundancePtr(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    nbrLines[i] = static_cast<int>(lines[i].size());
    for (const peak& l : lines[i]) {
      lineMass[i].push_back(l.mass);
      lineAbundance[i].push_back(l.abundance);
    }
    massPtr[i] = lineMass[i].data();
    abundancePtr[i] = lineAbundance[i].data();
  }
  size_t start = masses.size();
  if (!GetExactIsotopePattern2(masses, abundances, static_cast<int>(lines.size()),
                               nbrLines.data(), massPtr.data(), abundancePtr.data(), charge, limit))
    return false;
  double largest = 0.0;
  for (size_t i = start; i < abundances.size(); ++i) largest = std::max(largest, abundances[i]);
  if (largest > 0.0)
    for (size_t i = start; i < abundances.size(); ++i)
      abundances[i] = abundances[i] / largest * 100.0;
  return true;
}

bool QxIsoPat::GetExactIsotopePattern2(std::vector<double>& masses, std::vector<double>& abundances,
                                       int n, int* nbrLines, double** lineMass,
                                       double** lineAbundance, int charge, double limit) {
  size_t count = 0;
  std::unique_ptr<peak[]> result, spare;
  if (n <= 0) {
    result.reset(new peak[1]);
    if (1.0 >= limit) result[count++] = {0.0, 1.0};
  } else {
    // Components with few lines go first and the largest one last, where whole runs of lines
    // are taken at once; each component's lines by descending probability.
    std::vector<std::vector<peak>> comps(n);
    for (int i = 0; i < n; ++i) {
      if (nbrLines[i] <= 0) return true;  // no combination at all
      comps[i].resize(nbrLines[i]);
      for (int j = 0; j < nbrLines[i]; ++j) comps[i][j] = {lineMass[i][j], lineAbundance[i][j]};
      std::stable_sort(comps[i].begin(), comps[i].end(),
                       [](const peak& a, const peak& b) { return a.abundance > b.abundance; });
    }
    std::stable_sort(
        comps.begin(), comps.end(),
        [](const std::vector<peak>& a, const std::vector<peak>& b) { return a.size() < b.size(); });
    ProductWalk walk(comps, limit);
    count = walk.Count(kMaxExactLines);
    if (count > kMaxExactLines) return false;
    result.reset(new peak[count]);
    walk.Emit(result.get());
  }
  spare.reset(new peak[count]);
  SortByMass(result.get(), spare.get(), count);
  peak* sorted = result.get();
  count = MergeSorted(sorted, count);
  size_t at = masses.size();
  masses.resize(at + count);
  abundances.resize(at + count);
  for (size_t i = 0; i < count; ++i) {
    masses[at + i] = ToMassToCharge(sorted[i].mass, charge);
    abundances[at + i] = sorted[i].abundance;
  }
  return true;
}

bool QxIsoPat::NextIsotopomer(int* index, int* nbrLines, int n) {
  for (int i = 0; i < n; ++i) {
    if (++index[i] < nbrLines[i]) return true;
    index[i] = 0;
  }
  return false;
}

double QxIsoPat::Fact(unsigned n) {
  double f = 1.0;
  for (unsigned i = 2; i <= n; ++i) f *= i;
  return f;
}

}  // namespace QxIsoPat
