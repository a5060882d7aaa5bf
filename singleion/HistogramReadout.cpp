// SPDX-License-Identifier: MIT
// Read-out of the histograms in physical units: one histogram by index, or the sum over the
// histograms of one type, each in the integrated-signal and the amplitude kind.
#include "qxtools.h"
#include "singleion/CodeConversion.h"
#include "singleion/SingleIon.h"

namespace {

using BinMap = std::map<int, uint32_t>;

// Sample-value units per bin key: per code, times the sample interval for integrated signals.
struct BinScale {
  float scale;
  float multiplier;
  BinScale(const SpecPropElement& props, bool amp)
      : scale(
            static_cast<float>(props.FullScale / props.PreampGain / qx::CodeRange(props.NbrBits))),
        multiplier(amp ? 1.0f : static_cast<float>(props.SampleInterval)) {}
};

// A too small capacity refuses the call and reports the number of bins needed.
bool CapacitySuffices(const float* intensity, const unsigned* counts, unsigned* arrayLength,
                      size_t nbrBins) {
  if ((intensity || counts) && arrayLength && *arrayLength < nbrBins) {
    *arrayLength = static_cast<unsigned>(nbrBins);
    return false;
  }
  return true;
}

// Writes the bins in ascending key and returns false when the histogram is empty (no mean).
bool WriteBins(const BinMap& h, const BinScale& s, float* intensity, unsigned* counts,
               double& mean) {
  uint64_t totalCount = 0;
  __int128 weighted = 0;  // key * count summed: beyond 64 bits for large keys and counts
  size_t i = 0;
  for (const auto& [key, count] : h) {
    if (intensity) intensity[i] = static_cast<float>(key) * s.scale * s.multiplier;
    if (counts) counts[i] = count;
    totalCount += count;
    weighted += static_cast<__int128>(key) * count;
    ++i;
  }
  if (totalCount == 0) return false;
  mean = static_cast<double>(weighted) / static_cast<double>(totalCount) * s.scale * s.multiplier;
  return true;
}

}  // namespace

bool CSingleIon::GetHistogram(int histogramIndex, float* intensity, unsigned* counts,
                              unsigned* arrayLength, unsigned* spectrumCount, double* meanValue,
                              bool amp) const {
  if (histogramIndex < 0 || static_cast<size_t>(histogramIndex) >= histoProps.size()) {
    return false;
  }
  const BinMap& h = (amp ? ampHistograms : histograms)[histogramIndex];
  if (!CapacitySuffices(intensity, counts, arrayLength, h.size())) return false;
  const SpecPropElement& props = *FindSpecProps(histoProps[histogramIndex].specType);
  double mean = 0.0;
  WriteBins(h, BinScale(props, amp), intensity, counts, mean);
  if (meanValue) *meanValue = mean;
  if (spectrumCount) *spectrumCount = props.NbrSpectra;
  if (arrayLength) *arrayLength = static_cast<unsigned>(h.size());
  return true;
}

bool CSingleIon::GetSumHistogram(int specType, float* intensity, unsigned* counts,
                                 unsigned* arrayLength, unsigned* spectrumCount, double* meanValue,
                                 double minMass, double maxMass, double minRate, double maxRate,
                                 bool amp) const {
  const SpecPropElement* props = FindSpecProps(specType);
  const uint32_t nbrSpectra = props ? props->NbrSpectra : 0;
  BinMap sum;
  const auto& selected = amp ? ampHistograms : histograms;
  for (size_t i = 0; i < histoProps.size(); ++i) {
    const HistoPropElement& def = histoProps[i];
    if (def.specType != specType) continue;
    const double centre = (def.loMass + def.hiMass) * 0.5;
    if (!(minMass < centre && centre < maxMass)) continue;
    uint64_t total = 0;  // waveforms in which the window held an event
    for (const auto& bin : selected[i]) total += bin.second;
    const double rate =
        nbrSpectra == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(nbrSpectra);
    if (!(minRate < rate && rate < maxRate)) continue;
    for (const auto& [key, count] : selected[i]) sum[key] += count;
  }
  if (!CapacitySuffices(intensity, counts, arrayLength, sum.size())) return false;
  // A type without histograms sums to nothing; its scale is never needed then.
  double mean = 0.0;
  if (props && WriteBins(sum, BinScale(*props, amp), intensity, counts, mean) && meanValue) {
    *meanValue = mean;
  }
  if (spectrumCount) *spectrumCount = nbrSpectra;
  if (arrayLength) *arrayLength = static_cast<unsigned>(sum.size());
  return true;
}
