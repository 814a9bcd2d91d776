#include "install/Retirement.h"

#include "install/LocalFiles.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>

namespace qs {

namespace {

// Whether retiring `going` files looks like a catalogue that lost its entries rather than an
// update: the instance would lose more than half of its recorded files, counting the new files
// that come in their place (an update that renames every file brings as many as it retires).
bool lostMostFiles(const InstallPlan &plan, const InstanceRecord &record, qsizetype going)
{
    QSet<QString> added;
    for (const PlannedEntry &planned : plan.entries)
        if (!planned.relative.isEmpty() && !record.find(planned.relative))
            added.insert(planned.relative);
    return (going - added.size()) * 2 > record.files().size();
}

} // namespace

bool refusedManyToRemove(const InstallPlan &plan, const InstanceRecord &record,
                         const InstallOptions &options, bool emptyCatalogue, InstallResult &result)
{
    const qsizetype going = options.noRemove ? 0 : droppedFiles(plan, record).size();
    if (options.confirmedRemoval || (emptyCatalogue && options.allowEmpty) ||
        !lostMostFiles(plan, record, going))
        return false;
    result.toRemove = int(going);
    result.recorded = int(record.files().size());
    result.items.clear();
    result.entryIndexes.clear();
    result.refused = InstallResult::Refused::ManyToRemove;
    result.refusal =
        QCoreApplication::translate("qs::InstallJob", "The catalogue no longer lists %1 of the %2 "
                                                      "files installed here; nothing was changed.")
            .arg(going)
            .arg(record.files().size());
    return true;
}

void retireDropped(const QStringList &dropped, const QString &instance, bool noRemove,
                   InstallResult &result,
                   const std::function<QList<EntryResult>(const QStringList &)> &retire)
{
    using Status = EntryResult::Status;
    if (noRemove) {
        result.keptDropped = existingFiles(dropped, instance);
        return;
    }
    const bool blocked =
        result.cancelled ||
        std::any_of(result.items.begin(), result.items.end(), [](const EntryResult &item) {
            return item.status == Status::Failed || item.status == Status::Cancelled;
        });
    if (blocked) {
        result.retirePending = int(dropped.size());
        return;
    }
    result.items += retire(dropped);
}

} // namespace qs
