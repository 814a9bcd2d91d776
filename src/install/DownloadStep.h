#pragma once

#include "install/InstallPlan.h"
#include "install/InstallResult.h"
#include "install/LocalFiles.h"
#include "install/ModEntry.h"
#include "platform/download/WebCopy.h"

#include <QList>

// Where install meets the download engine: the one place that builds its items and reads its
// results.
namespace qs {

// The download engine's items for the plan's downloads, in the plan's order.
QList<download::WebCopyItem> downloadItems(const InstallPlan &plan, const QList<ModEntry> &entries);

// A download's result as install tells it, and what it wrote for the record.
struct DownloadedEntry
{
    EntryResult result;
    WrittenFile written;
};

DownloadedEntry fromDownload(const download::ItemResult &item);

} // namespace qs
