#pragma once

#include "install/InstallOptions.h"
#include "install/InstallPlan.h"
#include "install/InstallResult.h"
#include "install/InstanceRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace qs {

// Refuses a batch that would retire most of the recorded files (InstallResult::Refused::
// ManyToRemove, its counts and its text in `result`, no item kept), unless the options confirm
// it or allow an empty catalogue that is empty. True when refused.
bool refusedManyToRemove(const InstallPlan &plan, const InstanceRecord &record,
                         const InstallOptions &options, bool emptyCatalogue, InstallResult &result);

// What becomes of the files the catalogue dropped (`dropped`, relative to `instance`, in record
// order) once the batch's entries ended as `result` tells. With `noRemove` they stay: the ones
// on disk go to result.keptDropped. After a cancel, or an entry that failed or was cancelled,
// they wait for a batch without one (result.retirePending). Else `retire` takes them and gives
// their items, which are added to result.items. The run moves them; its dry run, deciding the
// same way, tells the ones that would go.
void retireDropped(const QStringList &dropped, const QString &instance, bool noRemove,
                   InstallResult &result,
                   const std::function<QList<EntryResult>(const QStringList &)> &retire);

} // namespace qs
