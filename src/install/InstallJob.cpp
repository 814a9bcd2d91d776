#include "install/InstallJob.h"

#include "install/CachedFiles.h"
#include "install/DownloadStep.h"
#include "install/InstallPlan.h"
#include "install/InstanceFolder.h"
#include "install/InstanceRecord.h"
#include "install/LocalFiles.h"
#include "install/ModTypes.h"
#include "install/PackChoices.h"
#include "install/Undo.h"
#include "platform/Error.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace qs {

namespace {

using Status = EntryResult::Status;

// One install from start to end: lock the instance, plan, download, record, retire.
class Installer
{
public:
    using EntryReport = std::function<void(qsizetype, const EntryResult &)>;

    Installer(const QList<ModEntry> &entries, const QString &instance,
              const InstallOptions &options, const std::atomic<bool> &cancel,
              EntryReport entryEnded, std::function<void(const QString &)> waiting = {})
        : m_entries(entries), m_instance(instance), m_options(options), m_cancel(cancel),
          m_entryEnded(std::move(entryEnded)), m_waiting(std::move(waiting)),
          m_cache(options.cacheFolder, options.cacheMaxBytes), m_folders(instance)
    {
    }

    InstallResult run(const download::BatchOptions &batchOptions,
                      const std::function<void(const download::Progress &)> &report)
    {
        m_result.dryRun = m_options.dryRun;
        // A dry run changes nothing: it needs no lock.
        InstanceLock lock(m_instance);
        if (!m_options.dryRun) {
            if (!takeLock(lock) || !finishUndo())
                return m_result;
            removeLeftovers(m_instance, m_folders);
            m_cache.removeTemporaries();
        }
        if (m_entries.isEmpty() && !m_options.allowEmpty)
            return refuse(InstallResult::Refused::EmptyCatalogue,
                          QCoreApplication::translate(
                              "qs::InstallJob", "The catalogue is empty; nothing was changed."));
        loadRecord();
        const InstanceRecord loaded = m_record;
        const ChoiceOutcome choices = applyChoices(m_entries, updatedChoices());
        m_result.notes += choices.notes;
        m_backupFolder = newBackupFolder(m_instance);
        m_plan = planInstall(m_entries, {m_instance, m_folders, m_record, m_backupFolder,
                                         m_options.force, m_options.only, m_cancel, choices.entries,
                                         m_options.signedCatalogue, m_options.offline});
        if (m_options.dryRun) {
            reportDryRun();
            return m_result;
        }
        if (refusedManyToRemove())
            return m_result;
        reportKnownEntries();
        runDownloads(batchOptions, report);
        retire();
        // Only a batch that made a backup folder makes an older one too many.
        if (QFileInfo::exists(m_backupFolder))
            m_result.keptFiles += pruneBackups(m_instance, m_backupFolder, m_record);
        if (Generation generation = batchGeneration(loaded); !generation.files.isEmpty())
            m_record.addGeneration(generation);
        if (m_options.accepted)
            m_record.rememberCatalogue(*m_options.accepted);
        saveRecord(loaded);
        if (!m_result.recordSaveFailed)
            rememberAccepted();
        if (QFileInfo::exists(m_backupFolder))
            m_result.backupFolder = m_backupFolder;
        return m_result;
    }

private:
    InstallResult refuse(InstallResult::Refused why, const QString &text)
    {
        m_result.refused = why;
        m_result.refusal = text;
        return m_result;
    }

    // One run at a time per instance: a second one would pick the same backup names and
    // take over the first one's files.
    bool takeLock(InstanceLock &lock)
    {
        switch (lock.take(
            m_options.waitForLock, [this] { return bool(m_cancel); }, m_waiting)) {
        case InstanceLock::Outcome::Taken:
            return true;
        case InstanceLock::Outcome::Cancelled:
            m_result.cancelled = true;
            return false;
        case InstanceLock::Outcome::Held:
            refuse(InstallResult::Refused::Locked, lock.refusal());
            return false;
        case InstanceLock::Outcome::Unusable:
            refuse(InstallResult::Refused::Unusable, lock.refusal());
            return false;
        }
        return false;
    }

    // An undo stopped half way is finished before anything else changes the instance: the
    // record it saves is the one this run plans from. False when it could not be finished.
    bool finishUndo()
    {
        if (!hasInterruptedUndo(m_instance))
            return true;
        const UndoResult undone = finishInterruptedUndo(m_instance);
        if (undone.recordSaveFailed) {
            refuse(InstallResult::Refused::Unusable, undone.recordWarning);
            return false;
        }
        if (undone.resumed)
            m_result.notes.append(QCoreApplication::translate(
                "qs::InstallJob",
                "An undo that was stopped before it was done was finished first."));
        for (const UndoItem &item : undone.items) {
            if (item.status == UndoItem::Status::Failed)
                m_result.notes.append(QDir::toNativeSeparators(item.path) + QStringLiteral(": ") +
                                      item.reason);
        }
        return true;
    }

    void loadRecord()
    {
        m_record = InstanceRecord::load(m_instance, &m_result.recordWarning);
        for (const QString &link : linkedTypeFolders(m_instance))
            m_result.notes.append(
                QCoreApplication::translate("qs::InstallJob",
                                            "%1: a link out of the instance; its files are "
                                            "installed where it leads")
                    .arg(link));
    }

    // The record's pack choices with the options' changes made; the record keeps them.
    PackChoices updatedChoices()
    {
        PackChoices choices = m_record.choices();
        if (m_options.side)
            choices.side = *m_options.side;
        QList<std::pair<QString, bool>> made;
        if (m_options.allOptional) {
            for (const ModEntry &entry : m_entries) {
                if (entry.isOptional())
                    made.append({entry.title, *m_options.allOptional});
            }
        }
        choices.chooseAll(made + m_options.choose);
        m_record.setChoices(choices);
        return choices;
    }

    // An unchanged record is not written again; one that could not be read always is.
    void saveRecord(const InstanceRecord &loaded)
    {
        const bool unchanged = m_record == loaded && m_result.recordWarning.isEmpty();
        if (const QString error = unchanged ? QString() : m_record.save(m_instance);
            !error.isEmpty()) {
            m_result.recordSaveFailed = true;
            m_result.recordWarning =
                QCoreApplication::translate("qs::InstallJob",
                                            "The instance record %1 could not be saved: %2")
                    .arg(QDir::toNativeSeparators(InstanceRecord::filePath(m_instance)), error);
        }
    }

    // The user's own memory of the catalogue, so that another instance cannot be taken back
    // either. A state file that cannot be read or written is told, and the install stands.
    void rememberAccepted()
    {
        if (!m_options.accepted || m_options.freshnessState.isEmpty())
            return;
        QString warning;
        AcceptedCatalogues known = loadFreshnessState(m_options.freshnessState, &warning);
        if (!warning.isEmpty())
            m_result.notes.append(warning);
        known.remember(*m_options.accepted);
        if (const QString error = saveFreshnessState(m_options.freshnessState, known);
            !error.isEmpty())
            m_result.notes.append(
                QCoreApplication::translate("qs::InstallJob",
                                            "The file of accepted catalogues %1 could not be "
                                            "saved: %2")
                    .arg(QDir::toNativeSeparators(m_options.freshnessState), error));
    }

    // Refuses a batch that would retire most of the recorded files, unless confirmed.
    bool refusedManyToRemove()
    {
        const qsizetype going = m_options.noRemove ? 0 : droppedFiles(m_plan, m_record).size();
        if (m_options.confirmedRemoval || (m_entries.isEmpty() && m_options.allowEmpty) ||
            !lostMostFiles(going))
            return false;
        m_result.toRemove = int(going);
        m_result.recorded = int(m_record.files().size());
        m_result.items.clear();
        m_result.entryIndexes.clear();
        refuse(InstallResult::Refused::ManyToRemove,
               QCoreApplication::translate("qs::InstallJob",
                                           "The catalogue no longer lists %1 of the %2 "
                                           "files installed here; nothing was changed.")
                   .arg(going)
                   .arg(m_record.files().size()));
        return true;
    }

    // Whether retiring `going` files looks like a catalogue that lost its entries rather than an
    // update: the instance would lose more than half of its recorded files, counting the new
    // files that come in their place (an update that renames every file brings as many as it
    // retires).
    bool lostMostFiles(qsizetype going) const
    {
        QSet<QString> added;
        for (const PlannedEntry &planned : m_plan.entries)
            if (!planned.relative.isEmpty() && !m_record.find(planned.relative))
                added.insert(planned.relative);
        return (going - added.size()) * 2 > m_record.files().size();
    }

    void runDownloads(const download::BatchOptions &batchOptions,
                      const std::function<void(const download::Progress &)> &report)
    {
        // The files the cache holds need no request; the rest go to the download engine, whose
        // items are the planned downloads at m_fetched.
        // Every copy is made first, then one flush of the file system puts them all on the disk,
        // then each goes live: a wait for the disk per file would cost more than the copying.
        QList<std::pair<qsizetype, CachedCopy>> copies;
        QSet<QString> folders;
        for (qsizetype d = 0; d < m_plan.downloads.size(); ++d) {
            const PlannedDownload &planned = m_plan.downloads[d];
            std::optional<CachedCopy> copy;
            QString failure;
            if (!m_cancel)
                copy = copyFromCache(m_cache, planned, m_entries[planned.entry],
                                     m_options.offline ? planned.recordedSha256 : QString(),
                                     cache::FileCache::Flush::Later, &failure);
            if (copy) {
                copies.append({d, *copy});
                folders.insert(QFileInfo(planned.file).path());
            } else {
                notFromCache(d, failure);
            }
        }
        bool synced = true;
        for (const QString &folder : std::as_const(folders))
            synced = fs::syncFileSystem(folder).isEmpty() && synced;
        for (const auto &copy : std::as_const(copies)) {
            const qsizetype d = copy.first;
            const PlannedDownload &planned = m_plan.downloads[d];
            std::optional<download::ItemResult> copied =
                makeLive(copy.second, planned, m_entries[planned.entry], synced);
            if (!copied) {
                notFromCache(d);
                continue;
            }
            if (m_options.offline)
                keepRecordedValidators(d, *copied);
            m_downloaded.insert(d, settled(m_plan.entries[planned.entry], fromDownload(*copied)));
        }
        std::sort(m_fetched.begin(), m_fetched.end());
        for (const QString &folder : std::as_const(folders))
            fs::syncFolder(folder);
        reportKnownEntries();
        if (m_options.offline) {
            collect(false);
            return;
        }
        askAboutCachedCopies();
        QList<download::Request> requests = downloadRequests(m_plan, m_entries);
        QList<download::Request> fetched;
        fetched.reserve(m_fetched.size());
        for (qsizetype d : m_fetched)
            fetched.append(std::move(requests[d]));
        download::BatchOptions options = batchOptions;
        options.itemEnded = [this](qsizetype index, const download::ItemResult &result) {
            const qsizetype d = m_fetched[index];
            m_downloaded.insert(d, settled(m_plan.entries[m_plan.downloads[d].entry],
                                           fromDownload(afterAnswer(d, result))));
            reportKnownEntries();
        };
        const download::BatchResult batch = download::runBatch(fetched, m_cancel, options, report);
        // A batch stopped by a cancel lists none of the items it never started.
        for (qsizetype i = 0; i < batch.items.size(); ++i)
            if (!m_downloaded.contains(m_fetched[i]))
                m_downloaded.insert(
                    m_fetched[i], settled(m_plan.entries[m_plan.downloads[m_fetched[i]].entry],
                                          fromDownload(afterAnswer(m_fetched[i], batch.items[i]))));
        collect(batch.cancelled);
        keepInCache();
    }

    // The record's entry for the file of download `d`, when the entry is still the one it was
    // installed from and the record names the SHA-256 of what was written.
    const RecordedFile *recordedFor(qsizetype d) const
    {
        const PlannedDownload &planned = m_plan.downloads[d];
        if (planned.recordedSha256.isEmpty())
            return nullptr;
        return m_record.find(m_plan.entries[planned.entry].written());
    }

    // Whether the cache holds the file of download `d`, by the entry's SHA-256 or the record's.
    bool cacheHolds(qsizetype d) const
    {
        const PlannedDownload &planned = m_plan.downloads[d];
        const QString &declared = m_entries[planned.entry].sha256;
        return m_cache.holds(declared.isEmpty() ? planned.recordedSha256 : declared);
    }

    // Installs download `d` from the cache by the entry's SHA-256 or, for an entry without one,
    // by the record's; the record's validators stay with a file found so, for the next online
    // run to ask with.
    std::optional<download::ItemResult> copyByRecord(qsizetype d) const
    {
        const PlannedDownload &planned = m_plan.downloads[d];
        std::optional<download::ItemResult> copied =
            installFromCache(m_cache, planned, m_entries[planned.entry], planned.recordedSha256);
        if (copied)
            keepRecordedValidators(d, *copied);
        return copied;
    }

    void keepRecordedValidators(qsizetype d, download::ItemResult &copied) const
    {
        const RecordedFile *recorded = recordedFor(d);
        if (m_entries[m_plan.downloads[d].entry].sha256.isEmpty() && recorded &&
            copied.status == download::ItemResult::Status::Downloaded) {
            copied.etag = recorded->etag;
            copied.lastModified = recorded->lastModified;
            copied.servedFrom = recorded->servedFrom;
        }
    }

    // Download `d` does not come from the cache: offline it fails, as nothing is asked of the
    // network (with `failure`, when the cache held the file but it could not be copied); online
    // it is downloaded.
    void notFromCache(qsizetype d, const QString &failure = {})
    {
        if (!m_options.offline) {
            m_fetched.append(d);
            return;
        }
        if (m_cancel)
            return;
        const PlannedDownload &planned = m_plan.downloads[d];
        m_downloaded.insert(d,
                            {EntryResult{Status::Failed, m_entries[planned.entry].url, planned.file,
                                         failure.isEmpty() ? notInCacheReason() : failure},
                             {}});
    }

    // An entry without a hash whose file went missing: when the cache holds the file the record
    // names, the server is asked with the record's validators, as for a file still there; its
    // "304 Not Modified" then takes the cached copy (afterAnswer). The file may have changed on
    // the server, so the cache alone never decides.
    void askAboutCachedCopies()
    {
        for (const qsizetype d : std::as_const(m_fetched)) {
            PlannedDownload &planned = m_plan.downloads[d];
            const RecordedFile *recorded = recordedFor(d);
            if (!recorded || !m_entries[planned.entry].sha256.isEmpty() ||
                !planned.ifNoneMatch.isEmpty() || !planned.ifModifiedSince.isEmpty() ||
                (recorded->etag.isEmpty() && recorded->lastModified.isEmpty()) ||
                !m_cache.holds(planned.recordedSha256) || lookAt(planned.file).exists)
                continue;
            planned.ifNoneMatch = recorded->etag;
            planned.ifModifiedSince = recorded->lastModified;
            planned.validatorsFrom = recorded->servedFrom;
            m_askedForCached.insert(d);
        }
    }

    // A download's result, with a "304 Not Modified" for a missing file that the cache holds
    // turned into the cached copy.
    download::ItemResult afterAnswer(qsizetype d, const download::ItemResult &result) const
    {
        if (result.status != download::ItemResult::Status::NotModified ||
            !m_askedForCached.contains(d))
            return result;
        if (std::optional<download::ItemResult> copied = copyByRecord(d))
            return *copied;
        download::ItemResult failed = result;
        failed.status = download::ItemResult::Status::Failed;
        failed.reason = QCoreApplication::translate(
            "qs::InstallJob", "Not modified on the server, and the cached copy could not be used");
        return failed;
    }

    // Every file downloaded goes into the shared cache, for the next instance that needs it.
    void keepInCache()
    {
        if (!m_cache.enabled())
            return;
        // Files of the same bytes are kept once.
        QSet<QString> kept;
        for (const qsizetype d : m_fetched) {
            const auto downloaded = m_downloaded.constFind(d);
            if (downloaded == m_downloaded.constEnd() ||
                downloaded->result.status != Status::Installed ||
                downloaded->written.sha256.isEmpty() || kept.contains(downloaded->written.sha256))
                continue;
            kept.insert(downloaded->written.sha256);
            m_cache.keep(downloaded->result.path, downloaded->written.sha256);
        }
        m_cache.trim();
    }

    // Tells the results known so far, in catalogue order, up to the first entry that still
    // waits for its download: right after planning, then as the downloads end.
    void reportKnownEntries()
    {
        if (m_options.dryRun)
            return;
        for (; m_reported < m_plan.entries.size(); ++m_reported) {
            const PlannedEntry &planned = m_plan.entries[m_reported];
            if (!planned.included)
                continue;
            if (planned.result) {
                m_entryEnded(m_reported, *planned.result);
                continue;
            }
            const auto downloaded = m_downloaded.constFind(planned.download);
            if (downloaded == m_downloaded.constEnd())
                return;
            m_entryEnded(m_reported, told(planned, downloaded->result));
        }
    }

    // A download's result as the entry tells it: a damaged file put right says so; a config
    // whose new version went beside it is kept (the backup of an older new version is the
    // generation's to tell, not the kept file's).
    static EntryResult told(const PlannedEntry &planned, EntryResult result)
    {
        if (planned.decision.repair && result.status == Status::Installed)
            result.reason = QCoreApplication::translate("qs::InstallJob", "repaired");
        else if (!planned.beside.isEmpty() &&
                 (result.status == Status::Installed || result.status == Status::UpToDate))
            result = EntryResult{Status::Kept, result.url, planned.path,
                                 besideReason(planned.beside.section(u'/', 1))};
        return result;
    }

    // Adds an entry's final result, telling it unless it was told already.
    void addEntryResult(qsizetype index, const EntryResult &result)
    {
        m_result.items.append(result);
        m_result.entryIndexes.append(index);
        if (index >= m_reported) {
            m_entryEnded(index, result);
            m_reported = index + 1;
        }
    }

    void reportDryRun()
    {
        for (qsizetype i = 0; i < m_plan.entries.size(); ++i) {
            const PlannedEntry &planned = m_plan.entries[i];
            if (!planned.included)
                continue;
            if (planned.result)
                addEntryResult(i, *planned.result);
            else if (m_options.offline && !cacheHolds(planned.download))
                addEntryResult(
                    i, {Status::Failed, m_entries[i].url, planned.path, notInCacheReason()});
            else
                addEntryResult(i,
                               told(planned, {Status::Installed, m_entries[i].url, planned.path}));
        }
        const QStringList dropped = droppedFiles(m_plan, m_record);
        if (m_options.noRemove) {
            m_result.keptDropped = existingFiles(dropped, m_instance);
            return;
        }
        // As in the run itself, an entry that will fail (offline, one the cache lacks) keeps
        // every dropped file where it is.
        if (std::any_of(m_result.items.begin(), m_result.items.end(),
                        [](const EntryResult &item) { return item.status == Status::Failed; })) {
            m_result.retirePending = int(dropped.size());
            return;
        }
        for (const QString &path : dropped) {
            const QString absolute = QDir(m_instance).filePath(path);
            if (QFileInfo::exists(absolute))
                m_result.items.append({Status::Removed, m_record.find(path)->url, absolute});
        }
    }

    // Puts the results in catalogue order and records what changed on disk.
    void collect(bool batchCancelled)
    {
        m_result.cancelled = batchCancelled || m_cancel;
        for (qsizetype i = 0; i < m_plan.entries.size(); ++i) {
            const PlannedEntry &planned = m_plan.entries[i];
            if (!planned.included)
                continue;
            DownloadedEntry outcome;
            if (planned.result)
                outcome = {*planned.result, planned.adopted};
            else if (const auto downloaded = m_downloaded.constFind(planned.download);
                     downloaded != m_downloaded.constEnd())
                outcome = *downloaded;
            else
                outcome.result = EntryResult::notStarted(m_entries[i].url);
            recordResult(m_record, m_entries[i], planned.written(), outcome.result, outcome.written,
                         planned.decision.digests);
            if (outcome.result.status == Status::Installed)
                m_written.append({planned.written(), outcome.result});
            addEntryResult(i, told(planned, outcome.result));
        }
    }

    // A download that replaced our own file moved it to the backup folder, so that the batch
    // can be undone. When the same bytes came again that copy goes (they are ours, the SHA-256
    // shows it); else it is noted as ours, for pruning to delete it in time.
    DownloadedEntry settled(const PlannedEntry &planned, DownloadedEntry outcome)
    {
        const QString backup = outcome.result.backup;
        if (backup.isEmpty() || planned.decision.backupFirst)
            return outcome;
        const RecordedFile *ours = m_record.find(planned.written());
        const QString sha256 = ours ? ours->sha256 : QString();
        if (sha256.isEmpty() || sha256 != outcome.written.sha256) {
            m_record.noteBackup(backupKey(m_backupFolder, backup), sha256);
            return outcome;
        }
        if (QFile::remove(backup)) {
            outcome.result.backup.clear();
            QDir().rmdir(QFileInfo(backup).path());
            QDir().rmdir(m_backupFolder);
        }
        return outcome;
    }

    // What this batch changed, as a generation of the instance: every file installed in the
    // place of another one or of none, and every file retired.
    Generation batchGeneration(const InstanceRecord &loaded) const
    {
        Generation generation{generationTime(), m_options.catalogueUrl};
        if (QFileInfo::exists(m_backupFolder))
            generation.backupFolder = pathWithin(m_instance, m_backupFolder);
        QList<std::pair<QString, EntryResult>> changed = m_written;
        for (qsizetype i = m_result.entryIndexes.size(); i < m_result.items.size(); ++i) {
            if (m_result.items[i].status == Status::Removed)
                changed.append({pathWithin(m_instance, m_result.items[i].path), m_result.items[i]});
        }
        QMap<QString, GenerationFile> files;
        for (const auto &[path, item] : changed) {
            const RecordedFile *before = loaded.find(path);
            const RecordedFile *now = m_record.find(path);
            GenerationFile &file = files[path]; // a later entry for the same file wins
            if (file.path.isEmpty()) {
                file.path = path;
                if (before)
                    file.recorded = *before;
                if (!item.backup.isEmpty())
                    file.before = pathWithin(m_instance, item.backup);
            }
            file.now = now ? now->sha256 : QString();
        }
        for (const GenerationFile &file : files) {
            // Our own file downloaded again with the same bytes changed nothing.
            const bool same = file.before.isEmpty() && file.recorded &&
                              file.recorded->sha256 == file.now &&
                              lookAt(QDir(m_instance).filePath(file.path)).exists;
            if (!same)
                generation.files.append(file);
        }
        return generation;
    }

    void retire()
    {
        const QStringList paths = droppedFiles(m_plan, m_record);
        const bool blocked =
            m_result.cancelled ||
            std::any_of(m_result.items.begin(), m_result.items.end(), [](const EntryResult &item) {
                return item.status == Status::Failed || item.status == Status::Cancelled;
            });
        if (m_options.noRemove) {
            m_result.keptDropped = existingFiles(paths, m_instance);
            return;
        }
        if (blocked) {
            m_result.retirePending = int(paths.size());
            return;
        }
        m_result.items += retireFiles(paths, m_instance, m_backupFolder, m_record);
    }

    const QList<ModEntry> &m_entries;
    const QString m_instance;
    const InstallOptions m_options;
    const std::atomic<bool> &m_cancel;
    const EntryReport m_entryEnded;
    const std::function<void(const QString &)> m_waiting; // told when another run holds the lock
    qsizetype m_reported = 0;                       // entries before this index have been told
    QHash<qsizetype, DownloadedEntry> m_downloaded; // the downloads that ended, by download index
    QList<qsizetype> m_fetched; // the downloads the engine was given, in its order
    // Downloads of missing files asked for with the record's validators, the cache holding
    // what the record names.
    QSet<qsizetype> m_askedForCached;
    const cache::FileCache m_cache;
    // The files the batch's downloads wrote, relative to the instance, with their results.
    QList<std::pair<QString, EntryResult>> m_written;
    // Where each type's files go. Files recorded under another folder of the type (an older
    // "Mods" beside the game's "mods") are not listed any more and are retired from there.
    const InstanceFolders m_folders;
    InstanceRecord m_record;
    QString m_backupFolder;
    InstallPlan m_plan;
    InstallResult m_result;
};

} // namespace

InstallJob::InstallJob(QObject *parent) : Job(parent)
{
    qRegisterMetaType<download::Progress>();
    qRegisterMetaType<EntryResult>();
    qRegisterMetaType<InstallResult>();
}

InstallJob::~InstallJob() {}

void InstallJob::start(const QList<ModEntry> &entries, const QString &instanceFolder,
                       const InstallOptions &options)
{
    if (isRunning())
        throw Error(QCoreApplication::translate("qs::InstallJob", "A download is already running"));
    m_entries = entries;
    m_instance = instanceFolder;
    m_options = options;
    Job::start();
}

job::Job::Work InstallJob::work()
{
    m_batchOptions.retries = m_options.retries;
    m_batchOptions.jobs = m_options.jobs;
    m_batchOptions.checks = m_options.checks;
    m_batchOptions.maxBytesPerSecond = m_options.rateLimit;
    m_batchOptions.timeout = m_options.timeout;
    return [entries = m_entries, instance = m_instance, options = m_options,
            batchOptions = m_batchOptions, self = this](job::Worker &worker) {
        const auto entryEnded = [&worker, self](qsizetype index, const EntryResult &result) {
            worker.post([self, index, result] { emit self->entryFinished(index, result); });
        };
        const auto waiting = [&worker, self](const QString &why) {
            worker.post([self, why] { emit self->waitingForLock(why); });
        };
        InstallResult result =
            Installer(entries, instance, options, worker.cancelFlag(), entryEnded, waiting)
                .run(batchOptions,
                     [&worker](const download::Progress &progress) { worker.progress(progress); });
        return std::function<void()>([self, result] { emit self->finished(result); });
    };
}

} // namespace qs
