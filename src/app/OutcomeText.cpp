#include "app/OutcomeText.h"

#include "platform/PrintableText.h"
#include "platform/UrlText.h"
#include "platform/download/Addresses.h"
#include "platform/http/RequestError.h"
#include "platform/net/Net.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace qs {

using Status = EntryResult::Status;

namespace {

QString itemName(const EntryResult &item)
{
    // A URL from the catalogue is shown shortened and with its controls made visible.
    const QString url = shortenUrl(escapeControls(item.url));
    const QString name = download::localFileName(item.url);
    return name.isEmpty() ? url : QStringLiteral("%1 (%2)").arg(name, url);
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

// A text shown in a line of its own: one line, not longer than a line can show.
QString shortLine(const QString &text)
{
    constexpr qsizetype kLongest = 160;
    QString line = text.simplified();
    if (line.isEmpty())
        line = QCoreApplication::translate("qs::InstallBatch", "no reason given");
    if (line.size() > kLongest)
        line = line.left(kLongest - 1) + QChar(0x2026);
    return line;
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
                     .arg(fileCountText(result.keptFiles.size()),
                          QDir::toNativeSeparators(
                              QFileInfo(QFileInfo(result.keptFiles.first()).path()).path()));
    if (result.retirePending > 0)
        parts << QCoreApplication::translate(
                     "qs::InstallBatch", "%1 the catalogue no longer lists will be removed once an "
                                         "update completes without failures.")
                     .arg(fileCountText(result.retirePending));
    return parts;
}

// A cause of failures, how many files failed of it, and the item of the first.
struct Cause
{
    FailureCause cause;
    qsizetype count = 0;
    qsizetype first = 0;
};

// The entry of result item `i` by its catalogue title, else as the details name it.
QString entryName(const InstallResult &result, qsizetype i, const QStringList &titles)
{
    if (i < result.entryIndexes.size()) {
        const QString title = titles.value(result.entryIndexes[i]).simplified();
        if (!title.isEmpty())
            return shortLine(escapeControls(title));
    }
    const EntryResult &item = result.items[i];
    const QString name = download::localFileName(item.url);
    return name.isEmpty() ? shortLine(shortenUrl(escapeControls(item.url))) : name;
}

// The first entry of a cause, and how many others share it.
QString groupName(const InstallResult &result, qsizetype first, qsizetype count,
                  const QStringList &titles)
{
    const QString name = entryName(result, first, titles);
    if (count <= 1)
        return name;
    return count == 2 ? QCoreApplication::translate("qs::InstallBatch", "%1 and 1 other").arg(name)
                      : QCoreApplication::translate("qs::InstallBatch", "%1 and %2 others")
                            .arg(name, QLocale().toString(qlonglong(count - 1)));
}

} // namespace

QString fileCountText(qsizetype count)
{
    const QString number = QLocale().toString(qlonglong(count));
    return count == 1 ? QCoreApplication::translate("qs::InstallBatch", "1 file")
                      : QCoreApplication::translate("qs::InstallBatch", "%1 files").arg(number);
}

QString failureAdvice(const FailureCause &cause, const QString &entry, const QString &host)
{
    // Without a server to name, the entry stands for it.
    const QString server = host.isEmpty() ? entry : host;
    using Kind = net::ErrorKind;
    switch (cause.kind) {
    case Kind::None:
    case Kind::Other:
        return QCoreApplication::translate("qs::InstallBatch",
                                           "%1: the catalogue's entry cannot be installed as it "
                                           "is; tell the pack's author.")
            .arg(entry);
    case Kind::Connect:
        return QCoreApplication::translate(
                   "qs::InstallBatch",
                   "Could not connect to %1 for %2. Check the network connection, or try again "
                   "later.")
            .arg(server, entry);
    case Kind::Timeout:
        return QCoreApplication::translate("qs::InstallBatch",
                                           "%1 did not answer in time for %2. Try again later.")
            .arg(server, entry);
    case Kind::ReadTimeout:
        return QCoreApplication::translate(
                   "qs::InstallBatch",
                   "%1 stopped sending %2. Try again later, or tell the pack's author.")
            .arg(server, entry);
    case Kind::Deadline:
        return QCoreApplication::translate(
                   "qs::InstallBatch", "%1 sent %2 too slowly to finish in time. Try again later.")
            .arg(server, entry);
    case Kind::CutBody:
        return QCoreApplication::translate("qs::InstallBatch",
                                           "%1 stopped before the end of %2. Try again later.")
            .arg(server, entry);
    case Kind::Tls:
        return QCoreApplication::translate(
                   "qs::InstallBatch",
                   "The certificate of %1 is not trusted here. If your network signs its own, name "
                   "its bundle in SSL_CERT_FILE.")
            .arg(server);
    case Kind::Checksum:
        return QCoreApplication::translate(
                   "qs::InstallBatch",
                   "%1: the file that came is not the one the catalogue declares; tell the pack's "
                   "author.")
            .arg(entry);
    case Kind::Write:
        return QCoreApplication::translate(
                   "qs::InstallBatch",
                   "%1 could not be written: check the instance folder's free space and "
                   "permissions.")
            .arg(entry);
    case Kind::HttpStatus:
        if (cause.httpStatus == 404 || cause.httpStatus == 410)
            return QCoreApplication::translate(
                       "qs::InstallBatch",
                       "%1 has nothing at the address of %2: tell the pack's author.")
                .arg(server, entry);
        if (net::isTransient({cause.kind, {}, cause.httpStatus}))
            return QCoreApplication::translate(
                       "qs::InstallBatch",
                       "The server at %1 could not send %2 now. Try again later, or tell the "
                       "pack's author.")
                .arg(server, entry);
        return QCoreApplication::translate(
                   "qs::InstallBatch",
                   "The server at %1 refused to send %2: tell the pack's author.")
            .arg(server, entry);
    case Kind::Cancelled:
        break;
    }
    return {};
}

QString outcomeSummary(const InstallResult &result, int maxCauses, const QStringList &titles)
{
    QStringList parts;
    // The causes in order of first appearance, then by how often they came.
    QList<Cause> causes;
    qsizetype failed = 0;
    for (qsizetype i = 0; i < result.items.size(); ++i) {
        const EntryResult &item = result.items[i];
        if (!isFailure(item))
            continue;
        ++failed;
        const FailureCause cause = causeOf(item);
        const auto known = std::find_if(causes.begin(), causes.end(),
                                        [&cause](const Cause &c) { return c.cause == cause; });
        if (known == causes.end())
            causes.append({cause, 1, i});
        else
            ++known->count;
    }
    if (failed > 0) {
        std::stable_sort(causes.begin(), causes.end(),
                         [](const Cause &a, const Cause &b) { return a.count > b.count; });
        QStringList lines;
        lines << (failed == 1
                      ? QCoreApplication::translate("qs::InstallBatch", "1 file was not installed:")
                      : QCoreApplication::translate("qs::InstallBatch", "%1 were not installed:")
                            .arg(fileCountText(failed)));
        for (qsizetype i = 0; i < causes.size() && i < maxCauses; ++i) {
            lines << QStringLiteral("%1: %2").arg(fileCountText(causes[i].count),
                                                  shortLine(causes[i].cause.datum));
            const qsizetype first = causes[i].first;
            const QString advice =
                failureAdvice(causes[i].cause, groupName(result, first, causes[i].count, titles),
                              http::hostAndPort(result.items[first].url));
            if (!advice.isEmpty())
                lines << advice;
        }
        if (causes.size() > maxCauses) {
            qsizetype rest = 0;
            for (qsizetype i = maxCauses; i < causes.size(); ++i)
                rest += causes[i].count;
            lines << QCoreApplication::translate("qs::InstallBatch", "%1: other causes")
                         .arg(fileCountText(rest));
        }
        parts << lines.join(u'\n');
    }
    if (const QString cancelled = cancelledLine(cancelledCount(result.items)); !cancelled.isEmpty())
        parts << cancelled + u'.';
    const qsizetype kept = countOf(result.items, Status::Kept);
    if (kept > 0)
        parts << QCoreApplication::translate(
                     "qs::InstallBatch", "%1 kept as you changed them since they were installed.")
                     .arg(fileCountText(kept));
    parts << filesMovedAway(result);
    if (!result.recordWarning.isEmpty() && !result.recordSaveFailed)
        parts << shortLine(result.recordWarning);
    return parts.join(QStringLiteral("\n\n"));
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

QString installedSummary(const QList<EntryResult> &results)
{
    QString text = QCoreApplication::translate("qs::InstallBatch", "%1 installed")
                       .arg(fileCountText(installedCount(results)));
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
                     .arg(fileCountText(kept.size()), kept.join(u'\n'));
    parts << filesMovedAway(result);
    if (!result.recordWarning.isEmpty() && !result.recordSaveFailed)
        parts << result.recordWarning;
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace qs
