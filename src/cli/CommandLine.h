#pragma once

namespace qs::cli {

// True when the arguments ask for the command line instead of the window.
bool wantsCommandLine(int argc, char **argv);

// Runs a subcommand and returns the process exit code.
int run(int argc, char **argv);

} // namespace qs::cli
