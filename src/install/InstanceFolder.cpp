#include "install/InstanceFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace qs {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("qs::InstallJob", text);
}

enum class Kind
{
    Missing,
    Folder,
    File,
    Link,
    Other, // a device, a socket, a pipe
};

// What stands at `path`, links not followed. A path that cannot be looked at counts as
// missing: the step that uses it says why.
Kind kindAt(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return Kind::Missing;
    if (S_ISLNK(status.st_mode))
        return Kind::Link;
    if (S_ISDIR(status.st_mode))
        return Kind::Folder;
    return S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
#else
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction())
        return Kind::Link;
    if (!info.exists())
        return Kind::Missing;
    return info.isDir() ? Kind::Folder : Kind::File;
#endif
}

// Why `path` cannot be used as a `wanted` (Folder or File); "" when it can or is missing.
QString problemAt(const QString &path, Kind wanted)
{
    const Kind kind = kindAt(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (kind == Kind::Missing || kind == wanted)
        return {};
    if (kind == Kind::Link)
        return tr("%1 is a link. Quarrystone keeps its own files in the instance and follows no "
                  "link out of it: remove the link and try again.")
            .arg(shown);
    if (wanted == Kind::Folder)
        return tr("%1 is not a folder. Quarrystone keeps its own files there: move it away and "
                  "try again.")
            .arg(shown);
    return tr("%1 is not a file. Quarrystone keeps its own files there: move it away and try "
              "again.")
        .arg(shown);
}

} // namespace

InstanceFolder::InstanceFolder(QString instance) : m_instance(std::move(instance)) {}

QString InstanceFolder::ownName()
{
    return QStringLiteral(".quarrystone");
}

QString InstanceFolder::own() const
{
    return QDir(m_instance).filePath(ownName());
}

QString InstanceFolder::lockFile() const
{
    return QDir(own()).filePath(QStringLiteral("lock"));
}

QString InstanceFolder::recordFile() const
{
    return QDir(own()).filePath(QStringLiteral("installed.json"));
}

QString InstanceFolder::undoJournal() const
{
    return QDir(own()).filePath(QStringLiteral("undo.json"));
}

QString InstanceFolder::removedName()
{
    return QStringLiteral("removed");
}

QString InstanceFolder::removedFolder() const
{
    return QDir(own()).filePath(removedName());
}

QString InstanceFolder::keptFolder() const
{
    return QDir(own()).filePath(QStringLiteral("kept"));
}

QString InstanceFolder::problem() const
{
    if (QString why = problemAt(own(), Kind::Folder); !why.isEmpty())
        return why;
    for (const QString &folder : {removedFolder(), keptFolder()}) {
        if (QString why = problemAt(folder, Kind::Folder); !why.isEmpty())
            return why;
    }
    // The lock must be a file to be taken at all. The record and the journal are refused only
    // as links: anything else in their place fails their save with the system's reason.
    if (QString why = problemAt(lockFile(), Kind::File); !why.isEmpty())
        return why;
    for (const QString &file : {recordFile(), undoJournal()}) {
        if (kindAt(file) == Kind::Link)
            return problemAt(file, Kind::File);
    }
    return {};
}

QString InstanceFolder::make() const
{
#ifdef Q_OS_UNIX
    // mkdir never follows a link at its last name: a link made in between fails it.
    if (::mkdir(QFile::encodeName(own()).constData(), 0777) != 0 && errno != EEXIST)
        return QString::fromLocal8Bit(std::strerror(errno));
#else
    if (!QDir().mkpath(own()))
        return tr("Cannot create the folder");
#endif
    return problemAt(own(), Kind::Folder);
}

QString lockedText(qint64 pid)
{
    return pid > 0 ? tr("Another Quarrystone is installing into this instance (pid %1).").arg(pid)
                   : tr("Another Quarrystone is installing into this instance.");
}

InstanceLock::InstanceLock(const QString &instance)
    : m_folder(instance), m_lock(m_folder.lockFile())
{
}

InstanceLock::Outcome InstanceLock::unusable(const QString &why)
{
    m_refusal = tr("Cannot lock the instance folder %1: %2")
                    .arg(QDir::toNativeSeparators(m_folder.instance()), why);
    return Outcome::Unusable;
}

InstanceLock::Outcome InstanceLock::take(bool wait, const std::function<bool()> &cancelled,
                                         const std::function<void(const QString &)> &waiting)
{
    m_refusal.clear();
    if (const QString why = m_folder.problem(); !why.isEmpty()) {
        m_refusal = why;
        return Outcome::Unusable;
    }
    if (const QString why = m_folder.make(); !why.isEmpty())
        return unusable(why);
    if (m_lock.tryLock())
        return Outcome::Taken;
    if (!m_lock.error().isEmpty())
        return unusable(m_lock.error());
    if (!wait) {
        m_refusal = lockedText(m_lock.holder());
        return Outcome::Held;
    }
    if (waiting)
        waiting(lockedText(m_lock.holder()));
    if (m_lock.lock([&cancelled] { return cancelled && cancelled(); }))
        return Outcome::Taken;
    if (!m_lock.error().isEmpty())
        return unusable(m_lock.error());
    return Outcome::Cancelled;
}

} // namespace qs
