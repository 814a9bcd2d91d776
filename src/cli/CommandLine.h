#pragma once

namespace qs::cli {

// True when the arguments ask for the command line instead of the window: a command word
// (list, install, help, or a mistyped one, which is then reported), --help, -h or --version.
// No arguments, or Qt's own options such as -platform, open the window.
bool wantsCommandLine(int argc, char **argv);

// Runs a command and returns the process exit code (see ExitCode in cli/Arguments.h). Makes
// its own QCoreApplication; call it before any other application object exists.
int run(int argc, char **argv);

} // namespace qs::cli
