#include "install/LocalFiles.h"

#include "install/FilePlace.h"
#include "install/InstallPlan.h"
#include "install/InstanceFolder.h"
#include "platform/download/PartFile.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FileSystem.h"
#include "platform/hash/Hash.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace qs {

namespace {

// Backup folders kept in ".quarrystone/removed"; older ones are deleted.
constexpr int kBackupsKept = 3;

QString backupsFolder(const QString &instance)
{
    return InstanceFolder(instance).removedFolder();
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
        files.append(pathWithin(folder, it.next()));
    return files;
}

// Removes the temporary files that a run killed while saving the record or the undo's journal
// left behind.
void removeRecordTemporaries(const QString &instance)
{
    const InstanceFolder own(instance);
    const QDir folder(own.own());
    for (const QString &saved : {own.recordFile(), own.undoJournal()}) {
        const QString name = QFileInfo(saved).fileName() + QStringLiteral(".*");
        for (const QFileInfo &file : folder.entryInfoList({name}, QDir::Files | QDir::Hidden)) {
            if (!file.isSymLink())
                QFile::remove(file.filePath());
        }
    }
}

// Moves the recorded `file` from `source` into `backupFolder` of `instance`: Removed with its
// backup, or Failed.
EntryResult retireFile(const RecordedFile &file, const QString &source, const QString &instance,
                       const QString &backupFolder, InstanceRecord &record)
{
    EntryResult result{EntryResult::Status::Removed, file.url, source};
    QString reason;
    const QString backup =
        fs::moveToFreeName(source, QDir(backupFolder).filePath(file.path), &reason, instance);
    if (backup.isEmpty()) {
        result.status = EntryResult::Status::Failed;
        result.reason = QCoreApplication::translate("qs::InstallJob",
                                                    "Cannot move the file to the backup folder: %1")
                            .arg(reason);
        return result;
    }
    result.backup = backup;
    // Pruning deletes it only while it still has the bytes this program wrote.
    record.noteBackup(backupKey(backupFolder, backup), file.sha256);
    record.remove(file.path);
    return result;
}

} // namespace

FileOnDisk lookAt(const QString &path)
{
    // One look per file: planning a thousand entries asks the system a thousand times.
    const fs::PathStatus status = fs::pathStatus(path);
    if (!status.exists || status.isFolder)
        return {};
    return {true, status.size, status.modifiedMs};
}

FileDigests readDigests(const QString &path, bool sha512, bool sha1, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return {};
    }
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
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return {};
    }
    FileDigests digests;
    digests.sha256 = sha256Hash.hex();
    if (sha512Hash)
        digests.sha512 = sha512Hash->hex();
    if (sha1Hash)
        digests.sha1 = sha1Hash->hex();
    return digests;
}

QString newBackupFolder(const QString &instance, const QDateTime &time)
{
    const QString base =
        QDir(backupsFolder(instance))
            .filePath(time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ssZ")));
    QString folder = base;
    for (int n = 2; QFileInfo::exists(folder); ++n)
        folder = base + QStringLiteral("-%1").arg(n);
    return folder;
}

QString backupKey(const QString &backupFolder, const QString &backup)
{
    return QFileInfo(backupFolder).fileName() + u'/' + pathWithin(backupFolder, backup);
}

QString pathWithin(const QString &folder, const QString &path)
{
    return QDir(QDir(folder).absolutePath()).relativeFilePath(QFileInfo(path).absoluteFilePath());
}

QStringList pruneBackups(const QString &instance, const QString &current, InstanceRecord &record)
{
    QStringList keptFiles;
    const QString kept = InstanceFolder(instance).keptFolder();
    for (const QString &name : backupsBeyondKept(instance, current)) {
        const QString folder = QDir(backupsFolder(instance)).filePath(name);
        bool emptied = true;
        for (const QString &file : filesUnder(folder)) {
            const QString path = QDir(folder).filePath(file);
            const QString installed = record.backupSha256(name + u'/' + file);
            const QFileInfo info(path);
            if (!installed.isEmpty() && !info.isSymLink() &&
                readDigests(path, false, false).sha256 == installed) {
                emptied = QFile::remove(path) && emptied;
                continue;
            }
            QString reason;
            const QString moved =
                fs::moveToFreeName(path, QDir(kept).filePath(file), &reason, instance);
            if (moved.isEmpty())
                emptied = false;
            else
                keptFiles.append(moved);
        }
        if (emptied) {
            QDir(folder).removeRecursively();
            record.forgetBackups(name);
        }
    }
    return keptFiles;
}

void removeLeftovers(const QString &instance, const InstanceFolders &folders)
{
    removeRecordTemporaries(instance);
    for (const QString &folder : folders.all()) {
        const QString path = QDir(instance).filePath(folder);
        if (QFileInfo(path).isDir())
            download::removeOrphanedTemporaryFiles(path);
    }
}

void removeLeftoversBeside(const InstallPlan &plan, const InstanceFolders &folders,
                           const QString &instance)
{
    QSet<QString> swept;
    for (const QString &folder : folders.all())
        swept.insert(QDir::cleanPath(QDir(instance).filePath(folder)));
    for (const PlannedDownload &download : plan.downloads) {
        const QString folder = QDir::cleanPath(download.folder);
        if (!swept.contains(folder) && QFileInfo(folder).isDir())
            download::removeOrphanedTemporaryFiles(folder);
        swept.insert(folder);
    }
}

QList<EntryResult> retireFiles(const QStringList &paths, const QString &instance,
                               const QString &backupFolder, InstanceRecord &record)
{
    QList<EntryResult> results;
    for (const QString &path : paths) {
        const RecordedFile file = *record.find(path);
        const QString source = QDir(instance).filePath(path);
        if (const QString link = linkedFolderOn(instance, path); !link.isEmpty())
            // What the link leads to is not the instance's to move.
            results.append({EntryResult::Status::Failed, file.url, source,
                            QCoreApplication::translate(
                                "qs::InstallJob", "Cannot move the file to the backup folder: %1")
                                .arg(linkedPathReason(path, link))});
        else if (!lookAt(source).exists)
            record.remove(path); // gone already: nothing to keep
        else
            results.append(retireFile(file, source, instance, backupFolder, record));
    }
    return results;
}

void recordResult(InstanceRecord &record, const ModEntry &entry, const QString &relative,
                  const EntryResult &result, const WrittenFile &written,
                  const std::optional<FileDigests> &readToDecide)
{
    if (relative.isEmpty())
        return;
    const RecordedFile *known = record.find(relative);
    RecordedFile file = known ? *known : RecordedFile{relative, entry.url};
    if (result.status == EntryResult::Status::Installed) {
        file.size = written.size;
        file.modified = written.modified >= 0 ? written.modified : lookAt(result.path).modified;
        file.sha256 = written.sha256;
        file.etag = written.etag;
        file.lastModified = written.lastModified;
        file.servedFrom = written.servedFrom;
    } else if (result.status == EntryResult::Status::UpToDate) {
        if (readToDecide) {
            // Read to decide: what is on disk now is what the catalogue lists.
            const FileOnDisk disk = lookAt(result.path);
            file.size = disk.size;
            file.modified = disk.modified;
            file.sha256 = readToDecide->sha256;
        }
        // A 304 may bring fresher validators.
        if (!written.etag.isEmpty())
            file.etag = written.etag;
        if (!written.lastModified.isEmpty())
            file.lastModified = written.lastModified;
        if (!written.servedFrom.isEmpty())
            file.servedFrom = written.servedFrom;
    } else {
        return;
    }
    file.url = entry.url;
    file.declaredSha256 = entry.sha256;
    file.declaredSha512 = entry.sha512;
    file.declaredSha1 = entry.sha1;
    file.declaredSize = entry.size;
    file.title = entry.title;
    file.version = entry.version;
    record.put(file);
}

QStringList existingFiles(const QStringList &paths, const QString &instance)
{
    QStringList existing;
    for (const QString &path : paths) {
        if (const QString absolute = QDir(instance).filePath(path); QFileInfo::exists(absolute))
            existing.append(absolute);
    }
    return existing;
}

} // namespace qs
