#include "platform/cache/PlaceIndex.h"

#include "platform/fs/FileLock.h"
#include "platform/fs/FileSystem.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qs::cache {

namespace {

const QByteArray kHeader = QByteArrayLiteral("quarrystone places 1\n");
// A file larger than the bound's worth of lines is someone else's: read no more of it.
constexpr qint64 kMaxFileBytes = qint64(64) << 20;

bool isLowerSha256(QByteArrayView text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::optional<qint64> number(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// "<sha256>\t<size>\t<modified ns>\t<inode>\t<path>"; nothing for a damaged line.
std::optional<Place> parseLine(QByteArrayView line)
{
    QByteArrayView fields[5];
    for (int i = 0; i < 4; ++i) {
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            return std::nullopt;
        fields[i] = line.first(tab);
        line = line.sliced(tab + 1);
    }
    fields[4] = line;
    const auto size = number(fields[1]);
    const auto modified = number(fields[2]);
    const auto inode = number(fields[3]);
    if (!isLowerSha256(fields[0]) || !size || !modified || !inode || fields[4].isEmpty())
        return std::nullopt;
    const QString path = QString::fromUtf8(fields[4]);
    if (!QFileInfo(path).isAbsolute())
        return std::nullopt;
    return Place{QString::fromLatin1(fields[0]), path, *size, *modified, quint64(*inode)};
}

QByteArray lineOf(const Place &place)
{
    return place.sha256.toLatin1() + '\t' + QByteArray::number(place.size) + '\t' +
           QByteArray::number(place.modifiedNs) + '\t' + QByteArray::number(place.inode) + '\t' +
           place.path.toUtf8() + '\n';
}

// Every place the file holds, oldest first; none when it is missing or not ours.
QList<Place> readPlaces(const QString &file)
{
    QList<Place> places;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return places;
    const QByteArray bytes = in.read(kMaxFileBytes);
    if (!bytes.startsWith(kHeader))
        return places;
    QByteArrayView rest = QByteArrayView(bytes).sliced(kHeader.size());
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        if (end < 0) // cut short: the last line is not whole
            break;
        if (std::optional<Place> place = parseLine(rest.first(end)))
            places.append(std::move(*place));
        rest = rest.sliced(end + 1);
    }
    return places;
}

// Keeps the newest place of each path, at most kMaxPerSha256 of a SHA-256, kMaxPlaces in all.
QList<Place> bounded(const QList<Place> &oldestFirst)
{
    QSet<QString> paths;
    QHash<QString, qsizetype> perSha256;
    QList<Place> kept;
    for (auto it = oldestFirst.crbegin(); it != oldestFirst.crend(); ++it) {
        if (kept.size() >= PlaceIndex::kMaxPlaces)
            break;
        if (paths.contains(it->path))
            continue;
        qsizetype &count = perSha256[it->sha256];
        if (count >= PlaceIndex::kMaxPerSha256)
            continue;
        ++count;
        paths.insert(it->path);
        kept.append(*it);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

struct Stamp
{
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
};

std::optional<Stamp> stampOf(const QString &path)
{
#ifndef _WIN32
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return Stamp{qint64(st.st_size),
                 qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec),
                 quint64(st.st_ino)};
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return Stamp{info.size(),
                 info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000000, 0};
#endif
}

// Replaces `path` with `bytes` in one step (a new file beside it, renamed over it), without
// waiting for the disk: the index is a hint, and one a power cut cuts short is read as far as
// it goes. A flush here would cost every install a journal commit.
QString replaceUnflushed(const QString &path, const QByteArray &bytes)
{
    QTemporaryFile temporary(path + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return temporary.errorString();
    if (temporary.write(bytes) != bytes.size() || !temporary.flush())
        return temporary.errorString();
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther);
    temporary.close();
    if (std::rename(QFile::encodeName(temporary.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    temporary.setAutoRemove(false);
    return {};
}

} // namespace

std::optional<Place> placeNow(const QString &path, const QString &sha256)
{
    const QString sha = sha256.toLower();
    if (!isLowerSha256(sha.toLatin1()) || !QFileInfo(path).isAbsolute() || path.contains(u'\n'))
        return std::nullopt;
    const std::optional<Stamp> stamp = stampOf(path);
    if (!stamp)
        return std::nullopt;
    return Place{sha, path, stamp->size, stamp->modifiedNs, stamp->inode};
}

bool looksTheSame(const Place &place)
{
    const std::optional<Stamp> stamp = stampOf(place.path);
    return stamp && stamp->size == place.size && stamp->modifiedNs == place.modifiedNs &&
           stamp->inode == place.inode;
}

PlaceIndex::PlaceIndex(QString folder) : m_folder(std::move(folder)) {}

QString PlaceIndex::file() const
{
    return m_folder + QStringLiteral("/places");
}

QString PlaceIndex::lockFile() const
{
    return m_folder + QStringLiteral("/places.lock");
}

QList<Place> PlaceIndex::placesOf(const QString &sha256) const
{
    const std::lock_guard guard(m_mutex);
    if (!m_read) {
        m_read = true;
        for (const Place &place : readPlaces(file()))
            m_bySha256[place.sha256].prepend(place);
    }
    return m_bySha256.value(sha256.toLower());
}

void PlaceIndex::distrust(const Place &place) const
{
    {
        const std::lock_guard guard(m_mutex);
        m_bySha256[place.sha256].removeAll(place);
    }
    update({}, {place.path});
}

QList<Place> PlaceIndex::all() const
{
    return readPlaces(file());
}

QString PlaceIndex::update(const QList<Place> &added, const QStringList &forgotten) const
{
    if (added.isEmpty() && forgotten.isEmpty())
        return {};
    QString reason;
    if (!fs::forceDirectories(m_folder, &reason))
        return reason;
    // Read, changed and written under the lock: two programs noting places at once keep both.
    fs::FileLock lock(lockFile());
    if (!lock.lock([] { return false; }))
        return lock.error();
    const QSet<QString> gone(forgotten.begin(), forgotten.end());
    QList<Place> places = readPlaces(file());
    places.removeIf([&](const Place &place) { return gone.contains(place.path); });
    places += added;
    places = bounded(places);
    QByteArray bytes = kHeader;
    bytes.reserve(kHeader.size() + places.size() * 160);
    for (const Place &place : std::as_const(places))
        bytes += lineOf(place);
    return replaceUnflushed(file(), bytes);
}

QString PlaceIndex::clear() const
{
    {
        const std::lock_guard guard(m_mutex);
        m_read = true;
        m_bySha256.clear();
    }
    fs::FileLock lock(lockFile());
    if (!QFileInfo::exists(file()))
        return {};
    if (!lock.lock([] { return false; }))
        return lock.error();
    QFile index(file());
    if (!index.remove() && index.exists())
        return index.errorString();
    return {};
}

} // namespace qs::cache
