#pragma once

#include "install/InstallResult.h"
#include "install/UpdatePlan.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qs::cli {

// A value made safe for one tab-separated field: backslash, tab, CR and LF become the
// two-character escapes \\, \t, \r and \n, any other control character "\xHH"
// (escapeControls); everything else is kept.
QString escapeField(const QString &value);

// One line of tab-separated fields, each escaped, ended by "\n".
QString tableLine(const QStringList &fields);

// A size as people read it, the same in every locale: "6 bytes", "1.5 KiB", "2.0 GiB" (units
// of 1024, one decimal).
QString sizeForPeople(qint64 bytes);

// The header line of `list`, naming the columns as the window's grid does, then Side and
// Optional.
QString listHeader();

// An error as the window's error display shows it (qs::displayText), with line breaks
// written as "\n" for the console and every other control character as "\xHH".
QString consoleText(const QString &message);

// The line `install` prints for one item, tab-separated, by its first word: "ok" or
// "uptodate" and the file's path; "kept", the path and why; "removed", the path and where it
// went; "failed"/"skipped", the URL and the reason (an entry not started is "skipped"). A dry run
// says "would-download" (the path, or the URL when no file can be named) and "would-remove" (the
// path) instead.
QString itemLine(const EntryResult &item, bool dryRun = false);

// The first word of an item's line: "ok", "uptodate", "kept", "removed", "failed" (a cancelled
// item too), "skipped"; in a dry run "would-download" and "would-remove".
QString statusWord(const EntryResult &item, bool dryRun = false);

// True for an item that failed, was skipped (not one the choices left out) or was stopped by a
// cancel: isFailure or isCancelled. `--quiet` still prints these items, and `install` succeeds
// only without any.
bool isFailureOrCancelled(const EntryResult &item);

// The version of the JSON records the command line prints: every record carries it as "format".
inline constexpr int kJsonFormat = 1;

// One JSON record: `object` with "format" (kJsonFormat) added, compact, and "\n".
QString jsonLine(QJsonObject object);

// `install --json`: one compact JSON object and "\n" for an item, with the fields "format",
// "type" ("entry"), "index" (the catalogue index from 0; null for a retired file), "title" (the
// entry's; null for a retired file), "status" (the statusWord), "url", "path", "reason" and
// "backup" ("" when there is none). `title` is used only with an index.
QString jsonItemLine(const EntryResult &item, std::optional<qsizetype> index,
                     const QString &title = {}, bool dryRun = false);

// The word of a plan's group in `install --dry-run --json`: "add", "update", "remove", "keep",
// "check", "leave-out", "cannot-install"; "" for Group::None (up to date).
QString planWord(UpdatePlan::Group group);

// `install --dry-run --json`: jsonItemLine's record (as a dry run's) with "plan", the planWord
// of the item's group (null when it is up to date), and "change", what changes for an updated
// entry ("" otherwise).
QString jsonPlanItemLine(const EntryResult &item, std::optional<qsizetype> index,
                         const QString &title, UpdatePlan::Group group, const QString &change);

// True for an entry that a cancel stopped before its download was tried.
bool isNotStarted(const EntryResult &item);

// After a cancel, instead of a line per entry not started: "1 entry not started" or
// "3 entries not started", and "\n"; "" for none.
QString notStartedLine(qsizetype count);

// `install --no-remove`: "kept-dropped", a tab and the path of a file the catalogue dropped that
// stays, and "\n".
QString keptDroppedLine(const QString &path);

// The same as a JSON entry record without an entry: "index" and "title" null, "status"
// "kept-dropped", "path" the file's, "url", "reason" and "backup" "".
QString jsonKeptDroppedLine(const QString &path);

// One catalogue entry as `list` shows it.
struct ListedEntry
{
    QString title;
    QString version;
    QString fileName;
    QString fileType;
    QString description;
    QString url;
    // The catalogue's words for its side and whether it is optional (an unknown word as it
    // stands), and the titles it requires.
    QString side = QStringLiteral("both");
    QString optional = QStringLiteral("no");
    QStringList needs = {};
    // The entry's other addresses of its file, in the order they are tried after its URL.
    QStringList mirrors = {};
    // Where its file goes, relative to the instance: its Path, else its type's folder (in
    // lower case) and the name its address gives; "" when none can be named.
    QString path = {};
};

// `list`: the entry's line under listHeader(), its fields tab-separated: Name (the title),
// Version, File Name, File Type, Description, Side, Optional.
QString listLine(const ListedEntry &entry);

// `list --json`: one compact JSON object and "\n" for the entry at `index` (from 0), with the
// fields "format", "type" ("entry"), "index", "title", "name" (the Name column: the title
// again), "version", "fileName", "fileType", "description", "url", "side", "optional",
// "requires" (an array of titles), "path" (ListedEntry::path) and, for an entry that has some,
// "mirrors" (an array of addresses).
QString jsonListLine(qsizetype index, const ListedEntry &entry);

// `install --json`: the final object, with the fields "format", "type" ("summary"), "installed",
// "uptodate", "kept", "removed", "failed" (cancelled items included), "skipped" (numbers; in a
// dry run installed and removed count what would be), "cancelled", "dryRun" (booleans),
// "backupFolder", "retirePending" and "warning" (the record warning; ""). With a dry run's
// `plan`, "plan" too: an object of the number of lines in each group ("add", "update",
// "remove", "keep", "check", "leaveOut", "cannotInstall", "keepDropped") and "downloadSize"
// (the bytes to download; null when an entry declares no size).
QString jsonSummaryLine(const InstallResult &result, const UpdatePlan *plan = nullptr);

// "3 installed, 40 up to date, 1 kept, 2 removed, 0 failed, 0 skipped". An item stopped by a
// cancel while it downloaded counts as failed, one stopped before it started as skipped. A dry
// run's: "3 to download, 40 up to date, 1 kept, 2 to remove, 0 failed, 0 skipped".
QString countsLine(const QList<EntryResult> &results, bool dryRun = false);

// "3 installed, 40 up to date, 1 kept, 2 removed, 0 failed, 0 skipped" and, for a cancelled
// batch, ", cancelled".
QString summaryLine(const QList<EntryResult> &items, bool cancelled, bool dryRun = false);

// A size in decimal units with two decimals: "512 bytes", "1.50 kB", "2.00 MB", "1.20 GB".
QString formatSize(double bytes);

} // namespace qs::cli
