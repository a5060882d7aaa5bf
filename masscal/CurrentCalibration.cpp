// SPDX-License-Identifier: MIT
#include "masscal/CurrentCalibration.h"

#include "frame/ModuleObjects.h"
#include "masscal/MassCalibrationMultiParam.h"
#include "masscal/MassCalibrationTwoParam.h"

namespace {

// Keeps one global model in currentMassCalib, built from a mode index through the factory table
// and replaced when another mode is asked for. Every qx::CurrentCalibration function that takes a
// mode goes through Select, so it may switch the global model. Load also overwrites the model's
// parameters from the caller's array.
template <class Model>
MassCalibration* Create() {
  return new Model();
}

// Indexed by mode.
MassCalibration* (*const kModelFactory[])() = {
    Create<MassCalibration_Std>, Create<MassCalibration_Inv>, Create<MassCalibration_3p>,
    Create<MassCalibration_4p>,  Create<MassCalibration_5p>,  Create<MassCalibration_3p2>};
constexpr unsigned kNbrModes = sizeof kModelFactory / sizeof kModelFactory[0];

}  // namespace

bool ChangeMassCalibMode(int mode) {
  // An existing model of the requested mode is kept along with its parameters. Any other mode
  // deletes it first.
  if (currentMassCalib != nullptr && currentMassCalib->mode == mode) return true;
  delete currentMassCalib;
  currentMassCalib = nullptr;
  // The unsigned cast makes negative modes fail as well. On failure the previous model is already
  // gone and currentMassCalib stays null.
  if (static_cast<unsigned>(mode) >= kNbrModes) return false;
  currentMassCalib = kModelFactory[mode]();
  return true;
}

namespace qx {

MassCalibration* CurrentCalibration::Select(int mode) {
  return ChangeMassCalibMode(mode) ? currentMassCalib : nullptr;
}

MassCalibration* CurrentCalibration::Load(int mode, const double* p) {
  MassCalibration* model = Select(mode);
  // p must hold at least GetNbrParameters() values. A null p leaves the model's present parameters
  // in place.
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
  // Asking for the count also switches the global model to this mode.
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
