#pragma once

#include "cli/Arguments.h"

namespace qs::cli {

// Runs "cache --info" or "cache --clear" and returns the exit code.
int runCache(const CacheArguments &args);

} // namespace qs::cli
