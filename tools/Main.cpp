// SPDX-License-Identifier: MIT
// qx: the command line over the qxtools library.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "CliSupport.h"
#include "Commands.h"
#include "qxtools.h"

namespace {
// The tool's version is the header it was built with; the library's is asked at run time, so a
// mismatched libqxtools.so on the loader path shows.
std::string VersionText() {
  char library[32] = "unknown";
  int length = sizeof library;
  if (QxGetVersionString(library, &length) != QxRvSuccess)
    std::snprintf(library, sizeof library, "unknown");
  return std::string("qx ") + QX_VERSION_STRING + " (qxtools library " + library + ")";
}

int Run(int argc, char** argv) {
  CLI::App app{"qx: time-of-flight mass spectrometry from the command line (qxtools library)"};
  app.require_subcommand(1, 1);
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");
  app.set_version_flag("--version", VersionText(), "Print the tool and library versions");
  qxcli::RegisterChemistryCommands(app);
  qxcli::RegisterDecompositionCommands(app);
  qxcli::RegisterCalibrationCommands(app);
  qxcli::RegisterPeakFitCommands(app);
  qxcli::RegisterSingleIonCommands(app);
  qxcli::RegisterDemuxCommands(app);
  qxcli::RegisterImageCommands(app);
  qxcli::RegisterDemoCommand(app);
  qxcli::RegisterPeaksCommand(app);
  qxcli::RegisterTimeseriesCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);  // prints help or the usage error
    return rc == 0 ? 0 : qxcli::kExitInput;
  } catch (const qxcli::FailuresReported&) {
    return qxcli::kExitLibrary;
  } catch (const qxcli::InputError& e) {
    std::cerr << e.what() << "\n";
    return qxcli::kExitInput;
  } catch (const qxcli::LibraryError& e) {
    std::cerr << "qx: " << e.what() << "\n";
    return qxcli::kExitLibrary;
  } catch (const std::exception& e) {
    std::cerr << "qx: " << e.what() << "\n";
    return qxcli::kExitLibrary;
  }
  return 0;
}
}  // namespace

// Building the command tree can throw too (a clash of option names, no memory); nothing may
// leave main, so such a failure is reported like a library failure.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qx: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "qx: unexpected failure\n";
  }
  return qxcli::kExitLibrary;
}
