#pragma once

#include "install/FileSources.h"

#include <memory>

namespace qs {

// The files beside a pack given as a local file (ModEntry::localFile): one more place on this
// machine that planned files come from, put before the cache. A file is copied beside its
// target and checked against every hash and the size its entry declares before it goes live
// in the same flush as the cache's copies; one whose bytes differ fails, naming why, and is
// never made live.
std::unique_ptr<LocalSource> packFolderSource();

} // namespace qs
