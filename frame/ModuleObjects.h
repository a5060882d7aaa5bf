// SPDX-License-Identifier: MIT
// The module-level objects shared between calls of one family. Each pointer is null at load,
// owned by the library, and never guarded by a lock: callers serialise each family.
#pragma once

class MassCalibration;
class CSingleIon;
class CEncIms;
class C_Molecule;
class TMassDecomp;

extern MassCalibration* currentMassCalib;  // the one current calibration model
extern CSingleIon* singleIon;              // the single-ion processor
extern CEncIms* encIms;                    // the correlation engine with its pool
extern C_Molecule* pMolecule;              // the last parsed molecule and its pattern
extern TMassDecomp* pMassDecomp;           // the last mass decomposition
