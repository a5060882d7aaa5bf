// qx: the command line over the qxtools library.
#include <exception>
#include <iostream>

#include "CliSupport.h"
#include "Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"qx: time-of-flight mass spectrometry from the command line (qxtools library)"};
  app.require_subcommand(1, 1);
  app.set_help_all_flag("--help-all", "Show the help of every subcommand");
  qxcli::RegisterChemistryCommands(app);
  qxcli::RegisterDecompositionCommands(app);
  qxcli::RegisterCalibrationCommands(app);
  qxcli::RegisterPeakFitCommands(app);
  qxcli::RegisterSingleIonCommands(app);
  qxcli::RegisterDemuxCommands(app);
  qxcli::RegisterImageCommands(app);
  qxcli::RegisterDemoCommand(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);  // prints help or the usage error
    return rc == 0 ? 0 : qxcli::kExitInput;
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
