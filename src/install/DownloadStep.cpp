#include "install/DownloadStep.h"

namespace qs {

QList<download::WebCopyItem> downloadItems(const InstallPlan &plan, const QList<ModEntry> &entries)
{
    QList<download::WebCopyItem> items;
    items.reserve(plan.downloads.size());
    for (const PlannedDownload &planned : plan.downloads) {
        const ModEntry &entry = entries[planned.entry];
        items.append(download::WebCopyItem{
            entry.url,
            planned.folder,
            download::ExpectedContent{entry.size, entry.sha1, entry.sha256, entry.sha512},
            planned.ifNoneMatch,
            planned.ifModifiedSince,
            planned.backupPath,
        });
    }
    return items;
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
