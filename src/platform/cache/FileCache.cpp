#include "platform/cache/FileCache.h"

#include "platform/fs/FileLock.h"
#include "platform/fs/FileSystem.h"
#include "platform/hash/Hash.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace qs::cache {

namespace {

constexpr qint64 kBlock = 1 << 20;

bool isSha256(const QString &text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](QChar c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                      (c >= u'A' && c <= u'F');
           });
}

// Shares the blocks of `from` with the empty file `to` where the file system can (btrfs, XFS,
// bcachefs): no bytes are copied. False where it cannot, or across file systems.
bool cloneInto(QFile &from, QFile &to)
{
#if defined(__linux__) && defined(FICLONE)
    return ::ioctl(to.handle(), FICLONE, from.handle()) == 0;
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    return false;
#endif
}

enum class KernelCopy
{
    Done,
    Unsupported, // nothing was copied: the caller copies another way
    Failed,
};

// Copies `from` whole into the empty file `to` inside the system (copy_file_range), without a
// pass of the bytes through this process; the system may even share the blocks.
KernelCopy copyInKernel(QFile &from, QFile &to)
{
#ifdef __linux__
    for (bool first = true;; first = false) {
        const ssize_t done =
            ::copy_file_range(from.handle(), nullptr, to.handle(), nullptr, size_t(1) << 30, 0);
        if (done == 0)
            return KernelCopy::Done;
        if (done < 0)
            return first ? KernelCopy::Unsupported : KernelCopy::Failed;
    }
#else
    Q_UNUSED(from);
    Q_UNUSED(to);
    return KernelCopy::Unsupported;
#endif
}

// Size and modification time: what tells that a file changed while it was copied.
std::pair<qint64, QDateTime> stamp(const QString &path)
{
    const QFileInfo info(path);
    return {info.size(), info.fileTime(QFileDevice::FileModificationTime)};
}

// Reads `from` whole into the hash, and into `to` unless it is null. "" when done, else why not.
QString readThrough(QFile &from, QFile *to, hash::StreamHash &digest)
{
    std::vector<char> block(kBlock);
    for (;;) {
        const qint64 got = from.read(block.data(), kBlock);
        if (got < 0)
            return from.errorString();
        if (got == 0)
            return {};
        digest.add(block.data(), got);
        if (to && to->write(block.data(), got) != got)
            return to->errorString();
    }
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

FileCache::FileCache(QString folder, qint64 maxBytes)
    : m_folder(std::move(folder)), m_maxBytes(maxBytes)
{
}

QString FileCache::pathOf(const QString &sha256) const
{
    if (!isSha256(sha256))
        return {};
    const QString name = sha256.toLower();
    return m_folder + QStringLiteral("/sha256/") + name.left(2) + u'/' + name;
}

bool FileCache::holds(const QString &sha256) const
{
    const QString path = pathOf(sha256);
    return enabled() && !path.isEmpty() && QFileInfo::exists(path);
}

FileCache::Copy FileCache::copyTo(const QString &sha256, const QString &target, Flush flush) const
{
    const QString path = pathOf(sha256);
    if (!enabled() || path.isEmpty())
        return {};
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return {}; // not there, or not readable: either way, not a hit
    QFile copy(target);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {Outcome::Failed, copy.errorString()};
    const auto fail = [&copy](Outcome outcome, const QString &reason) {
        copy.close();
        copy.remove();
        return Copy{outcome, reason};
    };
    hash::StreamHash digest(hash::Algorithm::Sha256);
    // A clone shares the blocks; they are still read once, to check them.
    const bool cloned = cloneInto(source, copy);
    if (const QString why = readThrough(source, cloned ? nullptr : &copy, digest); !why.isEmpty())
        return fail(Outcome::Failed, why);
    if (digest.hex() != sha256.toLower()) {
        source.close();
        QFile::remove(path);
        return fail(Outcome::Corrupt, QStringLiteral("the cached copy does not match its SHA-256"));
    }
    if (!copy.flush())
        return fail(Outcome::Failed, copy.errorString());
    if (flush == Flush::Now) {
        if (const QString why = fs::syncFile(copy); !why.isEmpty())
            return fail(Outcome::Failed, why);
    } else {
#ifdef __linux__
        ::sync_file_range(copy.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    }
    copy.close();
    source.close();
    markUsed(path);
    return {Outcome::Copied};
}

QString FileCache::keep(const QString &file, const QString &sha256) const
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
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    // Written under a name no reader looks for, then renamed: another program sharing the
    // cache sees the whole file or none.
    QTemporaryFile copy(folder + QStringLiteral("/.keep.XXXXXX"));
    if (!copy.open())
        return copy.errorString();
    fs::markInUse(copy.handle()); // a killed run's copy is cleared by the next one
    // The caller checked the bytes as they arrived: a copy the system makes is not hashed again
    // (copyTo() checks every byte it reads anyway), only watched for a change while it is made.
    const auto before = stamp(file);
    const KernelCopy copied =
        cloneInto(source, copy) ? KernelCopy::Done : copyInKernel(source, copy);
    if (copied == KernelCopy::Failed)
        return QStringLiteral("the file could not be copied");
    if (copied == KernelCopy::Done && stamp(file) != before)
        return QStringLiteral("the file changed while it was kept");
    if (copied == KernelCopy::Unsupported) {
        hash::StreamHash digest(hash::Algorithm::Sha256);
        if (const QString why = readThrough(source, &copy, digest); !why.isEmpty())
            return why;
        if (digest.hex() != sha256.toLower())
            return QStringLiteral("the file changed while it was kept");
    }
    if (!copy.flush())
        return copy.errorString();
    copy.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    copy.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    copy.setAutoRemove(false);
    return {};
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
    return {};
}

} // namespace qs::cache
