// SPDX-License-Identifier: MIT
// The one current calibration model (currentMassCalib) as code inside the library reaches it.
// The exported calibration functions, single-ion processing and spectra integration all select
// and load the model here, so they switch and reload the same model an outside caller sees.
#pragma once

#include <vector>

#include "masscal/MassCalibration.h"

// Makes the model of `mode` current: keeps it when it already is (with its parameters),
// otherwise replaces it by a fresh one with all parameters 0. An invalid mode (outside 0..5)
// leaves no model and returns false. Out of memory throws std::bad_alloc (with no model left).
bool ChangeMassCalibMode(int mode);

namespace qx {

class CurrentCalibration {
 public:
  // Makes the model of `mode` current and returns it: the held one when it already has that
  // mode (with its parameters), else a fresh one with all parameters 0. A mode outside 0..5
  // leaves no model and returns null.
  static MassCalibration* Select(int mode);

  // Select, then copies the mode's parameters from p (when not null; it holds at least the
  // mode's parameter count) into the model, where they stay after the call.
  static MassCalibration* Load(int mode, const double* p);

  // Sample index of a mass and mass of a sample index under mode and p, loaded as by Load;
  // -1.0 for an invalid mode.
  static double Mass2Sample(int mode, const double* p, double mass);
  static double Sample2Mass(int mode, const double* p, double sample);

  // The parameter count of mode, after selecting it (which discards a model of another mode
  // with its parameters); false for an invalid mode.
  static bool NbrParameters(int mode, int& count);

  // The current model, or null when there is none. Leaves it as it is.
  static const MassCalibration* Current();
  // Its parameters, read one by one; empty when there is no model.
  static std::vector<double> Parameters();
};

}  // namespace qx
