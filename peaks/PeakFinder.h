// SPDX-License-Identifier: MIT
// Peak detection in a sampled spectrum: a robust baseline and noise level, then the local
// maxima that stand far enough above both, each measured at half its height.
#pragma once

#include <cstddef>
#include <vector>

namespace qx {

// One detected peak. Positions are in fractional sample indices.
struct FoundPeak {
  long apex = 0;          // index of the highest sample (middle of a flat top)
  double centre = 0;      // parabola vertex through the three samples around the apex
  double height = 0;      // apex value above the local baseline
  double baseline = 0;    // local baseline at the apex
  double left = 0;        // interpolated half-height crossing left of the apex
  double right = 0;       // and right of it
  double fwhm = 0;        // right - left
  double area = 0;        // sum above the baseline over the peak's extent (unit spacing)
  double snr = 0;         // height / noise
  bool overlaps = false;  // its half-height range touches a neighbour's
};

// Settings of the search; zero or negative values pick the defaults.
struct PeakSearchSettings {
  double threshold = 5.0;  // height above the baseline in units of the noise
  int minWidth = 2;        // samples that must stay above half the height
  int minDistance = 1;     // samples between two apexes; the lower of two closer ones goes
  int baselineWindow = 0;  // samples per baseline block; 0: 512 (fewer for short spectra)
};

enum class PeakSearchOutcome { kDone, kTooShort, kNotFinite };

// Finds peaks; keeps its work buffers between calls so that a spectrum of the same length costs
// no allocation. Linear in the number of samples (the block medians use selection, not sorting).
class PeakFinder {
 public:
  template <class T>
  PeakSearchOutcome Find(const T* y, size_t n, const PeakSearchSettings& given);

  const std::vector<FoundPeak>& Peaks() const { return peaks_; }
  double Noise() const { return noise_; }
  const std::vector<double>& Baseline() const { return baseline_; }

 private:
  template <class T>
  void EstimateBaseline(const T* y, size_t n, size_t block);
  template <class T>
  bool Measure(const T* y, size_t n, long apex, int minWidth, double minRise,
               FoundPeak& peak) const;
  template <class T>
  void MeasureAreas(const T* y, size_t n);
  void ApplyMinDistance(int minDistance);

  std::vector<double> baseline_, scratch_;
  std::vector<FoundPeak> peaks_;
  std::vector<size_t> order_;
  std::vector<double> blockCentres_, blockMedians_;
  double noise_ = 0;
};

// The settings with every zero or negative field replaced by its default.
PeakSearchSettings WithDefaults(PeakSearchSettings s);

}  // namespace qx
