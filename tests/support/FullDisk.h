#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qs::test {

// A small file system (tmpfs, 64 KiB unless told) mounted on an existing empty folder for the
// life of the object, so that a test can fill it and see a real "No space left on device".
// mounted() is false where the machine does not let the test mount one (no root): such tests
// skip.
class FullDisk
{
public:
    explicit FullDisk(const QString &folder, const QByteArray &size = "64k")
        : m_folder(QFile::encodeName(folder))
    {
        m_mounted =
            ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, ("size=" + size).constData()) == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool mounted() const { return m_mounted; }

    // Takes up every free byte with a file named "filler", then gives back `room` bytes (a
    // multiple of 4 KiB, the file system's page); true when that worked.
    bool fill(qint64 room = 0) const
    {
        const int fd = ::open((m_folder + "/filler").constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        int error = 0;
        for (qint64 written = 0; written < (1 << 20) && error == 0;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(block.size()));
            if (n < 0)
                error = errno;
            else
                written += n;
        }
        // Whatever remains of the last page is taken byte by byte.
        while (error == ENOSPC && ::write(fd, "f", 1) == 1) {
        }
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool left = room == 0 || (size >= room && ::ftruncate(fd, size - room) == 0);
        ::close(fd);
        return error == ENOSPC && left;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

} // namespace qs::test
