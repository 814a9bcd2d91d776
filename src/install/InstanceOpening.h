#pragma once

#include "install/InstallResult.h"
#include "install/InstanceFolder.h"
#include "install/InstanceRecord.h"
#include "install/ModTypes.h"

#include <QString>

#include <functional>

// How an install opens the instance it changes, and reads its record.
namespace qs {

struct LockWait
{
    bool wait = false; // wait while another run holds the lock, instead of refusing
    std::function<bool()> cancelled = {};              // answers true to stop waiting
    std::function<void(const QString &)> waiting = {}; // told once when the wait begins
};

// Opens `instance` for a run that changes it: takes `lock`, the instance's (one run at a time per
// instance: a second one would pick the same backup names and take over the first one's files),
// finishes an undo stopped half way, and clears what a killed run left in the type folders.
// False when the run cannot go on: `result` says why (refused, or cancelled while waiting).
bool openInstance(const QString &instance, InstanceLock &lock, const LockWait &wait,
                  const InstanceFolders &folders, InstallResult &result);

// The instance's record, its warning in result.recordWarning; a type folder linked out of the
// instance is noted in result.notes.
InstanceRecord loadInstanceRecord(const QString &instance, InstallResult &result);

} // namespace qs
