// SPDX-License-Identifier: MIT
// Event detection in raw waveforms: digitizer codes, fixed or measured baseline and
// threshold, and the event search that fills the two histograms of each mass window.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "masscal/CurrentCalibration.h"
#include "peakfit/SinglePeakFit.h"
#include "singleion/CodeConversion.h"
#include "singleion/SingleIon.h"

namespace {

constexpr int kNoisePeakType = 6;

// Exact moments of a set of integers. The running-mean recurrence divides once per value in
// one dependency chain, which caps a waveform scan far below digitizer rates; the exact sums
// give the same mean and deviation without that chain (and without its rounding).
struct MomentSums {
  int64_t n = 0;
  int64_t sum = 0;                   // |x| <= 2^31 and n < 2^31: cannot overflow
  unsigned __int128 sumSquares = 0;  // x^2 <= 2^62 per value

  void Add(int x) {
    ++n;
    sum += x;
    const int64_t x64 = x;
    sumSquares += static_cast<uint64_t>(x64 * x64);
  }

  // Adds the values of x[0..count) for which keep(value) holds, in blocks. A block whose codes
  // stay below 2^15 in magnitude (a digitizer of up to 15 bits within its range) takes the
  // short path; otherwise it is summed in 64 bits, which holds its squares while its codes
  // stay below 2^25, and failing that value by value. All paths give the exact sums.
  template <class Keep>
  void AddRange(const int* x, int count, Keep keep) {
    constexpr int kBlock = 4096;
    for (int start = 0; start < count; start += kBlock) {
      const int end = std::min(count, start + kBlock);
      const int vectorEnd = start + (end - start) / 16 * 16;
      if (!AddSmallBlock(x + start, vectorEnd - start, keep))
        AddWideBlock(x + start, vectorEnd - start, keep);
      for (int i = vectorEnd; i < end; ++i) {
        if (keep(x[i])) Add(x[i]);
      }
    }
  }

  // count a multiple of 16, at most 4096. The square of a code below 2^15 fits 31 bits and is
  // one multiply-add of its 16-bit halves; four of them fit a 32-bit lane, so the squares are
  // widened to 64 bits every 16 values. Per lane, at most 1024 counts and sums below 2^25.
  // False, with nothing added, when a code reaches 2^15 in magnitude.
  template <class Keep>
  bool AddSmallBlock(const int* x, int count, Keep keep) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low15 = _mm_set1_epi32(0x7FFF);
    __m128i bits = zero, kept = zero, sums = zero, squares = zero;
    for (int i = 0; i < count; i += 16) {
      __m128i squares32 = zero;
      for (int k = 0; k < 16; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i + k));
        const __m128i negative = _mm_srai_epi32(v, 31);
        const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(v, negative), negative);
        bits = _mm_or_si128(bits, magnitude);  // INT_MIN stays INT_MIN: refused
        const __m128i mask = keep.Mask(v);
        kept = _mm_sub_epi32(kept, mask);
        sums = _mm_add_epi32(sums, _mm_and_si128(v, mask));
        const __m128i m = _mm_and_si128(_mm_and_si128(magnitude, mask), low15);
        squares32 = _mm_add_epi32(squares32, _mm_madd_epi16(m, m));
      }
      squares = _mm_add_epi64(squares, _mm_unpacklo_epi32(squares32, zero));
      squares = _mm_add_epi64(squares, _mm_unpackhi_epi32(squares32, zero));
    }
    alignas(16) uint32_t b[4], c[4], q[4];
    alignas(16) int32_t s[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), bits);
    if (((b[0] | b[1] | b[2] | b[3]) >> 15) != 0) return false;
    _mm_store_si128(reinterpret_cast<__m128i*>(c), kept);
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sums);
    _mm_store_si128(reinterpret_cast<__m128i*>(q), squares);
    n += int64_t{c[0]} + c[1] + c[2] + c[3];
    sum += int64_t{s[0]} + s[1] + s[2] + s[3];
    sumSquares += (uint64_t{q[0]} | uint64_t{q[1]} << 32) + (uint64_t{q[2]} | uint64_t{q[3]} << 32);
    return true;
  }

  template <class Keep>
  void AddWideBlock(const int* x, int count, Keep keep) {
    constexpr uint32_t kFastLimit = 1u << 25;
    uint32_t blockN = 0, bits = 0;
    int64_t blockSum = 0;
    uint64_t blockSquares = 0;
    // Written with masks rather than branches so that the loop runs on vector registers.
    for (int i = 0; i < count; ++i) {
      const int v = x[i];
      const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
      bits |= magnitude;
      const uint32_t kept = keep(v) ? 1u : 0u;
      const uint32_t mask = 0u - kept;
      const uint32_t m = magnitude & (kFastLimit - 1) & mask;
      blockN += kept;
      blockSum += static_cast<int>(static_cast<uint32_t>(v) & mask);
      blockSquares += uint64_t{m} * m;
    }
    if (bits < kFastLimit) {
      n += blockN;
      sum += blockSum;
      sumSquares += blockSquares;
    } else {
      for (int i = 0; i < count; ++i) {
        if (keep(x[i])) Add(x[i]);
      }
    }
  }

  void Result(double& mean, double& stdDev) const {
    if (n < 1) {
      mean = 0.0;
      stdDev = 1.0;
      return;
    }
    mean = static_cast<double>(sum) / static_cast<double>(n);
    // n * sum(x^2) - sum(x)^2 = n * sum((x - mean)^2) >= 0, both terms below 2^124.
    const unsigned __int128 sumSq =
        static_cast<unsigned __int128>(static_cast<__int128>(sum) * static_cast<__int128>(sum));
    const unsigned __int128 spread = static_cast<unsigned __int128>(n) * sumSquares - sumSq;
    stdDev = (n > 2 && spread > 0)
                 ? std::sqrt(static_cast<double>(spread) /
                             (static_cast<double>(n) * static_cast<double>(n - 1)))
                 : 1.0;
  }
};

// Which values a moment sum takes, one by one and four at a time (all ones where kept).
struct KeepAll {
  bool operator()(int) const { return true; }
  __m128i Mask(__m128i) const { return _mm_set1_epi32(-1); }
};

// The codes strictly inside the noise band.
struct KeepInside {
  int lower, upper;
  bool operator()(int c) const { return lower < c && c < upper; }
  __m128i Mask(__m128i v) const {
    return _mm_and_si128(_mm_cmpgt_epi32(v, _mm_set1_epi32(lower)),
                         _mm_cmpgt_epi32(_mm_set1_epi32(upper), v));
  }
};

// Searches codes[lo..hi] for excursions beyond the threshold and integrates each one, from
// preSamples before its first sample to postSamples after its end (the first sample back
// within the threshold), clipped to the waveform. Sums run over the whole window, across
// events; false when no event was found.
template <bool negative>
bool SearchEvents(const int* codes, int64_t nbrSamples, int64_t lo, int64_t hi, int threshold,
                  int baseline, int64_t preSamples, int64_t postSamples, int64_t& sum,
                  int64_t& max) {
  auto beyond = [threshold](int c) { return negative ? c < threshold : c > threshold; };
  bool found = false;
  sum = 0;
  max = 0;
  for (int64_t j = lo; j <= hi; ++j) {
    if (!beyond(codes[j])) continue;
    const int64_t first = std::max<int64_t>(j - preSamples, 0);
    do {
      ++j;
    } while (j <= hi && beyond(codes[j]));
    const int64_t last = j + postSamples;
    const int64_t end = std::min(last, nbrSamples - 1);
    for (int64_t s = first; s <= end; ++s) {
      const int64_t d = negative ? int64_t{baseline} - codes[s] : int64_t{codes[s]} - baseline;
      sum += d;
      max = std::max(max, d);
    }
    found = true;
    j = last;  // the next event starts after the post samples, even beyond the window
  }
  return found;
}

}  // namespace

void CSingleIon::CalculateMeanAndStdDev(const int* data, int n, double& mean, double& stdDev) {
  MomentSums m;
  m.AddRange(data, n, KeepAll{});
  m.Result(mean, stdDev);
}

bool CSingleIon::FitNoiseBand(int windowStart, int windowEnd, int& lower, int& upper) {
  const int* window = codes.data() + windowStart;
  const int count = windowEnd - windowStart + 1;
  const auto [lowest, highest] = std::minmax_element(window, window + count);
  const int64_t range = int64_t{*highest} - *lowest + 1;
  noiseValues.clear();
  noiseCounts.clear();
  // The code histogram: a tally when the codes span a modest range, else a sorted copy.
  if (range <= std::max<int64_t>(65536, count)) {
    noiseTally.assign(static_cast<size_t>(range), 0);
    for (int i = 0; i < count; ++i) ++noiseTally[static_cast<size_t>(window[i] - *lowest)];
    for (int64_t v = 0; v < range; ++v) {
      if (noiseTally[v] == 0) continue;
      noiseValues.push_back(static_cast<double>(*lowest + v));
      noiseCounts.push_back(noiseTally[v]);
    }
  } else {
    noiseSorted.assign(window, window + count);
    std::sort(noiseSorted.begin(), noiseSorted.end());
    for (size_t i = 0; i < noiseSorted.size();) {
      size_t k = i;
      while (k < noiseSorted.size() && noiseSorted[k] == noiseSorted[i]) ++k;
      noiseValues.push_back(noiseSorted[i]);
      noiseCounts.push_back(static_cast<double>(k - i));
      i = k;
    }
  }
  std::fill(noiseFitParam, noiseFitParam + 7, 0.0);  // all zero: the fit finds its own start
  // Type 6, the asymmetric Gaussian without baseline: only a completed fit moves the band.
  const qx::SinglePeakOutcome outcome =
      qx::FitSinglePeak(static_cast<int>(noiseValues.size()), noiseCounts.data(),
                        noiseValues.data(), kNoisePeakType, noiseFitParam);
  if (outcome != qx::SinglePeakOutcome::kFitted) return false;
  const double w = std::min(noiseFitParam[3], noiseFitParam[4]);
  const double position = noiseFitParam[5];
  upper = qx::RoundWithReference(position + w, position);
  lower = qx::RoundWithReference(position - w, position);
  return true;
}

void CSingleIon::MeasureBaselineAndThreshold(const SpecPropElement& props, float factor,
                                             int windowStart, int windowEnd, int& baseline,
                                             int& threshold, float* baselineOut,
                                             float* thresholdOut) {
  const double k = static_cast<double>(props.NbrStdDevs);
  double mean, stdDev;
  CalculateMeanAndStdDev(codes.data() + windowStart, windowEnd - windowStart + 1, mean, stdDev);
  int upper = qx::RoundWithReference(mean + k * stdDev, mean);
  int lower = qx::RoundWithReference(mean - k * stdDev, mean);
  // A failed noise fit is no error: the band from the moments stays.
  if (props.BaselineAndThresholdByFit) FitNoiseBand(windowStart, windowEnd, lower, upper);

  MomentSums noise;
  noise.AddRange(codes.data() + windowStart, windowEnd - windowStart + 1, KeepInside{lower, upper});
  double noiseMean, noiseStdDev;
  noise.Result(noiseMean, noiseStdDev);
  const double measuredThreshold =
      props.NegativeSignal ? noiseMean - k * noiseStdDev : noiseMean + k * noiseStdDev;
  const double unit = props.BaselineAndThresholdInCodes ? 1.0 : static_cast<double>(factor);
  if (baselineOut) *baselineOut = static_cast<float>(noiseMean / unit);
  if (thresholdOut) *thresholdOut = static_cast<float>(measuredThreshold / unit);
  baseline = qx::RoundWithReference(noiseMean, noiseMean);
  threshold = qx::RoundWithReference(measuredThreshold, measuredThreshold);
}

bool CSingleIon::ProcessSpectrum(const float* spectrum, int nbrSamples, int specType,
                                 float* baselineOut, float* thresholdOut) {
  const auto entry = specProps.find(specType);
  if (entry == specProps.end()) return false;
  SpecPropElement& props = entry->second;

  // Digitizer codes per unit of sample value.
  const float factor =
      static_cast<float>(qx::CodeRange(props.NbrBits) * props.PreampGain / props.FullScale);
  // The baseline window, clamped into the waveform.
  int windowEnd = props.DynBaselineEndSample;
  if (windowEnd == -1 || windowEnd >= nbrSamples) windowEnd = nbrSamples - 1;
  windowEnd = std::max(windowEnd, 0);
  const int windowStart = std::max(std::min(props.DynBaselineStartSample, windowEnd), 0);

  int baseline, threshold;
  if (props.BaselineAndThresholdInCodes) {
    baseline = qx::RoundWithReference(props.Baseline, props.Baseline);
    threshold = qx::RoundWithReference(props.Threshold, props.Threshold);
  } else {
    baseline = qx::RoundWithReference(props.Baseline * factor, props.Baseline);
    threshold = qx::RoundWithReference(props.Threshold * factor, props.Threshold);
  }

  codes.resize(static_cast<size_t>(nbrSamples));
  int* c = codes.data();
  qx::SamplesToCodes(spectrum, nbrSamples, factor, c);

  if (props.BaselineAndThresholdFromData) {
    MeasureBaselineAndThreshold(props, factor, windowStart, windowEnd, baseline, threshold,
                                baselineOut, thresholdOut);
  } else {
    if (baselineOut) *baselineOut = props.Baseline;
    if (thresholdOut) *thresholdOut = props.Threshold;
  }

  // The windows convert through the one current calibration, which this switches to the
  // type's mode and reloads with its parameters (a refused mode gives -1 for every mass).
  const MassCalibration* calibration =
      qx::CurrentCalibration::Load(props.MassCalibMode, props.MassCalibParam.data());
  auto toSample = [calibration](double mass) {
    return calibration != nullptr ? calibration->Mass2Sample(mass) : -1.0;
  };
  for (size_t i = 0; i < histoProps.size(); ++i) {
    const HistoPropElement& def = histoProps[i];
    if (def.specType != specType) continue;
    const double loSample = toSample(def.loMass) + 0.5;
    const double hiSample = toSample(def.hiMass) + 0.5;
    // Both ends, truncated toward zero, must lie within the waveform.
    if (!(loSample > -1.0 && loSample < nbrSamples && hiSample > -1.0 && hiSample < nbrSamples)) {
      continue;
    }
    const int lo = static_cast<int>(loSample);
    const int hi = static_cast<int>(hiSample);
    if (lo > hi) continue;
    int64_t sum, max;
    const bool found = props.NegativeSignal
                           ? SearchEvents<true>(c, nbrSamples, lo, hi, threshold, baseline,
                                                props.PreSamples, props.PostSamples, sum, max)
                           : SearchEvents<false>(c, nbrSamples, lo, hi, threshold, baseline,
                                                 props.PreSamples, props.PostSamples, sum, max);
    if (found) {
      ++histograms[i][qx::SaturateToInt(sum)];
      ++ampHistograms[i][qx::SaturateToInt(max)];
    }
  }
  ++props.NbrSpectra;
  return true;
}
