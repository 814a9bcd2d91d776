#pragma once

#include "platform/fs/FileLock.h"

#include <QString>

#include <functional>

namespace qs {

// The folder this program keeps inside an instance, ".quarrystone", and every name in it.
// Nothing in it is ever reached through a link: the folder itself, the record, the lock, the
// backup folders and the undo's journal must be what they look like, or a run refuses.
class InstanceFolder
{
public:
    explicit InstanceFolder(QString instance);

    const QString &instance() const { return m_instance; }
    QString own() const;           // "<instance>/.quarrystone"
    QString lockFile() const;      // ".../lock": held by the run that changes the instance
    QString recordFile() const;    // ".../installed.json": the instance record
    QString undoJournal() const;   // ".../undo.json": an undo under way
    QString removedFolder() const; // ".../removed": a backup folder per generation
    QString keptFolder() const;    // ".../kept": the person's files out of pruned backups

    // The name of the folder inside the instance: ".quarrystone".
    static QString ownName();
    // The name of the backup folders' folder inside it: "removed".
    static QString removedName();

    // Why the folder cannot be used: it, or one of the names it holds, is a link, or a file
    // where a folder belongs, or the lock is no file; "" when it can, also when nothing is
    // there yet.
    QString problem() const;

    // Makes the folder where it is missing, never through a link; "" when it is there now,
    // else the system's reason.
    QString make() const;

private:
    QString m_instance;
};

// "Another Quarrystone is installing into this instance (pid N)."
QString lockedText(qint64 pid);

// The instance's lock, taken by every run that changes the instance (install, undo) and held
// while the object lives.
class InstanceLock
{
public:
    enum class Outcome
    {
        Taken,
        Held,      // another run holds it; refusal() is lockedText()
        Unusable,  // the folder or the lock file cannot be used; refusal() says why
        Cancelled, // `cancelled` answered true while waiting
    };

    explicit InstanceLock(const QString &instance);

    // Takes the lock. With `wait`, waits while another run holds it, telling `waiting` once
    // (with lockedText()) and stopping when `cancelled` answers true.
    Outcome take(bool wait = false, const std::function<bool()> &cancelled = {},
                 const std::function<void(const QString &)> &waiting = {});

    // Why the lock was not taken; "" when it was.
    const QString &refusal() const { return m_refusal; }

private:
    Outcome unusable(const QString &why);

    InstanceFolder m_folder;
    fs::FileLock m_lock;
    QString m_refusal;
};

} // namespace qs
