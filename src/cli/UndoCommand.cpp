#include "cli/UndoCommand.h"

#include "cli/CatalogueRequest.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "install/InstanceRecord.h"
#include "install/Undo.h"
#include "platform/PrintableText.h"
#include "platform/cache/FileCache.h"
#include "platform/fs/FileSystem.h"
#include "run/RunSettings.h"

#include <QDir>
#include <QJsonObject>

#include <algorithm>

namespace qs::cli {

namespace {

using Status = UndoItem::Status;

// The first word of an undo's line.
QString undoWord(const UndoItem &item, bool dryRun)
{
    switch (item.status) {
    case Status::Restored:
        return dryRun ? QStringLiteral("would-restore") : QStringLiteral("restored");
    case Status::Removed:
        return dryRun ? QStringLiteral("would-remove") : QStringLiteral("removed");
    case Status::Kept:
        return QStringLiteral("kept");
    case Status::Failed:
        break;
    }
    return QStringLiteral("failed");
}

// "restored", the path and the backup it came from; "removed", the path and where it went;
// "kept", the path and why (and where it went); "failed", the path and why. A dry run tells
// only the word and the path, and the reason of a kept one.
QString undoLine(const UndoItem &item, bool dryRun)
{
    const QString word = undoWord(item, dryRun);
    switch (item.status) {
    case Status::Restored:
    case Status::Removed:
        return dryRun ? tableLine({word, item.path}) : tableLine({word, item.path, item.backup});
    case Status::Kept:
        return tableLine({word, item.path,
                          dryRun
                              ? item.reason
                              : QStringLiteral("%1; moved to %2").arg(item.reason, item.backup)});
    case Status::Failed:
        break;
    }
    return tableLine({word, item.path, item.reason});
}

qsizetype countOf(const UndoResult &result, Status status)
{
    return std::count_if(result.items.begin(), result.items.end(),
                         [status](const UndoItem &item) { return item.status == status; });
}

QString undoText(const UndoResult &result)
{
    QString text;
    for (const UndoItem &item : result.items)
        text += undoLine(item, result.dryRun);
    const QString format = result.dryRun
                               ? QStringLiteral("%1 to restore, %2 to remove, %3 kept, %4 failed\n")
                               : QStringLiteral("%1 restored, %2 removed, %3 kept, %4 failed\n");
    text += format.arg(countOf(result, Status::Restored))
                .arg(countOf(result, Status::Removed))
                .arg(countOf(result, Status::Kept))
                .arg(countOf(result, Status::Failed));
    if (!result.backupFolder.isEmpty())
        text += QStringLiteral("backups in %1\n").arg(result.backupFolder);
    return text;
}

QString undoJson(const UndoResult &result)
{
    QString text;
    for (const UndoItem &item : result.items)
        text += jsonLine({{QStringLiteral("type"), QStringLiteral("file")},
                          {QStringLiteral("status"), undoWord(item, result.dryRun)},
                          {QStringLiteral("path"), item.path},
                          {QStringLiteral("backup"), item.backup},
                          {QStringLiteral("reason"), item.reason}});
    return text + jsonLine({{QStringLiteral("type"), QStringLiteral("summary")},
                            {QStringLiteral("restored"), countOf(result, Status::Restored)},
                            {QStringLiteral("removed"), countOf(result, Status::Removed)},
                            {QStringLiteral("kept"), countOf(result, Status::Kept)},
                            {QStringLiteral("failed"), countOf(result, Status::Failed)},
                            {QStringLiteral("dryRun"), result.dryRun},
                            {QStringLiteral("undone"), result.undone},
                            {QStringLiteral("backupFolder"), result.backupFolder},
                            {QStringLiteral("warning"), result.recordWarning}});
}

bool isInstance(const QString &instance, const char *command)
{
    if (fs::directoryExists(instance))
        return true;
    printError(QStringLiteral("'%1' is not an existing folder\nTry 'quarrystone %2 --help'.")
                   .arg(escapeControls(instance), QLatin1String(command)));
    return false;
}

} // namespace

int runUndo(const UndoArguments &args)
{
    if (!isInstance(args.instance, "undo"))
        return ExitUsage;
    const RunSettings settings = runSettings();
    const cache::FileCache files(settings.cacheFolder, settings.cacheMaxBytes);
    const UndoResult result = undoLastGeneration(args.instance, args.dryRun, &files);
    if (!result.recordWarning.isEmpty())
        printError(consoleText(result.recordWarning));
    if (result.refused != UndoResult::Refused::No) {
        printError(consoleText(result.refusal));
        if (result.refused == UndoResult::Refused::Locked)
            return ExitLocked;
        return result.refused == UndoResult::Refused::Unusable ? ExitUnusable : ExitItemsFailed;
    }
    if (result.resumed)
        printNote(QStringLiteral("An undo that was stopped before it was done has been "
                                 "finished."));
    if (!writeResult(args.json ? undoJson(result) : undoText(result)))
        return ExitOutputFailed;
    return countOf(result, Status::Failed) == 0 && !result.recordSaveFailed ? ExitOk
                                                                            : ExitItemsFailed;
}

int runHistory(const HistoryArguments &args)
{
    if (!isInstance(args.instance, "history"))
        return ExitUsage;
    QString warning;
    const InstanceRecord record = InstanceRecord::load(args.instance, &warning);
    if (!warning.isEmpty())
        printError(consoleText(warning));
    QString text = args.json ? QString()
                             : tableLine({QStringLiteral("Time"), QStringLiteral("Catalogue"),
                                          QStringLiteral("Added"), QStringLiteral("Replaced"),
                                          QStringLiteral("Removed"), QStringLiteral("Undoes")});
    const QList<Generation> &generations = record.generations();
    for (auto it = generations.rbegin(); it != generations.rend(); ++it) {
        if (args.json)
            text += jsonLine({{QStringLiteral("type"), QStringLiteral("generation")},
                              {QStringLiteral("time"), it->time},
                              {QStringLiteral("catalogue"), it->catalogueUrl},
                              {QStringLiteral("added"), it->added()},
                              {QStringLiteral("replaced"), it->replaced()},
                              {QStringLiteral("removed"), it->removed()},
                              {QStringLiteral("backupFolder"), it->backupFolder},
                              {QStringLiteral("undoes"), it->undoes}});
        else
            text += tableLine({it->time, it->catalogueUrl, QString::number(it->added()),
                               QString::number(it->replaced()), QString::number(it->removed()),
                               it->undoes});
    }
    if (!writeResult(text))
        return ExitOutputFailed;
    return warning.isEmpty() ? ExitOk : ExitItemsFailed;
}

} // namespace qs::cli
