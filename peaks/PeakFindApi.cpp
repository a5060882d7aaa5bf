// SPDX-License-Identifier: MIT
// Exported peak detection: argument checks and outcome codes around the peak finder.
#include <algorithm>
#include <string>

#include "frame/Boundary.h"
#include "peaks/PeakFinder.h"
#include "qxtools.h"

namespace {

// Shared body of the double and float entry points: checks the arguments, runs this thread's
// finder, copies as many peaks as the caller's array holds and reports how many were found in all.
template <class T>
QxRetVal FindPeaks(int nbrSamples, const T* spectrum, double threshold, int minWidth,
                   int minDistance, int baselineWindow, QxFoundPeak* peaks, int* nbrPeaks,
                   double* noise) {
  if (nbrSamples < 3)
    return qx::Refuse(QxRvError, "nbrSamples " + std::to_string(nbrSamples) + " below 3");
  if (spectrum == nullptr) return qx::Refuse(QxRvError, "spectrum is NULL");
  if (nbrPeaks == nullptr) return qx::Refuse(QxRvError, "nbrPeaks is NULL");
  // On input *nbrPeaks is the capacity of peaks; a capacity of zero lets peaks be NULL, so such a
  // call only counts the peaks and measures the noise.
  if (*nbrPeaks < 0)
    return qx::Refuse(QxRvError, "*nbrPeaks " + std::to_string(*nbrPeaks) + " below 0");
  if (*nbrPeaks > 0 && peaks == nullptr)
    return qx::Refuse(QxRvError, "peaks is NULL while *nbrPeaks is " + std::to_string(*nbrPeaks));
  // One finder per thread: its buffers are reused by the next call of the same thread.
  thread_local qx::PeakFinder finder;
  qx::PeakSearchSettings settings{threshold, minWidth, minDistance, baselineWindow};
  // Find also answers kTooShort below three samples, but that case is refused above, so any
  // outcome other than kDone here is kNotFinite.
  if (finder.Find(spectrum, static_cast<size_t>(nbrSamples), settings) !=
      qx::PeakSearchOutcome::kDone)
    return qx::Refuse(QxRvError, "spectrum holds a value that is not finite");
  // A reference into the thread_local finder: it stays valid only until this thread's next search.
  const auto& found = finder.Peaks();
  const int total = static_cast<int>(found.size());
  // Example: 7 peaks found with room for 5 writes the first 5, sets *nbrPeaks to 7 and returns
  // QxRvValueAdjusted.
  const int written = std::min(total, *nbrPeaks);
  for (int k = 0; k < written; ++k) {
    const qx::FoundPeak& f = found[k];
    peaks[k] = QxFoundPeak{static_cast<int32_t>(f.apex),
                           f.overlaps ? 1 : 0,
                           f.centre,
                           f.height,
                           f.baseline,
                           f.left,
                           f.right,
                           f.fwhm,
                           f.area,
                           f.snr};
  }
  // Taken before *nbrPeaks is overwritten with the total, which would otherwise make the test
  // always true.
  const bool fits = total <= *nbrPeaks;
  *nbrPeaks = total;
  // The noise output is optional; the finder's noise level is in the spectrum's units.
  if (noise != nullptr) *noise = finder.Noise();
  return fits ? QxRvSuccess : QxRvValueAdjusted;
}

}  // namespace

extern "C" {

QxRetVal QxFindPeaks(int nbrSamples, const double* spectrum, double threshold, int minWidth,
                     int minDistance, int baselineWindow, QxFoundPeak* peaks, int* nbrPeaks,
                     double* noise) {
  return qx::Guard(QxRvError, [&] {
    return FindPeaks(nbrSamples, spectrum, threshold, minWidth, minDistance, baselineWindow, peaks,
                     nbrPeaks, noise);
  });
}

// Same as QxFindPeaks for float samples, which are read as float and widened to double inside the
// finder.
QxRetVal QxFindPeaksFloat(int nbrSamples, const float* spectrum, double threshold, int minWidth,
                          int minDistance, int baselineWindow, QxFoundPeak* peaks, int* nbrPeaks,
                          double* noise) {
  return qx::Guard(QxRvError, [&] {
    return FindPeaks(nbrSamples, spectrum, threshold, minWidth, minDistance, baselineWindow, peaks,
                     nbrPeaks, noise);
  });
}

}  // extern "C"
