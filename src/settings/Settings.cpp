#include "settings/Settings.h"

#include "platform/cache/FileCache.h"
#include "platform/ini/IniFile.h"
#include "platform/net/Net.h"

#include <QRegularExpression>

#include <limits>

#include <algorithm>

namespace qs {

namespace {

const QString kSection = QStringLiteral("Settings");
const QString kFolderKey = QStringLiteral("MCFolder");
const QString kUrlKey = QStringLiteral("CatalogueURL");
const QString kKeyKey = QStringLiteral("CatalogueKey");
const QString kRecentKey = QStringLiteral("RecentCatalogues");
const QString kWindowSection = QStringLiteral("Window");
const QString kGeometryKey = QStringLiteral("Geometry");

int numberSetting(const ini::IniFile &settings, const QString &key, int low, int high, int fallback)
{
    bool ok = false;
    const int value = settings.readString(kSection, key, {}).trimmed().toInt(&ok);
    return ok ? std::clamp(value, low, high) : fallback;
}

} // namespace

namespace settings {

QString instanceFolder(const ini::IniFile &settings)
{
    return settings.readString(kSection, kFolderKey, {});
}

void writeInstanceFolder(ini::IniFile &settings, const QString &folder)
{
    settings.writeString(kSection, kFolderKey, folder);
}

QString catalogueUrl(const ini::IniFile &settings)
{
    return settings.readString(kSection, kUrlKey, {}).trimmed();
}

QString catalogueKey(const ini::IniFile &settings)
{
    return settings.readString(kSection, kKeyKey, {}).trimmed();
}

QStringList recentCatalogues(const ini::IniFile &settings)
{
    return settings.readString(kSection, kRecentKey, {})
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

void writeCatalogueAddress(ini::IniFile &settings, const QString &url, const QStringList &recent)
{
    settings.writeString(kSection, kUrlKey, url);
    settings.writeString(kSection, kRecentKey, recent.join(u' '));
}

QString windowGeometry(const ini::IniFile &settings)
{
    return settings.readString(kWindowSection, kGeometryKey, {});
}

void writeWindowGeometry(ini::IniFile &settings, const QString &geometry)
{
    settings.writeString(kWindowSection, kGeometryKey, geometry);
}

} // namespace settings

int retriesSetting(const ini::IniFile &settings)
{
    return numberSetting(settings, QStringLiteral("Retries"), 0, net::kMaxRetries,
                         net::kDefaultRetries);
}

int jobsSetting(const ini::IniFile &settings)
{
    return numberSetting(settings, QStringLiteral("Jobs"), 1, 16, 1);
}

std::optional<std::chrono::seconds> timeoutSetting(const ini::IniFile &settings)
{
    const int seconds =
        numberSetting(settings, QStringLiteral("Timeout"), -1, int(kMaxTimeout.count()), -1);
    if (seconds < 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

bool confirmUpdatesSetting(const ini::IniFile &settings)
{
    return numberSetting(settings, QStringLiteral("ConfirmUpdates"), 0, 1, 1) != 0;
}

std::optional<qint64> parseByteCount(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,19})\\s*(?:([kKmMgG])(?:i?[bB])?|[bB])?\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = match.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QString unit = match.captured(2).toUpper();
    const int shift = unit == u"K" ? 10 : unit == u"M" ? 20 : unit == u"G" ? 30 : 0;
    if (number > (std::numeric_limits<qint64>::max() >> shift))
        return std::nullopt;
    return number << shift;
}

QString cacheFolderSetting(const ini::IniFile &settings)
{
    return settings.readString(QStringLiteral("Settings"), QStringLiteral("Cache"), {}).trimmed();
}

QString fileCacheFolder(const ini::IniFile &settings)
{
    const QString set = cacheFolderSetting(settings);
    return set.isEmpty() ? cache::defaultFolder() : set;
}

qint64 cacheSizeSetting(const ini::IniFile &settings)
{
    const QString text =
        settings.readString(QStringLiteral("Settings"), QStringLiteral("CacheSize"), {});
    return parseByteCount(text).value_or(qint64(2) << 30);
}

qint64 rateLimitSetting(const ini::IniFile &settings)
{
    const QString text =
        settings.readString(QStringLiteral("Settings"), QStringLiteral("RateLimit"), {});
    return parseByteCount(text).value_or(0);
}

} // namespace qs
