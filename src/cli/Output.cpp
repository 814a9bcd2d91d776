#include "cli/Output.h"

#include "install/InstallBatch.h"

#include "platform/Error.h"

namespace qs::cli {

using download::ItemResult;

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
    return out;
}

QString tableLine(const QStringList &fields)
{
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString &field : fields)
        escaped.append(escapeField(field));
    return escaped.join(u'\t') + u'\n';
}

QString listHeader()
{
    return tableLine({QStringLiteral("Name"), QStringLiteral("Version"),
                      QStringLiteral("File Name"), QStringLiteral("File Type"),
                      QStringLiteral("Description")});
}

QString consoleText(const QString &message)
{
    QString text = qs::displayText(message);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

QString itemLine(const ItemResult &item, bool dryRun)
{
    switch (item.status) {
    case ItemResult::Status::Installed:
        return dryRun ? tableLine({QStringLiteral("would-download"),
                                   item.path.isEmpty() ? item.url : item.path})
                      : tableLine({QStringLiteral("ok"), item.path});
    case ItemResult::Status::UpToDate:
        return tableLine({QStringLiteral("uptodate"), item.path});
    case ItemResult::Status::Kept:
        return tableLine({QStringLiteral("kept"), item.path, item.reason});
    case ItemResult::Status::Removed:
        return dryRun ? tableLine({QStringLiteral("would-remove"), item.path})
                      : tableLine({QStringLiteral("removed"), item.path, item.backup});
    case ItemResult::Status::Failed:
    case ItemResult::Status::Cancelled:
        return tableLine({QStringLiteral("failed"), item.url, item.reason});
    case ItemResult::Status::Skipped:
        break;
    }
    return tableLine({QStringLiteral("skipped"), item.url, item.reason});
}

QString summaryLine(const QList<ItemResult> &items, bool cancelled, bool dryRun)
{
    QString line = countsLine(items, dryRun);
    if (cancelled)
        line += QLatin1String(", cancelled");
    return line + u'\n';
}

QString formatSize(double bytes)
{
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(qint64(bytes));
    static const char *const units[] = {"kB", "MB", "GB", "TB"};
    int unit = 0;
    bytes /= 1000;
    while (bytes >= 1000 && unit < 3) {
        bytes /= 1000;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(bytes, 0, 'f', 2).arg(QLatin1String(units[unit]));
}

} // namespace qs::cli
