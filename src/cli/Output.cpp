#include "cli/Output.h"

#include "platform/Error.h"
#include "platform/PrintableText.h"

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
    return escapeControls(text, u"\n");
}

QString itemLine(const ItemResult &item)
{
    switch (item.status) {
    case ItemResult::Status::Installed:
        return tableLine({QStringLiteral("ok"), item.path});
    case ItemResult::Status::Failed:
        return tableLine({QStringLiteral("failed"), item.url, item.reason});
    case ItemResult::Status::Skipped:
        break;
    }
    return tableLine({QStringLiteral("skipped"), item.url, item.reason});
}

QString summaryLine(const QList<ItemResult> &items, bool cancelled)
{
    int counts[3] = {0, 0, 0};
    for (const ItemResult &item : items)
        ++counts[static_cast<int>(item.status)];
    QString line = QStringLiteral("%1 installed, %2 failed, %3 skipped")
                       .arg(counts[static_cast<int>(ItemResult::Status::Installed)])
                       .arg(counts[static_cast<int>(ItemResult::Status::Failed)])
                       .arg(counts[static_cast<int>(ItemResult::Status::Skipped)]);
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
