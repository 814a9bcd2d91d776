#include "install/Undo.h"

#include "install/InstallJob.h"
#include "install/InstanceRecord.h"
#include "install/LocalFiles.h"
#include "platform/fs/FileLock.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qs {

namespace {

using Status = UndoItem::Status;

QString tr(const char *text)
{
    return QCoreApplication::translate("qs::Undo", text);
}

// One file of the generation undone, as the undo finds it before it moves anything.
struct Step
{
    const GenerationFile *file = nullptr;
    QString target;        // the file in the instance, absolute
    QString backup = {};   // what comes back, absolute; "" when nothing does
    QString restored = {}; // the SHA-256 of what comes back
    bool present = false;  // a file stands at the target
    bool changed = false;  // ... and it is not what the generation left there
};

class Undoer
{
public:
    Undoer(const QString &instance, bool dryRun) : m_instance(instance)
    {
        m_result.dryRun = dryRun;
    }

    UndoResult run()
    {
        fs::FileLock lock(QDir(m_instance).filePath(QStringLiteral(".quarrystone/lock")));
        if (const QString failure = m_result.dryRun ? QString() : lockFailure(lock);
            !failure.isEmpty())
            return refuse(UndoResult::Refused::Locked, failure);
        m_record = InstanceRecord::load(m_instance, &m_result.recordWarning);
        if (m_record.generations().isEmpty())
            return refuse(UndoResult::Refused::Nothing,
                          tr("Nothing to undo: no update of this instance is recorded."));
        m_generation = m_record.generations().last();
        m_result.undone = m_generation.time;
        if (!check())
            return m_result;
        if (m_result.dryRun)
            tell();
        else
            apply();
        return m_result;
    }

private:
    QString absolute(const QString &relative) const { return QDir(m_instance).filePath(relative); }

    // Undo moves files as an install does: one run at a time. Why it may not; "" when it may.
    QString lockFailure(fs::FileLock &lock) const
    {
        QString reason;
        const QString folder = QFileInfo(InstanceRecord::filePath(m_instance)).path();
        if (fs::forceDirectories(folder, &reason) && lock.tryLock())
            return {};
        return lockRefusal(lock, m_instance, reason);
    }

    UndoResult refuse(UndoResult::Refused why, const QString &text)
    {
        m_result.refused = why;
        m_result.refusal = text;
        return m_result;
    }

    bool gone(const QString &path)
    {
        refuse(UndoResult::Refused::BackupGone,
               tr("The backup of the last update is gone (%1); nothing was changed.")
                   .arg(QDir::toNativeSeparators(path)));
        return false;
    }

    // Looks at every file before anything moves: each backup must be there and readable.
    bool check()
    {
        const QString folder = m_generation.backupFolder;
        if (!folder.isEmpty() && !QFileInfo(absolute(folder)).isDir())
            return gone(absolute(folder));
        for (const GenerationFile &file : m_generation.files) {
            Step step{&file, absolute(file.path)};
            if (!file.before.isEmpty()) {
                step.backup = absolute(file.before);
                step.restored = lookAt(step.backup).exists
                                    ? readDigests(step.backup, false, false).sha256
                                    : QString();
                if (step.restored.isEmpty())
                    return gone(step.backup);
            }
            const QFileInfo target(step.target);
            step.present = lookAt(step.target).exists || target.isSymLink();
            step.changed =
                step.present && (file.now.isEmpty() || target.isSymLink() ||
                                 readDigests(step.target, false, false).sha256 != file.now);
            m_steps.append(step);
        }
        return true;
    }

    void tell()
    {
        for (const Step &step : m_steps) {
            if (step.changed)
                m_result.items.append(
                    {Status::Kept, step.target, {}, tr("changed since the update")});
            else if (step.present && step.backup.isEmpty())
                m_result.items.append({Status::Removed, step.target});
            if (!step.backup.isEmpty())
                m_result.items.append({Status::Restored, step.target, step.backup});
        }
    }

    // Moves the file at the target into the undo's backup folder; "" when it could not.
    QString moveAway(const Step &step, GenerationFile &undo)
    {
        QString reason;
        const QString moved = fs::moveToFreeName(
            step.target, QDir(m_backupFolder).filePath(step.file->path), &reason);
        if (moved.isEmpty()) {
            m_result.items.append(
                {Status::Failed,
                 step.target,
                 {},
                 tr("Cannot move the file to the backup folder: %1").arg(reason)});
            return {};
        }
        undo.before = pathWithin(m_instance, moved);
        if (step.changed) {
            m_result.items.append(
                {Status::Kept, step.target, moved, tr("changed since the update")});
        } else {
            m_record.noteBackup(backupKey(m_backupFolder, moved), step.file->now);
            if (step.backup.isEmpty())
                m_result.items.append({Status::Removed, step.target, moved});
        }
        return moved;
    }

    // Undoes one file; what it did goes into the undo's own generation.
    void undo(const Step &step, Generation &generation)
    {
        const GenerationFile &file = *step.file;
        GenerationFile undone{file.path};
        if (const RecordedFile *recorded = m_record.find(file.path))
            undone.recorded = *recorded;
        if (step.present && moveAway(step, undone).isEmpty())
            return; // left as it is, and recorded as it is
        QString reason;
        if (!step.backup.isEmpty() &&
            fs::moveToFreeName(step.backup, step.target, &reason).isEmpty())
            m_result.items.append({Status::Failed, step.target, step.backup,
                                   tr("Cannot restore the file: %1").arg(reason)});
        else if (!step.backup.isEmpty())
            m_result.items.append({Status::Restored, step.target, step.backup});
        if (!reason.isEmpty()) {
            m_record.remove(file.path); // nothing stands there now
        } else {
            undone.now = step.restored;
            if (file.recorded)
                m_record.put(*file.recorded);
            else
                m_record.remove(file.path);
        }
        if (!undone.before.isEmpty() || !undone.now.isEmpty())
            generation.files.append(undone);
    }

    void apply()
    {
        m_backupFolder = newBackupFolder(m_instance);
        Generation generation{generationTime(), m_generation.catalogueUrl, {}, m_generation.time};
        for (const Step &step : m_steps)
            undo(step, generation);
        if (QFileInfo::exists(m_backupFolder)) {
            generation.backupFolder = pathWithin(m_instance, m_backupFolder);
            m_result.backupFolder = m_backupFolder;
            m_result.keptFiles = pruneBackups(m_instance, m_backupFolder, m_record);
        }
        if (!generation.files.isEmpty())
            m_record.addGeneration(generation);
        if (const QString error = m_record.save(m_instance); !error.isEmpty()) {
            m_result.recordSaveFailed = true;
            m_result.recordWarning =
                QCoreApplication::translate("qs::InstallJob",
                                            "The instance record %1 could not be saved: %2")
                    .arg(QDir::toNativeSeparators(InstanceRecord::filePath(m_instance)), error);
        }
    }

    const QString m_instance;
    InstanceRecord m_record;
    Generation m_generation;
    QList<Step> m_steps;
    QString m_backupFolder;
    UndoResult m_result;
};

} // namespace

UndoResult undoLastGeneration(const QString &instance, bool dryRun)
{
    return Undoer(instance, dryRun).run();
}

} // namespace qs
