// SPDX-License-Identifier: MIT
// The C interface of the single-ion family: argument checks, the processor behind singleIon,
// and the mapping of outcomes onto return codes.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "frame/Boundary.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"
#include "singleion/PhdFit.h"
#include "singleion/RateFit.h"
#include "singleion/SingleIon.h"

namespace {

using std::to_string;

// The refusal of every call that needs the processor while the global singleIon is still null; the
// pulse-height and rate fits below are static and never reach this.
QxRetVal NoProcessor() {
  return qx::Refuse(QxRvError, "no single-ion processor: call QxSiInitializeHistograms first");
}

// The text for a required pointer argument that is null, in the form "<name> is NULL".
QxRetVal IsNull(const char* name) { return qx::Refuse(QxRvError, std::string(name) + " is NULL"); }

// The four read-outs share their checks and their result; they differ in the selection (one
// index, or a summed type: index -1) and the kind. A missing length is refused; a capacity too
// small is the method's false.
template <class Read>
QxRetVal ReadOut(uint32_t* arrayLength, int index, Read read) {
  // The processor check comes before the length check, so a missing processor is reported even
  // when arrayLength is also null.
  if (!singleIon) return NoProcessor();
  if (!arrayLength) return IsNull("arrayLength");
  // The capacity is saved because the read method overwrites *arrayLength with the bin count when
  // the arrays are too small; comparing afterwards tells that case apart from an index out of
  // range, which leaves the length as given.
  const uint32_t capacity = *arrayLength;
  if (!read()) {
    if (*arrayLength != capacity)
      return qx::Refuse(QxRvError, "*arrayLength " + to_string(capacity) + " below the " +
                                       to_string(*arrayLength) + " bins");
    // This message is only reached when the read failed without changing the length; GetOne passes
    // the real index, GetSum passes -1.
    return qx::Refuse(QxRvError, "histogramIndex " + to_string(index) + " outside 0.." +
                                     to_string(static_cast<long>(singleIon->NbrHistograms()) - 1));
  }
  // A successful read that wrote a different *arrayLength returns QxRvValueAdjusted instead of
  // success, so the caller sees that the length it passed was changed.
  return *arrayLength == capacity ? QxRvSuccess : QxRvValueAdjusted;
}

// Why a rate fit was refused, as far as the arguments show it; the rest is the fit's.
QxRetVal RateRefused(int nbrPoints, const double* intensity, const double* counts,
                     const double* phdParam) {
  // Runs only after the fit has refused, and repeats the argument checks in order so that the
  // first one that fails names the cause.
  if (!intensity) return IsNull("intensity");
  if (!counts) return IsNull("counts");
  if (!phdParam) return IsNull("phdParam");
  if (nbrPoints < 1) return qx::Refuse(QxRvError, "nbrPoints " + to_string(nbrPoints) + " below 1");
  double sum = 0;
  for (int j = 0; j < nbrPoints; ++j) sum += counts[j];
  // !(sum > 0) rejects zero and negative sums, and isfinite rejects infinite or NaN sums; for
  // example, all-zero counts give "counts sum to 0.000000".
  if (!std::isfinite(sum) || !(sum > 0))
    return qx::Refuse(QxRvError, "counts sum to " + to_string(sum) + ", not a positive number");
  for (int j = 0; j < nbrPoints; ++j)
    if (std::isnan(intensity[j]))
      return qx::Refuse(QxRvError, "intensity[" + to_string(j) + "] is NaN");
  // The shape check uses the same intensity axis as the fit, so a phdParam can be usable for one
  // histogram and refused for another.
  if (!qx::PhdShapeUsable(phdParam, nbrPoints, intensity))
    return qx::Refuse(QxRvError,
                      "phdParam is no usable single-ion shape for these pulse heights (a value "
                      "not finite, FWHM below the bin spacing or peak outside the data)");
  // If every argument check passes, the refusal came from inside the fit, and this message lists
  // the possible causes without choosing one.
  return qx::Refuse(QxRvError,
                    "rate fit refused: an ion curve pointer is NULL, the pulse heights are too "
                    "large for the model, or the fit did not converge");
}

// Why a pulse-height fit was refused, as far as the arguments show it.
QxRetVal PhdRefused(int nbrPoints, const double* counts) {
  // intensity is checked by the caller before the fit, so only counts and nbrPoints are left to
  // explain here; anything else is the generic text.
  if (!counts) return IsNull("counts");
  if (nbrPoints < 1) return qx::Refuse(QxRvError, "nbrPoints " + to_string(nbrPoints) + " below 1");
  return qx::Refuse(QxRvError,
                    "no pulse-height fit: the counts are no single peak, or the fit did not "
                    "converge or gave a shape narrower than a bin or peaking outside the data");
}

// Passes histogramIndex through to ReadOut so that an out-of-range index is named in the message.
QxRetVal GetOne(int histogramIndex, float* intensity, uint32_t* counts, uint32_t* arrayLength,
                uint32_t* spectrumCount, double* meanValue, bool amp) {
  return ReadOut(arrayLength, histogramIndex, [&] {
    return singleIon->GetHistogram(histogramIndex, intensity, counts, arrayLength, spectrumCount,
                                   meanValue, amp);
  });
}

QxRetVal GetSum(int specType, float* intensity, uint32_t* counts, uint32_t* arrayLength,
                uint32_t* spectrumCount, double* meanValue, double minMass, double maxMass,
                double minRate, double maxRate, bool amp) {
  // A sum has no single index, so -1 is passed; the index message therefore only appears for the
  // single-histogram read-outs.
  return ReadOut(arrayLength, -1, [&] {
    return singleIon->GetSumHistogram(specType, intensity, counts, arrayLength, spectrumCount,
                                      meanValue, minMass, maxMass, minRate, maxRate, amp);
  });
}

}  // namespace

extern "C" QxRetVal QxSiInitializeHistograms(int nbrHistograms, const double* loMass,
                                             const double* hiMass, const int* specType) {
  return qx::Guard(QxRvError, [&] {
    // Only one processor exists at a time, so QxSiCleanup must come before a second
    // initialisation.
    if (singleIon)
      return qx::Refuse(QxRvError, "a single-ion processor exists: call QxSiCleanup first");
    if (!loMass) return IsNull("loMass");
    if (!hiMass) return IsNull("hiMass");
    // Zero histograms is accepted and gives a processor with no definitions; in that case
    // ProcessSpectrum refuses every type.
    if (nbrHistograms < 0)
      return qx::Refuse(QxRvError, "nbrHistograms " + to_string(nbrHistograms) + " below 0");
    // specType is optional: when it is null, every histogram gets type 0. Negative types are
    // refused here, while the windows are not checked, so a window with loMass > hiMass or a
    // negative mass is still dropped silently by the constructor.
    if (specType) {
      for (int i = 0; i < nbrHistograms; ++i) {
        if (specType[i] < 0)
          return qx::Refuse(
              QxRvError, "specType[" + to_string(i) + "] " + to_string(specType[i]) + " below 0");
      }
    }
    std::vector<HistoPropElement> definitions(static_cast<size_t>(nbrHistograms));
    for (int i = 0; i < nbrHistograms; ++i) {
      definitions[i] = {specType ? specType[i] : 0, loMass[i], hiMass[i]};
    }
    // Ownership moves from the unique_ptr to the global raw pointer, which QxSiCleanup deletes. If
    // the constructor throws, singleIon stays null.
    singleIon = std::make_unique<CSingleIon>(definitions).release();
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxSiSetProcessingOptions(const char* option, double value, int specType) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon) return NoProcessor();
    if (!option) return IsNull("option");
    // -1 means every type; any value below that is out of bounds, while an unknown type at or
    // above 0 is left for SetProcessingOption to refuse.
    if (specType < -1)
      return qx::Refuse(QxRvOutOfBounds, "specType " + to_string(specType) + " below -1");
    // The option table states which key or value it refused.
    return singleIon->SetProcessingOption(option, value, specType) ? QxRvSuccess : QxRvInvalidValue;
  });
}

extern "C" QxRetVal QxSiResetHistograms(void) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon) return NoProcessor();
    // Clears the counts and the spectrum counters, but keeps the histogram definitions and the
    // options that were set.
    singleIon->ClearHistograms();
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxSiCleanup(void) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon) return NoProcessor();
    // Setting the pointer back to null lets QxSiInitializeHistograms run again; a second cleanup
    // returns the no-processor error.
    delete singleIon;
    singleIon = nullptr;
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxSiProcessSpectrum(const float* spectrum, int nbrSamples, int specType,
                                        float* baselineOut, float* thresholdOut) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon) return NoProcessor();
    if (!spectrum) return IsNull("spectrum");
    // Checked here because ProcessSpectrum needs at least one sample and does not check this
    // itself.
    if (nbrSamples < 1)
      return qx::Refuse(QxRvError, "nbrSamples " + to_string(nbrSamples) + " below 1");
    // ProcessSpectrum's false has only one cause, a type without histograms, so the message can
    // name it directly.
    return singleIon->ProcessSpectrum(spectrum, nbrSamples, specType, baselineOut, thresholdOut)
               ? QxRvSuccess
               : qx::Refuse(QxRvOutOfBounds,
                            "specType " + to_string(specType) + " has no histograms");
  });
}

extern "C" QxRetVal QxSiGetHistogram(int histogramIndex, float* intensity, uint32_t* counts,
                                     uint32_t* arrayLength, uint32_t* spectrumCount,
                                     double* meanValue) {
  return qx::Guard(QxRvError, [&] {
    // Reads the integrated-signal histogram; QxSiGetHistogramAmp below reads the amplitude
    // histogram through the same path.
    return GetOne(histogramIndex, intensity, counts, arrayLength, spectrumCount, meanValue, false);
  });
}

extern "C" QxRetVal QxSiGetHistogramAmp(int histogramIndex, float* intensity, uint32_t* counts,
                                        uint32_t* arrayLength, uint32_t* spectrumCount,
                                        double* meanValue) {
  return qx::Guard(QxRvError, [&] {
    return GetOne(histogramIndex, intensity, counts, arrayLength, spectrumCount, meanValue, true);
  });
}

extern "C" QxRetVal QxSiGetSumHistogram(int specType, float* intensity, uint32_t* counts,
                                        uint32_t* arrayLength, uint32_t* spectrumCount,
                                        double* meanValue, double minMass, double maxMass,
                                        double minRate, double maxRate) {
  return qx::Guard(QxRvError, [&] {
    // The sum over the histograms of one type, filtered by window centre and by event rate; the
    // Amp variant differs only in the last argument.
    return GetSum(specType, intensity, counts, arrayLength, spectrumCount, meanValue, minMass,
                  maxMass, minRate, maxRate, false);
  });
}

extern "C" QxRetVal QxSiGetSumHistogramAmp(int specType, float* intensity, uint32_t* counts,
                                           uint32_t* arrayLength, uint32_t* spectrumCount,
                                           double* meanValue, double minMass, double maxMass,
                                           double minRate, double maxRate) {
  return qx::Guard(QxRvError, [&] {
    return GetSum(specType, intensity, counts, arrayLength, spectrumCount, meanValue, minMass,
                  maxMass, minRate, maxRate, true);
  });
}

extern "C" QxRetVal QxSiFitPhd(int nbrPoints, const double* intensity, const double* counts,
                               double* fwhm, double* peakPos, double* param) {
  return qx::Guard(QxRvError, [&] {
    // A static fit, so it works without a processor. param is optional here, while counts is left
    // to the fit and to PhdRefused.
    if (!intensity) return IsNull("intensity");
    if (!fwhm) return IsNull("fwhm");
    if (!peakPos) return IsNull("peakPos");
    return CSingleIon::FitPhd(nbrPoints, intensity, counts, fwhm, peakPos, param)
               ? QxRvSuccess
               : PhdRefused(nbrPoints, counts);
  });
}

extern "C" double QxSiEvalPhd(const double* param, double x) {
  return qx::Guard(qx::kNaN, [&] {
    // This function returns a double, so NaN takes the place of a return code, both here and in
    // the Guard when an exception is caught.
    return param ? CSingleIon::PhdFunction(x, param) : qx::Refuse(qx::kNaN, "param is NULL");
  });
}

extern "C" QxRetVal QxSiFitRateFromPhd(int nbrPoints, const double* intensity, const double* counts,
                                       const double* phdParam, double* rate, double* fitCounts,
                                       int* nbrIonCurves, double** ionCurves) {
  return qx::Guard(QxRvError, [&] {
    // No arguments are checked beforehand, because FitRateFromPhd refuses bad input itself; the
    // reason is worked out afterwards.
    switch (qx::FitRateFromPhd(nbrPoints, intensity, counts, phdParam, rate, fitCounts,
                               nbrIonCurves, ionCurves)) {
      case qx::RateFitOutcome::kFitted:
        return QxRvSuccess;
      case qx::RateFitOutcome::kCurvesAdjusted:
        return QxRvValueAdjusted;
      default:
        // A null rate is reported before the other reasons are reconstructed.
        return rate ? RateRefused(nbrPoints, intensity, counts, phdParam) : IsNull("rate");
    }
  });
}

extern "C" QxRetVal QxSiFitPhdErrors(int nbrPoints, const double* intensity, const double* counts,
                                     double* fwhm, double* peakPos, double* param, double* stdErr4,
                                     double* reducedChi2) {
  return qx::Guard(QxRvError, [&] {
    if (!intensity) return IsNull("intensity");
    if (!fwhm) return IsNull("fwhm");
    if (!peakPos) return IsNull("peakPos");
    // Unlike QxSiFitPhd, every output is required here, and nothing is written unless the fit
    // succeeds.
    if (!param) return IsNull("param");
    if (!stdErr4) return IsNull("stdErr4");
    if (!reducedChi2) return IsNull("reducedChi2");
    qx::PhdFitResult r;
    if (!qx::FitPhd(nbrPoints, intensity, counts, &r)) return PhdRefused(nbrPoints, counts);
    *fwhm = r.fwhm;
    *peakPos = r.peakPos;
    // The four shape parameters and their standard errors are copied in the same order.
    for (int i = 0; i < 4; ++i) {
      param[i] = r.p[i];
      stdErr4[i] = r.stdErr[i];
    }
    *reducedChi2 = r.reducedChi2;
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxSiIonRate(int nbrPoints, const double* intensity, const double* counts,
                                unsigned nbrExtractions, const double* phdParam, double* rate,
                                double* stdErr, int* method, double* fitCounts) {
  return qx::Guard(QxRvError, [&] {
    // fitCounts is the only optional output; RateOfWindow writes it only when the rate is fitted
    // rather than counted.
    if (!rate) return IsNull("rate");
    if (!stdErr) return IsNull("stdErr");
    if (!method) return IsNull("method");
    qx::IonRate r;
    if (!qx::RateOfWindow(nbrPoints, intensity, counts, nbrExtractions, phdParam, &r, fitCounts)) {
      // RateRefused does not see nbrExtractions, so the zero case is named here. A window with no
      // events shows up in RateRefused as counts that sum to 0.
      if (nbrExtractions == 0) return qx::Refuse(QxRvError, "nbrExtractions is 0");
      return RateRefused(nbrPoints, intensity, counts, phdParam);
    }
    *rate = r.rate;
    *stdErr = r.stdErr;
    *method = static_cast<int>(r.method);
    return QxRvSuccess;
  });
}
