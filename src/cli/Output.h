#pragma once

#include "platform/download/WebCopy.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// The line `install` prints for one item, tab-separated: "ok" and the file's path, or
// "failed"/"skipped", the URL and the reason.
QString itemLine(const download::ItemResult &item);

// "<n> installed, <n> failed, <n> skipped" and, for a cancelled batch, ", cancelled".
QString summaryLine(const QList<download::ItemResult> &items, bool cancelled);

// A size in decimal units with two decimals: "512 bytes", "1.50 kB", "2.00 MB", "1.20 GB".
QString formatSize(double bytes);

} // namespace qs::cli
