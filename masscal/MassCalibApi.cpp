// SPDX-License-Identifier: MIT
// Exported mass-calibration functions: argument checks, the current model selected through
// CurrentCalibration (or a brute-force search object), and the return code.
#include <cmath>
#include <string>
#include <vector>

#include "frame/Boundary.h"
#include "masscal/BruteForceMassCalib.h"
#include "masscal/CurrentCalibration.h"
#include "masscal/MassCalibration.h"
#include "qxtools.h"

namespace {

using std::to_string;

// The fit takes the square root of each weight: a negative or NaN weight would turn the
// residuals into NaN, which some models' stages report as success.
bool WeightsValid(int nbrPoints, const double* weight) {
  // A null weight array passes; the fit reads it as all weights 1.
  if (weight == nullptr) return true;
  // The test is written as !(w >= 0) so that a NaN weight, for which every comparison is false, is
  // refused along with negative ones. The first bad index is named.
  for (int k = 0; k < nbrPoints; ++k)
    if (!(weight[k] >= 0))
      return qx::Refuse(
          false, "weight[" + to_string(k) + "] " + to_string(weight[k]) + " must be 0 or positive");
  return true;
}

// The checks both functions over calibration points make first.
bool PointsValid(int nbrPoints, const double* mass, const double* tof, const int* nbrParams) {
  // Zero points pass here. Whether they can be fitted is left to the model's Calibrate, which
  // answers false for mode 0.
  if (nbrPoints < 0) return qx::Refuse(false, "nbrPoints " + to_string(nbrPoints) + " below 0");
  if (mass == nullptr) return qx::Refuse(false, "mass is NULL");
  if (tof == nullptr) return qx::Refuse(false, "tof is NULL");
  if (nbrParams == nullptr) return qx::Refuse(false, "nbrParams is NULL");
  return true;
}

// An out-of-range mode gets QxRvOutOfBounds, unlike the QxRvError of the other refusals. The
// conversion functions call this only for its message and discard the code.
QxRetVal ModeRefused(int massCalibMode) {
  return qx::Refuse(QxRvOutOfBounds, "massCalibMode " + to_string(massCalibMode) + " outside 0..5");
}

// Callers store the needed count in *nbrParams before calling this, so a refused caller learns the
// size to pass. For example, a capacity of 3 in mode 4 comes back as 5 with QxRvError.
QxRetVal CapacityRefused(int capacity, int needed, int mode) {
  return qx::Refuse(QxRvError, "*nbrParams " + to_string(capacity) + " below the " +
                                   to_string(needed) + " parameters of mode " + to_string(mode));
}

}  // namespace

// The conversions answer -1.0 for an invalid mode, the one refusal they make.
extern "C" double QxTof2Mass(int massCalibMode, const double* p, double tofSample) {
  return qx::Guard(qx::kNaN, [&] {
    // The conversion loads p into the current model, and the parameters stay there for later calls
    // such as QxMassCalibErrors.
    const double m = qx::CurrentCalibration::Sample2Mass(massCalibMode, p, tofSample);
    // A valid model may itself answer -1.0 (mode 5's quadratic can go negative). So the refusal is
    // made only when Select also left no model, which happens only for an invalid mode.
    if (m == -1.0 && qx::CurrentCalibration::Current() == nullptr) ModeRefused(massCalibMode);
    return m;
  });
}

extern "C" double QxMass2Tof(int massCalibMode, const double* p, double mass) {
  return qx::Guard(qx::kNaN, [&] {
    // As in QxTof2Mass, -1.0 with no current model means the mode was refused.
    const double i = qx::CurrentCalibration::Mass2Sample(massCalibMode, p, mass);
    if (i == -1.0 && qx::CurrentCalibration::Current() == nullptr) ModeRefused(massCalibMode);
    return i;
  });
}

extern "C" QxRetVal QxMassCalibrate(int massCalibMode, int nbrPoints, const double* mass,
                                    const double* tof, const double* weight, int* nbrParams,
                                    double* p, double* twoParamP1, double* twoParamP2) {
  return qx::Guard(QxRvError, [&] {
    if (!PointsValid(nbrPoints, mass, tof, nbrParams)) return QxRvError;
    if (p == nullptr) return qx::Refuse(QxRvError, "p is NULL");
    // Select keeps the held parameters when the mode is unchanged. Mode 0 with one point, mode 1
    // with three or more points, and mode 3 start from them, so a calibration can depend on the
    // one before.
    MassCalibration* const selected = qx::CurrentCalibration::Select(massCalibMode);
    if (selected == nullptr) return ModeRefused(massCalibMode);
    MassCalibration& model = *selected;
    const int n = model.GetNbrParameters();
    // Capacity is checked before any fit, so a too-small array fits nothing and leaves p
    // untouched.
    if (*nbrParams < n) {
      const int capacity = *nbrParams;
      *nbrParams = n;
      return CapacityRefused(capacity, n, model.mode);
    }
    // Mode 1 never reads the weights; elsewhere a negative or NaN weight would make the
    // residuals NaN and the fit report garbage as success.
    if (model.mode != 1 && !WeightsValid(nbrPoints, weight)) return QxRvError;
    // A null weight reaches the fit as "all weights 1".
    if (!model.Calibrate(static_cast<unsigned>(nbrPoints), mass, tof, weight))
      return qx::Refuse(QxRvError,
                        nbrPoints < n
                            ? "nbrPoints " + to_string(nbrPoints) + " below the " + to_string(n) +
                                  " parameters of mode " + to_string(model.mode)
                            : "fit of mode " + to_string(model.mode) + " did not converge");
    // p is written only after this check, so a fit refused here or above leaves the caller's array
    // as it was, while the model keeps what the fit left.
    if (!model.ParametersFinite())
      return qx::Refuse(QxRvError, "fit of mode " + to_string(model.mode) +
                                       " left a parameter that is not finite (points not finite "
                                       "or degenerate, for example all masses equal)");
    for (int k = 0; k < n; ++k) p[k] = model.GetCalibrationParameter(k);
    if (twoParamP1 != nullptr) *twoParamP1 = model.twoParamP1;
    if (twoParamP2 != nullptr) *twoParamP2 = model.twoParamP2;
    // A larger array is accepted but *nbrParams shrinks to the count used: 10 in mode 0 becomes 2,
    // with QxRvValueAdjusted.
    if (*nbrParams > n) {
      *nbrParams = n;
      return QxRvValueAdjusted;
    }
    return QxRvSuccess;
  });
}

extern "C" QxRetVal QxGetMassCalibInfo(int massCalibMode, char* description, int* nbrParams) {
  return qx::Guard(QxRvError, [&] {
    // Even this query selects the mode, so asking about another mode discards the current model
    // and its parameters.
    const MassCalibration* const selected = qx::CurrentCalibration::Select(massCalibMode);
    if (selected == nullptr) return ModeRefused(massCalibMode);
    const MassCalibration& model = *selected;
    // All 64 bytes are copied, including the zero fill after the text, so a non-null buffer must
    // hold 64 chars.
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
    // The search works on its own object and neither reads nor changes the current calibration.
    if (spectrum == nullptr) return qx::Refuse(QxRvError, "spectrum is NULL");
    if (nbrPeaks < 2) return qx::Refuse(QxRvError, "nbrPeaks " + to_string(nbrPeaks) + " below 2");
    // The product is taken in long long so that a huge nbrPeaks cannot overflow int. With 1000
    // samples, at most 100 peaks pass.
    if (10LL * nbrPeaks > nbrSamples)
      return qx::Refuse(QxRvError, "nbrPeaks " + to_string(nbrPeaks) +
                                       " above a tenth of nbrSamples " + to_string(nbrSamples));
    if (p1 == nullptr) return qx::Refuse(QxRvError, "p1 is NULL");
    if (p2 == nullptr) return qx::Refuse(QxRvError, "p2 is NULL");
    // The interval is narrowed to float before the check, so the value tested is the one the
    // search uses. A double too large for float becomes infinite and is refused, and NaN fails the
    // comparison.
    const float interval = static_cast<float>(sampleInterval);
    if (!(interval >= BruteForceMassCalib::kMinSampleInterval) || !std::isfinite(interval))
      return qx::Refuse(QxRvError, "sampleInterval " + to_string(sampleInterval) +
                                       " must be finite and at least " +
                                       to_string(BruteForceMassCalib::kMinSampleInterval));
    BruteForceMassCalib calib(spectrum, nbrSamples);
    calib.startDelay = startDelay;
    calib.blankingTime = blankingTime;
    calib.sampleInterval = interval;
    double a = 0.0, b = 0.0;
    // Only the low 8 bits of searchMode reach the search: 0x103 runs as 3.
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
    // No mode is passed. The errors are for whatever model the last calibration, selection or
    // conversion left current.
    const MassCalibration* const current = qx::CurrentCalibration::Current();
    if (current == nullptr)
      return qx::Refuse(QxRvError, "no current calibration: calibrate or select a mode first");
    if (!PointsValid(nbrPoints, mass, tof, nbrParams)) return QxRvError;
    if (stdErr == nullptr) return qx::Refuse(QxRvError, "stdErr is NULL");
    if (reducedChi2 == nullptr) return qx::Refuse(QxRvError, "reducedChi2 is NULL");
    const MassCalibration& model = *current;
    const int n = model.GetNbrParameters();
    if (*nbrParams < n) {
      const int capacity = *nbrParams;
      *nbrParams = n;
      return CapacityRefused(capacity, n, model.mode);
    }
    // Mode 1's errors use weights 1, as its fit does, so its weights go unchecked.
    if (model.mode != 1 && !WeightsValid(nbrPoints, weight)) return QxRvError;
    // The errors land in a local buffer first, so stdErr is written only when the estimate
    // succeeds.
    std::vector<double> err(static_cast<size_t>(n));
    double chi2;
    if (!model.ParameterErrors(static_cast<unsigned>(nbrPoints), mass, tof, weight, err.data(),
                               &chi2))
      return qx::Refuse(QxRvError, "no uncertainties: an evaluation of mode " +
                                       to_string(model.mode) + " broke or memory ran out");
    for (int k = 0; k < n; ++k) stdErr[k] = err[k];
    *reducedChi2 = chi2;
    // rmsPpm ignores the weights: it is the root mean square of each point's relative mass error,
    // in ppm. Relative errors of 1e-5 and -1e-5 give 10 ppm, and no points give NaN.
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
