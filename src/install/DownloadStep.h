#pragma once

#include "install/InstallPlan.h"
#include "install/InstallResult.h"
#include "install/LocalFiles.h"
#include "install/ModEntry.h"
#include "platform/download/DownloadBatch.h"

#include <QList>

// Where install meets the download engine: the one place that builds its items and reads its
// results.
namespace qs {

// The download engine's requests for the plan's downloads, in the plan's order, each to the
// target the plan worked out.
QList<download::Request> downloadRequests(const InstallPlan &plan, const QList<ModEntry> &entries);

// A download's result as install tells it, its failure's kind and datum kept
// (EntryResult::downloadCause), and what it wrote for the record.
struct DownloadedEntry
{
    EntryResult result;
    WrittenFile written;
};

DownloadedEntry fromDownload(const download::ItemResult &item);

} // namespace qs
