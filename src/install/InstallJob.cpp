#include "install/InstallJob.h"

#include "install/InstallBatch.h"
#include "install/InstallPlan.h"
#include "install/InstanceRecord.h"
#include "platform/Error.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FileSystem.h"
#include "platform/hash/Hash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include <filesystem>
#include <variant>

namespace qs {

namespace {

using download::ItemResult;
using download::WebCopyItem;
using Status = ItemResult::Status;

// Backup folders kept in ".quarrystone/removed"; older ones are deleted.
constexpr int kBackupsKept = 3;

QString backupsFolder(const QString &instance)
{
    return QDir(instance).filePath(QStringLiteral(".quarrystone/removed"));
}

// A new backup folder's path, named by the UTC time: "2026-12-15T10-20-30Z".
QString newBackupFolder(const QString &instance)
{
    const QString base = QDir(backupsFolder(instance))
                             .filePath(QDateTime::currentDateTimeUtc().toString(
                                 QStringLiteral("yyyy-MM-ddTHH-mm-ssZ")));
    QString folder = base;
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = base + QStringLiteral("-%1").arg(n);
    return folder;
}

// The backup folders to prune: all but this batch's and the newest others, oldest first, by
// the time in their names. A folder named otherwise is not this program's and stays.
QStringList backupsBeyondKept(const QString &instance, const QString &current)
{
    QDir folder(backupsFolder(instance));
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ(-\d+)?$)"));
    QStringList names;
    for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (stamp.match(name).hasMatch() && name != QFileInfo(current).fileName())
            names.append(name);
    }
    // "...Z-10" after "...Z-9": compare the time, then the number after it.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const QString timeA = a.section(u'-', 0, 4), timeB = b.section(u'-', 0, 4);
        if (timeA != timeB)
            return timeA < timeB;
        return a.section(u'-', 5).toInt() < b.section(u'-', 5).toInt();
    });
    return names.mid(0, std::max<qsizetype>(0, names.size() - (kBackupsKept - 1)));
}

// The files under `folder`, relative to it, "/"-separated; links are listed, not followed.
QStringList filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    return files;
}

// Removes the record's temporary files that a run killed while saving left behind.
void removeRecordTemporaries(const QString &instance)
{
    const QDir folder(QFileInfo(InstanceRecord::filePath(instance)).path());
    const QString record = QFileInfo(InstanceRecord::filePath(instance)).fileName();
    for (const QFileInfo &file :
         folder.entryInfoList({record + QStringLiteral(".*")}, QDir::Files | QDir::Hidden)) {
        if (!file.isSymLink())
            QFile::remove(file.filePath());
    }
}

FileOnDisk lookAt(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return {};
    return {true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

FileDigests readDigests(const QString &path, bool sha512, bool sha1)
{
    FileDigests digests;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return digests; // "" matches no declared or recorded hash
    hash::StreamHash sha256Hash(hash::Algorithm::Sha256);
    std::optional<hash::StreamHash> sha512Hash, sha1Hash;
    if (sha512)
        sha512Hash.emplace(hash::Algorithm::Sha512);
    if (sha1)
        sha1Hash.emplace(hash::Algorithm::Sha1);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = file.read(buffer.data(), buffer.size())) > 0;) {
        sha256Hash.add(buffer.constData(), got);
        if (sha512Hash)
            sha512Hash->add(buffer.constData(), got);
        if (sha1Hash)
            sha1Hash->add(buffer.constData(), got);
    }
    if (file.error() != QFileDevice::NoError)
        return {};
    digests.sha256 = sha256Hash.hex();
    if (sha512Hash)
        digests.sha512 = sha512Hash->hex();
    if (sha1Hash)
        digests.sha1 = sha1Hash->hex();
    return digests;
}

// What one entry became while planning: a result already, or a download.
struct PlannedEntry
{
    std::variant<ItemResult, qsizetype> outcome; // the result, or the index of its download
    QString relative;                            // the target in the instance; "" if unknown
    Decision decision;
    bool included = true; // false: not part of this batch (a retry of other entries)
};

class Installer
{
public:
    using EntryReport = std::function<void(qsizetype, const ItemResult &)>;

    Installer(const QList<ModEntry> &entries, const QString &instance,
              const InstallOptions &options, const std::atomic<bool> &cancel,
              EntryReport entryEnded, std::function<void(const QString &)> waiting = {})
        : m_entries(entries), m_instance(instance), m_options(options), m_cancel(cancel),
          m_entryEnded(std::move(entryEnded)), m_waiting(std::move(waiting)), m_folders(instance)
    {
    }

    InstallResult run(const download::BatchOptions &batchOptions,
                      const std::function<void(const download::Progress &)> &report)
    {
        m_result.dryRun = m_options.dryRun;
        // A dry run changes nothing: it needs no lock.
        fs::FileLock lock(QDir(m_instance).filePath(QStringLiteral(".quarrystone/lock")));
        if (!m_options.dryRun) {
            if (!takeLock(lock))
                return m_result;
            removeLeftovers();
        }
        if (m_entries.isEmpty() && !m_options.allowEmpty)
            return refuse(InstallResult::Refused::EmptyCatalogue,
                          QCoreApplication::translate(
                              "qs::InstallJob", "The catalogue is empty; nothing was changed."));
        m_record = InstanceRecord::load(m_instance, &m_result.recordWarning);
        for (const QString &link : linkedTypeFolders(m_instance))
            m_result.notes.append(
                QCoreApplication::translate("qs::InstallJob",
                                            "%1: a link out of the instance; its files are "
                                            "installed where it leads")
                    .arg(link));
        const InstanceRecord loaded = m_record;
        m_backupFolder = newBackupFolder(m_instance);
        plan();
        if (m_options.dryRun) {
            reportDryRun();
            return m_result;
        }
        if (const qsizetype going = m_options.noRemove ? 0 : dropped().size();
            !m_options.confirmedRemoval && !(m_entries.isEmpty() && m_options.allowEmpty) &&
            lostMostFiles(going)) {
            m_result.toRemove = int(going);
            m_result.recorded = int(m_record.files().size());
            m_result.items.clear();
            m_result.entryIndexes.clear();
            return refuse(InstallResult::Refused::ManyToRemove,
                          QCoreApplication::translate("qs::InstallJob",
                                                      "The catalogue no longer lists %1 of the %2 "
                                                      "files installed here; nothing was changed.")
                              .arg(going)
                              .arg(m_record.files().size()));
        }
        reportKnownEntries();
        download::BatchOptions options = batchOptions;
        options.itemEnded = [this](qsizetype index, const ItemResult &result) {
            m_itemResults.insert(index, result);
            reportKnownEntries();
        };
        const download::BatchResult batch =
            download::runBatch(download::requestsFor(m_items), m_cancel, options, report);
        collect(batch);
        retire();
        // Only a batch that made a backup folder makes an older one too many.
        if (QFileInfo::exists(m_backupFolder))
            pruneBackups();
        // An unchanged record is not written again; one that could not be read always is.
        const bool unchanged = m_record == loaded && m_result.recordWarning.isEmpty();
        if (const QString error = unchanged ? QString() : m_record.save(m_instance);
            !error.isEmpty()) {
            m_result.recordSaveFailed = true;
            m_result.recordWarning =
                QCoreApplication::translate("qs::InstallJob",
                                            "The instance record %1 could not be saved: %2")
                    .arg(QDir::toNativeSeparators(InstanceRecord::filePath(m_instance)), error);
        }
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

    // Whether retiring `going` files looks like a catalogue that lost its entries rather than an
    // update: the instance would lose more than half of its recorded files, counting the new
    // files that come in their place (an update that renames every file brings as many as it
    // retires).
    bool lostMostFiles(qsizetype going) const
    {
        QSet<QString> added;
        for (const PlannedEntry &planned : m_planned)
            if (!planned.relative.isEmpty() && !m_record.find(planned.relative))
                added.insert(planned.relative);
        return (going - added.size()) * 2 > m_record.files().size();
    }

    // One run at a time per instance: a second one would pick the same backup names and
    // take over the first one's files.
    bool takeLock(fs::FileLock &lock)
    {
        QString reason;
        const QString folder = QFileInfo(InstanceRecord::filePath(m_instance)).path();
        const bool locked = fs::forceDirectories(folder, &reason) &&
                            (lock.tryLock() || (m_options.waitForLock && waitFor(lock)));
        if (locked)
            return true;
        if (m_cancel) {
            m_result.cancelled = true;
            return false;
        }
        if (reason.isEmpty())
            reason = lock.error();
        refuse(InstallResult::Refused::Locked,
               reason.isEmpty()
                   ? lockedText(lock.holder())
                   : QCoreApplication::translate("qs::InstallJob",
                                                 "Cannot lock the instance folder %1: %2")
                         .arg(QDir::toNativeSeparators(m_instance), reason));
        return false;
    }

    bool waitFor(fs::FileLock &lock)
    {
        if (!lock.error().isEmpty())
            return false;
        if (m_waiting)
            m_waiting(lockedText(lock.holder()));
        return lock.lock([this] { return bool(m_cancel); });
    }

    // With the lock held no other run owns a temporary file: those no later download can take
    // up (sidecars without a part file, part files without a sidecar, a record half saved) go.
    void removeLeftovers()
    {
        removeRecordTemporaries(m_instance);
        for (const QString &folder : m_folders.all()) {
            const QString path = QDir(m_instance).filePath(folder);
            if (QFileInfo(path).isDir())
                download::removeOrphanedTemporaryFiles(path);
        }
    }

    // Keeps this batch's backup folder and the newest others whole. In an older one, a file
    // that is still what this program installed goes; any other (changed by the person, or
    // never installed by us) moves to ".quarrystone/kept/<its path>". A folder whose files
    // could not all be moved stays.
    void pruneBackups()
    {
        const QString kept = QDir(m_instance).filePath(QStringLiteral(".quarrystone/kept"));
        for (const QString &name : backupsBeyondKept(m_instance, m_backupFolder)) {
            const QString folder = QDir(backupsFolder(m_instance)).filePath(name);
            bool emptied = true;
            for (const QString &file : filesUnder(folder)) {
                const QString path = QDir(folder).filePath(file);
                const QString installed = m_record.backupSha256(name + u'/' + file);
                const QFileInfo info(path);
                if (!installed.isEmpty() && !info.isSymLink() &&
                    readDigests(path, false, false).sha256 == installed) {
                    emptied = QFile::remove(path) && emptied;
                    continue;
                }
                QString reason;
                const QString moved = fs::moveToFreeName(path, QDir(kept).filePath(file), &reason);
                if (moved.isEmpty())
                    emptied = false;
                else
                    m_result.keptFiles.append(moved);
            }
            if (emptied) {
                QDir(folder).removeRecursively();
                m_record.forgetBackups(name);
            }
        }
    }

    void plan()
    {
        const QSet<qsizetype> only(m_options.only.begin(), m_options.only.end());
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            const ModEntry &entry = m_entries[i];
            if (!only.isEmpty() && !only.contains(i)) {
                m_planned.append({ItemResult{}, listedTarget(entry), {}, false});
                continue;
            }
            // An entry that was not tried still lists its file: it is not a dropped one.
            if (m_cancel) {
                m_planned.append(
                    {ItemResult{Status::Skipped, entry.url, {}, cancelledBeforeStartReason()},
                     listedTarget(entry),
                     {}});
                continue;
            }
            m_planned.append(planEntry(entry));
        }
    }

    PlannedEntry planEntry(const ModEntry &entry)
    {
        const QString folder = m_folders.forType(entry.modType);
        if (folder.isEmpty())
            return {ItemResult{Status::Skipped,
                               entry.url,
                               {},
                               QCoreApplication::translate("qs::InstallJob", "unknown type '%1'")
                                   .arg(entry.modType)},
                    {},
                    {}};
        if (!entry.invalidReason.isEmpty())
            return {ItemResult{Status::Failed, entry.url, {}, entry.invalidReason},
                    listedTarget(entry),
                    {}};
        const QString folderPath = QDir(m_instance).filePath(folder);
        const QString name = download::localFileName(entry.url);
        if (name.isEmpty()) // the download says why
            return {addDownload(entry, folderPath), {}, {}};
        const QString relative = folder + u'/' + name;
        if (const QString clash = clashOf(relative); !clash.isEmpty())
            return {ItemResult{Status::Failed, entry.url, {}, clash}, relative, {}};
        const QString path = QDir(m_instance).filePath(relative);
        const RecordedFile *recorded = m_record.find(relative);
        // An earlier entry downloads this file already: this one, later in the catalogue, is
        // the one that stays, so it downloads too, after it.
        const Decision decision =
            m_downloadTargets.contains(relative)
                ? Decision{}
                : decide(
                      entry, recorded, lookAt(path),
                      [&path](bool sha512, bool sha1) { return readDigests(path, sha512, sha1); },
                      m_options.force);
        PlannedEntry planned{ItemResult{Status::UpToDate, entry.url, path, {}}, relative, decision};
        switch (decision.action) {
        case PlannedAction::UpToDate:
            break;
        case PlannedAction::Kept:
            planned.outcome = ItemResult{
                Status::Kept, entry.url, path,
                QCoreApplication::translate("qs::InstallJob", "changed since it was installed")};
            break;
        case PlannedAction::ConditionalDownload:
            planned.outcome = addDownload(entry, folderPath);
            m_items.last().ifNoneMatch = recorded->etag;
            m_items.last().ifModifiedSince = recorded->lastModified;
            break;
        case PlannedAction::Download:
            planned.outcome = addDownload(entry, folderPath);
            // A second entry for the same file replaces the first one's download, which
            // needs no backup; the file that was there before is in it already.
            if (decision.backupFirst && !m_downloadTargets.contains(relative))
                m_items.last().backupPath = QDir(m_backupFolder).filePath(relative);
            m_downloadTargets.insert(relative);
            break;
        }
        return planned;
    }

    // Why an entry cannot install the file `relative`: its name is one this program uses for
    // its temporary files, or differs only in case from an earlier entry's (one file where
    // case is ignored); "" when it can.
    QString clashOf(const QString &relative)
    {
        if (download::isTemporaryName(relative.section(u'/', 1)))
            return QCoreApplication::translate(
                "qs::InstallJob", "The file name is one this program uses for its temporary files");
        const QString earlier = m_targetsByCase.value(relative.toCaseFolded());
        if (!earlier.isEmpty() && earlier != relative)
            return QCoreApplication::translate("qs::InstallJob",
                                               "The file name differs from %1 of an earlier entry "
                                               "only in case")
                .arg(earlier);
        m_targetsByCase.insert(relative.toCaseFolded(), relative);
        return {};
    }

    // The file an entry installs, relative to the instance; "" when none can be named.
    QString listedTarget(const ModEntry &entry) const
    {
        const QString folder = m_folders.forType(entry.modType);
        const QString name = download::localFileName(entry.url);
        return folder.isEmpty() || name.isEmpty() ? QString() : folder + u'/' + name;
    }

    // Tells the results known so far, in catalogue order, up to the first entry that still
    // waits for its download: right after planning, then as the downloads end.
    void reportKnownEntries()
    {
        if (m_options.dryRun)
            return;
        for (; m_reported < m_planned.size(); ++m_reported) {
            const PlannedEntry &planned = m_planned[m_reported];
            if (!planned.included)
                continue;
            const auto *known = std::get_if<ItemResult>(&planned.outcome);
            if (known) {
                m_entryEnded(m_reported, *known);
                continue;
            }
            const auto downloaded = m_itemResults.constFind(std::get<qsizetype>(planned.outcome));
            if (downloaded == m_itemResults.constEnd())
                return;
            m_entryEnded(m_reported, told(planned, *downloaded));
        }
    }

    // A download's result as the entry tells it: a damaged file put right says so.
    static ItemResult told(const PlannedEntry &planned, ItemResult result)
    {
        if (planned.decision.repair && result.status == Status::Installed)
            result.reason = QCoreApplication::translate("qs::InstallJob", "repaired");
        return result;
    }

    // Adds an entry's final result, telling it unless it was told already.
    void addEntryResult(qsizetype index, const ItemResult &result)
    {
        m_result.items.append(result);
        m_result.entryIndexes.append(index);
        if (index >= m_reported) {
            m_entryEnded(index, result);
            m_reported = index + 1;
        }
    }

    qsizetype addDownload(const ModEntry &entry, const QString &folder)
    {
        m_items.append(WebCopyItem{
            entry.url, folder,
            download::ExpectedContent{entry.size, entry.sha1, entry.sha256, entry.sha512}});
        return m_items.size() - 1;
    }

    // Every recorded file that no entry of the catalogue installs any more.
    QStringList dropped() const
    {
        QSet<QString> targets;
        for (const PlannedEntry &planned : m_planned)
            targets.insert(planned.relative);
        QStringList paths;
        for (const RecordedFile &file : m_record.files()) {
            if (!targets.contains(file.path))
                paths.append(file.path);
        }
        return paths;
    }

    // The dropped files that are still on disk, as absolute paths: what noRemove leaves.
    QStringList keptDropped() const
    {
        QStringList kept;
        for (const QString &path : dropped())
            if (const QString absolute = QDir(m_instance).filePath(path);
                QFileInfo::exists(absolute))
                kept.append(absolute);
        return kept;
    }

    void reportDryRun()
    {
        for (qsizetype i = 0; i < m_planned.size(); ++i) {
            const PlannedEntry &planned = m_planned[i];
            if (!planned.included)
                continue;
            if (const auto *result = std::get_if<ItemResult>(&planned.outcome)) {
                addEntryResult(i, *result);
                continue;
            }
            const WebCopyItem &item = m_items[std::get<qsizetype>(planned.outcome)];
            addEntryResult(i, ItemResult{Status::Installed,
                                         item.URL,
                                         planned.relative.isEmpty()
                                             ? QString()
                                             : QDir(m_instance).filePath(planned.relative),
                                         {}});
        }
        if (m_options.noRemove) {
            m_result.keptDropped = keptDropped();
            return;
        }
        for (const QString &path : dropped()) {
            const QString absolute = QDir(m_instance).filePath(path);
            if (QFileInfo::exists(absolute))
                m_result.items.append(
                    ItemResult{Status::Removed, m_record.find(path)->url, absolute, {}});
        }
    }

    // Puts the batch's results in catalogue order and records what changed on disk.
    void collect(const download::BatchResult &batch)
    {
        m_result.cancelled = batch.cancelled || m_cancel;
        for (qsizetype i = 0; i < m_planned.size(); ++i) {
            const PlannedEntry &planned = m_planned[i];
            if (!planned.included)
                continue;
            ItemResult result;
            if (const auto *known = std::get_if<ItemResult>(&planned.outcome)) {
                result = *known;
            } else if (const qsizetype index = std::get<qsizetype>(planned.outcome);
                       index < batch.items.size()) {
                result = told(planned, batch.items[index]);
            } else {
                result = ItemResult{
                    Status::Skipped, m_items[index].URL, {}, cancelledBeforeStartReason()};
            }
            record(m_entries[i], planned, result);
            addEntryResult(i, result);
        }
    }

    void record(const ModEntry &entry, const PlannedEntry &planned, const ItemResult &result)
    {
        if (planned.relative.isEmpty())
            return;
        const RecordedFile *known = m_record.find(planned.relative);
        RecordedFile file = known ? *known : RecordedFile{planned.relative, entry.url};
        if (result.status == Status::Installed) {
            const FileOnDisk disk = lookAt(result.path);
            file.size = result.size;
            file.modified = disk.modified;
            file.sha256 = result.sha256;
            file.etag = result.etag;
            file.lastModified = result.lastModified;
        } else if (result.status == Status::UpToDate) {
            if (planned.decision.digests) {
                // Read to decide: what is on disk now is what the catalogue lists.
                const FileOnDisk disk = lookAt(result.path);
                file.size = disk.size;
                file.modified = disk.modified;
                file.sha256 = planned.decision.digests->sha256;
            }
            // A 304 may bring fresher validators.
            if (!result.etag.isEmpty())
                file.etag = result.etag;
            if (!result.lastModified.isEmpty())
                file.lastModified = result.lastModified;
        } else {
            return;
        }
        file.url = entry.url;
        file.declaredSha256 = entry.sha256;
        file.declaredSha512 = entry.sha512;
        file.declaredSha1 = entry.sha1;
        file.declaredSize = entry.size;
        m_record.put(file);
    }

    void retire()
    {
        const QStringList paths = dropped();
        const bool blocked =
            m_result.cancelled ||
            std::any_of(m_result.items.begin(), m_result.items.end(), [](const ItemResult &item) {
                return item.status == Status::Failed || item.status == Status::Cancelled;
            });
        if (m_options.noRemove) {
            m_result.keptDropped = keptDropped();
            return;
        }
        if (blocked) {
            m_result.retirePending = int(paths.size());
            return;
        }
        for (const QString &path : paths)
            retireFile(path);
    }

    void retireFile(const QString &path)
    {
        const RecordedFile file = *m_record.find(path);
        const QString source = QDir(m_instance).filePath(path);
        if (!lookAt(source).exists) {
            m_record.remove(path); // gone already: nothing to keep
            return;
        }
        ItemResult result{Status::Removed, file.url, source, {}};
        QString reason;
        const QString backup =
            fs::moveToFreeName(source, QDir(m_backupFolder).filePath(path), &reason);
        if (backup.isEmpty()) {
            result = {Status::Failed, file.url, source,
                      QCoreApplication::translate("qs::InstallJob",
                                                  "Cannot move the file to the backup folder: %1")
                          .arg(reason)};
        } else {
            result.backup = backup;
            // Pruning deletes it only while it still has the bytes this program wrote.
            m_record.noteBackup(QFileInfo(m_backupFolder).fileName() + u'/' +
                                    QDir(m_backupFolder).relativeFilePath(backup),
                                file.sha256);
            m_record.remove(path);
        }
        m_result.items.append(result);
    }

    const QList<ModEntry> &m_entries;
    const QString m_instance;
    const InstallOptions m_options;
    const std::atomic<bool> &m_cancel;
    const EntryReport m_entryEnded;
    const std::function<void(const QString &)> m_waiting; // told when another run holds the lock
    qsizetype m_reported = 0;                   // entries before this index have been told
    QHash<qsizetype, ItemResult> m_itemResults; // the downloads that ended, by item index
    // Where each type's files go. Files recorded under another folder of the type (an older
    // "Mods" beside the game's "mods") are not listed any more and are retired from there.
    const InstanceFolders m_folders;
    InstanceRecord m_record;
    QString m_backupFolder;
    QList<PlannedEntry> m_planned;
    QList<WebCopyItem> m_items;
    QSet<QString> m_downloadTargets;
    QHash<QString, QString> m_targetsByCase; // each target by its case-folded form
    InstallResult m_result;
};

} // namespace

QString cancelledBeforeStartReason()
{
    return QCoreApplication::translate("qs::InstallJob", "Cancelled before it started");
}

QString lockedText(qint64 pid)
{
    return pid > 0 ? QCoreApplication::translate(
                         "qs::InstallJob",
                         "Another Quarrystone is installing into this instance (pid %1).")
                         .arg(pid)
                   : QCoreApplication::translate(
                         "qs::InstallJob", "Another Quarrystone is installing into this instance.");
}

QString typeFolderName(const QString &modType)
{
    const std::optional<QString> folder = installSubfolder(modType);
    return folder ? folder->chopped(1) : QString();
}

InstallJob::InstallJob(QObject *parent) : Job(parent)
{
    qRegisterMetaType<download::Progress>();
    qRegisterMetaType<download::ItemResult>();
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
    m_batchOptions.timeout = m_options.timeout;
    return [entries = m_entries, instance = m_instance, options = m_options,
            batchOptions = m_batchOptions, self = this](job::Worker &worker) {
        const auto entryEnded = [&worker, self](qsizetype index,
                                                const download::ItemResult &result) {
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
