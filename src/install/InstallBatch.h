#pragma once

#include "catalogue/uXML.h"
#include "platform/download/WebCopy.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace qs {

// The instance subfolder for a mod type ("Mod" -> "Mods/", ...), exact and case-sensitive;
// nothing for any other type.
std::optional<QString> installSubfolder(const QString &modType);

// The sentence "Download Mods" shows instead of starting when the instance folder does not
// exist or no catalogue has been bound (modList null); nothing when the batch may start.
std::optional<QString> downloadPrecondition(const QString &instanceFolder,
                                            const IXMLModsType *modList);

// Where each catalogue entry of one batch went, in catalogue order: the index of its item in
// the WebCopy list, or, for an entry that got no item, its result (skipped, with the reason).
struct BatchPlan
{
    using Entry = std::variant<qsizetype, download::ItemResult>;
    QList<Entry> entries;
};

// Fills webCopy's item list from the catalogue, one item per entry of a known type, in
// catalogue order, creating each target folder at once. Entries of an unknown type get no
// item and no folder; the plan records them as skipped. Throws Error when an entry cannot be
// read; items added so far stay in the list.
BatchPlan buildBatch(IXMLModsType &mods, const QString &instanceFolder, download::WebCopy &webCopy);

// One result per catalogue entry of `plan`, in catalogue order: the skipped ones as planned,
// the others from `batch`. `items` is the WebCopy list the plan was built into; an item the
// batch never tried (a cancelled batch stops early) comes back skipped, "Cancelled before it
// started". An empty plan gives an empty list.
QList<download::ItemResult> resultsInCatalogueOrder(const BatchPlan &plan,
                                                    const download::BatchResult &batch,
                                                    const QList<download::WebCopyItem> &items);

// The message box text listing every failed or skipped item with its reason; "" when every
// item was installed.
QString failureSummary(const QList<download::ItemResult> &results);

// How many of the results are installed files.
qsizetype installedCount(const QList<download::ItemResult> &results);

// The status bar text after a batch: "3 files installed" ("1 file installed").
QString installedSummary(const QList<download::ItemResult> &results);

} // namespace qs
