#include "install/InstanceOpening.h"

#include "install/LocalFiles.h"
#include "install/Undo.h"

#include <QCoreApplication>
#include <QDir>

namespace qs {

namespace {

bool refused(InstallResult &result, InstallResult::Refused why, const QString &text)
{
    result.refused = why;
    result.refusal = text;
    return false;
}

bool takeLock(InstanceLock &lock, const LockWait &wait, InstallResult &result)
{
    switch (lock.take(wait.wait, wait.cancelled, wait.waiting)) {
    case InstanceLock::Outcome::Taken:
        return true;
    case InstanceLock::Outcome::Cancelled:
        result.cancelled = true;
        return false;
    case InstanceLock::Outcome::Held:
        return refused(result, InstallResult::Refused::Locked, lock.refusal());
    case InstanceLock::Outcome::Unusable:
        return refused(result, InstallResult::Refused::Unusable, lock.refusal());
    }
    return false;
}

// An undo stopped half way is finished before anything else changes the instance: the record
// it saves is the one this run plans from. False when it could not be finished.
bool finishUndo(const QString &instance, InstallResult &result)
{
    if (!hasInterruptedUndo(instance))
        return true;
    const UndoResult undone = finishInterruptedUndo(instance);
    if (undone.recordSaveFailed)
        return refused(result, InstallResult::Refused::Unusable, undone.recordWarning);
    if (undone.resumed)
        result.notes.append(QCoreApplication::translate(
            "qs::InstallJob", "An undo that was stopped before it was done was finished first."));
    for (const UndoItem &item : undone.items) {
        if (item.status == UndoItem::Status::Failed)
            result.notes.append(QDir::toNativeSeparators(item.path) + QStringLiteral(": ") +
                                item.reason);
    }
    return true;
}

} // namespace

bool openInstance(const QString &instance, InstanceLock &lock, const LockWait &wait,
                  const InstanceFolders &folders, InstallResult &result)
{
    if (!takeLock(lock, wait, result) || !finishUndo(instance, result))
        return false;
    removeLeftovers(instance, folders);
    return true;
}

InstanceRecord loadInstanceRecord(const QString &instance, InstallResult &result)
{
    InstanceRecord record = InstanceRecord::load(instance, &result.recordWarning);
    for (const QString &link : linkedTypeFolders(instance))
        result.notes.append(QCoreApplication::translate("qs::InstallJob",
                                                        "%1: a link out of the instance; its "
                                                        "files are installed where it leads")
                                .arg(link));
    return record;
}

} // namespace qs
