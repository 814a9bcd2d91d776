#pragma once

#include "platform/cache/PlaceIndex.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>

// A store of files by their SHA-256, shared by every instance of the user's (and by every
// program running at once): <folder>/sha256/<first 2 hex>/<64 hex>. A file is only ever
// added whole, under a temporary name renamed into place, so a reader never sees half of one;
// a file whose bytes no longer match its name is deleted when it is read.
// Besides its own files the cache knows places (PlaceIndex): files installs wrote and checked,
// which it copies out of as out of its own, so that keeping a download costs no second write.
// It makes a copy of its own of such a file only before the file leaves (keepBeforeLeaving)
// or when asked to (keepChecked), and where the file system shares blocks, where a copy costs
// nothing.
namespace qs::cache {

// The default cache folder: $XDG_CACHE_HOME/quarrystone/files when XDG_CACHE_HOME is an absolute
// path, else ~/.cache/quarrystone/files (the platform's own cache place elsewhere).
QString defaultFolder();

// The default bound of the cache's size, 2 GiB.
inline constexpr qint64 kDefaultMaxBytes = qint64(2) << 30;

struct Info
{
    QString folder;
    qint64 bytes = 0;
    qint64 files = 0;
    // Temporary files of copies not yet whole: being written, or left by a killed run.
    qint64 temporaryBytes = 0;
    qint64 temporaryFiles = 0;
    // The places outside the cache that still look as they did when noted (PlaceIndex).
    qint64 placedBytes = 0;
    qint64 placedFiles = 0;
};

class FileCache
{
public:
    // A cache in `folder` holding at most `maxBytes` once trimmed; 0 (or less), or an empty
    // folder, turns it off: it then holds nothing and keeps nothing.
    FileCache(QString folder, qint64 maxBytes);

    bool enabled() const { return !m_folder.isEmpty() && m_maxBytes > 0; }
    const QString &folder() const { return m_folder; }
    qint64 maxBytes() const { return m_maxBytes; }

    // Where the file of `sha256` (64 hex, any case) is kept; "" for anything else.
    QString pathOf(const QString &sha256) const;

    // True when the cache holds a file of `sha256`, or knows a place that still looks like it
    // (not yet checked).
    bool holds(const QString &sha256) const;

    enum class Outcome
    {
        Copied,  // `target` holds the bytes, checked and flushed to the disk
        Missing, // the cache holds no such file (or is off)
        Corrupt, // the cached file failed its check and was deleted; `target` was not made
        Failed,  // the copy could not be made (`reason`); `target` was not made
    };
    struct Copy
    {
        Outcome outcome = Outcome::Missing;
        QString reason = {};
    };
    // Makes the new file `target` (it must not exist) a copy of the cached file of `sha256`, or
    // else of a place that holds it (one whose bytes do not match is forgotten, never deleted):
    // a reflink where the file system shares blocks (FICLONE), else a plain copy; either way
    // every byte is read and checked against the name, and the copy is flushed to the disk.
    // Never a hard link: the copies are independent files. A hit counts as a use for trim().
    // With Flush::Later the copy's writing to the disk is only started: the caller flushes it
    // (several copies at once cost one flush of the file system, not one wait each).
    enum class Flush
    {
        Now,
        Later,
    };
    Copy copyTo(const QString &sha256, const QString &target, Flush flush = Flush::Now) const;

    // Keeps a copy of `file`, whose SHA-256 is `sha256` (checked by the caller), when the cache
    // does not hold one: "" when it is kept (or was already), else why not. Nothing depends on
    // it succeeding.
    QString keep(const QString &file, const QString &sha256) const;

    // The same, reading every byte of `file` and checking it against `sha256` (a file the
    // caller did not just check).
    QString keepChecked(const QString &file, const QString &sha256) const;

    // Notes that each of `files` (absolute path, SHA-256 checked by the caller) holds those
    // bytes: where the file system shares blocks the cache keeps a copy of its own, which
    // costs no bytes; else it notes the file's place. Nothing depends on it succeeding.
    void noteInstalled(const QList<std::pair<QString, QString>> &files) const;
    // noteInstalled() of files the caller looked at once they were in place (placeNow): each is
    // noted as it was then, without a second look.
    void notePlaces(const QList<Place> &places) const;

    // Notes that the bytes whose SHA-512 is `sha512` are those of `sha256` (both checked by the
    // caller on the same bytes), so that an entry that declares only its SHA-512 (a Modrinth
    // pack's) finds them; nothing depends on it succeeding. sha256Of() gives it back, "" when
    // none is noted (or the note is damaged).
    void noteSha512(const QString &sha512, const QString &sha256) const;
    QString sha256Of(const QString &sha512) const;

    // `file` is about to be replaced or removed: when the cache holds its bytes only through
    // its place, it keeps a copy of its own first, so that they outlive it. Only a file that
    // still looks as it did when noted is kept; `sha256` is what it held then.
    void keepBeforeLeaving(const QString &file, const QString &sha256) const;

    // Deletes the least recently used files until the cache holds at most maxBytes.
    void trim() const;

    // Where the cache is, and how much it holds.
    Info info() const;

    // Deletes every cached file, forgets every place, and deletes the temporary files no
    // program is writing: "" when done,
    // else why one could not be deleted.
    QString clear() const;

    // Deletes the temporary files that no program is writing any more (a killed run's): they
    // count toward no bound and no one else would ever remove them.
    void removeTemporaries() const;

private:
    QString keepCopy(const QString &file, const QString &sha256, bool checked) const;
    // Keeps a copy of `file` that shares its blocks: "" when kept, else why not (nothing is
    // copied where blocks cannot be shared).
    QString shareBlocks(const QString &file, const QString &sha256) const;
    bool realCopyExists(const QString &sha256) const;
    // Whether the folder for `sha256`'s own copy (sha256/<first 2 hex>) may exist; false needs
    // no look at the disk. `sha256` is 64 hex.
    bool bucketMayExist(const QString &sha256) const;
    // This program made the folder for `sha256`'s own copy.
    void noteBucket(const QString &sha256) const;

    QString m_folder;
    qint64 m_maxBytes;
    std::shared_ptr<const PlaceIndex> m_places; // null when the cache is off
    // Whether blocks can be shared between the files noted and the cache: not known yet (0),
    // yes (1), no (2). Asked of the first file noted.
    mutable std::shared_ptr<std::atomic<int>> m_sharesBlocks;
    // The folders of the cache's own copies there were when holds() was first asked, and those
    // made since by this program: a first install asks for hundreds of files the cache has no
    // folder for, and each look at the disk for one costs a walk of the whole path. A folder
    // another program makes later is not seen: its files are downloaded instead.
    struct Buckets;
    std::shared_ptr<Buckets> m_buckets;
};

} // namespace qs::cache
