#include "platform/fs/FileMove.h"

#include "platform/fs/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qs::fs {

namespace {

enum class Moved
{
    Done,
    Taken,
    Failed,
};

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder a move lands in, opened once for every name tried in it.
class Destination
{
public:
    Destination() = default;
    Destination(const Destination &) = delete;
    Destination &operator=(const Destination &) = delete;
    ~Destination()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }

    // Opens `folder`, making it where it is missing; below `realBelow` no link is followed.
    bool open(const QString &folder, const QString &realBelow, QString *reason)
    {
#ifdef Q_OS_UNIX
        const QString root = QDir::cleanPath(realBelow);
        const QString below = QDir::cleanPath(folder);
        if (!realBelow.isEmpty() && (below == root || below.startsWith(root + u'/')))
            return openBelow(root, below.mid(root.size() + 1), reason);
#else
        Q_UNUSED(realBelow);
        m_folder = folder;
#endif
        QString why;
        if (!forceDirectories(folder, &why)) {
            *reason = why;
            return false;
        }
#ifdef Q_OS_UNIX
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            *reason = systemText(errno);
            return false;
        }
#endif
        return true;
    }

    // Moves `from` to `name` in the folder unless that name is taken.
    Moved moveIfFree(const QString &from, const QString &name, QString *reason) const
    {
        const QByteArray source = QFile::encodeName(from);
#ifdef Q_OS_UNIX
        return moveAt(source, QFile::encodeName(name), reason);
#else
        std::error_code ec;
        const std::filesystem::path target(QDir(m_folder).filePath(name).toStdWString());
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)))
            return Moved::Taken;
        std::filesystem::rename(std::filesystem::path(from.toStdWString()), target, ec);
        if (!ec)
            return Moved::Done;
        *reason = QString::fromLocal8Bit(ec.message());
        return Moved::Failed;
#endif
    }

private:
#ifdef Q_OS_UNIX
    // Walks from `root` (which may itself be reached through a link: an instance may be one)
    // down `relative`, one folder handle at a time, making each missing folder.
    bool openBelow(const QString &root, const QString &relative, QString *reason)
    {
        m_fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            *reason = systemText(errno);
            return false;
        }
        QString reached = root;
        for (const QString &name : relative.split(u'/', Qt::SkipEmptyParts)) {
            reached += u'/' + name;
            const QByteArray encoded = QFile::encodeName(name);
            int next = ::openat(m_fd, encoded.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 && errno == ENOENT) {
                if (::mkdirat(m_fd, encoded.constData(), 0777) != 0 && errno != EEXIST) {
                    *reason = systemText(errno);
                    return false;
                }
                next = ::openat(m_fd, encoded.constData(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }
            if (next < 0) {
                const int error = errno;
                struct stat status = {};
                const bool link =
                    ::fstatat(m_fd, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISLNK(status.st_mode);
                *reason =
                    link ? QStringLiteral("%1 is a link").arg(QDir::toNativeSeparators(reached))
                         : systemText(error);
                return false;
            }
            ::close(m_fd);
            m_fd = next;
        }
        return true;
    }

    Moved moveAt(const QByteArray &source, const QByteArray &name, QString *reason) const
    {
#ifdef Q_OS_LINUX
        if (::renameat2(AT_FDCWD, source.constData(), m_fd, name.constData(), RENAME_NOREPLACE) ==
            0)
            return Moved::Done;
        if (errno == EEXIST)
            return Moved::Taken;
        // A file system without the flag: look first. Only this program's locked run moves
        // files into its own folders, so no one takes the name in between.
        if (errno != EINVAL && errno != ENOSYS) {
            *reason = systemText(errno);
            return Moved::Failed;
        }
#endif
        struct stat status = {};
        if (::fstatat(m_fd, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            return Moved::Taken;
        if (::renameat(AT_FDCWD, source.constData(), m_fd, name.constData()) == 0)
            return Moved::Done;
        *reason = systemText(errno);
        return Moved::Failed;
    }

    int m_fd = -1;
#else
    QString m_folder;
#endif
};

} // namespace

QString numberedName(const QString &path, int number)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString suffix = QStringLiteral(" (%1)").arg(number);
    if (dot <= slash + 1) // no extension, or a name like ".hidden"
        return path + suffix;
    return path.left(dot) + suffix + path.mid(dot);
}

QString moveToFreeName(const QString &from, const QString &to, QString *reason,
                       const QString &realBelow)
{
    QString why;
    Destination destination;
    const QFileInfo target(to);
    if (!destination.open(target.path(), realBelow, &why)) {
        *reason = why;
        return {};
    }
    const QString name = target.fileName();
    for (int number = 1; number < 10000; ++number) {
        const QString candidate = number == 1 ? name : numberedName(name, number);
        switch (destination.moveIfFree(from, candidate, &why)) {
        case Moved::Done:
            return QDir(target.path()).filePath(candidate);
        case Moved::Taken:
            continue;
        case Moved::Failed:
            *reason = why;
            return {};
        }
    }
    *reason = QStringLiteral("no free name for %1").arg(to);
    return {};
}

QString moveToName(const QString &from, const QString &to, const QString &realBelow)
{
    QString why;
    Destination destination;
    const QFileInfo target(to);
    if (!destination.open(target.path(), realBelow, &why))
        return why;
    switch (destination.moveIfFree(from, target.fileName(), &why)) {
    case Moved::Done:
        return {};
    case Moved::Taken:
        return systemText(EEXIST);
    case Moved::Failed:
        break;
    }
    return why;
}

} // namespace qs::fs
