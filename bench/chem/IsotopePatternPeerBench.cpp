// SPDX-License-Identifier: MIT
// The exported exact isotope pattern beside IsoSpec's threshold envelope, in one process and
// one loop, so both see the same machine state. IsoSpec is linked to this benchmark program
// only, as a yardstick.
//
// Both compute the same line set: IsoSpec's relative threshold keeps the configurations whose
// probability is at least threshold times that of the most probable configuration; the
// library's limit is absolute (a fraction of all molecules, applied to each isotope
// composition), so it is given threshold times the product of the elements' most probable
// composition probabilities, which is that same top probability. IsoSpec gets the library's
// isotope masses and abundances (zero-abundance isotopes left out: they cannot pass a positive
// threshold). The line counts are reported for both; they differ only where a configuration
// sits on the threshold within rounding or two configurations fall within 1e-10 u, which the
// library merges into one line.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "chem/IsotopePattern.h"
#include "chem/IsotopePatternOrder.h"
#include "chem/Molecule.h"
#include "fixedEnvelopes.h"
#include "isoSpec++.h"
#include "qxtools.h"

namespace {

// Thread CPU time, kernel time of page faults included: on a shared machine it is far steadier
// than wall time, and both sides are measured the same way.
double CpuMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec * 1e-3;
}

struct PeerInput {
  std::vector<int> isotopeNumbers, atomCounts;
  std::vector<std::vector<double>> masses, probabilities;
  std::vector<const double*> massPtr, probabilityPtr;
  double topProbability = 1.0;
};

PeerInput MakePeerInput(const char* formula) {
  C_Molecule m(formula);
  PeerInput in;
  for (unsigned e = 0; e < 100; ++e) {
    if (m.atomCounts[e] == 0) continue;
    const TElement& el = m.table.elements[e];
    std::vector<double> mass, p;
    for (int i = 0; i < el.nbrIsotopes; ++i) {
      if (el.isotopeAbundance[i] <= 0.0) continue;
      mass.push_back(el.isotopeMass[i]);
      p.push_back(el.isotopeAbundance[i] * 0.01);
    }
    in.isotopeNumbers.push_back(static_cast<int>(mass.size()));
    in.atomCounts.push_back(static_cast<int>(m.atomCounts[e]));
    in.masses.push_back(std::move(mass));
    in.probabilities.push_back(std::move(p));
    in.topProbability *= QxIsoPat::QxIsoPat::MostProbableComposition(el, m.atomCounts[e]);
  }
  for (size_t i = 0; i < in.masses.size(); ++i) {
    in.massPtr.push_back(in.masses[i].data());
    in.probabilityPtr.push_back(in.probabilities[i].data());
  }
  return in;
}

IsoSpec::FixedEnvelope PeerEnvelope(const PeerInput& in, double threshold) {
  IsoSpec::Iso iso(static_cast<int>(in.atomCounts.size()), in.isotopeNumbers.data(),
                   in.atomCounts.data(), in.massPtr.data(), in.probabilityPtr.data());
  return IsoSpec::FixedEnvelope::FromThreshold(std::move(iso), threshold, false);
}

// spellings: two texts of the same formula, alternated so that every call builds a new
// molecule and computes the pattern afresh, as a caller with changing formulas sees it.
void RunSideBySide(benchmark::State& state, const char* spelling0, const char* spelling1,
                   double threshold) {
  const PeerInput in = MakePeerInput(spelling0);
  const double limit = threshold * in.topProbability;
  int count = 0;
  QxGetIsotopePattern2(spelling1, limit, &count, nullptr, nullptr);
  std::vector<double> mass(count), abundance(count);
  const char* spellings[2] = {spelling0, spelling1};
  size_t peerLines = 0;
  unsigned turn = 0;
  // Each side runs a few calls in a row, so that it meets its own warm caches and storage
  // rather than whatever the other side left behind. The three blocks run in each of their six
  // orders in turn: in a fixed order each block always has the same predecessor, and ours came
  // after the peer's runs, whose sorted one is the heaviest on memory; this machine takes
  // several calls to recover from it.
  constexpr int kBlock = 4;
  double spent[3] = {0.0, 0.0, 0.0};  // ours, the peer sorted, the peer unsorted
  auto runBlock = [&](int which) {
    const double t0 = CpuMicroseconds();
    for (int r = 0; r < kBlock; ++r) {
      if (which == 0) {
        int n = count;
        QxGetIsotopePattern2(spellings[turn++ & 1U], limit, &n, mass.data(), abundance.data());
        benchmark::DoNotOptimize(mass.data());
        continue;
      }
      IsoSpec::FixedEnvelope env = PeerEnvelope(in, threshold);
      if (which == 1) {
        env.sort_by_mass();
        peerLines = env.confs_no();
      }
      benchmark::DoNotOptimize(env.masses());
    }
    spent[which] += CpuMicroseconds() - t0;
  };
  static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                    {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  unsigned order = 0;
  for (auto _ : state) {
    for (int which : kOrders[order]) runBlock(which);
    order = (order + 1) % 6;
  }
  const double ours = spent[0], sorted = spent[1], unsorted = spent[2];
  const double k = static_cast<double>(state.iterations()) * kBlock;
  state.counters["lines"] = count;
  state.counters["peer_lines"] = static_cast<double>(peerLines);
  state.counters["qx_us"] = ours / k;
  state.counters["peer_sorted_us"] = sorted / k;
  state.counters["peer_unsorted_us"] = unsorted / k;
  state.counters["vs_sorted"] = ours / sorted;
  state.counters["vs_unsorted"] = ours / unsorted;
}

void BM_ExactPeerInsulin1e6(benchmark::State& state) {
  RunSideBySide(state, "C254H377N65O75S6", "H377C254N65O75S6", 1e-6);
}
void BM_ExactPeerInsulin1e3(benchmark::State& state) {
  RunSideBySide(state, "C254H377N65O75S6", "H377C254N65O75S6", 1e-3);
}
void BM_ExactPeerAlbumin1e3(benchmark::State& state) {
  RunSideBySide(state, "C2934H4615N781O897S39", "H4615C2934N781O897S39", 1e-3);
}
void BM_ExactPeerAlbumin1e2(benchmark::State& state) {
  RunSideBySide(state, "C2934H4615N781O897S39", "H4615C2934N781O897S39", 1e-2);
}
void BM_ExactPeerC100H200N20O20S2(benchmark::State& state) {
  RunSideBySide(state, "C100H200N20O20S2", "H200C100N20O20S2", 1e-5);
}
// What writing the product straight into mass order saves: the general ordering (a radix sort
// and the merge), which a product without an evenly spaced component still takes, applied
// alone to albumin's relative-1e-2 lines, shuffled, beside the peer's whole unsorted
// computation; vs_unsorted is the share of the peer's time that this ordering alone takes.
void BM_ExactOrderingAloneAlbumin1e2(benchmark::State& state) {
  const char* formula = "C2934H4615N781O897S39";
  const PeerInput in = MakePeerInput(formula);
  const double threshold = 1e-2, limit = threshold * in.topProbability;
  int count = 0;
  QxGetIsotopePattern2(formula, limit, &count, nullptr, nullptr);
  std::vector<double> mass(count), abundance(count);
  QxGetIsotopePattern2(formula, limit, &count, mass.data(), abundance.data());
  std::vector<QxIsoPat::peak> shuffled(count), work(count), spare(count);
  for (int i = 0; i < count; ++i) shuffled[i] = {mass[i], abundance[i]};
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));
  double ordering = 0.0, unsorted = 0.0;
  constexpr int kBlock = 4;
  for (auto _ : state) {
    const double t0 = CpuMicroseconds();
    for (int r = 0; r < kBlock; ++r) {
      work = shuffled;
      QxIsoPat::SortByMass(work.data(), spare.data(), work.size());
      benchmark::DoNotOptimize(QxIsoPat::MergeSorted(work.data(), work.size()));
    }
    const double t1 = CpuMicroseconds();
    for (int r = 0; r < kBlock; ++r) {
      IsoSpec::FixedEnvelope env = PeerEnvelope(in, threshold);
      benchmark::DoNotOptimize(env.masses());
    }
    const double t2 = CpuMicroseconds();
    ordering += t1 - t0;
    unsorted += t2 - t1;
  }
  const double k = static_cast<double>(state.iterations()) * kBlock;
  state.counters["lines"] = count;
  state.counters["ordering_us"] = ordering / k;
  state.counters["peer_unsorted_us"] = unsorted / k;
  state.counters["vs_unsorted"] = ordering / unsorted;
}

BENCHMARK(BM_ExactPeerInsulin1e6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactPeerInsulin1e3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactPeerAlbumin1e3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactPeerAlbumin1e2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactPeerC100H200N20O20S2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactOrderingAloneAlbumin1e2)->Unit(benchmark::kMicrosecond);

}  // namespace
