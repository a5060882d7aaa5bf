// SPDX-License-Identifier: MIT
// The subcommands of qx, registered per library family.
#pragma once

namespace CLI {
class App;
}

namespace qxcli {

void RegisterChemistryCommands(CLI::App& app);      // mass, isotopes
void RegisterDecompositionCommands(CLI::App& app);  // decompose
void RegisterCalibrationCommands(CLI::App& app);    // calibrate, tof2mass, mass2tof, autocal
void RegisterPeakFitCommands(CLI::App& app);        // fitpeak
void RegisterSingleIonCommands(CLI::App& app);      // singleion
void RegisterDemuxCommands(CLI::App& app);          // demux
void RegisterImageCommands(CLI::App& app);          // image
void RegisterDemoCommand(CLI::App& app);            // demo
void RegisterPeaksCommand(CLI::App& app);           // peaks
void RegisterTimeseriesCommand(CLI::App& app);      // timeseries

}  // namespace qxcli
