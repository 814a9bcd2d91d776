#include "platform/fs/FileMove.h"

#include "platform/fs/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace qs::fs {

namespace {

enum class Moved
{
    Done,
    Taken,
    Failed,
};

Moved moveIfFree(const QString &from, const QString &to, QString *reason)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(),
                    RENAME_NOREPLACE) == 0)
        return Moved::Done;
    if (errno == EEXIST)
        return Moved::Taken;
    // A file system without the flag: look first. Only this program's locked run moves files
    // into its own folders, so no one takes the name in between.
    if (errno != EINVAL && errno != ENOSYS) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return Moved::Failed;
    }
#endif
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(target.toStdString()), ec)))
        return Moved::Taken;
    std::filesystem::rename(std::filesystem::path(source.toStdString()),
                            std::filesystem::path(target.toStdString()), ec);
    if (!ec)
        return Moved::Done;
    *reason = QString::fromLocal8Bit(ec.message());
    return Moved::Failed;
}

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

QString moveToFreeName(const QString &from, const QString &to, QString *reason)
{
    QString why;
    if (!forceDirectories(QFileInfo(to).path(), &why)) {
        *reason = why;
        return {};
    }
    for (int number = 1; number < 10000; ++number) {
        const QString candidate = number == 1 ? to : numberedName(to, number);
        switch (moveIfFree(from, candidate, &why)) {
        case Moved::Done:
            return candidate;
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

} // namespace qs::fs
