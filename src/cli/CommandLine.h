#pragma once

namespace qs::cli {

// True when the arguments ask for the command line instead of the window (isCommandLine): a
// first word that is a command (list, install, catalogue, undo, history, cache, help, or a
// mistyped one, which is then reported), --help, -h, --version, or any argument that is not
// one of Qt's own options (reported as a usage error). No arguments, or Qt's own options such
// as -platform alone, open the window.
bool wantsCommandLine(int argc, char **argv);

// Runs a command and returns the process exit code (see ExitCode in cli/Arguments.h). Makes
// its own QCoreApplication; call it before any other application object exists.
int run(int argc, char **argv);

} // namespace qs::cli
