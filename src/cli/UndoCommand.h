#pragma once

#include "cli/Arguments.h"

namespace qs::cli {

// Runs "undo" on args.instance and returns the exit code.
int runUndo(const UndoArguments &args);

// Runs "history" on args.instance and returns the exit code.
int runHistory(const HistoryArguments &args);

} // namespace qs::cli
