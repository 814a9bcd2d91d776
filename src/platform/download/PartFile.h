#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace qs::download {

class ContentCheck;

// The sidecar of `name`'s part file in a download folder (".<name>.part.json"). The part file
// itself is ".<name>.<random>.part", named in the sidecar; partFileName is the fixed name that
// older versions gave it, still resumed.
QString partFileName(const QString &name);
QString partSidecarName(const QString &name);
// True for a name shaped like this program's temporary files in a download folder (a part
// file or its sidecar): a file to be downloaded must not take such a name.
bool isTemporaryName(const QString &name);

// Removes, whatever their age, the sidecars in `folder` whose part file is gone, sidecars half
// written, and the part files of this program's that no sidecar names: none of them can be
// resumed. Only for a folder
// that no running batch uses (the instance's lock says so).
void removeOrphanedTemporaryFiles(const QString &folder);

// Removes this program's temporary files in `folder` that have not changed for 7 days, and
// gives the names of those left.
QStringList removeStaleTemporaryFiles(const QString &folder);

// The sidecar of a part file: enough to ask the server for the rest of the same file.
struct PartRecord
{
    QString url;
    QByteArray validator; // the ETag, else the Last-Modified, of the response it came from
    qint64 bytes = 0;     // how many are surely on the disk
    QString boot = {};    // the system start it was written in
    QString part = {};    // the part file's name in its folder
};

// The sidecar at `path`; nothing when it is missing, too large or not one of ours.
std::optional<PartRecord> readPartRecord(const QString &path);

// Writes the sidecar (with this system start's bootId(), whatever record.boot says). True
// when it is in place whole; flushed to the disk too, unless it counts no bytes. One that cannot be written only means the part file cannot be
// resumed: the download goes on, and no older sidecar is left to mislead.
bool writePartRecord(const QString &path, const PartRecord &record);

// Tells one system start from another; "" where the system does not say.
QString bootId();

// Removes the file unless it is a link or folder: a name in the download folder that this
// program did not make is left alone.
void removeRegularFile(const QString &path);

// Hashes the first `bytes` of the part file into `check`, read back before the rest arrives.
// False when they cannot all be read.
bool checkKeptBytes(ContentCheck &check, const QString &part, qint64 bytes);

// This program's temporary files that were in the download folders when a batch began, less
// those older than 7 days (removed as they are found): most files have nothing left from an
// earlier run, and the folder is listed once instead of asked about each file.
class LeftoverParts
{
public:
    // Lists `folder` once, however often it is given.
    void scan(const QString &folder);
    // True when the batch began with this temporary file in place.
    bool contains(const QString &path) const { return m_paths.contains(path); }

private:
    QSet<QString> m_folders;
    QSet<QString> m_paths;
};

} // namespace qs::download
