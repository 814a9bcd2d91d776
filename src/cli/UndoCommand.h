#pragma once

#include "cli/Arguments.h"

namespace qs::cli {

// Runs "undo" on args.instance and returns the exit code.
int runUndo(const Arguments &args);

// Runs "history" on args.instance and returns the exit code.
int runHistory(const Arguments &args);

} // namespace qs::cli
