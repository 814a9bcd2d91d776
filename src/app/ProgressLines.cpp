#include "app/ProgressLines.h"

#include "run/ProgressText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace qs {

namespace {

QString twoDecimals(double value, const QLocale &locale)
{
    return QString::asprintf("%.2f", value).replace(u'.', locale.decimalPoint());
}

QString scaled(double value, const QLocale &locale, const QString &suffix)
{
    if (value < 1000)
        return QString::number(std::floor(value), 'f', 0) + QStringLiteral(" bytes") + suffix;
    if (value < 1000000)
        return twoDecimals(value / 1000, locale) + QStringLiteral(" Kb") + suffix;
    return twoDecimals(value / 1000000, locale) + QStringLiteral(" Mb") + suffix;
}

} // namespace

QString formatSize(qint64 bytes, const QLocale &locale)
{
    return scaled(double(bytes), locale, {});
}

QString formatRate(double bytesPerSecond, const QLocale &locale)
{
    return scaled(std::max(bytesPerSecond, 0.0), locale, QStringLiteral("/sec"));
}

QString fileLine(const job::Progress &progress)
{
    QStringList pieces{QStringLiteral("File :")};
    if (progress.fileCount >= 2)
        pieces << QString::number(progress.fileNumber) << QStringLiteral("of")
               << QString::number(progress.fileCount) + u':';
    pieces << progress.fileName << QStringLiteral("from") << progress.host;
    return pieces.join(u' ');
}

QString progressLine(const job::Progress &progress, const QLocale &locale)
{
    QString line = QStringLiteral("Progress : ") + formatSize(progress.received, locale);
    if (progress.total >= 0)
        line += QStringLiteral(" of ") + formatSize(progress.total, locale);
    return line;
}

QString rateLine(const job::Progress &progress, const QLocale &locale, qint64 rateCap)
{
    QString line = QStringLiteral("Transfer rate : ") + formatRate(progress.bytesPerSecond, locale);
    if (rateCap > 0)
        line += QStringLiteral(" (") + rateCapText(rateCap) + u')';
    return line;
}

} // namespace qs
