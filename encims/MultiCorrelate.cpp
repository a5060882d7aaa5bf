/*
 * Spreads the correlation of many profiles over a thread pool: MultiCorrelate sizes the pool, cuts
 * the profiles into contiguous ranges, fills one record per range, publishes the records through
 * threadConf and posts CorrelateThread(t) for each index. It returns only after every posted task
 * has ended, so the records on its stack outlive every reader.
 */
#include <algorithm>
#include <exception>
#include <future>
#include <vector>

#include "encims/EncIms.h"

int CEncIms::WorkerCount(int nbrThreads, unsigned hardwareThreads) {
  const int hw = hardwareThreads > 1024U ? 1024 : static_cast<int>(hardwareThreads);
  // hw 0 means the count is unknown: a request of 0 or less then gets 4, and an explicit request
  // is not capped.
  if (nbrThreads <= 0) return hw > 0 ? hw : 4;
  if (hw > 0 && nbrThreads > hw) return hw;
  return nbrThreads;
}

CEncIms::TaskDivision CEncIms::DivideTasks(int nbrProfiles, int workers) {
  const int p = nbrProfiles < 0 ? 0 : nbrProfiles;
  const int w = workers < 1 ? 1 : workers;
  if (w >= p) return {1, p};
  if (p % w == 0) return {p / w, w};
  // For example, 10 profiles on 4 workers give per 3 and 10 / 3 + 1 = 4 tasks of 3, 3, 3 and 1.
  // tasks never exceeds w, which keeps the per-worker buffers indexable by task.
  const int per = p / w + 1;
  return {per, p / per + 1};
}

void CEncIms::EnsurePool(int workers) {
  if (pool != nullptr && pool->GetWorkerCount() == workers) return;
  // The old pool is joined before the buffers its threads could use are cleared; the new set is
  // built in locals, so a failed allocation leaves no pool rather than a mismatched one.
  pool.reset();
  taskBufA.clear();
  taskBufB.clear();
  const std::size_t n = static_cast<std::size_t>(count);
  std::vector<FftBuffer> a, b;
  for (int k = 0; k < workers; ++k) {
    a.emplace_back(fft, n);
    b.emplace_back(fft, n);
  }
  auto fresh = std::make_unique<ThreadPool>(workers);
  taskBufA = std::move(a);
  taskBufB = std::move(b);
  pool = std::move(fresh);
  ++poolsCreated;
}

namespace {

// Waits for every future (tasks must not outlive the records they read) and then raises the
// first exception any of them carried.
void WaitAll(std::vector<std::future<void>>& futures) {
  std::exception_ptr first;
  for (std::future<void>& f : futures) {
    try {
      f.get();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace

void CEncIms::MultiCorrelate(void* data, int layout, int nbrProfiles, int nbrThreads,
                             float threshold) {
  const int workers = WorkerCount(nbrThreads, hardwareThreads);
  EnsurePool(workers);
  if (count < 1 || seqIn.get() == nullptr) return;
  const TaskDivision div = DivideTasks(nbrProfiles, workers);
  std::vector<ThreadConfElement> conf(static_cast<std::size_t>(div.tasks));
  int givenOut = 0;
  for (int t = 0; t < div.tasks; ++t) {
    ThreadConfElement& rec = conf[t];
    rec.data = data;
    rec.layout = layout;
    rec.nbrProfiles = nbrProfiles;
    rec.count = count;
    rec.threshold = threshold;
    rec.first = t * div.per;
    // share is what remains, at most per; last is inclusive, so the 1-profile tail above gets
    // first = last = 9.
    const int share = std::min(div.per, nbrProfiles - givenOut);
    rec.last = rec.first + share - 1;
    givenOut += share;
    rec.bufA = taskBufA[t].get();
    rec.bufB = taskBufB[t].get();
    rec.useKiss = fft.FftwMissing();
    rec.fwd = dataPlan.get();
    rec.inv = invPlan.get();
    rec.engine = this;
    rec.nbrCorrelated = 0;
    rec.correct = false;
  }
  struct ConfScope {
    explicit ConfScope(ThreadConfElement* c) { threadConf = c; }
    ~ConfScope() { threadConf = nullptr; }
  } scope(conf.data());
  std::vector<std::future<void>> futures;
  futures.reserve(conf.size());
  try {
    for (int t = 0; t < div.tasks; ++t) {
      futures.push_back(pool->PostWork([t] { CorrelateThread(t); }));
    }
  } catch (...) {
    for (std::future<void>& f : futures) f.wait();
    throw;
  }
  WaitAll(futures);
}
