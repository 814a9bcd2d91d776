#pragma once

#include <QHash>
#include <QString>

class QFileDevice;

// Folder and path helpers with the semantics the program relies on. Paths use "/" as the
// delimiter (Qt accepts it on every platform); a "\" is never added, but on Windows one is
// recognised where a delimiter is looked for.
namespace qs::fs {

// True when path names an existing folder, links followed. False only when the path (or its
// folder) is not found, the name is invalid (too long, a NUL character), the path is empty, a
// link's target is gone or the links loop; any other failure to look the path up (access
// denied, an I/O error, a device not ready) answers true, so a folder on a drive that is
// briefly unavailable stays configured.
bool directoryExists(const QString &path);

// True when path names an existing entry that is not a folder, links followed. Any failure to
// look the path up answers false; "" answers false.
bool fileExists(const QString &path);

// Creates path and all its missing parents; trailing delimiters are ignored. Returns true when
// the folder exists afterwards (also when it already did), false when a folder could not be
// made (a file in the way, no permission), with the system's reason in `reason` when given.
// Throws Error("Unable to create directory") for "".
bool forceDirectories(const QString &path, QString *reason = nullptr);

// Writes the open file's data through to the disk; "" when done, else the system's reason.
QString syncFile(const QFileDevice &file);

// Writes a folder's entries (a rename into it, say) through to the disk; "" when done or when
// the system cannot sync folders, else the system's reason.
QString syncFolder(const QString &folder);

// Writes everything written so far to the file system holding `path` through to the disk, in
// one pass; "" when done, else the reason ("not supported" where the system cannot).
QString syncFileSystem(const QString &path);

// Replaces the file at `path` with `bytes` in one step: they go to a new file beside it named
// "<name>.XXXXXX", which is flushed to the disk, closed and renamed over `path`; the folder is
// flushed after. Every step is checked: "" when done, else the system's reason ("No space left
// on device"), with any older file at `path` as it was and the temporary file removed. A link
// at `path` is written through; an existing file keeps its permissions, a new one gets 0666
// less the umask.
QString writeFileAtomically(const QString &path, const QByteArray &bytes);

// The longest file name, in bytes of the system's encoding, that the folder's file system
// takes; 255 when it cannot be asked.
qsizetype maxNameLength(const QString &folder);

// The name as the file system stores it: its length in bytes for maxNameLength().
qsizetype encodedNameLength(const QString &name);

// maxNameLength() of many folders, each asked once: a batch of a thousand files in one folder
// asks its file system once, not a thousand times.
class NameLengthLimits
{
public:
    // The longest name the folder takes; for a folder that does not exist yet, what the
    // nearest one above it that does takes (a new folder is made on that file system).
    qsizetype of(const QString &folder);

private:
    QHash<QString, qsizetype> m_known;
};

// What one look at a path (links followed) tells.
struct PathStatus
{
    bool exists = false;
    bool isFolder = false;
    qint64 size = -1;
    qint64 modifiedMs = 0; // the last change of its data, in ms since 1970 (UTC)
};

// The path's status, in one call to the system where it allows; "" and a path that cannot be
// looked at do not exist.
PathStatus pathStatus(const QString &path);

// path with one "/" at its end; a path that already ends in a delimiter, and "", come back as
// they are.
QString includeTrailingPathDelimiter(const QString &path);

// The running executable's folder (links resolved), with a trailing delimiter. Needs a
// QCoreApplication.
QString executableFolder();

} // namespace qs::fs
