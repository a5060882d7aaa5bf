// SPDX-License-Identifier: MIT
#include "frame/ModuleObjects.h"

// Static zero-initialisation makes every pointer null before any call runs.
MassCalibration* currentMassCalib = nullptr;
CSingleIon* singleIon = nullptr;
CEncIms* encIms = nullptr;
C_Molecule* pMolecule = nullptr;
TMassDecomp* pMassDecomp = nullptr;
