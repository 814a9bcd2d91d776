#pragma once

#include "install/InstallPlan.h"
#include "install/ModEntry.h"
#include "platform/cache/FileCache.h"
#include "platform/download/DownloadTypes.h"

#include <optional>

// Where install meets the shared cache of downloaded files.
namespace qs {

// What an entry installed from the cache says after its path.
QString fromCacheRemark();

// Why an entry failed offline: "Not in the cache (offline)".
QString notInCacheReason();

// Installs the file of a planned download from `cache` when the cache holds the SHA-256 its
// entry declares: copied beside the target, checked against the hash, flushed, and made live as
// a download is (an older file at the target goes to the planned backup first). Nothing when
// the cache holds no such file, or its copy failed its check (it is then deleted from the
// cache): the file is to be downloaded. The caller flushes the target's folder.
// `sha256` names the file to look for when the entry declares none (the record's, offline).
std::optional<download::ItemResult> installFromCache(const cache::FileCache &cache,
                                                     const PlannedDownload &planned,
                                                     const ModEntry &entry,
                                                     const QString &sha256 = {});

} // namespace qs
