#pragma once

#include "cli/Arguments.h"
#include "platform/download/WebCopy.h"

#include <QString>

#include <chrono>

// The pack author's commands: `catalogue make` and `catalogue check`.
namespace qs::cli {

// Writes the catalogue of a pack folder to -o (through a temporary file renamed over it) or to
// stdout. Exit 0 when written; 1 when a file cannot be read or the catalogue cannot be written;
// 2 for a pack folder that does not exist or a base URL that is not http(s); 3 when the --from
// catalogue cannot be read.
int runCatalogueMake(const CatalogueMakeArguments &args);

// Prints one line per finding and a summary on stdout. Exit 0 with no error (warnings alone),
// 1 with errors, 3 when the catalogue cannot be read (or its signature does not hold when a key
// is given).
int runCatalogueCheck(const CatalogueCheckArguments &args);

// The text of a catalogue file, decoded as a served XML document is: a byte-order mark, else
// the XML declaration's encoding, else UTF-8. With a key, the signature FILE.minisig beside it
// is checked over the file's bytes first (SignatureError when it does not hold), and the
// trusted comment is stored in *trustedComment. Throws Error when the file cannot be read.
QString readCatalogueFile(const QString &path, const QString &pinnedKey = {},
                          QString *trustedComment = nullptr);

// Downloads the one file `item` names, within `timeout`, on a worker thread while the caller
// waits; what came of it (a default result when the batch ended without it).
download::ItemResult downloadOne(const download::WebCopyItem &item,
                                 std::chrono::milliseconds timeout);

} // namespace qs::cli
