#pragma once

#include "install/InstallJob.h"
#include "platform/download/WebCopy.h"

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

// The header line of `list`, naming the columns as the window's grid does.
QString listHeader();

// An error as the window's error display shows it (qs::displayText), with line breaks
// written as "\n" for the console and every other control character as "\xHH".
QString consoleText(const QString &message);

// The line `install` prints for one item, tab-separated, by its first word: "ok" or
// "uptodate" and the file's path; "kept", the path and why; "removed", the path and where it
// went; "failed"/"skipped", the URL and the reason. A dry run says "would-download" (the
// path, or the URL when no file can be named) and "would-remove" (the path) instead.
QString itemLine(const download::ItemResult &item, bool dryRun = false);

// The first word of an item's line: "ok", "uptodate", "kept", "removed", "failed" (a cancelled
// item too), "skipped"; in a dry run "would-download" and "would-remove".
QString statusWord(const download::ItemResult &item, bool dryRun = false);

// True for an item that failed, was skipped or was stopped by a cancel.
bool isFailure(const download::ItemResult &item);

// `install --json`: one compact JSON object and "\n" for an item, with the fields "type"
// ("entry"), "index" (the catalogue index from 0; null for a retired file), "status" (the
// statusWord), "url", "path", "reason" and "backup" ("" when there is none).
QString jsonItemLine(const download::ItemResult &item, std::optional<qsizetype> index,
                     bool dryRun = false);

// `install --json`: the final object, with the fields "type" ("summary"), "installed",
// "uptodate", "kept", "removed", "failed" (cancelled items included), "skipped" (numbers; in a
// dry run installed and removed count what would be), "cancelled", "dryRun" (booleans),
// "backupFolder", "retirePending" and "warning" (the record warning; "").
QString jsonSummaryLine(const InstallResult &result);

// "3 installed, 40 up to date, 1 kept, 2 removed, 0 failed, 0 skipped" and, for a cancelled
// batch, ", cancelled".
QString summaryLine(const QList<download::ItemResult> &items, bool cancelled, bool dryRun = false);

// A size in decimal units with two decimals: "512 bytes", "1.50 kB", "2.00 MB", "1.20 GB".
QString formatSize(double bytes);

} // namespace qs::cli
