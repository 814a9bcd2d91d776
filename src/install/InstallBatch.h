#pragma once

#include "catalogue/uXML.h"
#include "platform/download/WebCopy.h"

#include <QList>
#include <QString>
#include <optional>

namespace qs {

// The instance subfolder for a mod type ("Mod" -> "Mods/", ...), exact and case-sensitive;
// nothing for any other type.
std::optional<QString> installSubfolder(const QString &modType);

// The sentence "Download Mods" shows instead of starting when the instance folder does not
// exist or no catalogue has been bound (modList null); nothing when the batch may start.
std::optional<QString> downloadPrecondition(const QString &instanceFolder,
                                            const IXMLModsType *modList);

// Fills webCopy's item list from the catalogue, one item per entry of a known type, in
// catalogue order, creating each target folder at once. Entries of an unknown type get no
// item and no folder and come back as skipped results. Throws Error when an entry cannot be
// read; items added so far stay in the list.
QList<download::ItemResult> buildBatch(IXMLModsType &mods, const QString &instanceFolder,
                                       download::WebCopy &webCopy);

// The message box text listing every failed or skipped item with its reason; "" when every
// item was installed.
QString failureSummary(const QList<download::ItemResult> &results);

// The status bar text after a batch: "3 files installed" ("1 file installed").
QString installedSummary(const QList<download::ItemResult> &results);

} // namespace qs
