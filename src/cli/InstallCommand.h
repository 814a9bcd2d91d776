#pragma once

#include "cli/Arguments.h"
#include "install/InstallOptions.h"

namespace qs::cli {

// Fills in the instance folder the window remembers, saying so on stderr. False, with the
// usage error told, when none is remembered or it has gone.
bool useRememberedInstance(Arguments &args);

// The install's options: the arguments, and where they say nothing, those of `settingsFile`
// (which may not exist), as the window builds them (qs::installOptions).
InstallOptions installOptions(const Arguments &args, const QString &settingsFile);

// Runs "install" into args.instance and returns the exit code.
int runInstall(const Arguments &args);

} // namespace qs::cli
