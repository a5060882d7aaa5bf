#include "encims/EncIms.h"

#include <cmath>
#include <cstddef>
#include <thread>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

ThreadConfElement* CEncIms::threadConf = nullptr;

namespace {

// One addressing mechanism for the eight layouts: op(element, j) for every element j of
// profile i, with T the element type. Returns false for a layout outside 0-7.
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

// Loads profile i as single-precision values dst[j * stride]; returns their single-precision
// sum in element order.
float LoadProfile(const ThreadConfElement& rec, int i, float* dst, int stride) {
  float sum = 0;
  auto load = [&](auto& v, int j) {
    const float x = static_cast<float>(v);
    dst[static_cast<std::ptrdiff_t>(j) * stride] = x;
    sum += x;
  };
  if (rec.layout < 4) {
    VisitProfile<float>(rec.data, rec.layout, rec.nbrProfiles, rec.count, i, load);
  } else {
    VisitProfile<double>(rec.data, rec.layout & 3, rec.nbrProfiles, rec.count, i, load);
  }
  return sum;
}

void StoreProfile(const ThreadConfElement& rec, int i, const float* src, int stride) {
  auto store = [&](auto& v, int j) {
    using T = std::remove_reference_t<decltype(v)>;
    v = static_cast<T>(src[static_cast<std::ptrdiff_t>(j) * stride]);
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

// From raw magnitudes to the result: remove the baseline (mean of the values within one
// standard deviation), scale by 1/n and, when asked, fold back the edge artifact.
void FinishCorrelation(float* v, int n, bool correct, int artifactLag) {
  if (n <= 0) return;
  // Four partial sums each (two SSE2 lanes twice where available) and a branch-free band
  // test: these passes run once per profile and would otherwise rival the transforms.
  double s[4] = {0, 0, 0, 0}, q[4] = {0, 0, 0, 0};
  int k = 0;
#if defined(__SSE2__)
  {
    __m128d s01 = _mm_setzero_pd(), s23 = s01, q01 = s01, q23 = s01;
    for (; k + 4 <= n; k += 4) {
      const __m128 x = _mm_loadu_ps(v + k);
      const __m128 sq = _mm_mul_ps(x, x);  // the square formed in single precision
      s01 = _mm_add_pd(s01, _mm_cvtps_pd(x));
      s23 = _mm_add_pd(s23, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
      q01 = _mm_add_pd(q01, _mm_cvtps_pd(sq));
      q23 = _mm_add_pd(q23, _mm_cvtps_pd(_mm_movehl_ps(sq, sq)));
    }
    _mm_storeu_pd(s, s01);
    _mm_storeu_pd(s + 2, s23);
    _mm_storeu_pd(q, q01);
    _mm_storeu_pd(q + 2, q23);
  }
#endif
  for (; k < n; ++k) {
    s[0] += v[k];
    q[0] += v[k] * v[k];
  }
  const double sum = (s[0] + s[1]) + (s[2] + s[3]);
  const double sumSq = (q[0] + q[1]) + (q[2] + q[3]);
  const double mean = sum / n;
  const double sd = std::sqrt((sumSq - sum * mean) / (n - 1));
  double b[4] = {0, 0, 0, 0};
  long long c[4] = {0, 0, 0, 0};
  k = 0;
#if defined(__SSE2__)
  {
    const __m128d m = _mm_set1_pd(mean), dev = _mm_set1_pd(sd);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d b01 = _mm_setzero_pd(), b23 = b01;
    __m128i c01 = _mm_setzero_si128(), c23 = c01;
    for (; k + 4 <= n; k += 4) {
      const __m128 x = _mm_loadu_ps(v + k);
      const __m128d lo = _mm_cvtps_pd(x), hi = _mm_cvtps_pd(_mm_movehl_ps(x, x));
      const __m128d inLo = _mm_cmpgt_pd(dev, _mm_and_pd(_mm_sub_pd(lo, m), absMask));
      const __m128d inHi = _mm_cmpgt_pd(dev, _mm_and_pd(_mm_sub_pd(hi, m), absMask));
      b01 = _mm_add_pd(b01, _mm_and_pd(inLo, lo));
      b23 = _mm_add_pd(b23, _mm_and_pd(inHi, hi));
      c01 = _mm_sub_epi64(c01, _mm_castpd_si128(inLo));  // a set lane is -1
      c23 = _mm_sub_epi64(c23, _mm_castpd_si128(inHi));
    }
    _mm_storeu_pd(b, b01);
    _mm_storeu_pd(b + 2, b23);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c), c01);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + 2), c23);
  }
#endif
  for (; k < n; ++k) {
    const double x = v[k];
    const bool inBand = sd > std::fabs(x - mean);
    b[0] += inBand ? x : 0.0;
    c[0] += inBand ? 1 : 0;
  }
  const double baseSum = (b[0] + b[1]) + (b[2] + b[3]);
  const long long baseCount = c[0] + c[1] + c[2] + c[3];
  const float baseline =
      baseCount > 0 ? static_cast<float>(baseSum / static_cast<double>(baseCount)) : 0.0f;
  const float scale = 1.0f / static_cast<float>(n);
  for (k = 0; k < n; ++k) v[k] = (v[k] - baseline) * scale;
  if (!correct) return;
  const float limit = static_cast<float>(scale * sd * 3);
  const int lag = ((artifactLag % n) + n) % n;
  for (k = 0; k < n; ++k) {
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
  seqPlan.Reset();
  dataPlan.Reset();
  invPlan.Reset();
  for (FftBuffer* b : {&seqIn, &seqSpec, &dataIn, &dataSpec, &product, &result}) b->Reset();
  hadamard.Clear();
  chipBuf.clear();
}

void CEncIms::SetUpBuffers() {
  // On a failed allocation the engine is left empty and regenerates at the next call.
  try {
    ReleaseBuffers();
    const std::size_t n = static_cast<std::size_t>(count);
    for (FftBuffer& b : taskBufA) b = FftBuffer(fft, n);
    for (FftBuffer& b : taskBufB) b = FftBuffer(fft, n);
    seqIn = FftBuffer(fft, n);
    seqSpec = FftBuffer(fft, n);
    seqPlan = FftPlan(fft, count, seqIn.get(), seqSpec.get(), false);
    dataIn = FftBuffer(fft, n);
    dataSpec = FftBuffer(fft, n);
    dataPlan = FftPlan(fft, count, dataIn.get(), dataSpec.get(), false);
    product = FftBuffer(fft, n);
    result = FftBuffer(fft, n);
    invPlan = FftPlan(fft, count, product.get(), result.get(), true);
  } catch (...) {
    ReleaseBuffers();
    order = oversampling = taps = seed = -1;
    count = 0;
    throw;
  }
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

void CEncIms::Correlate(float* values, bool correct) {
  const int n = count;
  if (n < 1 || seqIn.get() == nullptr) return;
  if (hadamard.Valid()) {
    float* d = dataIn.floats();
    for (int k = 0; k < n; ++k) d[k] = values[k];
    hadamard.Correlate(d, values, dataSpec.floats());
  } else {
    FftComplex* in = dataIn.get();
    for (int k = 0; k < n; ++k) in[k] = {values[k], 0.0f};
    fft.ExecutePlanned(dataPlan.get(), dataIn.get(), dataSpec.get());
    MultiplySpectrum(seqSpec.get(), dataSpec.get(), product.get(), n);
    fft.ExecutePlanned(invPlan.get(), product.get(), result.get());
    Magnitudes(result.get(), values, n);
  }
  FinishCorrelation(values, n, correct, artifactLag);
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
  const CEncIms& e = *rec.engine;
  const int n = rec.count;
  const bool hadamardRoute = e.hadamard.Valid();
  // The Hadamard route works on compact floats, the FFT route on complex input.
  const int loadStride = hadamardRoute ? 1 : 2;
  float* a = reinterpret_cast<float*>(rec.bufA);
  const float minimumSum = static_cast<float>(n) * rec.threshold;
  int correlated = 0;
  for (int i = rec.first; i <= rec.last; ++i) {
    const float sum = LoadProfile(rec, i, a, loadStride);
    if (!(sum >= minimumSum)) {
      StoreProfile(rec, i, a, loadStride);
      continue;
    }
    if (hadamardRoute) {
      e.hadamard.Correlate(a, a, reinterpret_cast<float*>(rec.bufB));
    } else {
      for (int k = 0; k < n; ++k) rec.bufA[k].im = 0.0f;
      e.fft.ExecuteOn(rec.fwd, rec.bufA, rec.bufB);
      MultiplySpectrum(e.seqSpec.get(), rec.bufB, rec.bufA, n);
      e.fft.ExecuteOn(rec.inv, rec.bufA, rec.bufB);
      Magnitudes(rec.bufB, a, n);
    }
    FinishCorrelation(a, n, rec.correct, e.artifactLag);
    StoreProfile(rec, i, a, 1);
    ++correlated;
  }
  rec.nbrCorrelated = correlated;
  return correlated;
}
