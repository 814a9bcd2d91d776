#include "install/FileSources.h"

#include "install/CachedFiles.h"
#include "install/LocalFiles.h"
#include "install/PackArchiveSource.h"
#include "install/PackFolderSource.h"
#include "install/RecordedFile.h"
#include "platform/cache/PlaceIndex.h"
#include "platform/download/DownloadBatch.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace qs {

namespace {

using Status = EntryResult::Status;

// The most copies out of the cache made at once, as the machine has cores for them: hashing
// is what each copy waits on.
constexpr int kCopyThreads = 8;

// The record's entry for the file of download `d`, when the entry is still the one it was
// installed from and the record names the SHA-256 of what was written.
const RecordedFile *recordedFor(const SourceInputs &in, qsizetype d)
{
    const PlannedDownload &planned = in.plan.downloads[d];
    if (planned.recordedSha256.isEmpty())
        return nullptr;
    return in.record.find(in.plan.entries[planned.entry].written());
}

// A file of an entry without a hash found in the cache by the record's SHA-256 keeps the
// record's validators, for the next run that asks the server to ask with.
void keepRecordedValidators(const SourceInputs &in, qsizetype d, download::ItemResult &copied)
{
    const RecordedFile *recorded = recordedFor(in, d);
    if (in.entries[in.plan.downloads[d].entry].sha256.isEmpty() && recorded &&
        copied.status == download::ItemResult::Status::Downloaded) {
        copied.etag = recorded->etag;
        copied.lastModified = recorded->lastModified;
        copied.servedFrom = recorded->servedFrom;
    }
}

// The shared cache: a file it holds by its entry's SHA-256 or, `byRecord`, for an entry without
// one, by the record's; a file found so keeps the record's validators.
class CacheSource : public LocalSource
{
public:
    CacheSource(const cache::FileCache &cache, bool byRecord) : m_cache(cache), m_byRecord(byRecord)
    {
    }

    bool holds(const SourceInputs &in, qsizetype d) const override
    {
        const PlannedDownload &planned = in.plan.downloads[d];
        const QString &declared = in.entries[planned.entry].sha256;
        return m_cache.holds(declared.isEmpty() ? otherSha256(in, planned) : declared);
    }

    std::optional<CachedCopy> copy(const SourceInputs &in, qsizetype d,
                                   QString *failure) const override
    {
        const PlannedDownload &planned = in.plan.downloads[d];
        return copyFromCache(m_cache, planned, in.entries[planned.entry], otherSha256(in, planned),
                             cache::FileCache::Flush::Later, failure);
    }

    bool copiesInParallel() const override { return true; }

    void madeLive(const SourceInputs &in, qsizetype d, download::ItemResult &result) const override
    {
        if (m_byRecord)
            keepRecordedValidators(in, d, result);
    }

private:
    // For an entry that declares no SHA-256: the one its declared SHA-512 was seen with, else
    // (when asked to) the one the record names.
    QString otherSha256(const SourceInputs &in, const PlannedDownload &planned) const
    {
        if (const QString noted = m_cache.sha256Of(in.entries[planned.entry].sha512);
            !noted.isEmpty())
            return noted;
        return m_byRecord ? planned.recordedSha256 : QString();
    }

    const cache::FileCache &m_cache;
    const bool m_byRecord;
};

// What copying the file of one download from the local sources came to: the copy and its
// source, or why a source that held the file could not copy it ("" otherwise).
struct Attempt
{
    std::optional<CachedCopy> copy;
    const LocalSource *from = nullptr;
    QString failure;
};

// A file of the pack's own: in its archive, or beside a local pack. No other source has it.
bool isPackOwnFile(const ModEntry &entry)
{
    return !entry.packFile.isEmpty() || !entry.localFile.isEmpty();
}

Attempt copyOne(const SourceInputs &in, const QList<const LocalSource *> &local, qsizetype d)
{
    Attempt attempt;
    for (const LocalSource *source : local) {
        if (in.cancel)
            break;
        QString why;
        attempt.copy = source->copy(in, d, &why);
        if (attempt.failure.isEmpty())
            attempt.failure = why;
        if (attempt.copy) {
            attempt.from = source;
            break;
        }
    }
    return attempt;
}

// Copies the file of every download from `local`, by download index. Where every source
// copies safely from several threads at once the copies are made so: each reads and checks
// every byte, so a second instance from the cache is bound by hashing, which one core does at
// a fraction of the disk's pace.
QList<Attempt> copyAll(const SourceInputs &in, const QList<const LocalSource *> &local)
{
    QList<Attempt> attempts(in.plan.downloads.size());
    // Only the downloads a source holds are copied, so that a first install, which finds
    // nothing, starts no thread for nothing. A file of the pack's own is always asked for: why
    // its place cannot give it is its failure.
    QList<qsizetype> held;
    for (qsizetype d = 0; d < attempts.size(); ++d) {
        if (isPackOwnFile(in.entries[in.plan.downloads[d].entry]) ||
            std::any_of(local.begin(), local.end(),
                        [&](const LocalSource *source) { return source->holds(in, d); }))
            held.append(d);
    }
    const qsizetype count = held.size();
    const bool parallel = std::all_of(local.begin(), local.end(), [](const LocalSource *source) {
        return source->copiesInParallel();
    });
    const int threads = parallel
                            ? int(std::min<qsizetype>(
                                  {count, qsizetype(kCopyThreads),
                                   qsizetype(std::max(1u, std::thread::hardware_concurrency()))}))
                            : 1;
    if (threads <= 1) {
        for (const qsizetype d : std::as_const(held))
            attempts[d] = copyOne(in, local, d);
        return attempts;
    }
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++)
            attempts[held[i]] = copyOne(in, local, held[i]);
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads - 1));
    for (int i = 1; i < threads; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread &worker : workers)
        worker.join();
    return attempts;
}

// Brings every planned download whose file one of `local` holds (the first that copies it).
// Every copy is made first, then one flush of the file system puts them all on the disk, then
// each goes live: a wait for the disk per file would cost more than the copying. Each download
// not brought so is told to `notCopied`, with why when a source held its file but could not
// copy it ("" otherwise).
void bringFromLocal(const SourceInputs &in, const QList<const LocalSource *> &local,
                    const FileSources::Ended &ended,
                    const std::function<void(qsizetype, const QString &)> &notCopied)
{
    struct Copied
    {
        qsizetype download;
        const LocalSource *from;
        CachedCopy copy;
    };
    QList<Copied> copies;
    QSet<QString> folders;
    const QList<Attempt> attempts = copyAll(in, local);
    for (qsizetype d = 0; d < in.plan.downloads.size(); ++d) {
        const PlannedDownload &planned = in.plan.downloads[d];
        const auto &[copy, from, failure] = attempts[d];
        const ModEntry &entry = in.entries[planned.entry];
        if (copy) {
            copies.append({d, from, *copy});
            folders.insert(QFileInfo(planned.file).path());
        } else if (isPackOwnFile(entry) && !in.cancel) {
            // A file of the pack's own has no other source.
            const QString &own = entry.packFile.isEmpty() ? entry.localFile : entry.packFile;
            ended(d, {EntryResult{Status::Failed, entry.url, planned.file,
                                  failure.isEmpty() ? packFileFailure(own) : failure},
                      {}});
        } else {
            notCopied(d, failure);
        }
    }
    bool synced = true;
    for (const QString &folder : std::as_const(folders))
        synced = fs::syncFileSystem(folder).isEmpty() && synced;
    for (const auto &[d, from, copy] : std::as_const(copies)) {
        const PlannedDownload &planned = in.plan.downloads[d];
        std::optional<download::ItemResult> copied =
            makeLive(copy, planned, in.entries[planned.entry], synced);
        if (!copied) {
            notCopied(d, {});
            continue;
        }
        from->madeLive(in, d, *copied);
        ended(d, fromDownload(*copied));
    }
    for (const QString &folder : std::as_const(folders))
        fs::syncFolder(folder);
}

// The pack's own files, then `cache`.
QList<const LocalSource *> localSources(const LocalSource *own, const LocalSource &cache)
{
    return {own, &cache};
}

// What a batch of downloads came to.
struct FetchedFiles
{
    QHash<qsizetype, DownloadedEntry> outcomes; // what was told of each, by download index
    bool cancelled = false;                     // a cancel stopped the batch
};

using Answered =
    std::function<download::ItemResult(qsizetype download, const download::ItemResult &)>;

// Downloads `fetched` (download indexes, ascending) in one batch of the download engine.
// `answered` may turn an item's result into another before `ended` is told (a "304 Not
// Modified" into the cached copy).
FetchedFiles downloadFiles(const SourceInputs &in, const QList<qsizetype> &fetched,
                           download::BatchOptions options, const FileSources::Report &report,
                           const Answered &answered, const FileSources::Ended &ended)
{
    FetchedFiles files;
    QList<download::Request> requests = downloadRequests(in.plan, in.entries);
    QList<download::Request> items;
    items.reserve(fetched.size());
    for (qsizetype d : fetched)
        items.append(std::move(requests[d]));
    const auto tell = [&](qsizetype d, const download::ItemResult &result) {
        const DownloadedEntry outcome = fromDownload(answered ? answered(d, result) : result);
        files.outcomes.insert(d, outcome);
        ended(d, outcome);
    };
    options.itemEnded = [&](qsizetype index, const download::ItemResult &result) {
        tell(fetched[index], result);
    };
    const download::BatchResult batch = download::runBatch(items, in.cancel, options, report);
    // A batch stopped by a cancel lists none of the items it never started.
    for (qsizetype i = 0; i < batch.items.size(); ++i)
        if (!files.outcomes.contains(fetched[i]))
            tell(fetched[i], batch.items[i]);
    files.cancelled = batch.cancelled;
    return files;
}

// The network alone: every planned file is downloaded.
class NetworkSource : public FileSources
{
public:
    explicit NetworkSource(std::unique_ptr<LocalSource> own) : m_own(std::move(own)) {}

    bool asksServers() const override { return true; }

    QString unavailable(const SourceInputs &, qsizetype) const override { return {}; }

    bool bring(const SourceInputs &in, const download::BatchOptions &options, const Report &report,
               const Ended &ended) override
    {
        QList<qsizetype> fetched;
        bringFromLocal(in, {m_own.get()}, ended,
                       [&](qsizetype d, const QString &) { fetched.append(d); });
        std::sort(fetched.begin(), fetched.end());
        return downloadFiles(in, fetched, options, report, {}, ended).cancelled;
    }

private:
    const std::unique_ptr<LocalSource> m_own; // the pack's own files (PackOwnFiles)
};

// The cache, then the network; every file installed is noted in the cache, for the next
// instance that needs it (FileCache::noteInstalled): its bytes need no second copy.
class CacheThenNetworkSource : public FileSources
{
public:
    CacheThenNetworkSource(const cache::FileCache &cache, std::unique_ptr<LocalSource> own)
        : m_cache(cache), m_local(cache, false), m_own(std::move(own))
    {
    }

    bool asksServers() const override { return true; }

    QString unavailable(const SourceInputs &, qsizetype) const override { return {}; }

    bool bring(const SourceInputs &in, const download::BatchOptions &options, const Report &report,
               const Ended &ended) override
    {
        // Every file installed, whencesoever, is noted in the cache as a place of its bytes.
        // One look at each file once it is in place serves both the cache's note and the
        // instance's record.
        QList<cache::Place> installed;
        const Ended noting = [&](qsizetype d, const DownloadedEntry &outcome) {
            if (outcome.result.status != Status::Installed || outcome.written.sha256.isEmpty())
                return ended(d, outcome);
            std::optional<cache::Place> place = cache::placeNow(
                QFileInfo(outcome.result.path).absoluteFilePath(), outcome.written.sha256);
            if (!place)
                return ended(d, outcome);
            DownloadedEntry looked = outcome;
            looked.written.modified = place->modifiedNs / 1000000;
            installed.append(std::move(*place));
            ended(d, looked);
        };
        // A download's bytes were checked against every hash the entry declares: its SHA-512
        // is noted beside the SHA-256, so that an entry that names only the SHA-512 (a Modrinth
        // pack's) finds them next time. A copy from a local source was checked by SHA-256 alone.
        const Ended notingDownloaded = [&](qsizetype d, const DownloadedEntry &outcome) {
            if (outcome.result.status == Status::Installed && !outcome.written.sha256.isEmpty())
                m_cache.noteSha512(in.entries[in.plan.downloads[d].entry].sha512,
                                   outcome.written.sha256);
            noting(d, outcome);
        };
        QList<qsizetype> fetched;
        bringFromLocal(in, localSources(m_own.get(), m_local), noting,
                       [&](qsizetype d, const QString &) { fetched.append(d); });
        std::sort(fetched.begin(), fetched.end());
        const QSet<qsizetype> asked = askAboutCachedCopies(in, fetched);
        const FetchedFiles files = downloadFiles(
            in, fetched, options, report,
            [&](qsizetype d, const download::ItemResult &result) {
                return asked.contains(d) ? afterAnswer(in, d, result) : result;
            },
            notingDownloaded);
        m_cache.notePlaces(installed);
        m_cache.trim();
        return files.cancelled;
    }

private:
    // An entry without a hash whose file went missing: when the cache holds the file the
    // record names, the server is asked with the record's validators, as for a file still
    // there; its "304 Not Modified" then takes the cached copy (afterAnswer). The file may have
    // changed on the server, so the cache alone never decides. Returns the downloads so asked.
    QSet<qsizetype> askAboutCachedCopies(const SourceInputs &in,
                                         const QList<qsizetype> &fetched) const
    {
        QSet<qsizetype> asked;
        for (const qsizetype d : fetched) {
            PlannedDownload &planned = in.plan.downloads[d];
            const RecordedFile *recorded = recordedFor(in, d);
            if (!recorded || !in.entries[planned.entry].sha256.isEmpty() ||
                !planned.ifNoneMatch.isEmpty() || !planned.ifModifiedSince.isEmpty() ||
                (recorded->etag.isEmpty() && recorded->lastModified.isEmpty()) ||
                !m_cache.holds(planned.recordedSha256) || lookAt(planned.file).exists)
                continue;
            planned.ifNoneMatch = recorded->etag;
            planned.ifModifiedSince = recorded->lastModified;
            planned.validatorsFrom = recorded->servedFrom;
            asked.insert(d);
        }
        return asked;
    }

    // The server's answer about a cached copy: its "304 Not Modified" turned into that copy,
    // installed by the record's SHA-256 with the record's validators.
    download::ItemResult afterAnswer(const SourceInputs &in, qsizetype d,
                                     const download::ItemResult &result) const
    {
        if (result.status != download::ItemResult::Status::NotModified)
            return result;
        const PlannedDownload &planned = in.plan.downloads[d];
        if (std::optional<download::ItemResult> copied = installFromCache(
                m_cache, planned, in.entries[planned.entry], planned.recordedSha256)) {
            keepRecordedValidators(in, d, *copied);
            return *copied;
        }
        download::ItemResult failed = result;
        failed.status = download::ItemResult::Status::Failed;
        failed.reason = QCoreApplication::translate(
            "qs::InstallJob", "Not modified on the server, and the cached copy could not be used");
        return failed;
    }

    const cache::FileCache &m_cache;
    const CacheSource m_local;
    const std::unique_ptr<LocalSource> m_own; // the pack's own files (PackOwnFiles)
};

// The cache only: nothing is asked of the network, and the cache is not trimmed.
class CacheOnlySource : public FileSources
{
public:
    CacheOnlySource(const cache::FileCache &cache, std::unique_ptr<LocalSource> own)
        : m_local(cache, true), m_own(std::move(own))
    {
    }

    bool asksServers() const override { return false; }

    QString unavailable(const SourceInputs &in, qsizetype d) const override
    {
        if (m_own->holds(in, d))
            return {};
        return m_local.holds(in, d) ? QString() : notInCacheReason();
    }

    bool bring(const SourceInputs &in, const download::BatchOptions &, const Report &,
               const Ended &ended) override
    {
        // With `failure`, when the cache held the file but it could not be copied.
        bringFromLocal(
            in, localSources(m_own.get(), m_local), ended,
            [&](qsizetype d, const QString &failure) {
                if (in.cancel)
                    return;
                const PlannedDownload &planned = in.plan.downloads[d];
                ended(d, {EntryResult{Status::Failed, in.entries[planned.entry].url, planned.file,
                                      failure.isEmpty() ? notInCacheReason() : failure},
                          {}});
            });
        return false;
    }

private:
    const CacheSource m_local;
    const std::unique_ptr<LocalSource> m_own; // the pack's own files (PackOwnFiles)
};

// The pack's own files: those of its archive (ModEntry::packFile), when it has one, and those
// beside a pack given as a local file (ModEntry::localFile), each asked only of its own place.
class PackOwnFiles : public LocalSource
{
public:
    explicit PackOwnFiles(std::unique_ptr<LocalSource> archive)
        : m_archive(std::move(archive)), m_folder(packFolderSource())
    {
    }

    bool holds(const SourceInputs &in, qsizetype d) const override
    {
        const LocalSource *source = sourceOf(in, d);
        return source && source->holds(in, d);
    }

    std::optional<CachedCopy> copy(const SourceInputs &in, qsizetype d,
                                   QString *failure) const override
    {
        const LocalSource *source = sourceOf(in, d);
        return source ? source->copy(in, d, failure) : std::nullopt;
    }

    void madeLive(const SourceInputs &in, qsizetype d, download::ItemResult &result) const override
    {
        if (const LocalSource *source = sourceOf(in, d))
            source->madeLive(in, d, result);
    }

    // An entry that is no file of the pack's asks nothing of either: without an archive, or
    // with one that allows it, the cache's copies after this source run side by side.
    bool copiesInParallel() const override
    {
        return (!m_archive || m_archive->copiesInParallel()) && m_folder->copiesInParallel();
    }

private:
    const LocalSource *sourceOf(const SourceInputs &in, qsizetype d) const
    {
        const ModEntry &entry = in.entries[in.plan.downloads[d].entry];
        if (!entry.packFile.isEmpty())
            return m_archive.get();
        return entry.localFile.isEmpty() ? nullptr : m_folder.get();
    }

    const std::unique_ptr<LocalSource> m_archive; // null for none
    const std::unique_ptr<LocalSource> m_folder;
};

} // namespace

LocalSource::~LocalSource() = default;

bool LocalSource::copiesInParallel() const
{
    return false;
}

void LocalSource::madeLive(const SourceInputs &, qsizetype, download::ItemResult &) const {}

FileSources::~FileSources() = default;

std::unique_ptr<FileSources> chooseFileSources(bool offline, const cache::FileCache &cache,
                                               const QByteArray &packArchive)
{
    std::unique_ptr<LocalSource> own = std::make_unique<PackOwnFiles>(
        packArchive.isEmpty() ? nullptr : packArchiveSource(packArchive));
    if (offline)
        return std::make_unique<CacheOnlySource>(cache, std::move(own));
    if (cache.enabled())
        return std::make_unique<CacheThenNetworkSource>(cache, std::move(own));
    return std::make_unique<NetworkSource>(std::move(own));
}

} // namespace qs
