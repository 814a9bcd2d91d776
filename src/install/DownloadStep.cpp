#include "install/DownloadStep.h"

namespace qs {

QList<download::Request> downloadRequests(const InstallPlan &plan, const QList<ModEntry> &entries)
{
    QList<download::Request> requests;
    requests.reserve(plan.downloads.size());
    for (const PlannedDownload &planned : plan.downloads) {
        const ModEntry &entry = entries[planned.entry];
        download::Request request = download::requestInto(entry.url, planned.folder, planned.file);
        request.expected = {entry.size, entry.sha1, entry.sha256, entry.sha512};
        request.ifNoneMatch = planned.ifNoneMatch;
        request.ifModifiedSince = planned.ifModifiedSince;
        request.backupPath = planned.backupPath;
        requests.append(request);
    }
    return requests;
}

DownloadedEntry fromDownload(const download::ItemResult &item)
{
    using From = download::ItemResult::Status;
    using To = EntryResult::Status;
    // The engine ends a file downloaded, current, failed or cancelled, nothing else.
    To status = To::Failed;
    if (item.status == From::Installed)
        status = To::Installed;
    else if (item.status == From::UpToDate)
        status = To::UpToDate;
    else if (item.status == From::Cancelled)
        status = To::Cancelled;
    return {EntryResult{status, item.url, item.path, item.reason, item.backup},
            WrittenFile{item.size, item.sha256, item.etag, item.lastModified}};
}

} // namespace qs
