#pragma once

#include "install/InstallResult.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"
#include "install/ModTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What install reads and moves on the instance's disk: files at their targets, their digests,
// the backup folders, and the files it retires into them.
namespace qs {

// A file at an entry's target, as the disk shows it now.
struct FileOnDisk
{
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch, UTC
};

// Digests of a file on disk; "" for one that was not asked for.
struct FileDigests
{
    QString sha256;
    QString sha512;
    QString sha1;
};

// What a download wrote at its target, as the instance record keeps it.
struct WrittenFile
{
    qint64 size = -1;
    QString sha256 = {};
    // The server's validators for it, "" when it sent none.
    QByteArray etag = {};
    QByteArray lastModified = {};
    // The address that served it (the URL or a mirror); "" when not known.
    QString servedFrom = {};
    // Its last change (ms since the epoch, UTC) as looked at once it was in place; -1 when it
    // was not looked at yet.
    qint64 modified = -1;
};

// The file at `path`; not existing for a folder.
FileOnDisk lookAt(const QString &path);

// Reads the file once and returns its SHA-256, with SHA-512 and SHA-1 when asked. When it
// cannot be read, every digest is "" (which matches no declared or recorded one) and `error`
// tells the system's reason.
FileDigests readDigests(const QString &path, bool sha512, bool sha1, QString *error = nullptr);

// A new backup folder's path in ".quarrystone/removed", named by `time` in UTC:
// "2026-12-15T10-20-30Z" (with "-2", "-3"... when that one exists). It is made when a file is
// moved into it.
QString newBackupFolder(const QString &instance, const QDateTime &time);

// How the record notes the file `backup` moved into `backupFolder`:
// "<backup folder name>/<its path in the folder>".
QString backupKey(const QString &backupFolder, const QString &backup);

// `path` relative to `folder`, "/"-separated. Either may be given relative to the working
// folder, as an instance named on the command line is: both are made absolute first.
QString pathWithin(const QString &folder, const QString &path);

// Keeps the backup folder `current` and the newest others whole. In an older one, a file
// that is still what this program installed (the SHA-256 `record` noted for it) goes; any
// other (changed by the person, or never installed by us) moves to
// ".quarrystone/kept/<its path>". A folder whose files could not all be moved stays; the
// record forgets the backups of the folders that went. Returns where the kept files went.
QStringList pruneBackups(const QString &instance, const QString &current, InstanceRecord &record);

// With the instance locked no other run owns a temporary file: those no later download can
// take up (sidecars without a part file, part files without a sidecar, a record half saved)
// go.
void removeLeftovers(const QString &instance, const InstanceFolders &folders);
struct InstallPlan;

// The same for the folders outside the type folders that `plan`'s downloads go into (a path at
// the instance's root, in a subfolder): orphaned temporary files a killed run left there go.
void removeLeftoversBeside(const InstallPlan &plan, const InstanceFolders &folders,
                           const QString &instance);

// Moves the recorded files `paths` (relative to the instance) into `backupFolder` and takes
// them out of the record, noting the backups. A file gone already is only taken out of the
// record. One result per file still on disk: Removed with its backup, or Failed.
QList<EntryResult> retireFiles(const QStringList &paths, const QString &instance,
                               const QString &backupFolder, InstanceRecord &record);

// Notes in `record` what an entry's result left at its target `relative`: for an installed
// file what was `written`; for one up to date the file on disk when it was read to decide
// (`readToDecide`), and fresher validators when a server sent some. Other results change
// nothing.
void recordResult(InstanceRecord &record, const ModEntry &entry, const QString &relative,
                  const EntryResult &result, const WrittenFile &written,
                  const std::optional<FileDigests> &readToDecide);

// The files of `paths` (relative to the instance) still on disk, as absolute paths.
QStringList existingFiles(const QStringList &paths, const QString &instance);

} // namespace qs
