// SPDX-License-Identifier: MIT
#include "encims/EncIms.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <future>
#include <thread>
#include <type_traits>

ThreadConfElement* CEncIms::threadConf = nullptr;

namespace {

// One addressing mechanism for the eight layouts: op(element, j) for every element j of
// profile i, with T the element type and addressing the layout's low two bits (layout & 3).
template <class T, class Op>
void VisitProfile(void* data, int addressing, int nbrProfiles, int count, int i, Op op) {
  switch (addressing) {
    case 0: {
      T* p = static_cast<T**>(data)[i];
      for (int j = 0; j < count; ++j) op(p[j], j);
      break;
    }
    case 1: {
      T** rows = static_cast<T**>(data);
      for (int j = 0; j < count; ++j) op(rows[j][i], j);
      break;
    }
    case 2: {
      T* p = static_cast<T*>(data) + i;
      const std::ptrdiff_t stride = nbrProfiles;
      for (int j = 0; j < count; ++j) op(p[j * stride], j);
      break;
    }
    default: {
      T* p = static_cast<T*>(data) + static_cast<std::ptrdiff_t>(i) * count;
      for (int j = 0; j < count; ++j) op(p[j], j);
      break;
    }
  }
}

bool LayoutValid(int layout) { return layout >= 0 && layout <= 7; }

// Loads profile i as single-precision values into dst; returns their single-precision sum in
// element order.
float LoadProfile(const ThreadConfElement& rec, int i, float* dst) {
  float sum = 0;
  auto load = [&](auto& v, int j) {
    const float x = static_cast<float>(v);
    dst[j] = x;
    sum += x;
  };
  if (rec.layout < 4) {
    VisitProfile<float>(rec.data, rec.layout, rec.nbrProfiles, rec.count, i, load);
  } else {
    VisitProfile<double>(rec.data, rec.layout & 3, rec.nbrProfiles, rec.count, i, load);
  }
  return sum;
}

void StoreProfile(const ThreadConfElement& rec, int i, const float* src) {
  auto store = [&](auto& v, int j) {
    using T = std::remove_reference_t<decltype(v)>;
    v = static_cast<T>(src[j]);
  };
  if (rec.layout < 4) {
    VisitProfile<float>(rec.data, rec.layout, rec.nbrProfiles, rec.count, i, store);
  } else {
    VisitProfile<double>(rec.data, rec.layout & 3, rec.nbrProfiles, rec.count, i, store);
  }
}

// P = S' x D in single precision, S' the stored (negated conjugate) sequence spectrum.
void MultiplySpectrum(const FftComplex* s, const FftComplex* d, FftComplex* p, int n) {
  for (int k = 0; k < n; ++k) {
    const float re = s[k].re * d[k].re - s[k].im * d[k].im;
    const float im = s[k].im * d[k].re + d[k].im * s[k].re;
    p[k] = {re, im};
  }
}

// Magnitudes of r into the compact array v (v may overlay the start of another buffer).
void Magnitudes(const FftComplex* r, float* v, int n) {
  for (int k = 0; k < n; ++k) v[k] = std::sqrt(r[k].re * r[k].re + r[k].im * r[k].im);
}

// The sum of term(v[k]) over n values in four double lanes: element k of the whole groups of
// four goes to lane k % 4, the rest to lane 0, and the lanes add up as (0 + 1) + (2 + 3). The
// order, hence every bit, is fixed by this code on every build, and one accumulator group per
// loop is the shape the compilers turn into vector code without being allowed to reorder.
template <class Term>
double LaneSum(const float* v, int n, Term term) {
  const int body = n - n % 4;
  double lane[4] = {0, 0, 0, 0};
  for (int k = 0; k < body; k += 4) {
    for (int l = 0; l < 4; ++l) lane[l] += term(v[k + l]);
  }
  for (int k = body; k < n; ++k) lane[0] += term(v[k]);
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

// From raw magnitudes to the result: remove the baseline (mean of the values within one
// standard deviation), scale by 1/n and, when asked, fold back the edge artifact.
void FinishCorrelation(float* v, int n, bool correct, int artifactLag) {
  if (n <= 0) return;
  const double sum = LaneSum(v, n, [](float x) { return double{x}; });
  // The square formed in single precision.
  const double sumSq = LaneSum(v, n, [](float x) { return double{x * x}; });
  const double mean = sum / n;
  const double sd = std::sqrt((sumSq - sum * mean) / (n - 1));
  // The band test without a branch; the count is exact in a double far beyond any length.
  auto inBand = [mean, sd](float x) { return sd > std::fabs(double{x} - mean); };
  const double baseSum = LaneSum(v, n, [&](float x) { return inBand(x) ? double{x} : 0.0; });
  const double baseCount = LaneSum(v, n, [&](float x) { return inBand(x) ? 1.0 : 0.0; });
  const float baseline = baseCount > 0 ? static_cast<float>(baseSum / baseCount) : 0.0f;
  const float scale = 1.0f / static_cast<float>(n);
  for (int k = 0; k < n; ++k) v[k] = (v[k] - baseline) * scale;
  if (!correct) return;
  const float limit = static_cast<float>(scale * sd * 3);
  const int lag = ((artifactLag % n) + n) % n;
  for (int k = 0; k < n; ++k) {
    if (v[k] > limit) {
      const int j = static_cast<int>((static_cast<long long>(lag) + k) % n);
      v[k] = v[k] - v[j];
      v[j] = 0;
    }
  }
}

}  // namespace

CEncIms::CEncIms(const char* fftwLibraryName)
    : hardwareThreads(std::thread::hardware_concurrency()), fft(fftwLibraryName) {}

CEncIms::~CEncIms() = default;

void CEncIms::ReleaseBuffers() {
  seqPlan.reset();
  dataPlan.reset();
  invPlan.reset();
  for (FftBuffer* b : {&seqIn, &seqSpec, &dataIn, &dataSpec}) b->reset();
  hadamard.Clear();
}

void CEncIms::SetUpBuffers() {
  // On a failed allocation the engine is left empty and regenerates at the next call.
  try {
    ReleaseBuffers();
    const std::size_t n = static_cast<std::size_t>(count);
    for (FftBuffer& b : taskBufA) b = NewFftBuffer(fft, n);
    for (FftBuffer& b : taskBufB) b = NewFftBuffer(fft, n);
    seqIn = NewFftBuffer(fft, n);
    seqSpec = NewFftBuffer(fft, n);
    seqPlan = NewFftPlan(fft, count, seqIn.get(), seqSpec.get(), false);
    // Both plans of the profiles are made on the engine's pair and run on any pair of the same
    // alignment: the engine's own in Correlate, each task's own on the pool.
    dataIn = NewFftBuffer(fft, n);
    dataSpec = NewFftBuffer(fft, n);
    dataPlan = NewFftPlan(fft, count, dataIn.get(), dataSpec.get(), false);
    invPlan = NewFftPlan(fft, count, dataIn.get(), dataSpec.get(), true);
  } catch (...) {
    ReleaseBuffers();
    order = oversampling = taps = seed = -1;
    count = 0;
    throw;
  }
}

// ---- the sequence ----

void CEncIms::GetSequence(float* dst) const {
  if (count < 1 || seqIn.get() == nullptr) return;
  const FftComplex* s = seqIn.get();
  for (int k = 0; k < count; ++k) dst[k] = s[k].re;
}

bool CEncIms::SetSequenceParams(int newOrder, int newOversampling, int newTaps, int newSeed) {
  if (!SequenceLengthSupported(newOrder, newOversampling)) return false;
  count = static_cast<int>(SequenceLength(newOrder, newOversampling));
  if (newOrder != order || newOversampling != oversampling) {
    SetUpBuffers();
    order = newOrder;
    oversampling = newOversampling;
    taps = -1;
    seed = -1;
  }
  if (newTaps == taps && newSeed == seed) return true;
  GenerateSequence(newTaps, newSeed);
  SequenceSpectrum();
  const int previousTaps = taps;
  taps = newTaps;
  seed = newSeed;
  // A new seed only shifts the sequence cyclically, which leaves the artifact lag valid.
  if (previousTaps != newTaps) ArtifactSearch();
  return true;
}

void CEncIms::GenerateSequence(int newTaps, int newSeed) {
  const std::vector<unsigned char> chips = GenerateChips(order, newTaps, newSeed);
  FftComplex* s = seqIn.get();
  for (std::size_t c = 0; c < chips.size(); ++c) {
    FftComplex* chip = s + c * static_cast<std::size_t>(oversampling);
    for (int k = 0; k < oversampling; ++k) chip[k] = {static_cast<float>(chips[c]), 0.0f};
  }
  if (!hadamardAllowed || !hadamard.Setup(chips, order, oversampling)) hadamard.Clear();
}

void CEncIms::SequenceSpectrum() {
  fft.ExecutePlanned(seqPlan.get(), seqIn.get(), seqSpec.get());
  // Stored as the negated conjugate: the inverse transform of S' x D is then minus the
  // circular cross-correlation, whose magnitude is taken anyway.
  FftComplex* s = seqSpec.get();
  for (int k = 0; k < count; ++k) s[k].re = -s[k].re;
}

void CEncIms::AllowHadamardRoute(bool allow) {
  hadamardAllowed = allow;
  if (!allow) hadamard.Clear();
  // Regenerate at the next SetSequenceParams so the tables follow the switch.
  taps = -1;
  seed = -1;
}

// ---- the correlation ----

void CEncIms::CorrelateBuffers(FftComplex* a, FftComplex* b, bool correct) const {
  const int n = count;
  float* v = reinterpret_cast<float*>(a);
  if (hadamard.Valid()) {
    hadamard.Correlate(v, v, reinterpret_cast<float*>(b));
  } else {
    // Spread the floats into complex values from the top down, so none is overwritten unread.
    for (int k = n - 1; k >= 0; --k) a[k] = {v[k], 0.0f};
    fft.ExecuteOn(dataPlan.get(), a, b);
    MultiplySpectrum(seqSpec.get(), b, a, n);
    fft.ExecuteOn(invPlan.get(), a, b);
    Magnitudes(b, v, n);
  }
  FinishCorrelation(v, n, correct, artifactLag);
}

void CEncIms::Correlate(float* values, bool correct) {
  const int n = count;
  if (n < 1 || seqIn.get() == nullptr) return;
  float* d = reinterpret_cast<float*>(dataIn.get());
  std::copy(values, values + n, d);
  CorrelateBuffers(dataIn.get(), dataSpec.get(), correct);
  std::copy(d, d + n, values);
}

void CEncIms::ArtifactSearch() {
  const int n = count;
  if (n < 1) return;
  std::vector<float> v(static_cast<std::size_t>(n));
  GetSequence(v.data());
  // Soften rising edges: the first open sample of every run (cyclically) becomes 0.5.
  float prev = v[n - 1];
  for (int k = 0; k < n; ++k) {
    if (v[k] > 0 && prev == 0) v[k] = 0.5f;
    prev = v[k];
  }
  Correlate(v.data(), false);
  float minimum = 0;
  ArrayStats(v.data(), n, nullptr, &minimum, nullptr, nullptr, nullptr, nullptr, nullptr);
  const float limit = 0.5f * minimum;
  for (int k = 0; k < n; ++k) {
    if (v[k] < limit) {
      artifactLag = k;
      return;
    }
  }
}

void CEncIms::ArrayStats(const float* values, int n, float* mean, float* min, int* minIdx,
                         float* max, int* maxIdx, float* stdDev, float* meanAbsDev) {
  int k = 0;
  double sum = 0;
  float lo = 1e30f, hi = -1e30f;
  int loIdx = -1, hiIdx = -1;
  for (int i = 0; i < n; ++i) {
    const float v = values[i];
    if (std::isnan(v)) continue;
    ++k;
    sum += v;
    if (v < lo) {
      lo = v;
      loIdx = i;
    }
    if (v > hi) {
      hi = v;
      hiIdx = i;
    }
  }
  const float m = k > 0 ? static_cast<float>(sum / k) : 0.0f;
  if (mean != nullptr) *mean = m;
  if (min != nullptr) *min = lo;
  if (minIdx != nullptr) *minIdx = loIdx;
  if (max != nullptr) *max = hi;
  if (maxIdx != nullptr) *maxIdx = hiIdx;
  if (stdDev == nullptr && meanAbsDev == nullptr) return;
  double st = 0, st2 = 0, sAbs = 0;
  for (int i = 0; i < n; ++i) {
    if (std::isnan(values[i])) continue;
    const float t = values[i] - m;
    st += t;
    const float t2 = t * t;
    st2 += t2;
    sAbs += std::fabs(t);
  }
  if (stdDev != nullptr) {
    *stdDev = k > 0 ? static_cast<float>(std::sqrt((st2 - st * st / k) / (k - 1))) : 0.0f;
  }
  if (meanAbsDev != nullptr) *meanAbsDev = k > 0 ? static_cast<float>(sAbs) / k : 0.0f;
}

int CEncIms::CorrelateThread(int task) {
  ThreadConfElement& rec = threadConf[task];
  rec.nbrCorrelated = 0;
  if (rec.first > rec.last || !LayoutValid(rec.layout) || rec.count < 1) return 0;
  float* a = reinterpret_cast<float*>(rec.bufA);
  const float minimumSum = static_cast<float>(rec.count) * rec.threshold;
  int correlated = 0;
  for (int i = rec.first; i <= rec.last; ++i) {
    const float sum = LoadProfile(rec, i, a);
    if (sum >= minimumSum) {
      rec.engine->CorrelateBuffers(rec.bufA, rec.bufB, rec.correct);
      ++correlated;
    }
    StoreProfile(rec, i, a);
  }
  rec.nbrCorrelated = correlated;
  return correlated;
}

// ---- the pool ----

int CEncIms::WorkerCount(int nbrThreads, unsigned hardwareThreads) {
  const int hw = hardwareThreads > 1024U ? 1024 : static_cast<int>(hardwareThreads);
  if (nbrThreads <= 0) return hw > 0 ? hw : 4;
  if (hw > 0 && nbrThreads > hw) return hw;
  return nbrThreads;
}

CEncIms::TaskDivision CEncIms::DivideTasks(int nbrProfiles, int workers) {
  const int p = nbrProfiles < 0 ? 0 : nbrProfiles;
  const int w = workers < 1 ? 1 : workers;
  if (w >= p) return {1, p};
  if (p % w == 0) return {p / w, w};
  const int per = p / w + 1;
  return {per, p / per + 1};
}

void CEncIms::EnsurePool(int workers) {
  if (pool != nullptr && pool->GetWorkerCount() == workers) return;
  pool.reset();
  taskBufA.clear();
  taskBufB.clear();
  const std::size_t n = static_cast<std::size_t>(count);
  std::vector<FftBuffer> a, b;
  for (int k = 0; k < workers; ++k) {
    a.push_back(NewFftBuffer(fft, n));
    b.push_back(NewFftBuffer(fft, n));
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
    const int share = std::min(div.per, nbrProfiles - givenOut);
    rec.last = rec.first + share - 1;
    givenOut += share;
    rec.bufA = taskBufA[t].get();
    rec.bufB = taskBufB[t].get();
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
