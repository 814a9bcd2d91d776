#pragma once

#include "install/InstallPlan.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"
#include "platform/cache/FileCache.h"
#include "platform/download/DownloadTypes.h"

#include <optional>

// Where install meets the shared cache of downloaded files.
namespace qs {

// A new temporary file's name beside `file` (".<name>.<16 hex>.part"), named as a download's
// is, so that a copy in the making is as plainly ours and never live.
QString localPartName(const QString &file);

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

// The same in two steps, for many files at once: copyFromCache() makes the checked copy beside
// the target and starts its writing to the disk; once the caller has flushed the file system
// (`synced`; when that failed, each file is flushed on its own), makeLive() puts it in place.
// Either gives nothing when the file is to be downloaded after all; `failure` then says why
// when the cache held the file but the copy could not be made (a full disk, say).
struct CachedCopy
{
    QString part; // the copy's name in the target's folder
    qint64 size = 0;
    QString sha256;
};
std::optional<CachedCopy>
copyFromCache(const cache::FileCache &cache, const PlannedDownload &planned, const ModEntry &entry,
              const QString &sha256 = {},
              cache::FileCache::Flush flush = cache::FileCache::Flush::Later,
              QString *failure = nullptr);

// Before a batch replaces the files of `plan`'s downloads (but those asked about with their
// validators, which most likely stay) and, when `retiring`, retires the
// ones the catalogue dropped: each such file recorded in `record` whose bytes the cache knows
// only by its place keeps a copy in the cache first (FileCache::keepBeforeLeaving), so that an
// offline install of the catalogue it came from still finds them.
void keepLeavingFiles(const cache::FileCache &cache, const InstallPlan &plan,
                      const InstanceRecord &record, const QString &instance, bool retiring);

// `install --offline-copy`: the cache keeps a copy of its own of the file of every entry of
// `plan` that `record` names, each byte checked against the record's SHA-256 (a file changed
// since is not kept), then it is trimmed to its bound.
void keepOfflineCopies(const cache::FileCache &cache, const InstallPlan &plan,
                       const InstanceRecord &record, const QString &instance);

std::optional<download::ItemResult> makeLive(const CachedCopy &copy, const PlannedDownload &planned,
                                             const ModEntry &entry, bool synced);

} // namespace qs
