// Event detection in raw waveforms: digitizer codes, fixed or measured baseline and
// threshold, and the event search that fills the two histograms of each mass window.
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

  // Adds the values of x[0..count) for which keep(value) holds. Blocks are summed in 64 bits,
  // which holds the squares of a block while its codes stay below 2^25 (as digitizer codes
  // do); a block with larger codes is summed again value by value.
  template <class Keep>
  void AddRange(const int* x, int count, Keep keep) {
    constexpr int kBlock = 4096;
    constexpr uint32_t kFastLimit = 1u << 25;
    for (int start = 0; start < count; start += kBlock) {
      const int end = std::min(count, start + kBlock);
      uint32_t blockN = 0, bits = 0;
      int64_t blockSum = 0;
      uint64_t blockSquares = 0;
      // Written with masks rather than branches so that the loop runs on vector registers.
      for (int i = start; i < end; ++i) {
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
        for (int i = start; i < end; ++i) {
          if (keep(x[i])) Add(x[i]);
        }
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
  m.AddRange(data, n, [](int) { return true; });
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
  noise.AddRange(codes.data() + windowStart, windowEnd - windowStart + 1,
                 [lower, upper](int c) { return lower < c && c < upper; });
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
