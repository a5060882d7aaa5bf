// SPDX-License-Identifier: MIT
// Single-ion processing with random histogram definitions, options and waveforms, the
// read-outs in two calls, and the pulse-height and rate fits on what was counted. The
// processor lives on between inputs unless an input ends it.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "qxtools.h"

namespace {

// Key names for QxSiSetProcessingOptions; picks below 240 index this table modulo its 19 entries,
// higher picks send random text instead.
const char* const kKeys[] = {"MassCalibMode",
                             "MassCalibParam1",
                             "MassCalibParam2",
                             "MassCalibParam3",
                             "MassCalibParam6",
                             "FullScale",
                             "SampleInterval",
                             "NbrBits",
                             "PreampGain",
                             "PreSamples",
                             "PostSamples",
                             "BaselineAndThresholdFromData",
                             "NbrStdDevs",
                             "Baseline",
                             "Threshold",
                             "NegativeSignal",
                             "BaselineAndThresholdInCodes",
                             "DynBaselineStartSample",
                             "DynBaselineEndSample"};

// Success and ValueAdjusted both count as a usable result.
bool Ok(QxRetVal rv) { return rv == QxRvSuccess || rv == QxRvValueAdjusted; }

// Reads one histogram in two calls; returns the bins.
std::vector<double> ReadOut(FuzzInput& in, std::vector<double>* countsOut) {
  // The kind selects one of the four read-outs; the two sum variants also take the ranges lo to hi
  // and rlo to rhi, which may be reversed.
  const int kind = in.Byte() % 4;
  const int index = in.Int(-1, 4);
  const double lo = in.Double(0, 300), hi = in.Double(0, 300);
  const double rlo = in.Double(-0.1, 0.5), rhi = in.Double(0, 1.1);
  auto call = [&](float* intensity, uint32_t* counts, uint32_t* length, uint32_t* spectra,
                  double* mean) {
    switch (kind) {
      case 0:
        return QxSiGetHistogram(index, intensity, counts, length, spectra, mean);
      case 1:
        return QxSiGetHistogramAmp(index, intensity, counts, length, spectra, mean);
      case 2:
        return QxSiGetSumHistogram(index, intensity, counts, length, spectra, mean, lo, hi, rlo,
                                   rhi);
      default:
        return QxSiGetSumHistogramAmp(index, intensity, counts, length, spectra, mean, lo, hi, rlo,
                                      rhi);
    }
  };
  uint32_t length = 0, spectra = 0;
  double mean = 0;
  // The first call passes null buffers and only asks for the length.
  const QxRetVal first = call(nullptr, nullptr, &length, &spectra, &mean);
  FUZZ_CHECK(Ok(first) || first == QxRvError || first == QxRvOutOfBounds);
  // Lengths above a million are skipped so that the buffers stay small.
  if (!Ok(first) || length > 1000000) return {};
  // Each buffer has one spare element holding a fill value, so any write past length shows.
  std::vector<float> intensity(length + 1, -5.0f);
  std::vector<uint32_t> counts(length + 1, 77);
  uint32_t capacity = length;
  // A buffer of exactly the reported size must succeed and keep the length.
  FUZZ_CHECK(call(intensity.data(), counts.data(), &capacity, &spectra, &mean) == QxRvSuccess);
  FUZZ_CHECK(capacity == length && intensity[length] == -5.0f && counts[length] == 77);
  // The returned bins must not decrease.
  for (uint32_t k = 1; k < length; ++k) FUZZ_CHECK(!(intensity[k] < intensity[k - 1]));
  if (length > 0) {
    // A buffer one short must give Error and report the needed size; for example, length 10 sent
    // as 9 comes back as 10.
    uint32_t small = length - 1;
    const QxRetVal rv = call(intensity.data(), counts.data(), &small, &spectra, &mean);
    FUZZ_CHECK(rv == QxRvError && small == length);
  }
  countsOut->assign(counts.begin(), counts.begin() + length);
  return std::vector<double>(intensity.begin(), intensity.begin() + length);
}

void Fits(FuzzInput& in, std::vector<double> x, std::vector<double> y) {
  // Only the first 64 bins are fitted, which keeps one fit short.
  if (x.size() > 64) x.resize(64), y.resize(64);
  // When there are no bins, or one time in four, random points replace the histogram.
  if (x.empty() || (in.Byte() & 3) == 0) {  // or random points
    const int n = in.Int(-1, 40);
    x.assign(n > 0 ? n : 0, 0.0);
    y.assign(x.size(), 0.0);
    double at = in.Double(0, 10);
    for (size_t k = 0; k < x.size(); ++k) {
      x[k] = at;
      at += in.Byte() < 8 ? in.Double(-1, 1) : 0.05 + in.Byte() / 100.0;
      // Most ordinates follow 100·exp(-(ln(x/2))²), for example 100 at x = 2; one byte in sixteen
      // gives a raw value.
      y[k] = in.Byte() < 16 ? in.Double(0, 1e3) : 100 * std::exp(-std::pow(std::log(x[k] / 2), 2));
    }
  }
  const int n = static_cast<int>(x.size());
  // The -1 fills show whether a refused fit touched its outputs.
  double fwhm = -1, peak = -1, param[4] = {-1, -1, -1, -1};
  const QxRetVal rv = QxSiFitPhd(n, x.data(), y.data(), &fwhm, &peak, param);
  FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError);
  if (rv == QxRvError) FUZZ_CHECK(fwhm == -1 && peak == -1 && param[0] == -1);
  (void)QxSiEvalPhd(param, in.Double(0, 10));
  // The rate fit runs only on the parameters of a successful PHD fit, and only when the next byte
  // is odd.
  if (rv != QxRvSuccess || !(in.Byte() & 1)) return;
  double rate = -1;
  std::vector<double> fit(n), c1(n), c2(n);
  double* curves[2] = {c1.data(), c2.data()};
  // nbrCurves asks for zero to two curves, each written into an n-sized buffer.
  int nbrCurves = in.Int(0, 2);
  const QxRetVal r =
      QxSiFitRateFromPhd(n, x.data(), y.data(), param, &rate, fit.data(), &nbrCurves, curves);
  FUZZ_CHECK(r == QxRvSuccess || r == QxRvValueAdjusted || r == QxRvError);
  if (r != QxRvError) FUZZ_CHECK(rate >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  FuzzInput in(data, size);
  const uint8_t mode = in.Byte();
  // Bit 0 ends the processor and defines zero to four new histograms; hi mostly lies lo plus one
  // byte above lo, and bit 1 also passes their types.
  if (mode & 1) {
    QxSiCleanup();
    const int n = in.Int(-1, 4);
    std::vector<double> lo(n > 0 ? n : 0), hi(lo.size());
    std::vector<int> type(lo.size());
    for (size_t k = 0; k < lo.size(); ++k) {
      lo[k] = in.Double(0, 200);
      hi[k] = in.Byte() < 16 ? in.Double(0, 200) : lo[k] + in.Byte();
      type[k] = in.Int(-1, 2);
    }
    const QxRetVal rv =
        QxSiInitializeHistograms(n, lo.data(), hi.data(), (mode & 2) ? type.data() : nullptr);
    FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError);
  }
  // Up to six options are set, each with a random value and integer.
  for (int k = in.Int(0, 6); k > 0; --k) {
    const uint8_t pick = in.Byte();
    const std::string key =
        pick < 240 ? kKeys[pick % (sizeof kKeys / sizeof kKeys[0])] : in.Text(24);
    const QxRetVal rv = QxSiSetProcessingOptions(key.c_str(), in.Double(-5, 1000), in.Int(-2, 3));
    FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError || rv == QxRvOutOfBounds ||
               rv == QxRvInvalidValue);
  }
  for (int k = in.Int(0, 3); k > 0; --k) {
    const int n = in.Int(-1, 600);
    // A non-positive n still gets one sample, so the pointer is valid while the raw n reaches the
    // call.
    std::vector<float> wave(n > 0 ? n : 1);
    const float base = static_cast<float>(in.Double(-0.1, 0.1));
    for (float& v : wave) {
      const uint8_t b = in.Byte();
      v = b < 4 ? static_cast<float>(in.Double(-1, 1))
                : base + (b > 230 ? (b - 230) * 0.02f : 0.0f);
    }
    float baseline = 0, threshold = 0;
    const QxRetVal rv =
        QxSiProcessSpectrum(wave.data(), n, in.Int(-1, 3), (mode & 4) ? &baseline : nullptr,
                            (mode & 8) ? &threshold : nullptr);
    FUZZ_CHECK(rv == QxRvSuccess || rv == QxRvError || rv == QxRvOutOfBounds);
  }
  std::vector<double> counts;
  std::vector<double> bins = ReadOut(in, &counts);
  // Bits 4, 5 and 6 reset the histograms, fit the read-out, and end the processor; without bit 6
  // its state carries over into the next input.
  if (mode & 16) (void)QxSiResetHistograms();
  if (mode & 32) Fits(in, bins, counts);
  if (mode & 64) QxSiCleanup();
  return 0;
}
