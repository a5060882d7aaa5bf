// SPDX-License-Identifier: MIT
#include "imaging/SpectraIntegration.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "masscal/CurrentCalibration.h"

namespace qx {

SpectraIntegration::SpectraIntegration(int nbrSamples, bool fractional)
    : n_(nbrSamples), fractional_(fractional) {}

void SpectraIntegration::AddWindow(double lo, double hi) {
  Window w{Kind::kSum, 0, 0, 0.0, 0.0};
  const double last = n_ - 1;
  if (std::isnan(lo) || std::isnan(hi)) {
    w.kind = Kind::kUndefined;
  } else if (!fractional_) {
    // Nearest sample of each edge; floor rather than truncation, so that an edge just below
    // sample 0 does not round onto it.
    double a = std::floor(lo + 0.5), b = std::floor(hi + 0.5);
    if (b < a) std::swap(a, b);
    if (b < 0 || a > last) {
      w.kind = Kind::kEmpty;
    } else {
      w.first = static_cast<int>(std::max(a, 0.0));
      w.last = static_cast<int>(std::min(b, last));
    }
  } else {
    // Full samples first..last plus the edge shares: the sum is continuous in both edges, so
    // a window empties only once an edge has moved a whole sample past either end (an upper
    // edge in (-1, 0) still takes its share of sample 0; a lower edge inside the last sample
    // keeps its fraction).
    if (lo > hi) std::swap(lo, hi);
    if (hi <= -1 || lo >= n_) {
      w.kind = Kind::kEmpty;
    } else {
      lo = std::max(lo, 0.0);
      hi = std::min(hi, last);
      w.first = static_cast<int>(lo);
      w.fLo = lo - w.first;
      const double whole = std::floor(hi);
      w.last = static_cast<int>(whole);
      w.fHi = w.last + 1 < n_ ? hi - whole : 0.0;
    }
  }
  windows_.push_back(w);
}

bool SpectraIntegration::AddMassWindows(int massCalibMode, const double* p, const void* records,
                                        int nbrRecords) {
  if (nbrRecords < 1) return true;
  // The one current calibration, switched to this mode and loaded with p; it keeps them.
  const MassCalibration* calibration = CurrentCalibration::Load(massCalibMode, p);
  if (calibration == nullptr) return false;
  const unsigned char* record = static_cast<const unsigned char*>(records);
  std::vector<std::pair<double, double>> positions;
  for (int k = 0; k < nbrRecords; ++k, record += kWindowRecordSize) {
    float loMass, hiMass;
    std::memcpy(&loMass, record + kLoMassOffset, sizeof loMass);
    std::memcpy(&hiMass, record + kHiMassOffset, sizeof hiMass);
    positions.emplace_back(calibration->Mass2Sample(loMass), calibration->Mass2Sample(hiMass));
  }
  for (const auto& [lo, hi] : positions) AddWindow(lo, hi);
  return true;
}

// kBlock spectra at a time: each spectrum's samples are still added in order in single
// precision, but the independent sums overlap in the pipeline.
template <int kBlock>
void SpectraIntegration::IntegrateBlock(const float* const* spectra, float scale,
                                        float* const* results) const {
  for (size_t k = 0; k < windows_.size(); ++k) {
    const Window& w = windows_[k];
    if (w.kind != Kind::kSum) {
      const float value = w.kind == Kind::kEmpty ? 0.0f : NAN;
      for (int j = 0; j < kBlock; ++j) results[j][k] = value;
      continue;
    }
    float sum[kBlock] = {};
    for (int i = w.first; i <= w.last; ++i) {
      for (int j = 0; j < kBlock; ++j) sum[j] += spectra[j][i];
    }
    for (int j = 0; j < kBlock; ++j) {
      // Edge products in double, added in single precision.
      if (w.fLo > 0) sum[j] -= static_cast<float>(w.fLo * spectra[j][w.first]);
      if (w.fHi > 0) sum[j] += static_cast<float>(w.fHi * spectra[j][w.last + 1]);
      results[j][k] = sum[j] * scale;
    }
  }
}

void SpectraIntegration::Integrate(const float* const* spectra, int nbrSpectra, float scale,
                                   float* const* results) const {
  constexpr int kBlock = 8;
  int s = 0;
  for (; s + kBlock <= nbrSpectra; s += kBlock) {
    IntegrateBlock<kBlock>(spectra + s, scale, results + s);
  }
  for (; s < nbrSpectra; ++s) IntegrateBlock<1>(spectra + s, scale, results + s);
}

}  // namespace qx
