// Exported mass-calibration functions: argument checks, the current model selected through
// CurrentCalibration (or a brute-force search object), and the return code.
#include <cmath>
#include <vector>

#include "frame/Boundary.h"
#include "masscal/BruteForceMassCalib.h"
#include "masscal/CurrentCalibration.h"
#include "masscal/MassCalibration.h"
#include "qxtools.h"

namespace {

// The fit takes the square root of each weight: a negative or NaN weight would turn the
// residuals into NaN, which some models' stages report as success.
bool WeightsValid(int nbrPoints, const double* weight) {
  if (weight == nullptr) return true;
  for (int k = 0; k < nbrPoints; ++k)
    if (!(weight[k] >= 0)) return false;
  return true;
}

}  // namespace

extern "C" double QxTof2Mass(int massCalibMode, const double* p, double tofSample) {
  return qx::Guard(
      qx::kNaN, [&] { return qx::CurrentCalibration::Sample2Mass(massCalibMode, p, tofSample); });
}

extern "C" double QxMass2Tof(int massCalibMode, const double* p, double mass) {
  return qx::Guard(qx::kNaN,
                   [&] { return qx::CurrentCalibration::Mass2Sample(massCalibMode, p, mass); });
}

extern "C" QxRetVal QxMassCalibrate(int massCalibMode, int nbrPoints, const double* mass,
                                    const double* tof, const double* weight, int* nbrParams,
                                    double* p, double* twoParamP1, double* twoParamP2) {
  return qx::Guard(QxRvError, [&] {
    if (nbrPoints < 0 || mass == nullptr || tof == nullptr || nbrParams == nullptr ||
        p == nullptr)
      return QxRvError;
    MassCalibration* const selected = qx::CurrentCalibration::Select(massCalibMode);
    if (selected == nullptr) return QxRvOutOfBounds;
    MassCalibration& model = *selected;
    const int n = model.GetNbrParameters();
    if (*nbrParams < n) {
      *nbrParams = n;
      return QxRvError;
    }
    // Mode 1 never reads the weights; elsewhere a negative or NaN weight would make the
    // residuals NaN and the fit report garbage as success.
    if (model.mode != 1 && !WeightsValid(nbrPoints, weight)) return QxRvError;
    // A null weight reaches the fit as "all weights 1".
    if (!model.Calibrate(static_cast<unsigned>(nbrPoints), mass, tof, weight) ||
        !model.ParametersFinite())
      return QxRvError;
    for (int k = 0; k < n; ++k) p[k] = model.GetCalibrationParameter(k);
    if (twoParamP1 != nullptr) *twoParamP1 = model.twoParamP1;
    if (twoParamP2 != nullptr) *twoParamP2 = model.twoParamP2;
    if (*nbrParams > n) {
      *nbrParams = n;
      return QxRvValueAdjusted;
    }
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxGetMassCalibInfo(int massCalibMode, char* description, int* nbrParams) {
  return qx::Guard(QxRvError, [&] {
    const MassCalibration* const selected = qx::CurrentCalibration::Select(massCalibMode);
    if (selected == nullptr) return QxRvOutOfBounds;
    const MassCalibration& model = *selected;
    if (description != nullptr)
      for (unsigned k = 0; k < sizeof model.description; ++k) description[k] = model.description[k];
    if (nbrParams != nullptr) *nbrParams = model.GetNbrParameters();
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxBruteForceCalibrate(int nbrSamples, const double* spectrum, int nbrPeaks,
                                          int searchMode, int startDelay, int blankingTime,
                                          double sampleInterval, double* p1, double* p2) {
  return qx::Guard(QxRvError, [&] {
    if (spectrum == nullptr || 10LL * nbrPeaks > nbrSamples || nbrPeaks < 2 || p1 == nullptr ||
        p2 == nullptr)
      return QxRvError;
    const float interval = static_cast<float>(sampleInterval);
    if (!(interval >= BruteForceMassCalib::kMinSampleInterval) || !std::isfinite(interval))
      return QxRvError;
    BruteForceMassCalib calib(spectrum, nbrSamples);
    calib.startDelay = startDelay;
    calib.blankingTime = blankingTime;
    calib.sampleInterval = interval;
    double a = 0.0, b = 0.0;
    calib.calibrateSpectrum(searchMode & 0xFF, nbrPeaks, a, b);
    *p1 = a;
    *p2 = b;
    return QxRvSuccess;
  });
}

// Uncertainties of the current calibration: reads the model, changes nothing.
extern "C" QxRetVal QxMassCalibErrors(int nbrPoints, const double* mass, const double* tof,
                                      const double* weight, int* nbrParams, double* stdErr,
                                      double* reducedChi2, double* rmsPpm) {
  return qx::Guard(QxRvError, [&] {
    const MassCalibration* const current = qx::CurrentCalibration::Current();
    if (current == nullptr || nbrPoints < 0 || mass == nullptr || tof == nullptr ||
        nbrParams == nullptr || stdErr == nullptr || reducedChi2 == nullptr)
      return QxRvError;
    const MassCalibration& model = *current;
    const int n = model.GetNbrParameters();
    if (*nbrParams < n) {
      *nbrParams = n;
      return QxRvError;
    }
    if (model.mode != 1 && !WeightsValid(nbrPoints, weight)) return QxRvError;
    std::vector<double> err(static_cast<size_t>(n));
    double chi2;
    if (!model.ParameterErrors(static_cast<unsigned>(nbrPoints), mass, tof, weight, err.data(),
                               &chi2))
      return QxRvError;
    for (int k = 0; k < n; ++k) stdErr[k] = err[k];
    *reducedChi2 = chi2;
    if (rmsPpm != nullptr) {
      double sum = 0;
      for (int k = 0; k < nbrPoints; ++k) {
        const double rel = (model.Sample2Mass(tof[k]) - mass[k]) / mass[k];
        sum += rel * rel;
      }
      *rmsPpm = nbrPoints > 0 ? std::sqrt(sum / nbrPoints) * 1e6 : qx::kNaN;
    }
    if (*nbrParams > n) {
      *nbrParams = n;
      return QxRvValueAdjusted;
    }
    return QxRvSuccess;
  });
}
