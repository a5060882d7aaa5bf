// SPDX-License-Identifier: MIT
// qx demo: the evaluation of a simulated measurement, the way an instrument scientist would do
// it, entirely through the library: calibration without calibration points, refined on the
// peaks it identifies; single-ion histograms, pulse-height fit and ion rate per mass window;
// isotope pattern and decomposition of one detected peak; de-multiplexing of encoded
// ion-mobility profiles; a false-colour image. Every recovered quantity is put beside its true
// value with a tolerance from the counting statistics of the simulated measurement. The
// sections live in tools/demo/, one function each over the record of the run.
#include <CLI/CLI.hpp>
#include <chrono>
#include <iostream>

#include "CliSupport.h"
#include "Commands.h"
#include "demo/DemoRun.h"

namespace qxcli {

namespace {

void RunDemo(const DemoOptions& o) {
  auto started = std::chrono::steady_clock::now();
  DemoRun r;
  r.dir = o.output;
  MakeDirectory(r.dir);
  r.log = o.json ? &std::cerr : &std::cout;
  std::ostream& log = *r.log;
  if (o.waveforms > 0) r.inst.waveforms = o.waveforms;
  if (o.seed > 0) r.inst.seed = o.seed;
  const DemoInstrument& inst = r.inst;
  r.lines = SpeciesLines();
  r.meas = std::make_unique<DemoMeasurement>(inst, kSpecies, r.lines);
  log << "Simulated TOF measurement: " << inst.waveforms << " extractions of " << inst.nbrSamples
      << " samples at " << inst.sampleInterval << " ns, " << inst.nbrBits << "-bit digitizer ("
      << inst.fullScale << " mV), flight time t = " << inst.flightP1 << " ns * sqrt(m/z) + "
      << inst.flightT0 << " ns, seed " << inst.seed << "\n";
  log << "Ions (per extraction):";
  for (const auto& s : kSpecies) log << " " << s.ion << " " << s.rate;
  log << "\n";

  SumSpectrum(r);
  CalibrateSpectrum(r);
  SingleIonSection(r);
  DetectedPeakSection(r);
  MobilitySection(r);

  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  WriteReport(r, o, seconds);
  if (r.report.Failures() > 0) {
    throw std::runtime_error(std::to_string(r.report.Failures()) +
                             " recovered quantities outside tolerance");
  }
}

}  // namespace

void RegisterDemoCommand(CLI::App& app) {
  auto o = std::make_shared<DemoOptions>();
  CLI::App* cmd = app.add_subcommand(
      "demo", "Evaluate a simulated measurement end to end and compare with the truth");
  cmd->add_option("--output", o->output, "Directory for plots (PNG), tables (CSV) and the report")
      ->capture_default_str();
  cmd->add_option("--waveforms", o->waveforms, "Number of simulated extractions (default 10000)")
      ->check(CLI::Range(100, 1000000));
  cmd->add_option("--seed", o->seed,
                  "Seed of another simulated measurement (default: the fixed one)")
      ->check(CLI::PositiveNumber);
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o] { RunDemo(*o); });
}

}  // namespace qxcli
