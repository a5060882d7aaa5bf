// SPDX-License-Identifier: MIT
// Sums of TOF spectra over windows of sample positions, with whole-sample or fractional edges.
#pragma once

#include <vector>

namespace qx {

class SpectraIntegration {
 public:
  // The caller's window records: 76 bytes each, lower and upper mass limit as floats at bytes
  // 68 and 72; the other bytes are not read.
  static constexpr int kWindowRecordSize = 76;
  static constexpr int kLoMassOffset = 68;
  static constexpr int kHiMassOffset = 72;

  // nbrSamples > 0 samples per spectrum; fractional selects fractional window edges.
  SpectraIntegration(int nbrSamples, bool fractional);

  // Adds one window between two sample positions (in either order). Whole-sample mode rounds
  // each edge to the nearest sample; fractional mode weighs the edge samples linearly, so that
  // the sum is continuous in both edges and equals the whole-sample sum at whole positions.
  // Windows outside the spectrum sum to 0; a window with a NaN edge gives NaN.
  void AddWindow(double lo, double hi);

  // Converts each record's mass limits into sample positions under the given calibration,
  // which becomes the library's current one (CurrentCalibration), and adds the windows. False,
  // with no window added, if the calibration rejects the mode.
  bool AddMassWindows(int massCalibMode, const double* p, const void* records, int nbrRecords);

  // results[s][k] = scale x the sum of spectrum s over window k, for s < nbrSpectra.
  void Integrate(const float* const* spectra, int nbrSpectra, float scale,
                 float* const* results) const;

  int NbrWindows() const { return static_cast<int>(windows_.size()); }

 private:
  enum class Kind { kEmpty, kUndefined, kSum };
  struct Window {
    Kind kind;
    int first, last;  // full samples first..last
    double fLo;       // fractional mode: share of sample `first` to take off
    double fHi;       // fractional mode: share of sample `last + 1` to add (0 at the end)
  };

  template <int kBlock>
  void IntegrateBlock(const float* const* spectra, float scale, float* const* results) const;

  int n_;
  bool fractional_;
  std::vector<Window> windows_;
};

}  // namespace qx
