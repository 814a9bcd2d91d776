#include "install/DownloadStep.h"

#include <QRegularExpression>

namespace qs {

namespace {

// The cause of a download's failure: its kind, and its text without what differs from one try
// of the same cause to the next. curl tells the time a connection took, which would part
// identical causes: "Failed to connect to host port 80 after 3 ms: ...".
FailureCause causeOf(const download::ItemResult &item)
{
    if (item.kind == net::ErrorKind::None)
        return {};
    static const QRegularExpression elapsed(QStringLiteral(" after \\d+ ms\\b"));
    return {item.kind, item.reason.simplified().remove(elapsed), item.httpStatus};
}

} // namespace

QList<download::Request> downloadRequests(const InstallPlan &plan, const QList<ModEntry> &entries)
{
    QList<download::Request> requests;
    requests.reserve(plan.downloads.size());
    for (const PlannedDownload &planned : plan.downloads) {
        const ModEntry &entry = entries[planned.entry];
        download::Request request = download::requestInto(entry.url, planned.folder, planned.file);
        request.expected = {entry.size, entry.sha1, entry.sha256, entry.sha512, entry.md5};
        request.ifNoneMatch = planned.ifNoneMatch;
        request.ifModifiedSince = planned.ifModifiedSince;
        request.validatorsFrom = planned.validatorsFrom;
        request.mirrors = entry.mirrors;
        request.backupPath = planned.backupPath;
        request.backupBelow = planned.backupBelow;
        requests.append(request);
    }
    return requests;
}

DownloadedEntry fromDownload(const download::ItemResult &item)
{
    using From = download::ItemResult::Status;
    using To = EntryResult::Status;
    To status = To::Failed;
    switch (item.status) {
    case From::Downloaded:
        status = To::Installed;
        break;
    case From::NotModified:
        status = To::UpToDate;
        break;
    case From::Failed:
        status = To::Failed;
        break;
    case From::Cancelled:
        status = To::Cancelled;
        break;
    }
    EntryResult result{status, item.url, item.path, item.reason, item.backup};
    result.downloadCause = causeOf(item);
    return {result,
            WrittenFile{item.size, item.sha256, item.etag, item.lastModified, item.servedFrom}};
}

} // namespace qs
