#pragma once

#include "cli/Arguments.h"

namespace qs::cli {

// The shared file cache as the settings file places and bounds it.
namespace cache_settings {
QString folder();
qint64 maxBytes();
} // namespace cache_settings

// Runs "cache --info" or "cache --clear" and returns the exit code.
int runCache(const CacheArguments &args);

} // namespace qs::cli
