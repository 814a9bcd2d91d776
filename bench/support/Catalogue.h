// A generated mods catalogue for the parsing benchmarks.
#pragma once

#include <string>

namespace qs::bench {

// A UTF-8 catalogue of `entries` entries with all six values, one element per line as a server
// would send it. Titles and descriptions carry non-ASCII characters and descriptions an entity
// reference, so decoding and unescaping are part of what is measured; every fourth entry is a
// CoreMod. Zero entries give an empty ModList.
std::string catalogueXml(int entries);

} // namespace qs::bench
