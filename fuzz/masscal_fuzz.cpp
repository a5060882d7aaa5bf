// SPDX-License-Identifier: MIT
// Calibration laws, their fit and the brute-force calibration with random modes, parameters,
// points and spectra; the current model is switched and refilled along the way.
#include <cmath>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "qxtools.h"

namespace {

void Conversions(FuzzInput& in) {
  // Modes -2 to 7 cover both ends outside the known range; any mode outside 0 to 5 must make both
  // conversions return -1.
  const int mode = in.Int(-2, 7);
  double p[5];
  for (double& v : p) v = in.Double(-10.0, 3000.0);
  // When set, null is passed instead of p, so the conversions run without caller parameters.
  const bool keep = in.Byte() & 1;
  for (int k = 0; k < 4; ++k) {
    const double m = QxTof2Mass(mode, keep ? nullptr : p, in.Double(-10.0, 1e5));
    const double i = QxMass2Tof(mode, keep ? nullptr : p, in.Double(-10.0, 2000.0));
    if (mode < 0 || mode > 5) FUZZ_CHECK(m == -1.0 && i == -1.0);
  }
  char description[64];
  // The 'x' fill means a successful call must write a terminator within the 64 bytes.
  std::memset(description, 'x', sizeof description);
  int nbrParams = -1;
  const QxRetVal rv = QxGetMassCalibInfo(mode, description, &nbrParams);
  if (rv == QxRvSuccess) {
    FUZZ_CHECK(std::memchr(description, 0, sizeof description) != nullptr);
    FUZZ_CHECK(nbrParams >= 2 && nbrParams <= 5);
  } else {
    FUZZ_CHECK(rv == QxRvOutOfBounds);
  }
}

void Calibrate(FuzzInput& in) {
  const int mode = in.Int(-1, 6);
  const int n = in.Int(-1, 12);
  std::vector<double> mass(n > 0 ? n : 0), tof(mass.size()), weight(mass.size());
  const double p1 = in.Double(100.0, 3000.0), p2 = in.Double(-100.0, 100.0);
  for (size_t k = 0; k < mass.size(); ++k) {
    mass[k] = in.Double(1.0, 1000.0);
    // Most times of flight follow p1·sqrt(m) + p2; for example, mass 100 with p1 1000 and p2 10
    // gives 10010. One byte in eight instead gives a raw time.
    tof[k] = in.Byte() < 32 ? in.Double(0.0, 1e5) : p1 * std::sqrt(mass[k]) + p2;
    weight[k] = in.Byte() < 16 ? in.Double(0.0, 2.0) : 1.0;
  }
  const bool weighted = in.Byte() & 1;
  // nbrParams is both input and output; it starts anywhere from -1 to 6 and after success must lie
  // from 2 to 5.
  int nbrParams = in.Int(-1, 6);
  double p[6] = {0};
  double two1 = 0.0, two2 = 0.0;
  const QxRetVal rv =
      QxMassCalibrate(mode, n, mass.data(), tof.data(), weighted ? weight.data() : nullptr,
                      &nbrParams, p, &two1, &two2);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvValueAdjusted || rv == QxRvError ||
             rv == QxRvOutOfBounds);
  if (rv == QxRvSuccess || rv == QxRvValueAdjusted) {
    FUZZ_CHECK(nbrParams >= 2 && nbrParams <= 5);
    for (int k = 0; k < nbrParams; ++k) FUZZ_CHECK(std::isfinite(p[k]));
  }
}

void BruteForce(FuzzInput& in) {
  const int n = in.Int(-1, 3000);
  std::vector<double> spectrum(n > 0 ? n : 0);
  // A few strong peaks on a flat floor, optionally spoilt by raw values.
  for (int k = 0; k < 6 && n > 0; ++k) {
    const int at = in.Int(0, n - 1);
    spectrum[at] = in.Double(0.0, 1e4);
    if (at + 1 < n) spectrum[at + 1] = spectrum[at] / 2;
  }
  const int nbrPeaks = in.Int(-1, 12);
  // Bytes below 200 keep search mode 0; the rest draw a mode up to 300.
  const int searchMode = in.Byte() < 200 ? 0 : in.Int(0, 300);
  const int startDelay = in.Int(-100, 3000), blankingTime = in.Int(-100, 3000);
  // One byte in sixteen draws an interval that may be zero; otherwise it lies from 0.5 to 0.5 +
  // 255/64.
  const double interval = in.Byte() < 16 ? in.Double(0.0, 1.0) : 0.5 + in.Byte() / 64.0;
  // The -7 values show whether a refused calibration wrote its outputs.
  double p1 = -7.0, p2 = -7.0;
  const QxRetVal rv = QxBruteForceCalibrate(n, spectrum.data(), nbrPeaks, searchMode, startDelay,
                                            blankingTime, interval, &p1, &p2);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError);
  if (rv == QxRvError) FUZZ_CHECK(p1 == -7.0 && p2 == -7.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  FuzzInput in(data, size);
  switch (in.Byte() % 3) {
    case 0:
      Conversions(in);
      break;
    case 1:
      Calibrate(in);
      break;
    default:
      BruteForce(in);
      break;
  }
  return 0;
}
