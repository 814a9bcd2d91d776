#pragma once

#include "install/InstallResult.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the window tells of a batch's results: its status bar, its outcome panel and its outcome
// box. The command line tells them its own way (cli/Output.h).
namespace qs {

// The message box text listing every failed or skipped item with its reason, those stopped by
// a cancel left out; "" when none failed or was skipped.
QString failureSummary(const QList<EntryResult> &results);

// What the window's outcome box says after a batch: the failures, the files a cancel stopped,
// the files kept because the person changed them, where replaced and retired files went, files
// still to be retired, and a record warning; "" when there is nothing to tell beyond the counts.
// A record that could not be saved (recordSaveFailed) is not told here: it is an error, shown
// as one.
QString outcomeText(const InstallResult &result);

// The short form of outcomeText for the outcome box, a few lines whatever the number of
// entries: the failures grouped by their cause (causeOf: kind and datum, never the text;
// "2,000 files: could not connect to ...", the most frequent first, at most `maxCauses` of
// them), the number of files a cancel stopped ("Cancelled: 6 files were not started or
// finished."), the number of kept files, then the same backup, pending and record lines. ""
// when outcomeText is "".
// Under each cause a line says what to do (failureAdvice), naming the first entry that failed of
// it by its title in `titles` (the catalogue's, by catalogue index), else by its file's name.
QString outcomeSummary(const InstallResult &result, int maxCauses = 8,
                       const QStringList &titles = {});

// The line under a cause of failures: what the person can do about it, naming the entry
// (`entry`: "Lantern", "Lantern and 2 others") and, for a download's failure, the server
// (`host`: "mods.example.org:443", "" when the address names none). Decided by the cause's
// kind and status, never by its text: a fault of the catalogue's entry (install's own reason,
// bytes other than declared, an address the server has nothing at) is the pack author's to mend;
// a passing one (no connection, a stalled or failing server) asks to try again; a file that
// could not be written points at the instance folder.
QString failureAdvice(const FailureCause &cause, const QString &entry, const QString &host);

// "1 file" / "2,000 files", the number in the locale's way.
QString fileCountText(qsizetype count);

// The status bar text after a batch: "3 files installed" ("1 file installed"), followed by
// the other counts that are not zero: ", 40 up to date, 1 kept, 2 removed, 1 failed,
// 1 skipped, 6 cancelled". Items stopped by a cancel count only as cancelled.
QString installedSummary(const QList<EntryResult> &results);

// The outcome panel's short text: "All 40 up to date" when every result is up to date, else
// the counts that are not zero, "3 installed, 37 up to date" (then kept, removed, failed,
// skipped, cancelled, as installedSummary counts them); "Nothing to install" when there are no
// results.
QString outcomeCounts(const QList<EntryResult> &results);

} // namespace qs
