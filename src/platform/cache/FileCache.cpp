#include "platform/cache/FileCache.h"

#include "platform/cache/FileCopies.h"

#include "platform/fs/FileLock.h"
#include "platform/fs/FileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qs::cache {

namespace {

bool isSha256(const QString &text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

bool isSha512(const QString &text)
{
    return text.size() == 128 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

// Where the SHA-256 of the bytes of `sha512` is noted: sha512/<2 hex>/<128 hex>.
QString sha512Note(const QString &folder, const QString &sha512)
{
    const QString name = sha512.toLower();
    return folder + QStringLiteral("/sha512/") + name.left(2) + u'/' + name;
}

// Puts a kept copy, written under a name no reader looks for, in its place by one rename:
// another program sharing the cache sees the whole file or none. "" when it is there.
QString putInPlace(QTemporaryFile &copy, const QString &path)
{
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    copy.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    copy.setAutoRemove(false);
    return {};
}

// The file counts as just used: it is the last to go when the cache is trimmed.
void markUsed(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

struct CachedFile
{
    QString path;
    qint64 size;
    qint64 used; // ms since the epoch
};

std::vector<CachedFile> cachedFiles(const QString &folder)
{
    std::vector<CachedFile> files;
    // Hidden files are copies another program is still writing: not yet the cache's.
    QDirIterator it(folder + QStringLiteral("/sha256"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        files.push_back({info.filePath(), info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
    return files;
}

// The temporary files of writers in the cache: copies being kept (sha256/<xx>/.keep.*) and
// saved catalogues being replaced (catalogues/<hash>/catalogue.json.*).
std::vector<CachedFile> temporaryFiles(const QString &folder)
{
    std::vector<CachedFile> files;
    const std::pair<const char *, const char *> places[] = {
        {"/sha256", ".keep.*"},
        {"/catalogues", "catalogue.json.*"},
    };
    for (const auto &[under, pattern] : places) {
        QDirIterator it(folder + QLatin1String(under), {QLatin1String(pattern)},
                        QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (!info.isSymLink())
                files.push_back({info.filePath(), info.size(), 0});
        }
    }
    return files;
}

// Makes the new file `target` a copy of `source`, checked against `sha256` (lower-case) and
// flushed as `flush` says. The bytes checked are the copy's own: a source that changes while
// it is copied fails the check rather than passing it.
FileCache::Copy copyOut(QFile &source, const QString &target, const QString &sha256,
                        FileCache::Flush flush)
{
    using Outcome = FileCache::Outcome;
    QFile copy(target);
    if (!copy.open(QIODevice::ReadWrite | QIODevice::NewOnly))
        return {Outcome::Failed, copy.errorString()};
    const auto fail = [&copy](Outcome outcome, const QString &reason) {
        copy.close();
        copy.remove();
        return FileCache::Copy{outcome, reason};
    };
    const bool cloned = cloneInto(source, copy);
    const ReadThrough read = copyChecked(source, copy, cloned);
    if (!read.failure.isEmpty())
        return fail(Outcome::Failed, read.failure);
    if (read.sha256 != sha256)
        return fail(Outcome::Corrupt, QStringLiteral("the cached copy does not match its SHA-256"));
    if (!copy.flush())
        return fail(Outcome::Failed, copy.errorString());
    if (flush == FileCache::Flush::Now) {
        if (const QString why = fs::syncFile(copy); !why.isEmpty())
            return fail(Outcome::Failed, why);
    } else {
#ifdef __linux__
        ::sync_file_range(copy.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
    copy.close();
    return {Outcome::Copied};
}

} // namespace

QString defaultFolder()
{
    // A relative XDG_CACHE_HOME is to be ignored, as the base directory rules say.
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    QString base;
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        base = xdg;
    else
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        base = QDir::homePath() + QStringLiteral("/.cache");
#else
        base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
#endif
    if (base.isEmpty())
        return {};
    return QDir::cleanPath(base + QStringLiteral("/quarrystone/files"));
}

struct FileCache::Buckets
{
    std::once_flag read;
    std::array<std::atomic<bool>, 256> present{};
};

namespace {

// The bucket of a SHA-256 (64 hex, any case): the value of its first two digits.
int bucketOf(const QString &sha256)
{
    return (QStringView(sha256).left(2).toInt(nullptr, 16)) & 0xff;
}

} // namespace

FileCache::FileCache(QString folder, qint64 maxBytes)
    : m_folder(std::move(folder)), m_maxBytes(maxBytes),
      m_places(enabled() ? std::make_shared<const PlaceIndex>(m_folder) : nullptr),
      m_sharesBlocks(std::make_shared<std::atomic<int>>(0)), m_buckets(std::make_shared<Buckets>())
{
}

bool FileCache::bucketMayExist(const QString &sha256) const
{
    std::call_once(m_buckets->read, [this] {
        const QStringList names =
            QDir(m_folder + QStringLiteral("/sha256")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            bool hex = false;
            const int bucket = name.toInt(&hex, 16);
            if (hex && name.size() == 2 && name == name.toLower())
                m_buckets->present[size_t(bucket)].store(true);
        }
    });
    return m_buckets->present[size_t(bucketOf(sha256))].load();
}

void FileCache::noteBucket(const QString &sha256) const
{
    m_buckets->present[size_t(bucketOf(sha256))].store(true);
}

QString FileCache::pathOf(const QString &sha256) const
{
    if (!isSha256(sha256))
        return {};
    const QString name = sha256.toLower();
    return m_folder + QStringLiteral("/sha256/") + name.left(2) + u'/' + name;
}

bool FileCache::realCopyExists(const QString &sha256) const
{
    const QString path = pathOf(sha256);
    return enabled() && !path.isEmpty() && QFileInfo::exists(path);
}

bool FileCache::holds(const QString &sha256) const
{
    const QString path = pathOf(sha256);
    if (!enabled() || path.isEmpty())
        return false;
    if (bucketMayExist(sha256) && QFileInfo::exists(path))
        return true;
    if (!m_places)
        return false;
    const QList<Place> places = m_places->placesOf(sha256);
    return std::any_of(places.begin(), places.end(), looksTheSame);
}

FileCache::Copy FileCache::copyTo(const QString &sha256, const QString &target, Flush flush) const
{
    const QString path = pathOf(sha256);
    if (!enabled() || path.isEmpty())
        return {};
    const QString expected = sha256.toLower();
    Copy result;
    QFile source(path);
    if (source.open(QIODevice::ReadOnly)) {
        const Copy copied = copyOut(source, target, expected, flush);
        source.close();
        if (copied.outcome == Outcome::Corrupt)
            QFile::remove(path);
        else if (copied.outcome == Outcome::Copied)
            markUsed(path);
        if (copied.outcome != Outcome::Corrupt)
            return copied;
        result = copied;
    }
    // Then the places, newest first: one that changed is forgotten, and the next one tried.
    for (const Place &place : m_places->placesOf(expected)) {
        if (!looksTheSame(place)) {
            m_places->distrust(place);
            continue;
        }
        QFile from(place.path);
        if (!from.open(QIODevice::ReadOnly)) {
            m_places->distrust(place);
            continue;
        }
        const Copy copied = copyOut(from, target, expected, flush);
        if (copied.outcome == Outcome::Copied || copied.outcome == Outcome::Failed)
            return copied;
        m_places->distrust(place);
        result = {Outcome::Corrupt,
                  QStringLiteral("the installed copy does not match its SHA-256")};
    }
    return result;
}

QString FileCache::keep(const QString &file, const QString &sha256) const
{
    return keepCopy(file, sha256, false);
}

QString FileCache::keepChecked(const QString &file, const QString &sha256) const
{
    return keepCopy(file, sha256, true);
}

QString FileCache::keepCopy(const QString &file, const QString &sha256, bool checked) const
{
    const QString path = pathOf(sha256);
    if (!enabled())
        return QStringLiteral("the cache is off");
    if (path.isEmpty())
        return QStringLiteral("'%1' is no SHA-256").arg(sha256);
    if (QFileInfo::exists(path)) {
        markUsed(path);
        return {};
    }
    const QString folder = QFileInfo(path).path();
    QString reason;
    if (!fs::forceDirectories(folder, &reason))
        return reason;
    noteBucket(sha256);
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    // Written under a name no reader looks for, then renamed: another program sharing the
    // cache sees the whole file or none.
    QTemporaryFile copy(folder + QStringLiteral("/.keep.XXXXXX"));
    if (!copy.open())
        return copy.errorString();
    fs::markInUse(copy.handle()); // a killed run's copy is cleared by the next one
    const auto before = stamp(file);
    const bool cloned = cloneInto(source, copy);
    if (checked) {
        const ReadThrough read = copyChecked(source, copy, cloned);
        if (!read.failure.isEmpty())
            return read.failure;
        if (read.sha256 != sha256.toLower())
            return QStringLiteral("the file does not match its SHA-256");
    } else {
        // The caller checked the bytes as they arrived: a copy the system makes is not hashed
        // again (copyTo() checks every byte it reads anyway), only watched for a change while
        // it is made.
        const KernelCopy copied = cloned ? KernelCopy::Done : copyInKernel(source, copy);
        if (copied == KernelCopy::Failed)
            return QStringLiteral("the file could not be copied");
        if (copied == KernelCopy::Done && stamp(file) != before)
            return QStringLiteral("the file changed while it was kept");
        if (copied == KernelCopy::Unsupported) {
            const ReadThrough read = readThrough(source, &copy);
            if (!read.failure.isEmpty())
                return read.failure;
            if (read.sha256 != sha256.toLower())
                return QStringLiteral("the file changed while it was kept");
        }
    }
    if (!copy.flush())
        return copy.errorString();
    return putInPlace(copy, path);
}

QString FileCache::shareBlocks(const QString &file, const QString &sha256) const
{
    const QString path = pathOf(sha256);
    if (path.isEmpty())
        return QStringLiteral("'%1' is no SHA-256").arg(sha256);
    if (QFileInfo::exists(path)) {
        markUsed(path);
        return {};
    }
    const QString folder = QFileInfo(path).path();
    const QString parent = QFileInfo(folder).path();
    const bool madeFolder = !QFileInfo::exists(folder);
    const bool madeParent = !QFileInfo::exists(parent);
    QString reason;
    if (!fs::forceDirectories(folder, &reason))
        return reason;
    noteBucket(sha256);
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    QTemporaryFile copy(folder + QStringLiteral("/.keep.XXXXXX"));
    if (!copy.open())
        return copy.errorString();
    fs::markInUse(copy.handle());
    const auto before = stamp(file);
    if (!cloneInto(source, copy)) {
        // Only asked: a folder made for the copy goes with it.
        copy.close();
        copy.remove();
        if (madeFolder)
            QDir().rmdir(folder);
        if (madeParent)
            QDir().rmdir(parent);
        return QStringLiteral("the file system shares no blocks");
    }
    if (stamp(file) != before)
        return QStringLiteral("the file changed while it was kept");
    return putInPlace(copy, path);
}

void FileCache::noteInstalled(const QList<std::pair<QString, QString>> &files) const
{
    if (!enabled() || files.isEmpty())
        return;
    QList<Place> places;
    for (const auto &[file, sha256] : files) {
        // Where blocks are shared a copy of the cache's own costs nothing: it outlives the
        // file. Whether they are is asked of the first file only.
        if (m_sharesBlocks->load() != 2) {
            const bool shared = shareBlocks(file, sha256).isEmpty();
            if (m_sharesBlocks->load() == 0)
                m_sharesBlocks->store(shared ? 1 : 2);
            if (shared)
                continue;
        }
        if (std::optional<Place> place = placeNow(QFileInfo(file).absoluteFilePath(), sha256))
            places.append(std::move(*place));
    }
    m_places->update(places);
}

void FileCache::noteSha512(const QString &sha512, const QString &sha256) const
{
    if (!enabled() || !isSha512(sha512) || !isSha256(sha256))
        return;
    const QString note = sha512Note(m_folder, sha512);
    if (sha256Of(sha512) == sha256.toLower())
        return;
    if (!QDir().mkpath(QFileInfo(note).path()))
        return;
    // Whole or not at all: a reader never sees half a note.
    QSaveFile file(note);
    if (file.open(QIODevice::WriteOnly) && file.write(sha256.toLower().toLatin1()) == 64)
        file.commit();
}

QString FileCache::sha256Of(const QString &sha512) const
{
    if (!enabled() || !isSha512(sha512))
        return {};
    QFile file(sha512Note(m_folder, sha512));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString sha256 = QString::fromLatin1(file.read(65));
    return isSha256(sha256) ? sha256 : QString();
}

void FileCache::notePlaces(const QList<Place> &places) const
{
    if (!enabled() || places.isEmpty())
        return;
    QList<Place> noted;
    for (const Place &place : places) {
        if (m_sharesBlocks->load() != 2) {
            const bool shared = shareBlocks(place.path, place.sha256).isEmpty();
            if (m_sharesBlocks->load() == 0)
                m_sharesBlocks->store(shared ? 1 : 2);
            if (shared)
                continue;
        }
        noted.append(place);
    }
    m_places->update(noted);
}

void FileCache::keepBeforeLeaving(const QString &file, const QString &sha256) const
{
    if (!enabled() || pathOf(sha256).isEmpty() || realCopyExists(sha256))
        return;
    // The same file as noted, by its inode: its path may be spelt another way.
    const std::optional<Place> now = placeNow(QFileInfo(file).absoluteFilePath(), sha256);
    if (!now)
        return;
    for (const Place &place : m_places->placesOf(sha256))
        if (place.inode == now->inode && place.size == now->size &&
            place.modifiedNs == now->modifiedNs) {
            keep(file, sha256);
            return;
        }
}

void FileCache::trim() const
{
    if (m_folder.isEmpty())
        return;
    std::vector<CachedFile> files = cachedFiles(m_folder);
    qint64 total = 0;
    for (const CachedFile &file : files)
        total += file.size;
    if (total <= std::max<qint64>(m_maxBytes, 0))
        return;
    std::sort(files.begin(), files.end(), [](const CachedFile &a, const CachedFile &b) {
        return a.used != b.used ? a.used < b.used : a.path < b.path;
    });
    for (const CachedFile &file : files) {
        if (total <= std::max<qint64>(m_maxBytes, 0))
            break;
        if (QFile::remove(file.path))
            total -= file.size;
    }
}

Info FileCache::info() const
{
    Info info{m_folder};
    if (m_folder.isEmpty())
        return info;
    for (const CachedFile &file : cachedFiles(m_folder)) {
        info.bytes += file.size;
        ++info.files;
    }
    for (const CachedFile &file : temporaryFiles(m_folder)) {
        info.temporaryBytes += file.size;
        ++info.temporaryFiles;
    }
    for (const Place &place : PlaceIndex(m_folder).all())
        if (looksTheSame(place)) {
            info.placedBytes += place.size;
            ++info.placedFiles;
        }
    return info;
}

void FileCache::removeTemporaries() const
{
    if (m_folder.isEmpty())
        return;
    for (const CachedFile &file : temporaryFiles(m_folder))
        fs::removeUnlessInUse(file.path);
}

QString FileCache::clear() const
{
    if (m_folder.isEmpty())
        return {};
    for (const CachedFile &file : cachedFiles(m_folder)) {
        QFile cached(file.path);
        if (!cached.remove() && cached.exists())
            return QStringLiteral("%1: %2").arg(file.path, cached.errorString());
    }
    removeTemporaries(); // those another program is still writing stay
    if (QDir notes(m_folder + QStringLiteral("/sha512"));
        notes.exists() && !notes.removeRecursively())
        return QStringLiteral("%1: cannot be removed").arg(notes.path());
    return m_places ? m_places->clear() : PlaceIndex(m_folder).clear();
}

} // namespace qs::cache
