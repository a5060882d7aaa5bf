// The C interface of the single-ion family: argument checks, the processor behind singleIon,
// and the mapping of outcomes onto return codes.
#include <memory>
#include <vector>

#include "frame/Boundary.h"
#include "frame/ModuleObjects.h"
#include "qxtools.h"
#include "singleion/PhdFit.h"
#include "singleion/RateFit.h"
#include "singleion/SingleIon.h"

namespace {

// The four read-outs share their checks and their result; they differ in the selection (one
// index or a summed type) and the kind. A missing length is refused; a capacity too small is
// the method's false.
template <class Read>
QxRetVal ReadOut(uint32_t* arrayLength, Read read) {
  if (!singleIon || !arrayLength) return QxRvError;
  const uint32_t capacity = *arrayLength;
  if (!read()) return QxRvError;
  return *arrayLength == capacity ? QxRvSuccess : QxRvValueAdjusted;
}

QxRetVal GetOne(int histogramIndex, float* intensity, uint32_t* counts, uint32_t* arrayLength,
                uint32_t* spectrumCount, double* meanValue, bool amp) {
  return ReadOut(arrayLength, [&] {
    return singleIon->GetHistogram(histogramIndex, intensity, counts, arrayLength, spectrumCount,
                                   meanValue, amp);
  });
}

QxRetVal GetSum(int specType, float* intensity, uint32_t* counts, uint32_t* arrayLength,
                uint32_t* spectrumCount, double* meanValue, double minMass, double maxMass,
                double minRate, double maxRate, bool amp) {
  return ReadOut(arrayLength, [&] {
    return singleIon->GetSumHistogram(specType, intensity, counts, arrayLength, spectrumCount,
                                      meanValue, minMass, maxMass, minRate, maxRate, amp);
  });
}

}  // namespace

extern "C" QxRetVal QxSiInitializeHistograms(int nbrHistograms, const double* loMass,
                                             const double* hiMass, const int* specType) {
  return qx::Guard(QxRvError, [&] {
    if (singleIon || !loMass || !hiMass || nbrHistograms < 0) return QxRvError;
    if (specType) {
      for (int i = 0; i < nbrHistograms; ++i) {
        if (specType[i] < 0) return QxRvError;
      }
    }
    std::vector<HistoPropElement> definitions(static_cast<size_t>(nbrHistograms));
    for (int i = 0; i < nbrHistograms; ++i) {
      definitions[i] = {specType ? specType[i] : 0, loMass[i], hiMass[i]};
    }
    singleIon = std::make_unique<CSingleIon>(definitions).release();
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxSiSetProcessingOptions(const char* option, double value, int specType) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon || !option) return QxRvError;
    if (specType < -1) return QxRvOutOfBounds;
    return singleIon->SetProcessingOption(option, value, specType) ? QxRvSuccess : QxRvInvalidValue;
  });
}

extern "C" QxRetVal QxSiResetHistograms(void) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon) return QxRvError;
    singleIon->ClearHistograms();
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxSiCleanup(void) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon) return QxRvError;
    delete singleIon;
    singleIon = nullptr;
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxSiProcessSpectrum(const float* spectrum, int nbrSamples, int specType,
                                        float* baselineOut, float* thresholdOut) {
  return qx::Guard(QxRvError, [&] {
    if (!singleIon || !spectrum || nbrSamples < 1) return QxRvError;
    return singleIon->ProcessSpectrum(spectrum, nbrSamples, specType, baselineOut, thresholdOut)
               ? QxRvSuccess
               : QxRvOutOfBounds;
  });
}

extern "C" QxRetVal QxSiGetHistogram(int histogramIndex, float* intensity, uint32_t* counts,
                                     uint32_t* arrayLength, uint32_t* spectrumCount,
                                     double* meanValue) {
  return qx::Guard(QxRvError, [&] {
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
    if (!intensity || !fwhm || !peakPos) return QxRvError;
    return CSingleIon::FitPhd(nbrPoints, intensity, counts, fwhm, peakPos, param) ? QxRvSuccess
                                                                                  : QxRvError;
  });
}

extern "C" double QxSiEvalPhd(const double* param, double x) {
  return qx::Guard(qx::kNaN, [&] { return param ? CSingleIon::PhdFunction(x, param) : qx::kNaN; });
}

extern "C" QxRetVal QxSiFitRateFromPhd(int nbrPoints, const double* intensity, const double* counts,
                                       const double* phdParam, double* rate, double* fitCounts,
                                       int* nbrIonCurves, double** ionCurves) {
  return qx::Guard(QxRvError, [&] {
    switch (qx::FitRateFromPhd(nbrPoints, intensity, counts, phdParam, rate, fitCounts,
                               nbrIonCurves, ionCurves)) {
      case qx::RateFitOutcome::kFitted:
        return QxRvSuccess;
      case qx::RateFitOutcome::kCurvesAdjusted:
        return QxRvValueAdjusted;
      default:
        return QxRvError;
    }
  });
}

extern "C" QxRetVal QxSiFitPhdErrors(int nbrPoints, const double* intensity, const double* counts,
                                     double* fwhm, double* peakPos, double* param,
                                     double* stdErr4, double* reducedChi2) {
  return qx::Guard(QxRvError, [&] {
    if (!intensity || !fwhm || !peakPos || !param || !stdErr4 || !reducedChi2) return QxRvError;
    qx::PhdFitResult r;
    if (!qx::FitPhd(nbrPoints, intensity, counts, &r)) return QxRvError;
    *fwhm = r.fwhm;
    *peakPos = r.peakPos;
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
    if (!rate || !stdErr || !method) return QxRvError;
    qx::IonRate r;
    if (!qx::RateOfWindow(nbrPoints, intensity, counts, nbrExtractions, phdParam, &r, fitCounts))
      return QxRvError;
    *rate = r.rate;
    *stdErr = r.stdErr;
    *method = static_cast<int>(r.method);
    return QxRvSuccess;
  });
}
