#include "platform/fs/FileSystem.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qs::fs {

namespace {

bool isDelimiter(QChar c)
{
#ifdef _WIN32
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// A NUL would silently cut the name the system sees, so such a path names nothing.
bool hasNul(const QString &path)
{
    return path.contains(QChar(u'\0'));
}

std::filesystem::path nativePath(const QString &path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    // The bytes Qt itself would hand to the system for this name.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The failures that mean "there is nothing there": the entry or one of its folders is
// missing, the name cannot exist, or a link leads nowhere. Every other failure (access
// denied, I/O error, device not ready) means something may well be there.
bool meansNotFound(const std::error_code &ec)
{
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
        ec == std::errc::filename_too_long || ec == std::errc::invalid_argument ||
        ec == std::errc::too_many_symbolic_link_levels)
        return true;
#ifdef _WIN32
    if (ec.category() == std::system_category()) {
        switch (ec.value()) {
        case 2:   // ERROR_FILE_NOT_FOUND
        case 3:   // ERROR_PATH_NOT_FOUND
        case 53:  // ERROR_BAD_NETPATH
        case 123: // ERROR_INVALID_NAME
            return true;
        default:
            break;
        }
    }
#endif
    return false;
}

QString withoutTrailingDelimiters(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && isDelimiter(path.at(end - 1)))
        --end;
    return path.left(end);
}

// The folder part of path without its delimiter: "/a" for "/a/b", "/" for "/a", "" for "a".
QString parentFolder(const QString &path)
{
    qsizetype i = path.size() - 1;
    while (i >= 0 && !isDelimiter(path.at(i)))
        --i;
    if (i < 0)
        return {};
    return i == 0 ? path.left(1) : withoutTrailingDelimiters(path.left(i + 1));
}

#ifndef _WIN32
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Creates "<path>.XXXXXX" (six random letters or digits) for writing, never an existing file;
// its descriptor, or -1 with errno set.
int createBeside(const QByteArray &path, QByteArray &created)
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = path + '.';
        for (int i = 0; i < 6; ++i)
            created += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
        const int fd = ::open(created.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes all of `bytes`; 0 when done, else the errno of the failed write.
int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : ENOSPC;
        data += written;
        left -= size_t(written);
    }
    return 0;
}

// Writes, flushes and closes the new file, each step checked; 0 when done, else the errno of
// the step that failed (the descriptor is closed either way).
int fillAndClose(int fd, const QByteArray &bytes)
{
    int error = writeAll(fd, bytes);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}
#endif

} // namespace

bool directoryExists(const QString &path)
{
    if (path.isEmpty() || hasNul(path))
        return false;
    std::error_code ec;
    const auto status = std::filesystem::status(nativePath(path), ec);
    if (!ec)
        return status.type() == std::filesystem::file_type::directory;
    return !meansNotFound(ec);
}

bool fileExists(const QString &path)
{
    if (path.isEmpty() || hasNul(path))
        return false;
    std::error_code ec;
    const auto status = std::filesystem::status(nativePath(path), ec);
    return !ec && std::filesystem::exists(status) &&
           status.type() != std::filesystem::file_type::directory;
}

bool forceDirectories(const QString &path, QString *reason)
{
    if (path.isEmpty())
        throw Error(QStringLiteral("Unable to create directory"));
    if (hasNul(path)) {
        if (reason)
            *reason = QStringLiteral("The name holds a NUL character");
        return false;
    }
    const QString folder = withoutTrailingDelimiters(path);
    if (directoryExists(folder))
        return true;
    const QString parent = parentFolder(folder);
    if (!parent.isEmpty() && parent != folder && !forceDirectories(parent, reason))
        return false;
    std::error_code ec;
    std::filesystem::create_directory(nativePath(folder), ec);
    // No error also when another process made the folder in the meantime.
    if (ec && reason)
        *reason = QString::fromLocal8Bit(ec.message());
    return !ec;
}

QString syncFile(const QFileDevice &file)
{
#ifdef _WIN32
    if (_commit(file.handle()) == 0)
        return {};
#else
    if (::fdatasync(file.handle()) == 0)
        return {};
#endif
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString syncFolder(const QString &folder)
{
#ifdef _WIN32
    Q_UNUSED(folder);
    return {}; // NTFS commits renames in its journal; a folder cannot be opened for flushing
#else
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder at all; that is no reason to fail a download.
    if (result == 0 || error == EINVAL || error == EROFS)
        return {};
    return QString::fromLocal8Bit(std::strerror(error));
#endif
}

QString syncFileSystem(const QString &path)
{
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int result = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    return result == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
#else
    Q_UNUSED(path);
    return QStringLiteral("not supported");
#endif
}

QString writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    // A link stays a link: the file it leads to is the one replaced.
    const QFileInfo info(path);
    const QString target =
        info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
#ifdef _WIN32
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
#else
    const QByteArray name = QFile::encodeName(target);
    QByteArray temporary;
    const int fd = createBeside(name, temporary);
    if (fd < 0)
        return systemError(errno);
    struct stat old = {};
    if (::stat(name.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777); // a copy with other permissions is still the data
    int error = fillAndClose(fd, bytes);
    if (error == 0 && ::rename(temporary.constData(), name.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.constData());
        return systemError(error);
    }
    // The new file is in place whatever this says; a folder that cannot be flushed is no
    // reason to call the write failed.
    syncFolder(QFileInfo(target).path());
    return {};
#endif
}

qsizetype maxNameLength(const QString &folder)
{
#ifdef _WIN32
    Q_UNUSED(folder);
    return 255;
#else
    errno = 0;
    const long length = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return length > 0 ? qsizetype(length) : 255;
#endif
}

qsizetype encodedNameLength(const QString &name)
{
#ifdef _WIN32
    return name.size(); // UTF-16 code units, as NTFS counts them
#else
    return QFile::encodeName(name).size();
#endif
}

qsizetype NameLengthLimits::of(const QString &folder)
{
    if (const auto known = m_known.constFind(folder); known != m_known.constEnd())
        return *known;
    // The folder may not exist yet: ask the nearest one that does.
    QString existing = folder;
    while (!existing.isEmpty() && !directoryExists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/', existing.size() - 2);
        existing = slash <= 0 ? QString() : existing.left(slash);
    }
    const qsizetype limit = maxNameLength(existing.isEmpty() ? QStringLiteral(".") : existing);
    m_known.insert(folder, limit);
    return limit;
}

PathStatus pathStatus(const QString &path)
{
    if (path.isEmpty() || hasNul(path))
        return {};
#ifdef _WIN32
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.isDir(), info.size(), info.lastModified().toMSecsSinceEpoch()};
#else
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, S_ISDIR(status.st_mode), qint64(status.st_size),
            qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000};
#endif
}

QString includeTrailingPathDelimiter(const QString &path)
{
    if (path.isEmpty() || isDelimiter(path.back()))
        return path;
    return path + u'/';
}

QString executableFolder()
{
    return includeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
}

} // namespace qs::fs
