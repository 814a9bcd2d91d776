#pragma once

#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// While alive, file access is checked as an ordinary user, so that folders without the
// needed permission bits really refuse access. A test run as root gives up its effective
// user and group (to "nobody"); restored on destruction. ok() is false where this cannot be
// done (no POSIX permissions, or the switch was refused); such tests skip.
class Unprivileged
{
public:
    Unprivileged()
    {
#ifdef Q_OS_UNIX
        if (geteuid() != 0) {
            m_ok = true;
            return;
        }
        m_switched = setegid(kNobody) == 0;
        m_ok = m_switched && seteuid(kNobody) == 0;
#endif
    }
    ~Unprivileged()
    {
#ifdef Q_OS_UNIX
        if (m_switched) {
            [[maybe_unused]] const int user = seteuid(0);
            [[maybe_unused]] const int group = setegid(0);
        }
#endif
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

    bool ok() const
    {
        return m_ok;
    }

private:
    static constexpr unsigned kNobody = 65534;
    bool m_ok = false;
    bool m_switched = false;
};

// Lets other users into a folder (QTemporaryDir makes them private to their owner).
inline bool openToEveryone(const QString &folder)
{
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
}
