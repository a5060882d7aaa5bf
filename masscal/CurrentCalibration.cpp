#include "masscal/CurrentCalibration.h"

#include "frame/ModuleObjects.h"

namespace qx {

MassCalibration* CurrentCalibration::Select(int mode) {
  return ChangeMassCalibMode(mode) ? currentMassCalib : nullptr;
}

MassCalibration* CurrentCalibration::Load(int mode, const double* p) {
  MassCalibration* model = Select(mode);
  if (model != nullptr && p != nullptr)
    for (int k = 0; k < model->GetNbrParameters(); ++k) model->SetCalibrationParameter(k, p[k]);
  return model;
}

double CurrentCalibration::Mass2Sample(int mode, const double* p, double mass) {
  const MassCalibration* model = Load(mode, p);
  return model != nullptr ? model->Mass2Sample(mass) : -1.0;
}

double CurrentCalibration::Sample2Mass(int mode, const double* p, double sample) {
  const MassCalibration* model = Load(mode, p);
  return model != nullptr ? model->Sample2Mass(sample) : -1.0;
}

bool CurrentCalibration::NbrParameters(int mode, int& count) {
  const MassCalibration* model = Select(mode);
  if (model == nullptr) return false;
  count = model->GetNbrParameters();
  return true;
}

const MassCalibration* CurrentCalibration::Current() { return currentMassCalib; }

std::vector<double> CurrentCalibration::Parameters() {
  std::vector<double> p;
  if (currentMassCalib != nullptr)
    for (int k = 0; k < currentMassCalib->GetNbrParameters(); ++k)
      p.push_back(currentMassCalib->GetCalibrationParameter(k));
  return p;
}

}  // namespace qx
