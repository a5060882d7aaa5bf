// SPDX-License-Identifier: MIT
// Exact isotope pattern: the isotope compositions of each element, enumerated only where they
// can reach the limit, and their product over the elements, in ascending mass.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "chem/IsotopePattern.h"
#include "chem/IsotopePatternOrder.h"

namespace QxIsoPat {

namespace {

// Neutral mass to m/z: (m - z * electronMass) / |z|.
inline double ToMassToCharge(double mass, int charge) {
  return charge == 0 ? mass
                     : (mass - charge * electronMass) / std::abs(static_cast<double>(charge));
}

// The passes over whole outputs below (a division, a comparison) run several times faster in
// wider vectors, so the widest the machine has is chosen when the library loads. IEEE division
// rounds alike at every width, and these loops hold no sum that could fuse into a multiply-add.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && defined(__GNUC__) && \
    !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QX_WIDEST_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define QX_WIDEST_VECTORS
#endif

QX_WIDEST_VECTORS void ScaleToPercent(double* abundance, size_t n, double top) {
  for (size_t i = 0; i < n; ++i) abundance[i] = abundance[i] / top * 100.0;
}

// Whether masses ascend with neighbours at least the merge tolerance apart (a NaN fails).
QX_WIDEST_VECTORS bool AllApart(const double* mass, size_t n) {
  size_t close = 0;  // counted without a branch, so that the loop vectorizes
  for (size_t i = 1; i < n; ++i) close += mass[i] - mass[i - 1] >= kMergeTolerance ? 0 : 1;
  return close == 0;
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

  // For a ladder at component L: every combination of the other components that keeps at
  // least one rung, found by the walk with L held at its most probable line (with every
  // probability in [0, 1] the walk's tests only grow with that line's probability, so no other
  // rung passes where it fails). Each is stored as stride = size - L entries: (mass,
  // probability) formed before L, then the lines chosen after L. False when they would take
  // more than cap entries.
  bool Rests(size_t L, std::vector<peak>& out, size_t cap) {
    rests_ = &out;
    ladder_ = L;
    cap_ = cap;
    out.clear();
    chosen_.assign(comps_.size() + 1, peak{0.0, 0.0});
    RestFrom(0, 1.0, 0.0);
    return out.size() <= cap;
  }

  const std::vector<double>& Best() const { return best_; }

 private:
  void KeepRest() {
    for (size_t d = ladder_; d < comps_.size(); ++d) rests_->push_back(chosen_[d]);
  }

  // chosen_[L] holds (mass, probability) before L, chosen_[d > L] the line taken at d.
  void RestFrom(size_t d, double P, double mass) {
    const bool leaf = d + 1 == comps_.size();
    if (d == ladder_) {
      chosen_[d] = {mass, P};
      const peak& top = comps_[d].front();
      const double Pl = P * top.abundance;
      if (leaf) {
        if (Pl >= limit_) KeepRest();
      } else if (Pl * best_[d + 1] >= limit_) {
        RestFrom(d + 1, Pl, mass + top.mass);
      }
      return;
    }
    if (d + 2 == comps_.size() && ladder_ == d + 1) {
      // The ladder last, the common case: its level written out here rather than called. Its
      // own test is this level's, as best_[d + 1] is its top probability.
      for (const peak& l : comps_[d]) {
        const double Pl = P * l.abundance;
        if (!(Pl * best_[d + 1] >= limit_) || rests_->size() > cap_) break;
        rests_->push_back({mass + l.mass, Pl});
      }
      return;
    }
    for (const peak& l : comps_[d]) {
      const double Pl = P * l.abundance;
      if (leaf ? !(Pl >= limit_) : !(Pl * best_[d + 1] >= limit_)) break;
      if (rests_->size() > cap_) break;
      if (d > ladder_) chosen_[d] = l;
      if (leaf)
        KeepRest();
      else
        RestFrom(d + 1, Pl, mass + l.mass);
    }
  }

  // Lines of the last component that keep prefix probability P. Most runs are short against
  // the component, so the search gallops out from the start instead of halving all of it.
  size_t LastRun(double P) const {
    const std::vector<peak>& last = comps_.back();
    const double lim = limit_;
    auto keeps = [P, lim](const peak& l) { return P * l.abundance >= lim; };
    const size_t n = last.size();
    if (n == 0 || !keeps(last[0])) return 0;
    size_t known = 0, probe = 1;  // last[known] keeps; the first line that does not is above
    while (probe < n && keeps(last[probe])) {
      known = probe;
      probe = 2 * probe + 1;
    }
    if (probe > n) probe = n;
    return std::partition_point(last.begin() + known + 1, last.begin() + probe, keeps) -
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
      // The run of LastRun, found by the writing itself.
      for (const peak& l : comps_.back()) {
        const double p = P * l.abundance;
        if (!(p >= limit_)) break;
        out_[used_++] = {mass + l.mass, p};
      }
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
  std::vector<peak>* rests_ = nullptr;
  std::vector<peak> chosen_;
  size_t ladder_ = 0;
};

// The product in mass order when one component is a ladder: lines evenly spaced in mass whose
// probabilities rise to one peak and fall after it, as the compositions of an element of two
// isotopes are. Every combination of the other components (a rest) then keeps one unbroken
// run of rungs around the peak. With rung j of rest r at cluster nu_r + j, where nu_r counts
// the ladder steps in the rest's mass M_r, a cluster's lines are ordered by the remainder
// K_r = M_r - nu_r * step alone; when the remainders spread over less than half a step, the
// clusters do not overlap either. So the lines are written straight into mass order, but for
// rounding and the ladder's own small unevenness, which an insertion pass mends: no general
// sort is needed. Masses and probabilities are still formed in the walk's order, so they are
// the walk's to the bit.
class LadderProduct {
 public:
  // The component to use, the ladder with the most rungs (later ones on ties, as a ladder
  // last needs no work after it), with its rungs in s; false when there is none, and when a
  // mass is not finite or a probability lies outside [0, 1] (the runs rest on products that
  // only shrink and never overflow).
  static bool Find(const std::vector<std::vector<peak>>& comps, LadderScratch& s, size_t* L) {
    constexpr size_t kMinRungs = 8;  // shorter ladders save too little to pay for the set-up
    for (const std::vector<peak>& c : comps)
      for (const peak& l : c)
        if (!std::isfinite(l.mass) || !(l.abundance >= 0.0 && l.abundance <= 1.0)) return false;
    std::vector<size_t> order(comps.size());
    for (size_t d = 0; d < comps.size(); ++d) order[d] = comps.size() - 1 - d;
    std::stable_sort(order.begin(), order.end(),
                     [&comps](size_t a, size_t b) { return comps[a].size() > comps[b].size(); });
    for (size_t d : order) {
      if (comps[d].size() < kMinRungs) break;
      if (IsLadder(comps[d], s)) {
        *L = d;
        return true;
      }
    }
    return false;
  }

  // Places the runs of every rest (walk.Rests, stride entries each) in mass order into
  // s.mass and s.probability (count lines); false when the rests do not cluster (nothing
  // written then), or when more than cap lines are kept (count then says so). apart says
  // whether the lines came out in order with neighbours at least the merge tolerance apart
  // (so that they are their own merge), top is the largest probability.
  static bool Place(const std::vector<peak>& rests, size_t stride, const double* best, double limit,
                    size_t cap, LadderScratch& s, size_t* count, bool* apart, double* top) {
    const peak* rung = s.rungs.data();
    const size_t n = s.rungs.size(), nr = rests.size() / stride, after = stride - 1;
    *count = 0;
    // Whether rung j keeps rest r: the walk's own tests from the ladder's level on, each of
    // which only grows with the rung's probability.
    auto keeps = [&](const peak* rest, size_t j) {
      double P = rest[0].abundance * rung[j].abundance;
      for (size_t k = 0; k < after; ++k) {
        if (!(P * best[k] >= limit)) return false;
        P *= rest[k + 1].abundance;
      }
      return P >= limit;
    };
    std::vector<double>& mass = s.restMass;
    mass.resize(nr);
    double lightest = HUGE_VAL;
    for (size_t r = 0; r < nr; ++r) {
      const peak* rest = &rests[r * stride];
      double M = rest[0].mass;
      for (size_t k = 1; k <= after; ++k) M += rest[k].mass;
      mass[r] = M;
      lightest = std::min(lightest, M);
    }
    s.first.resize(nr);
    s.last.resize(nr);
    s.nu.resize(nr);
    s.keys.resize(nr);
    double kLo = HUGE_VAL, kHi = -HUGE_VAL, largest = 0.0;
    size_t topCluster = 0, kept = 0;
    size_t lo = s.mode, hi = s.mode;
    double before = HUGE_VAL;  // probability before the ladder of the previous rest
    for (size_t r = 0; r < nr; ++r) {
      const peak* rest = &rests[r * stride];
      const double steps = (mass[r] - lightest) / s.step;  // not negative: lightest is the least
      if (!(steps < 1e9)) return false;
      const size_t nu = static_cast<size_t>(steps + 0.5);
      const double remainder = mass[r] - static_cast<double>(nu) * s.step;
      kLo = std::min(kLo, remainder);
      kHi = std::max(kHi, remainder);
      if (!keeps(rest, s.mode)) {
        lo = hi = s.mode;
      } else if (after == 0 && rest[0].abundance <= before && hi > lo) {
        // A rest no more probable than the last keeps a part of its run (the walk lists the
        // lines of each level by falling probability, so this is the common case): shrink it.
        while (!keeps(rest, lo)) ++lo;
        while (!keeps(rest, hi - 1)) --hi;
      } else {
        lo = s.mode;
        hi = s.mode + 1;
        while (lo > 0 && keeps(rest, lo - 1)) --lo;
        while (hi < n && keeps(rest, hi)) ++hi;
      }
      if (hi > lo) {  // a rest's most probable line is at the peak rung
        double P = rest[0].abundance * rung[s.mode].abundance;
        for (size_t k = 1; k <= after; ++k) P *= rest[k].abundance;
        largest = std::max(largest, P);
      }
      before = rest[0].abundance;
      s.first[r] = lo;
      s.last[r] = hi;
      s.nu[r] = nu;
      s.keys[r] = {remainder, static_cast<double>(r)};
      kept += hi - lo;
      topCluster = std::max(topCluster, nu + n);
    }
    *count = kept;
    if (kept > cap) return false;
    // Remainders wider than half a step could let neighbouring clusters interleave, and far
    // more clusters than lines would only cost: the general path is the better one there.
    if (!(kHi - kLo < 0.5 * s.step) || topCluster > 2 * kept + n) {
      *count = 0;
      return false;
    }
    s.keySpare.resize(nr);
    SortByMass(s.keys.data(), s.keySpare.data(), nr);  // by remainder, ties by index
    // Lines per cluster from the runs' ends (a difference array, in modular arithmetic), then
    // each cluster's start.
    std::vector<size_t>& cursor = s.cursor;
    cursor.assign(topCluster + 1, 0);
    for (size_t r = 0; r < nr; ++r) {
      ++cursor[s.nu[r] + s.first[r]];
      --cursor[s.nu[r] + s.last[r]];
    }
    size_t lines = 0, start = 0;
    for (size_t& c : cursor) {
      lines += c;
      c = start;
      start += lines;
    }
    double* outMass = s.mass.Get(kept);
    double* outProbability = s.probability.Get(kept);
    auto put = [&](size_t c, size_t* cur, double M, double P) {
      const size_t at = cur[c]++;
      outMass[at] = M;
      outProbability[at] = P;
    };
    for (const peak& key : s.keys) {
      const size_t r = static_cast<size_t>(key.abundance);
      const peak* rest = &rests[r * stride];
      const size_t nu = s.nu[r], first = s.first[r], last = s.last[r];
      size_t* cur = cursor.data();
      if (after == 0) {
        const double M = rest[0].mass, P = rest[0].abundance;
        for (size_t j = first; j < last; ++j)
          put(nu + j, cur, M + rung[j].mass, P * rung[j].abundance);
        continue;
      }
      for (size_t j = first; j < last; ++j) {
        double M = rest[0].mass + rung[j].mass, P = rest[0].abundance * rung[j].abundance;
        for (size_t k = 1; k <= after; ++k) {
          M += rest[k].mass;
          P *= rest[k].abundance;
        }
        put(nu + j, cur, M, P);
      }
    }
    *apart = AllApart(outMass, kept);
    *top = largest;
    return true;
  }

 private:
  // Whether lines form a ladder; its rungs by ascending mass, step and peak go to s.
  static bool IsLadder(const std::vector<peak>& lines, LadderScratch& s) {
    const size_t n = lines.size();
    s.rungs.assign(lines.begin(), lines.end());
    std::sort(s.rungs.begin(), s.rungs.end(),
              [](const peak& a, const peak& b) { return a.mass < b.mass; });
    const std::vector<peak>& r = s.rungs;
    s.step = (r[n - 1].mass - r[0].mass) / static_cast<double>(n - 1);
    if (!(s.step > 0.0) || !std::isfinite(s.step)) return false;
    // Uneven spacing only costs order that the insertion pass restores; a loose test suffices.
    for (size_t j = 1; j < n; ++j)
      if (!(std::abs(r[j].mass - r[j - 1].mass - s.step) <= 1e-6 * s.step)) return false;
    // Unimodal probabilities are what makes every rest's run unbroken: required exactly.
    s.mode = 0;
    for (size_t j = 1; j < n; ++j)
      if (r[j].abundance > r[s.mode].abundance) s.mode = j;
    for (size_t j = 1; j <= s.mode; ++j)
      if (!(r[j].abundance >= r[j - 1].abundance)) return false;
    for (size_t j = s.mode + 1; j < n; ++j)
      if (!(r[j].abundance <= r[j - 1].abundance)) return false;
    return true;
  }
};

}  // namespace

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

void SortAndMerge(std::vector<peak>& lines, ScratchArray<peak>& spare) {
  SortByMass(lines.data(), spare.Get(lines.size()), lines.size());
  lines.resize(MergeSorted(lines.data(), lines.size()));
}

// A random-access view of lines through a projection to one double, so that a vector takes a
// whole range at once: no zeroing before the values and no check of capacity per value.
template <class Projection>
class Projected {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = double;
  using difference_type = std::ptrdiff_t;
  using pointer = const double*;
  using reference = double;

  Projected(const peak* at, Projection f) : at_(at), f_(f) {}
  double operator*() const { return f_(*at_); }
  double operator[](difference_type k) const { return f_(at_[k]); }
  Projected& operator++() {
    ++at_;
    return *this;
  }
  Projected operator++(int) {
    Projected was = *this;
    ++at_;
    return was;
  }
  Projected& operator--() {
    --at_;
    return *this;
  }
  Projected& operator+=(difference_type k) {
    at_ += k;
    return *this;
  }
  Projected& operator-=(difference_type k) {
    at_ -= k;
    return *this;
  }
  Projected operator+(difference_type k) const { return Projected(at_ + k, f_); }
  difference_type operator-(const Projected& o) const { return at_ - o.at_; }
  bool operator==(const Projected& o) const { return at_ == o.at_; }
  bool operator!=(const Projected& o) const { return at_ != o.at_; }

 private:
  const peak* at_;
  Projection f_;
};

template <class Projection>
void AppendProjected(std::vector<double>& out, const peak* first, size_t n, Projection f) {
  out.insert(out.end(), Projected<Projection>(first, f), Projected<Projection>(first + n, f));
}

// The last n of masses and abundances, appended as neutral masses and probabilities, brought
// to m/z and, when top is above 0, to percent of top.
void FinishLines(std::vector<double>& masses, std::vector<double>& abundances, size_t n, int charge,
                 double top) {
  if (charge != 0)
    for (auto m = masses.end() - static_cast<std::ptrdiff_t>(n); m != masses.end(); ++m)
      *m = ToMassToCharge(*m, charge);
  if (top > 0.0) ScaleToPercent(abundances.data() + abundances.size() - n, n, top);
}

// The product stage over the components' lines (reordered in place): every combination with
// probability at least limit, equal masses merged, the charge applied, appended in ascending
// mass. False (nothing appended) when more than kMaxExactLines combinations would be kept.
// With scaleToTop the abundances come out divided by the largest merged probability and
// multiplied by 100 (when that is above 0), else as the probabilities themselves.
bool ProductStage(std::vector<double>& masses, std::vector<double>& abundances,
                  std::vector<std::vector<peak>>& comps, int charge, double limit,
                  ExactScratch& scratch, bool scaleToTop) {
  size_t count = 0;
  peak* result;
  double top = 0.0;
  scratch.ladder.placed = false;
  // Bounds of every mass the walk can form, summed in the walk's order: rounding is monotone,
  // so no sum of lighter (heavier) lines can fall below (above) them.
  double lo = 0.0, hi = 0.0;
  if (comps.empty()) {
    result = scratch.lines.Get(1);
    if (1.0 >= limit) result[count++] = {0.0, 1.0};
  } else {
    // Components with few lines go first and the largest one last, where whole runs of lines
    // are taken at once; each component's lines by descending probability.
    for (std::vector<peak>& c : comps) {
      if (c.empty()) return true;  // no combination at all
      std::stable_sort(c.begin(), c.end(),
                       [](const peak& a, const peak& b) { return a.abundance > b.abundance; });
    }
    std::stable_sort(
        comps.begin(), comps.end(),
        [](const std::vector<peak>& a, const std::vector<peak>& b) { return a.size() < b.size(); });
    for (const std::vector<peak>& c : comps) {
      double cLo = c.front().mass, cHi = cLo;
      for (const peak& l : c) {
        cLo = std::min(cLo, l.mass);
        cHi = std::max(cHi, l.mass);
      }
      lo += cLo;
      hi += cHi;
    }
    ProductWalk walk(comps, limit);
    size_t L = 0;
    bool ordered = false, apart = false;  // apart: the placed lines are their own merge
    if (LadderProduct::Find(comps, scratch.ladder, &L)) {
      // The rests and what is kept for each take far more than a line: past a million
      // entries the general path, which counts before it stores, is the leaner one.
      constexpr size_t kMaxRestEntries = 1000000;
      LadderScratch& ladder = scratch.ladder;
      if (walk.Rests(L, ladder.rests, kMaxRestEntries))
        ordered =
            LadderProduct::Place(ladder.rests, comps.size() - L, walk.Best().data() + L + 1, limit,
                                 QxIsoPat::kMaxExactLines, ladder, &count, &apart, &top);
      if (count > QxIsoPat::kMaxExactLines) return false;
      ladder.placed = ordered;
      if (ordered && apart) {  // already the result
        const double* m = ladder.mass.Get(count);
        const double* p = ladder.probability.Get(count);
        masses.insert(masses.end(), m, m + count);
        abundances.insert(abundances.end(), p, p + count);
        FinishLines(masses, abundances, count, charge, scaleToTop ? top : 0.0);
        return true;
      }
      if (ordered) {  // out of order by a rounding, or lines to merge
        result = scratch.lines.Get(count);
        const double* m = ladder.mass.Get(count);
        const double* p = ladder.probability.Get(count);
        for (size_t i = 0; i < count; ++i) result[i] = {m[i], p[i]};
        SortNearlySorted(result, count);
      }
    }
    if (!ordered) {
      count = walk.Count(QxIsoPat::kMaxExactLines);
      if (count > QxIsoPat::kMaxExactLines) return false;
      result = scratch.lines.Get(count);
      walk.Emit(result);
      SortByMassWithin(result, scratch.spare.Get(count), count, lo, hi);
    }
  }
  const size_t merged = MergeSorted(result, count, &top);
  AppendProjected(masses, result, merged, [](const peak& l) { return l.mass; });
  AppendProjected(abundances, result, merged, [](const peak& l) { return l.abundance; });
  FinishLines(masses, abundances, merged, charge, scaleToTop ? top : 0.0);
  return true;
}

}  // namespace

void QxIsoPat::MergeEqualMasses(std::vector<peak>& lines) {
  ScratchArray<peak> spare;
  SortAndMerge(lines, spare);
}

bool QxIsoPat::GetExactIsotopePattern(std::vector<double>& masses, std::vector<double>& abundances,
                                      const std::vector<unsigned>& counts, C_PeriodicTable& table,
                                      int charge, double limit, double fixedMass) {
  ExactScratch scratch;
  return GetExactIsotopePattern(masses, abundances, counts, table, charge, limit, fixedMass,
                                scratch);
}

bool QxIsoPat::GetExactIsotopePattern(std::vector<double>& masses, std::vector<double>& abundances,
                                      const std::vector<unsigned>& counts, C_PeriodicTable& table,
                                      int charge, double limit, double fixedMass,
                                      ExactScratch& scratch) {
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
  std::vector<std::vector<peak>>& lines = scratch.components;
  lines.resize(present.size());
  for (size_t i = 0; i < present.size(); ++i) {
    double others = 1.0;
    for (size_t j = 0; j < present.size(); ++j)
      if (j != i) others *= best[j];
    double threshold = limit;
    if (limit > 0.0) threshold = others > 0.0 ? limit / others * (1.0 - 1e-9) : HUGE_VAL;
    if (!ElementCompositions(lines[i], table.elements[present[i]], counts[present[i]], threshold,
                             kMaxExactLines))
      return false;
    SortAndMerge(lines[i], scratch.spare);
  }
  // Atoms fixed to one isotope: one more component with a single certain line.
  if (fixedMass != 0.0) lines.push_back({{fixedMass, 1.0}});

  return ProductStage(masses, abundances, lines, charge, limit, scratch, true);
}

bool QxIsoPat::GetExactIsotopePattern2(std::vector<double>& masses, std::vector<double>& abundances,
                                       int n, int* nbrLines, double** lineMass,
                                       double** lineAbundance, int charge, double limit,
                                       ExactScratch* scratch) {
  ExactScratch own;
  ExactScratch& work = scratch != nullptr ? *scratch : own;
  std::vector<std::vector<peak>>& comps = work.components;
  comps.resize(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) {
    if (nbrLines[i] <= 0) return true;  // no combination at all
    comps[i].resize(nbrLines[i]);
    for (int j = 0; j < nbrLines[i]; ++j) comps[i][j] = {lineMass[i][j], lineAbundance[i][j]};
  }
  return ProductStage(masses, abundances, comps, charge, limit, work, false);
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
