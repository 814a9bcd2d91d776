#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <optional>

// Where files outside the cache that hold known bytes live: the files installs wrote and
// checked. The cache copies out of them as out of its own files, so that a download needs no
// second copy to be found again. Such a file is someone else's: it may change or go at any
// time, so a place is used only while the file looks as it did when it was noted (its size,
// modification time and inode), and every byte copied out of it is checked all the same.
namespace qs::cache {

struct Place
{
    QString sha256; // lower-case hex
    QString path;   // absolute
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch
    quint64 inode = 0;

    bool operator==(const Place &) const = default;
};

// The place `path` is now, holding `sha256` (taken on the caller's word); nothing when it is
// no regular file, or its path cannot be kept.
std::optional<Place> placeNow(const QString &path, const QString &sha256);

// True when the file at the place still looks as it did when noted.
bool looksTheSame(const Place &place);

// The places, kept in one file of the cache folder: a line each, the newest last. The file is
// replaced whole (written beside it and renamed), under a lock, so programs sharing the cache
// never lose each other's places nor see half a file. A damaged line is skipped, a damaged
// file read as far as it goes: a lost place costs a download, nothing else.
class PlaceIndex
{
public:
    // The most places kept; the oldest go first.
    static constexpr qsizetype kMaxPlaces = 100000;
    // The most places kept for one SHA-256: a few are enough to outlive a deleted instance.
    static constexpr qsizetype kMaxPerSha256 = 4;

    explicit PlaceIndex(QString folder);

    // The places noted for `sha256` (any case), newest first, as the file said when first read,
    // less those distrusted since.
    QList<Place> placesOf(const QString &sha256) const;

    // The place no longer holds its bytes: placesOf() leaves it out from now on, and the file
    // forgets it.
    void distrust(const Place &place) const;

    // Every place noted, oldest first, read from the file now.
    QList<Place> all() const;

    // Notes `added` (a place replaces any older one at its path) and forgets the places at
    // `forgotten`: "" when the file was written, else why not.
    QString update(const QList<Place> &added, const QStringList &forgotten = {}) const;

    // Forgets every place: "" when done, else why not.
    QString clear() const;

    // The index file and its lock.
    QString file() const;
    QString lockFile() const;

private:
    QString m_folder;
    mutable std::mutex m_mutex;
    mutable bool m_read = false;
    mutable QHash<QString, QList<Place>> m_bySha256; // newest first
};

} // namespace qs::cache
