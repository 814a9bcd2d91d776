#pragma once

#include "catalogue/uXML.h"
#include "install/InstallJob.h"
#include "platform/download/WebCopy.h"

#include <QList>
#include <QString>
#include <optional>

namespace qs {

// The instance subfolders that mod types select, in the order the types are listed.
inline constexpr const char *kTypeFolders[] = {"Mods", "CoreMod", "JarMods", "Config"};

// The instance subfolder for a mod type ("Mod" -> "Mods/", ...), exact and case-sensitive;
// nothing for any other type.
std::optional<QString> installSubfolder(const QString &modType);

// The type folders of one instance as its disk has them. A type's folder is the instance's
// subfolder with the type's folder name in any case ("mods" serves "Mod"; the lower-case one
// when several differ only in case), else that name in lower case, the form the game reads
// where the file system tells case apart.
class InstanceFolders
{
public:
    explicit InstanceFolders(const QString &instanceFolder); // lists the instance once

    // The folder of `modType` relative to the instance, without a delimiter ("mods"); "" for
    // an unknown type.
    QString forType(const QString &modType) const;
    // Every subfolder that is a type folder in some case ("Mods" and "mods" both, where both
    // exist), and the chosen folders of the four types.
    const QStringList &all() const { return m_all; }

private:
    QString m_folders[std::size(kTypeFolders)];
    QStringList m_all;
};

// True when `name` is one of the type folder names in any case.
bool isTypeFolderName(const QString &name);

// The sentence "Download Mods" shows instead of starting when the instance folder does not
// exist or no catalogue has been bound (modList null); nothing when the batch may start.
std::optional<QString> downloadPrecondition(const QString &instanceFolder,
                                            const IXMLModsType *modList);

// The message box text listing every failed or skipped item with its reason, those stopped by
// a cancel left out; "" when none failed or was skipped.
QString failureSummary(const QList<download::ItemResult> &results);

// What the window's outcome box says after a batch: the failures, the files a cancel stopped,
// the files kept because the
// person changed them, where replaced and retired files went, files still to be retired, and
// a record warning; "" when there is nothing to tell beyond the counts. A record that could
// not be saved (recordSaveFailed) is not told here: it is an error, shown as one.
QString outcomeText(const InstallResult &result);

// The short form of outcomeText for the outcome box, a few lines whatever the number of
// entries: the failures grouped by their cause ("2,000 files: could not connect to ...", the
// most frequent first, at most `maxCauses` of them), the number of files a cancel stopped
// ("Cancelled: 6 files were not started or finished."), the number of kept files, then the same
// backup, pending and record lines. "" when outcomeText is "".
QString outcomeSummary(const InstallResult &result, int maxCauses = 8);

// True for an item stopped by a cancel, while it downloaded or before it started.
bool isCancelled(const download::ItemResult &item);

// "1 file" / "2,000 files", the number in the locale's way.
QString fileCountText(qsizetype count);

// The entries worth trying again: their catalogue indexes, in order. Those that failed or
// were stopped by a cancel, before or while they downloaded; not those skipped for their type.
QList<qsizetype> retryableEntries(const InstallResult &result);

// "3 installed, 40 up to date, 1 kept, 2 removed, 0 failed, 0 skipped". An item stopped by a
// cancel counts as failed. A dry run's: "3 to download, 40 up to date, 1 kept, 2 to remove,
// 0 failed, 0 skipped".
QString countsLine(const QList<download::ItemResult> &results, bool dryRun = false);

// How many of the results are installed files.
qsizetype installedCount(const QList<download::ItemResult> &results);

// The status bar text after a batch: "3 files installed" ("1 file installed"), followed by
// the other counts that are not zero: ", 40 up to date, 1 kept, 2 removed, 1 failed,
// 1 skipped, 6 cancelled". Items stopped by a cancel count only as cancelled.
QString installedSummary(const QList<download::ItemResult> &results);

// The outcome panel's short text: "All 40 up to date" when every result is up to date, else
// the counts that are not zero, "3 installed, 37 up to date" (then kept, removed, failed,
// skipped, cancelled, as installedSummary counts them); "Nothing to install" when there are no
// results.
QString outcomeCounts(const QList<download::ItemResult> &results);

} // namespace qs
