#include "install/InstallResult.h"

#include "platform/PrintableText.h"
#include "platform/UrlText.h"
#include "platform/download/Addresses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace qs {

using Status = EntryResult::Status;

EntryResult EntryResult::notStarted(const QString &url)
{
    return {Status::NotStarted, url, {}, cancelledBeforeStartReason()};
}

QString cancelledBeforeStartReason()
{
    return QCoreApplication::translate("qs::InstallJob", "Cancelled before it started");
}

namespace {

QString itemName(const EntryResult &item)
{
    // A URL from the catalogue is shown shortened and with its controls made visible.
    const QString url = shortenUrl(escapeControls(item.url));
    const QString name = download::localFileName(item.url);
    return name.isEmpty() ? url : QStringLiteral("%1 (%2)").arg(name, url);
}

qsizetype countOf(const QList<EntryResult> &results, Status status)
{
    return std::count_if(results.begin(), results.end(),
                         [status](const EntryResult &item) { return item.status == status; });
}

// Not installed for a reason of its own: a cancel is the person's, and is told apart, and so
// is an entry the pack choices leave out.
bool isFailure(const EntryResult &item)
{
    return item.status == Status::Failed || (item.status == Status::Skipped && !item.leftOut);
}

qsizetype cancelledCount(const QList<EntryResult> &results)
{
    return std::count_if(results.begin(), results.end(), isCancelled);
}

// The counts of the status bar, in the order they are told; cancelled items only as such.
QList<std::pair<const char *, qsizetype>> statusCounts(const QList<EntryResult> &results)
{
    const qsizetype cancelled = cancelledCount(results);
    return {
        {QT_TRANSLATE_NOOP("qs::InstallBatch", "installed"), countOf(results, Status::Installed)},
        {QT_TRANSLATE_NOOP("qs::InstallBatch", "up to date"), countOf(results, Status::UpToDate)},
        {QT_TRANSLATE_NOOP("qs::InstallBatch", "kept"), countOf(results, Status::Kept)},
        {QT_TRANSLATE_NOOP("qs::InstallBatch", "removed"), countOf(results, Status::Removed)},
        {QT_TRANSLATE_NOOP("qs::InstallBatch", "failed"), countOf(results, Status::Failed)},
        {QT_TRANSLATE_NOOP("qs::InstallBatch", "skipped"), countOf(results, Status::Skipped)},
        {QT_TRANSLATE_NOOP("qs::InstallBatch", "cancelled"), cancelled},
    };
}

// "Cancelled: 6 files were not started or finished"; "" when nothing was cancelled.
QString cancelledLine(qsizetype cancelled)
{
    if (cancelled == 0)
        return {};
    return cancelled == 1
               ? QCoreApplication::translate("qs::InstallBatch",
                                             "Cancelled: 1 file was not started or finished")
               : QCoreApplication::translate("qs::InstallBatch",
                                             "Cancelled: %1 were not started or finished")
                     .arg(fileCountText(cancelled));
}

QString fileCount(qsizetype count)
{
    return fileCountText(count);
}

// A cause shown in a line of its own: one line, not longer than a line can show.
QString shortCause(const QString &reason)
{
    constexpr qsizetype kLongest = 160;
    // The time a failed connection took tells nothing about its cause, and would part
    // identical causes: "Failed to connect to host port 80 after 3 ms: ...".
    static const QRegularExpression elapsed(QStringLiteral(" after \\d+ ms\\b"));
    QString text = reason.simplified().remove(elapsed);
    if (text.isEmpty())
        text = QCoreApplication::translate("qs::InstallBatch", "no reason given");
    if (text.size() > kLongest)
        text = text.left(kLongest - 1) + QChar(0x2026);
    return text;
}

} // namespace

bool isCancelled(const EntryResult &item)
{
    return item.status == Status::Cancelled || item.status == Status::NotStarted;
}

QString fileCountText(qsizetype count)
{
    const QString number = QLocale().toString(qlonglong(count));
    return count == 1 ? QCoreApplication::translate("qs::InstallBatch", "1 file")
                      : QCoreApplication::translate("qs::InstallBatch", "%1 files").arg(number);
}

// Where replaced and retired files went, and how many wait to be retired; a paragraph each.
QStringList filesMovedAway(const InstallResult &result)
{
    QStringList parts;
    if (!result.backupFolder.isEmpty())
        parts << QCoreApplication::translate("qs::InstallBatch",
                                             "Replaced and removed files were moved to %1")
                     .arg(QDir::toNativeSeparators(result.backupFolder));
    if (!result.keptFiles.isEmpty())
        parts << QCoreApplication::translate("qs::InstallBatch",
                                             "%1 of yours out of old backups were moved to %2, "
                                             "where they stay")
                     .arg(fileCount(result.keptFiles.size()),
                          QDir::toNativeSeparators(
                              QFileInfo(QFileInfo(result.keptFiles.first()).path()).path()));
    if (result.retirePending > 0)
        parts << QCoreApplication::translate(
                     "qs::InstallBatch", "%1 the catalogue no longer lists will be removed once an "
                                         "update completes without failures.")
                     .arg(fileCount(result.retirePending));
    return parts;
}

QString outcomeSummary(const InstallResult &result, int maxCauses)
{
    QStringList parts;
    // The causes in order of first appearance, then by how often they came.
    QList<QString> causes;
    QHash<QString, qsizetype> counts;
    qsizetype failed = 0;
    for (const EntryResult &item : result.items) {
        if (!isFailure(item))
            continue;
        ++failed;
        const QString cause = shortCause(item.reason);
        if (counts[cause]++ == 0)
            causes.append(cause);
    }
    if (failed > 0) {
        std::stable_sort(
            causes.begin(), causes.end(),
            [&counts](const QString &a, const QString &b) { return counts[a] > counts[b]; });
        QStringList lines;
        lines << (failed == 1
                      ? QCoreApplication::translate("qs::InstallBatch", "1 file was not installed:")
                      : QCoreApplication::translate("qs::InstallBatch", "%1 were not installed:")
                            .arg(fileCount(failed)));
        for (qsizetype i = 0; i < causes.size() && i < maxCauses; ++i)
            lines << QStringLiteral("%1: %2").arg(fileCount(counts[causes[i]]), causes[i]);
        if (causes.size() > maxCauses) {
            qsizetype rest = 0;
            for (qsizetype i = maxCauses; i < causes.size(); ++i)
                rest += counts[causes[i]];
            lines << QCoreApplication::translate("qs::InstallBatch", "%1: other causes")
                         .arg(fileCount(rest));
        }
        parts << lines.join(u'\n');
    }
    if (const QString cancelled = cancelledLine(cancelledCount(result.items)); !cancelled.isEmpty())
        parts << cancelled + u'.';
    const qsizetype kept = countOf(result.items, Status::Kept);
    if (kept > 0)
        parts << QCoreApplication::translate(
                     "qs::InstallBatch", "%1 kept as you changed them since they were installed.")
                     .arg(fileCount(kept));
    parts << filesMovedAway(result);
    if (!result.recordWarning.isEmpty() && !result.recordSaveFailed)
        parts << shortCause(result.recordWarning);
    return parts.join(QStringLiteral("\n\n"));
}

QList<qsizetype> retryableEntries(const InstallResult &result)
{
    QList<qsizetype> entries;
    for (qsizetype i = 0; i < result.entryIndexes.size() && i < result.items.size(); ++i) {
        const EntryResult &item = result.items[i];
        if (item.status == Status::Failed || isCancelled(item))
            entries.append(result.entryIndexes[i]);
    }
    return entries;
}

QString failureSummary(const QList<EntryResult> &results)
{
    QStringList lines;
    for (const EntryResult &item : results) {
        if (isFailure(item))
            lines << QStringLiteral("%1: %2").arg(itemName(item), item.reason);
    }
    if (lines.isEmpty())
        return {};
    const QString heading =
        lines.size() == 1
            ? QCoreApplication::translate("qs::InstallBatch", "1 file was not installed:")
            : QCoreApplication::translate("qs::InstallBatch", "%1 files were not installed:")
                  .arg(QLocale().toString(qlonglong(lines.size())));
    return heading + QStringLiteral("\n\n") + lines.join(u'\n');
}

qsizetype installedCount(const QList<EntryResult> &results)
{
    return countOf(results, Status::Installed);
}

QString installedSummary(const QList<EntryResult> &results)
{
    QString text = QCoreApplication::translate("qs::InstallBatch", "%1 installed")
                       .arg(fileCount(installedCount(results)));
    const QList<std::pair<const char *, qsizetype>> counts = statusCounts(results);
    for (qsizetype i = 1; i < counts.size(); ++i) { // the installed ones are told already
        if (counts[i].second > 0)
            text += QStringLiteral(", %1 %2")
                        .arg(counts[i].second)
                        .arg(QCoreApplication::translate("qs::InstallBatch", counts[i].first));
    }
    return text;
}

QString outcomeCounts(const QList<EntryResult> &results)
{
    if (results.isEmpty())
        return QCoreApplication::translate("qs::InstallBatch", "Nothing to install");
    const qsizetype upToDate = countOf(results, Status::UpToDate);
    if (upToDate == results.size())
        return QCoreApplication::translate("qs::InstallBatch", "All %1 up to date").arg(upToDate);
    QStringList parts;
    for (const auto &[word, count] : statusCounts(results)) {
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(
                QCoreApplication::translate("qs::InstallBatch", word));
    }
    return parts.join(QStringLiteral(", "));
}

QString outcomeText(const InstallResult &result)
{
    QStringList parts;
    if (const QString failures = failureSummary(result.items); !failures.isEmpty())
        parts << failures;
    QStringList cancelled;
    for (const EntryResult &item : result.items) {
        if (isCancelled(item))
            cancelled << itemName(item);
    }
    if (!cancelled.isEmpty())
        parts << cancelledLine(cancelled.size()) + QStringLiteral(":\n\n") + cancelled.join(u'\n');
    QStringList kept;
    for (const EntryResult &item : result.items) {
        if (item.status == Status::Kept)
            kept << QDir::toNativeSeparators(item.path);
    }
    if (!kept.isEmpty())
        parts << QCoreApplication::translate(
                     "qs::InstallBatch",
                     "%1 kept as you changed them since they were installed:\n\n%2")
                     .arg(fileCount(kept.size()), kept.join(u'\n'));
    parts << filesMovedAway(result);
    if (!result.recordWarning.isEmpty() && !result.recordSaveFailed)
        parts << result.recordWarning;
    return parts.join(QStringLiteral("\n\n"));
}

QString countsLine(const QList<EntryResult> &results, bool dryRun)
{
    const QString format =
        dryRun ? QCoreApplication::translate("qs::InstallBatch",
                                             "%1 to download, %2 up to date, %3 kept, "
                                             "%4 to remove, %5 failed, %6 skipped")
               : QCoreApplication::translate("qs::InstallBatch",
                                             "%1 installed, %2 up to date, %3 kept, "
                                             "%4 removed, %5 failed, %6 skipped");
    return format.arg(countOf(results, Status::Installed))
        .arg(countOf(results, Status::UpToDate))
        .arg(countOf(results, Status::Kept))
        .arg(countOf(results, Status::Removed))
        .arg(countOf(results, Status::Failed) + countOf(results, Status::Cancelled))
        .arg(countOf(results, Status::Skipped) + countOf(results, Status::NotStarted));
}

} // namespace qs
