#pragma once

#include "platform/net/Url.h"

namespace qs::download {

// The URL helpers as download callers know them: the name a file gets from its address, and the
// host a batch tells unreachable.
using net::hostWithPort;
using net::localFileName;

} // namespace qs::download
