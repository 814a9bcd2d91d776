#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace qs::fs {

// An exclusive lock on a file, held while the object lives. The system releases it when the
// process ends, however it ends, so a killed run never leaves an instance locked. The holder
// writes its process id into the file for the next one to name.
class FileLock
{
public:
    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Takes the lock when no one holds it; false at once otherwise (error() says why when the
    // file could not be opened at all, holder() names the other process when it could).
    bool tryLock();
    // Takes the lock, waiting while another process holds it; false with error() set when the
    // file cannot be opened, or when `cancelled` answers true while waiting.
    template <class Cancelled> bool lock(Cancelled cancelled)
    {
        while (!tryLock()) {
            if (!m_error.isEmpty() || cancelled())
                return false;
            waitABit();
        }
        return true;
    }
    void unlock();
    bool isLocked() const { return m_locked; }

    // The process id the holder wrote into the file; 0 when none could be read.
    qint64 holder() const { return m_holder; }
    // Why the lock file could not be opened; "" otherwise.
    const QString &error() const { return m_error; }

private:
    static void waitABit();
    qint64 readHolder() const;

    QString m_path;
    int m_fd = -1;                         // where flock is there
    std::unique_ptr<QLockFile> m_lockFile; // elsewhere
    bool m_locked = false;
    qint64 m_holder = 0;
    QString m_error;
};

// A temporary file shared folders hold while one program writes it: the writer marks its open
// file in use; anyone else removes it only while no one does. A file a killed writer left is
// no longer in use (the system released the mark), so the next run can clear it.
void markInUse(int fd);

// Removes the file (never a link's target) unless a writer marks it in use: true when it is
// gone.
bool removeUnlessInUse(const QString &path);

} // namespace qs::fs
