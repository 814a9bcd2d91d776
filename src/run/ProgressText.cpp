#include "run/ProgressText.h"

#include <QLatin1String>

namespace qs {

QString formatBytes(double bytes)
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

QString rateCapText(qint64 bytesPerSecond)
{
    return QStringLiteral("cap %1/s").arg(formatBytes(double(bytesPerSecond)));
}

} // namespace qs
