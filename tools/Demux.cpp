// SPDX-License-Identifier: MIT
#include "Demux.h"

#include <qxtools.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "CliSupport.h"
#include "Commands.h"
#include "InputFiles.h"
#include "Progress.h"

namespace qxcli {

// The limits match the bit fields of the packed word built by DemultiplexProfiles: order takes
// bits 0 to 4, oversampling bits 5 to 10 and taps bits 11 to 28, so the word stays a positive int.
// An order of at least 1 keeps Count() above zero. The seed is not checked here.
void ValidateSequence(const GateSequence& g) {
  if (g.order < 1 || g.order > 24) throw InputError("--order must lie in 1 to 24");
  if (g.oversampling < 1 || g.oversampling > 63) {
    throw InputError("--oversampling must lie in 1 to 63");
  }
  if (g.taps < 1 || g.taps > 262143) throw InputError("--taps must lie in 1 to 262143");
}

// Callers must run ValidateSequence first, since a zero Count() would make the division below
// fail. Only whole profiles are passed on; trailing values short of a full profile are left as
// they are.
void DemultiplexProfiles(std::vector<float>& profiles, const GateSequence& g, int threads,
                         float threshold) {
  // Example: order 7, oversampling 4 and taps 3 give 7 | 128 | 6144 = 6279. The seed travels as
  // the second word.
  int packed[2] = {g.order | (g.oversampling << 5) | (g.taps << 11), g.seed};
  size_t count = static_cast<size_t>(g.Count());
  size_t n = profiles.size() / count;
  // Blocks of profiles, so that a long run can show its progress between library calls.
  const size_t block = 512;
  // Runs of at most one block pass a total of 0 to Progress.
  Progress progress(n > block ? n : 0, "profiles");
  for (size_t first = 0; first < n; first += block) {
    size_t m = std::min(block, n - first);
    // Each call de-multiplexes m profiles in place, starting at profile `first`; Check throws with
    // the given context when the library reports a failure.
    Check(QxEncImsCorrelateMultiProfiles(&profiles[first * count], 3, static_cast<int>(m), threads,
                                         2, packed, threshold),
          "de-multiplexing");
    progress.Update(first + m);
  }
}

void ReleaseCorrelationEngine() { QxEncImsCleanup(); }

namespace {

// Filled in by the command-line parser and read once by RunDemux when the subcommand runs.
struct DemuxOptions {
  std::string profiles;
  SpectrumInputOptions input;
  GateSequence g;
  int threads = 0;
  float threshold = 0;
  bool json = false;
};

// Reads the profiles into one flat buffer, profile after profile, de-multiplexes them, releases
// the engine, then prints either JSON or one CSV line per profile.
void RunDemux(const DemuxOptions& o) {
  ValidateSequence(o.g);
  size_t count = static_cast<size_t>(o.g.Count());
  std::vector<float> data;
  size_t profiles = 0;
  if (IsStackInput(o.profiles, o.input)) {
    // Raw records or an HDF5 stack, one profile along the last axis.
    SpectrumInputOptions in = o.input;
    // Raw records are cut to the sequence's length. An HDF5 dataset keeps its own last axis, which
    // the check below compares with the sequence.
    in.samples = count;
    SpectrumStack stack(o.profiles, in);
    if (stack.Samples() != count) {
      throw InputError(stack.Name(), 0,
                       Grouped(stack.Samples()) + "-sample profiles, the sequence has " +
                           Grouped(count) + " samples");
    }
    profiles = stack.Spectra();
    data.resize(profiles * count);
    stack.Read(0, profiles, data.data());
  } else {
    // The CSV path needs at least one data line, each holding exactly Count() values; the rows are
    // appended in order to give the same flat layout as a stack.
    NumberTable t = ReadNumberTable(o.profiles);
    t.RequireRows(1);
    for (size_t r = 0; r < t.rows.size(); ++r) {
      if (t.rows[r].size() != count) {
        throw InputError(t.file, t.lines[r],
                         std::to_string(t.rows[r].size()) + " values, the sequence has " +
                             std::to_string(count) + " samples");
      }
      data.insert(data.end(), t.rows[r].begin(), t.rows[r].end());
    }
    profiles = t.rows.size();
  }
  DemultiplexProfiles(data, o.g, o.threads, o.threshold);
  ReleaseCorrelationEngine();
  // Output shape: {"samples": count, "profiles": [[...], ...]}, one inner array per profile.
  if (o.json) {
    nlohmann::json doc = {{"samples", count}, {"profiles", nlohmann::json::array()}};
    for (size_t r = 0; r < profiles; ++r) {
      doc["profiles"].push_back(
          std::vector<float>(data.begin() + r * count, data.begin() + (r + 1) * count));
    }
    PrintJson(std::cout, doc);
    return;
  }
  for (size_t r = 0; r < profiles; ++r) {
    for (size_t j = 0; j < count; ++j)
      std::cout << (j ? "," : "") << General(data[r * count + j], 7);
    std::cout << "\n";
  }
}

}  // namespace

void RegisterDemuxCommands(CLI::App& app) {
  // The options live in a shared_ptr so that the callback, which outlives this function, owns
  // them.
  auto o = std::make_shared<DemuxOptions>();
  CLI::App* cmd = app.add_subcommand(
      "demux", "De-multiplex encoded ion-mobility profiles (one profile per CSV line)");
  cmd->add_option("PROFILES", o->profiles,
                  "CSV file, one encoded profile per line; raw records (--dtype) or an HDF5 "
                  "dataset FILE.h5:/path with profiles along the last axis")
      ->required();
  AddStackInputOptions(cmd, &o->input);
  // All four sequence fields are required here; their ranges are checked only when the command
  // runs, in ValidateSequence.
  cmd->add_option("--order", o->g.order, "Shift-register length n (2^n - 1 chips)")->required();
  cmd->add_option("--oversampling", o->g.oversampling, "Samples per chip")->required();
  cmd->add_option("--taps", o->g.taps, "Feedback mask of the shift register")->required();
  cmd->add_option("--seed", o->g.seed, "Initial register contents")->required();
  cmd->add_option("--threads", o->threads, "Worker threads (0: one per hardware thread)")
      ->capture_default_str()
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--threshold", o->threshold,
                  "Profiles whose mean lies below this are left as they are")
      ->capture_default_str();
  AddJsonFlag(cmd, &o->json);
  cmd->callback([o] { RunDemux(*o); });
}

}  // namespace qxcli
