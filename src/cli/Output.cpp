#include "cli/Output.h"

#include "install/InstallResult.h"

#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "run/ProgressText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>

namespace qs::cli {

using Status = EntryResult::Status;

QString escapeField(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        default:
            out += c;
        }
    }
    return escapeControls(out);
}

QString tableLine(const QStringList &fields)
{
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString &field : fields)
        escaped.append(escapeField(field));
    return escaped.join(u'\t') + u'\n';
}

QString sizeForPeople(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
}

QString listHeader()
{
    return tableLine({QStringLiteral("Name"), QStringLiteral("Version"),
                      QStringLiteral("File Name"), QStringLiteral("File Type"),
                      QStringLiteral("Description"), QStringLiteral("Side"),
                      QStringLiteral("Optional")});
}

QString listLine(const ListedEntry &entry)
{
    return tableLine({entry.title, entry.version, entry.fileName, entry.fileType, entry.description,
                      entry.side, entry.optional});
}

QString consoleText(const QString &message)
{
    QString text = qs::displayText(message);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return escapeControls(text, u"\n");
}

QString statusWord(const EntryResult &item, bool dryRun)
{
    switch (item.status) {
    case Status::Installed:
        return dryRun ? QStringLiteral("would-download") : QStringLiteral("ok");
    case Status::UpToDate:
        return QStringLiteral("uptodate");
    case Status::Kept:
        return QStringLiteral("kept");
    case Status::Removed:
        return dryRun ? QStringLiteral("would-remove") : QStringLiteral("removed");
    case Status::Failed:
    case Status::Cancelled:
        return QStringLiteral("failed");
    case Status::Skipped:
    case Status::NotStarted:
        break;
    }
    return QStringLiteral("skipped");
}

bool isFailureOrCancelled(const EntryResult &item)
{
    return isFailure(item) || isCancelled(item);
}

QString itemLine(const EntryResult &item, bool dryRun)
{
    const QString word = statusWord(item, dryRun);
    switch (item.status) {
    case Status::Installed:
        // A remark such as "repaired" follows the path.
        if (!item.reason.isEmpty() && !dryRun)
            return tableLine({word, item.path, item.reason});
        return tableLine({word, dryRun && item.path.isEmpty() ? item.url : item.path});
    case Status::UpToDate:
        return tableLine({word, item.path});
    case Status::Kept:
        return tableLine({word, item.path, item.reason});
    case Status::Removed:
        return dryRun ? tableLine({word, item.path}) : tableLine({word, item.path, item.backup});
    case Status::Failed:
    case Status::Cancelled:
    case Status::Skipped:
    case Status::NotStarted:
        break;
    }
    return tableLine({word, item.url, item.reason});
}

QString jsonLine(QJsonObject object)
{
    object.insert(QStringLiteral("format"), kJsonFormat);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + u'\n';
}

namespace {

qsizetype countOf(const QList<EntryResult> &items, std::initializer_list<EntryResult::Status> of)
{
    return std::count_if(items.begin(), items.end(), [&of](const EntryResult &item) {
        return std::find(of.begin(), of.end(), item.status) != of.end();
    });
}

} // namespace

namespace {

QJsonObject jsonItemObject(const EntryResult &item, std::optional<qsizetype> index,
                           const QString &title, bool dryRun)
{
    return {
        {QStringLiteral("type"), QStringLiteral("entry")},
        {QStringLiteral("index"), index ? QJsonValue(double(*index)) : QJsonValue()},
        {QStringLiteral("title"), index ? QJsonValue(title) : QJsonValue()},
        {QStringLiteral("status"), statusWord(item, dryRun)},
        {QStringLiteral("url"), item.url},
        {QStringLiteral("path"), item.path},
        {QStringLiteral("reason"), item.reason},
        {QStringLiteral("backup"), item.backup},
    };
}

} // namespace

QString jsonItemLine(const EntryResult &item, std::optional<qsizetype> index, const QString &title,
                     bool dryRun)
{
    return jsonLine(jsonItemObject(item, index, title, dryRun));
}

QString planWord(UpdatePlan::Group group)
{
    using Group = UpdatePlan::Group;
    switch (group) {
    case Group::None:
        break;
    case Group::Added:
        return QStringLiteral("add");
    case Group::Updated:
        return QStringLiteral("update");
    case Group::Removed:
        return QStringLiteral("remove");
    case Group::Kept:
        return QStringLiteral("keep");
    case Group::Checked:
        return QStringLiteral("check");
    case Group::LeftOut:
        return QStringLiteral("leave-out");
    case Group::NotInstalled:
        return QStringLiteral("cannot-install");
    }
    return {};
}

QString jsonPlanItemLine(const EntryResult &item, std::optional<qsizetype> index,
                         const QString &title, UpdatePlan::Group group, const QString &change)
{
    QJsonObject object = jsonItemObject(item, index, title, true);
    const QString word = planWord(group);
    object.insert(QStringLiteral("plan"), word.isEmpty() ? QJsonValue() : QJsonValue(word));
    object.insert(QStringLiteral("change"),
                  group == UpdatePlan::Group::Updated ? change : QString());
    return jsonLine(object);
}

QJsonObject jsonPlanCounts(const UpdatePlan &plan)
{
    return {
        {QStringLiteral("add"), plan.added.size()},
        {QStringLiteral("update"), plan.updated.size()},
        {QStringLiteral("remove"), plan.removed.size()},
        {QStringLiteral("keep"), plan.kept.size()},
        {QStringLiteral("check"), plan.checked.size()},
        {QStringLiteral("leaveOut"), plan.leftOut.size()},
        {QStringLiteral("cannotInstall"), plan.notInstalled.size()},
        {QStringLiteral("keepDropped"), plan.keptDropped.size()},
        {QStringLiteral("downloadSize"),
         plan.downloadSize >= 0 ? QJsonValue(double(plan.downloadSize)) : QJsonValue()},
    };
}

bool isNotStarted(const EntryResult &item)
{
    return item.status == Status::NotStarted;
}

QString notStartedLine(qsizetype count)
{
    if (count == 0)
        return {};
    return count == 1 ? QStringLiteral("1 entry not started\n")
                      : QStringLiteral("%1 entries not started\n").arg(count);
}

QString keptDroppedLine(const QString &path)
{
    return tableLine({QStringLiteral("kept-dropped"), path});
}

QString jsonKeptDroppedLine(const QString &path)
{
    return jsonLine({
        {QStringLiteral("type"), QStringLiteral("entry")},
        {QStringLiteral("index"), QJsonValue()},
        {QStringLiteral("title"), QJsonValue()},
        {QStringLiteral("status"), QStringLiteral("kept-dropped")},
        {QStringLiteral("url"), QString()},
        {QStringLiteral("path"), path},
        {QStringLiteral("reason"), QString()},
        {QStringLiteral("backup"), QString()},
    });
}

QString jsonListLine(qsizetype index, const ListedEntry &entry)
{
    QJsonObject object{
        {QStringLiteral("type"), QStringLiteral("entry")},
        {QStringLiteral("index"), double(index)},
        {QStringLiteral("title"), entry.title},
        {QStringLiteral("name"), entry.title},
        {QStringLiteral("version"), entry.version},
        {QStringLiteral("fileName"), entry.fileName},
        {QStringLiteral("fileType"), entry.fileType},
        {QStringLiteral("description"), entry.description},
        {QStringLiteral("url"), entry.url},
        {QStringLiteral("side"), entry.side},
        {QStringLiteral("optional"), entry.optional},
        {QStringLiteral("requires"), QJsonArray::fromStringList(entry.needs)},
        {QStringLiteral("path"), entry.path},
    };
    // Told only when there are some, so that the lines of a catalogue without mirrors stay
    // as they were.
    if (!entry.mirrors.isEmpty())
        object.insert(QStringLiteral("mirrors"), QJsonArray::fromStringList(entry.mirrors));
    return jsonLine(object);
}

QString jsonSummaryLine(const InstallResult &result, const UpdatePlan *plan)
{
    const auto count = [&result](std::initializer_list<Status> of) {
        return double(countOf(result.items, of));
    };
    QJsonObject summary{
        {QStringLiteral("type"), QStringLiteral("summary")},
        {QStringLiteral("installed"), count({Status::Installed})},
        {QStringLiteral("uptodate"), count({Status::UpToDate})},
        {QStringLiteral("kept"), count({Status::Kept})},
        {QStringLiteral("removed"), count({Status::Removed})},
        {QStringLiteral("failed"), count({Status::Failed, Status::Cancelled})},
        {QStringLiteral("skipped"), count({Status::Skipped, Status::NotStarted})},
        {QStringLiteral("cancelled"), result.cancelled},
        {QStringLiteral("dryRun"), result.dryRun},
        {QStringLiteral("backupFolder"), result.backupFolder},
        {QStringLiteral("retirePending"), result.retirePending},
        {QStringLiteral("warning"), result.recordWarning},
    };
    if (plan)
        summary.insert(QStringLiteral("plan"), jsonPlanCounts(*plan));
    return jsonLine(summary);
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

QString summaryLine(const QList<EntryResult> &items, bool cancelled, bool dryRun)
{
    QString line = countsLine(items, dryRun);
    if (cancelled)
        line += QLatin1String(", cancelled");
    return line + u'\n';
}

QString formatSize(double bytes)
{
    return qs::formatBytes(bytes);
}

} // namespace qs::cli
