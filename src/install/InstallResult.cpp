#include "install/InstallResult.h"

#include <QCoreApplication>

#include <algorithm>

namespace qs {

using Status = EntryResult::Status;

EntryResult EntryResult::notStarted(const QString &url)
{
    return {Status::NotStarted, url, {}, cancelledBeforeStartReason()};
}

QString cancelledBeforeStartReason()
{
    return QCoreApplication::translate("qs::InstallJob", "Cancelled before it started");
}

bool isCancelled(const EntryResult &item)
{
    return item.status == Status::Cancelled || item.status == Status::NotStarted;
}

bool isFailure(const EntryResult &item)
{
    return item.status == Status::Failed || (item.status == Status::Skipped && !item.leftOut);
}

FailureCause causeOf(const EntryResult &item)
{
    if (item.downloadCause.kind != net::ErrorKind::None)
        return item.downloadCause;
    return {net::ErrorKind::None, item.reason.simplified()};
}

bool retryCanMend(const EntryResult &item)
{
    if (isCancelled(item))
        return true;
    if (item.status != Status::Failed)
        return false;
    const FailureCause &cause = item.downloadCause;
    return net::isTransient({cause.kind, {}, cause.httpStatus});
}

QList<qsizetype> retryableEntries(const InstallResult &result)
{
    QList<qsizetype> entries;
    for (qsizetype i = 0; i < result.entryIndexes.size() && i < result.items.size(); ++i) {
        const EntryResult &item = result.items[i];
        if (retryCanMend(item))
            entries.append(result.entryIndexes[i]);
    }
    return entries;
}

qsizetype countOf(const QList<EntryResult> &results, Status status)
{
    return std::count_if(results.begin(), results.end(),
                         [status](const EntryResult &item) { return item.status == status; });
}

qsizetype installedCount(const QList<EntryResult> &results)
{
    return countOf(results, Status::Installed);
}

} // namespace qs
