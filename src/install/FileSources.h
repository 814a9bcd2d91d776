#pragma once

#include "install/CachedFiles.h"
#include "install/DownloadStep.h"
#include "install/InstallPlan.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"
#include "platform/cache/FileCache.h"
#include "platform/download/DownloadTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace qs {

// What the sources of a run work on: the plan's downloads, the catalogue's entries they were
// planned for, and the record the plan was made from.
struct SourceInputs
{
    // A source may add the record's validators to a planned download before asking for it.
    InstallPlan &plan;
    const QList<ModEntry> &entries;
    const InstanceRecord &record;
    const std::atomic<bool> &cancel;
};

// A place on this machine that may hold planned files (the shared cache; the files inside a
// pack's archive would be another): the run copies what it holds before it asks any server.
class LocalSource
{
public:
    virtual ~LocalSource();

    // Whether it holds the file of download `d`.
    virtual bool holds(const SourceInputs &in, qsizetype d) const = 0;

    // Copies the file of download `d` beside its target, not yet flushed to the disk; nothing
    // when it does not hold the file, with `failure` saying why when it did but could not copy
    // it (a full disk, say).
    virtual std::optional<CachedCopy> copy(const SourceInputs &in, qsizetype d,
                                           QString *failure) const = 0;

    // Whether copy() may run on several threads at once (for different downloads); by default
    // not.
    virtual bool copiesInParallel() const;

    // Completes the result of a copy once it is live; by default it stays as it is.
    virtual void madeLive(const SourceInputs &in, qsizetype d, download::ItemResult &result) const;
};

// Where the bytes of a run's planned files come from, chosen once per run (chooseFileSources):
// - the network alone, when there is no cache;
// - the cache, then the network: a file the cache holds by its entry's SHA-256 is copied from
//   there without a request; a missing file of an entry without a hash whose recorded copy the
//   cache holds is asked for again with the record's validators, and only the server's "304 Not
//   Modified" takes the cached copy; every other file is downloaded; each file installed is
//   noted in the cache as a place of its bytes (FileCache::noteInstalled);
// - the cache only (offline): no request at all; a file the cache holds by its entry's SHA-256,
//   or by the record's, is copied from there, any other fails with notInCacheReason().
// Each copies first from its local sources (LocalSource), in order, then asks the network, or
// does not. A run asks its sources once for every planned download; the dry run asks them what
// the run would do, so that the two never differ. Another place on this machine that files
// come from (the files inside a pack's archive, those beside a local pack) is one more
// LocalSource, put before the cache.
class FileSources
{
public:
    using Ended = std::function<void(qsizetype download, const DownloadedEntry &outcome)>;
    using Report = std::function<void(const download::Progress &)>;

    virtual ~FileSources();

    // False when the run makes no request at all: planning then takes our own unchanged file
    // under an unchanged entry as up to date (PlanInputs::asksServers), as no server can say
    // otherwise.
    virtual bool asksServers() const = 0;

    // Why the run would fail download `d` without trying to bring it (offline, a file the cache
    // lacks); "" when it would try.
    virtual QString unavailable(const SourceInputs &in, qsizetype d) const = 0;

    // Brings the file of every planned download to its target, telling `ended` of each as it
    // ends, in no set order (the downloads a cancel kept from starting are not told). True when
    // a cancel stopped the download batch.
    virtual bool bring(const SourceInputs &in, const download::BatchOptions &options,
                       const Report &report, const Ended &ended) = 0;
};

// The sources of a run: the cache only when `offline`, else the cache then the network when
// `cache` is enabled, else the network. `cache` outlives them. The pack's own files are the
// first local source of each: those whose entries name an entry of the pack's archive
// (ModEntry::packFile; `packArchive`, empty for none) or a file beside a local pack
// (ModEntry::localFile) come from there, and from nowhere else.
std::unique_ptr<FileSources> chooseFileSources(bool offline, const cache::FileCache &cache,
                                               const QByteArray &packArchive = {});

} // namespace qs
