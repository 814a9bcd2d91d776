#pragma once

#include "cli/Arguments.h"

// The pack author's `catalogue import`: this program's catalogue for a Modrinth or packwiz pack.
namespace qs::cli {

// Reads the pack as an install does (CatalogueSource, and the same conversion to our catalogue)
// and writes that catalogue to -o (through a temporary file renamed over it) or to stdout: per
// file URL and Mirrors, SHA512 or SHA256 when known (else the pack's SHA1 or MD5, which --fetch
// replaces by the SHA-256 of the file it downloads and checks), Size, Path, Side, Optional,
// Preserve. The pack's own files (a Modrinth pack's overrides, the files beside a packwiz pack
// given as a local file) are written under --files DIR, checked against the pack, and listed
// under --base-url; without them each is left out, named on stderr, as is every file that
// cannot be installed (a path that leaves the instance, a file kept on CurseForge). Exit 0 when
// written; 1 when a file cannot be read, fetched or written, or the catalogue cannot be
// written (then nothing is written to -o); 2 for a --base-url that is not http(s); 3 when the
// pack cannot be read or is none (our own catalogue, a CurseForge modpack).
int runCatalogueImport(const CatalogueImportArguments &args);

} // namespace qs::cli
