#include "platform/fs/FileLock.h"

#include <QFile>
#include <QLockFile>
#include <QThread>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace qs::fs {

#ifdef Q_OS_UNIX

void markInUse(int fd)
{
    // A shared lock per writer; a remover asks for the exclusive one and gets it only when
    // no writer holds theirs.
    if (fd >= 0)
        ::flock(fd, LOCK_SH);
}

bool removeUnlessInUse(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool unused = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = unused && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

#else

void markInUse(int) {}

bool removeUnlessInUse(const QString &path)
{
    return QFile::remove(path);
}

#endif

FileLock::FileLock(QString path) : m_path(std::move(path)) {}

FileLock::~FileLock()
{
    unlock();
}

#ifdef Q_OS_UNIX

bool FileLock::tryLock()
{
    if (m_locked)
        return true;
    m_error.clear();
    m_holder = 0;
    if (m_fd < 0) {
        const QByteArray name = QFile::encodeName(m_path);
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (m_fd < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    // flock, not fcntl: its lock belongs to this open file, so a second lock taken in the same
    // process (a second job) is refused too, and closing another handle of the file keeps it.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
        m_holder = readHolder();
        return false;
    }
    m_locked = true;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Only a hint for the next run's message: a failed write takes nothing from the lock.
    if (::ftruncate(m_fd, 0) == 0) [[maybe_unused]]
        const auto written = ::pwrite(m_fd, pid.constData(), pid.size(), 0);
    return true;
}

void FileLock::unlock()
{
    if (m_fd < 0)
        return;
    if (m_locked) [[maybe_unused]]
        const int cleared = ::ftruncate(m_fd, 0);
    ::close(m_fd); // releases the lock
    m_fd = -1;
    m_locked = false;
}

qint64 FileLock::readHolder() const
{
    char buffer[32] = {};
    const ssize_t got = ::pread(m_fd, buffer, sizeof buffer - 1, 0);
    if (got <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(buffer, got).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

#else

// Elsewhere the lock is QLockFile's: a file that exists while it is held; one left by a run
// that crashed names a process that is gone, and is taken over.
bool FileLock::tryLock()
{
    if (m_locked)
        return true;
    m_error.clear();
    m_holder = 0;
    if (!m_lockFile)
        m_lockFile = std::make_unique<QLockFile>(m_path);
    if (m_lockFile->tryLock(0)) {
        m_locked = true;
        return true;
    }
    if (m_lockFile->error() == QLockFile::LockFailedError)
        m_holder = readHolder();
    else
        m_error = QStringLiteral("Cannot create the lock file %1").arg(m_path);
    return false;
}

void FileLock::unlock()
{
    if (m_lockFile && m_locked)
        m_lockFile->unlock();
    m_locked = false;
}

qint64 FileLock::readHolder() const
{
    qint64 pid = 0;
    QString host, application;
    return m_lockFile && m_lockFile->getLockInfo(&pid, &host, &application) ? pid : 0;
}

#endif

void FileLock::waitABit()
{
    QThread::msleep(200);
}

} // namespace qs::fs
