#pragma once

#include "cli/Arguments.h"

namespace qs::cli {

// Fills in the instance folder the window remembers, saying so on stderr. False, with the
// usage error told, when none is remembered or it has gone.
bool useRememberedInstance(Arguments &args);

// Runs "install" into args.instance and returns the exit code.
int runInstall(const Arguments &args);

} // namespace qs::cli
