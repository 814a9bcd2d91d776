#include "catalogue/Freshness.h"

#include "catalogue/uXML.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/xml/XMLNode.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace qs {

namespace {

const QString kStateFileName = QStringLiteral("catalogues.json");
constexpr int kStateFormat = 1;

QString tr(const char *text)
{
    return QCoreApplication::translate("qs::Freshness", text);
}

// The attribute's value as written; nothing when the root has no such attribute.
std::optional<QString> rootAttribute(const IXMLModsType &mods, const char *name)
{
    const auto *node = dynamic_cast<const xml::XMLNode *>(&mods);
    if (!node)
        return std::nullopt;
    const pugi::xml_attribute attribute = node->domNode().attribute(name);
    if (!attribute)
        return std::nullopt;
    return QString::fromUtf8(attribute.value());
}

// The highest serial remembered for the key and pack, with its catalogue.
const AcceptedCatalogue *newest(const AcceptedCatalogue *a, const AcceptedCatalogue *b)
{
    if (!a || !a->serial)
        return b && b->serial ? b : a;
    if (!b || !b->serial)
        return a;
    return *b->serial > *a->serial ? b : a;
}

} // namespace

CatalogueStamp readStamp(const IXMLModsType &mods)
{
    // A Serial is digits and nothing else: one written " 5 " or "" is refused, not read as 5
    // or as none, since the signature covers exactly what it says.
    const std::optional<QString> serial = rootAttribute(mods, "Serial");
    return {serial.value_or(QString()),
            rootAttribute(mods, "Expires").value_or(QString()).trimmed(),
            rootAttribute(mods, "PackId").value_or(QString()).trimmed(), serial.has_value()};
}

std::optional<qint64> parseSerial(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

std::optional<QDateTime> parseExpires(const QString &text)
{
    // A date, then a time of day and an offset or Z; nothing looser.
    static const QRegularExpression iso(QStringLiteral(
        "^\\d{4}-\\d{2}-\\d{2}(T\\d{2}:\\d{2}(:\\d{2}(\\.\\d+)?)?(Z|[+-]\\d{2}:?\\d{2})?)?$"));
    if (!iso.match(text).hasMatch())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    if (time.timeSpec() == Qt::LocalTime)
        time = QDateTime(time.date(), time.time(), Qt::UTC);
    return time.toUTC();
}

QString expiresText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate);
}

const AcceptedCatalogue *AcceptedCatalogues::find(const QString &keyId, const QString &packId) const
{
    for (const AcceptedCatalogue &accepted : m_all)
        if (accepted.keyId == keyId && accepted.packId == packId)
            return &accepted;
    return nullptr;
}

std::optional<QString> AcceptedCatalogues::packOf(const QString &keyId) const
{
    for (auto it = m_all.rbegin(); it != m_all.rend(); ++it)
        if (it->keyId == keyId)
            return it->packId;
    return std::nullopt;
}

void AcceptedCatalogues::remember(const AcceptedCatalogue &accepted)
{
    m_all.removeIf([&](const AcceptedCatalogue &known) {
        return known.keyId == accepted.keyId && known.packId == accepted.packId;
    });
    m_all.append(accepted);
}

AcceptedCatalogues AcceptedCatalogues::fromJson(const QJsonArray &array)
{
    AcceptedCatalogues catalogues;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        AcceptedCatalogue accepted{object["key"].toString(), object["pack"].toString(),
                                   std::nullopt, object["sha256"].toString(),
                                   object["expires"].toString()};
        if (accepted.keyId.isEmpty())
            continue;
        if (object.contains("serial")) {
            accepted.serial = parseSerial(object["serial"].toString());
            if (!accepted.serial)
                continue;
        }
        catalogues.remember(accepted);
    }
    return catalogues;
}

QJsonArray AcceptedCatalogues::toJson() const
{
    QJsonArray array;
    for (const AcceptedCatalogue &accepted : m_all) {
        // The serial as text: JSON numbers lose digits beyond 2^53 in many readers.
        QJsonObject object{
            {"key", accepted.keyId}, {"pack", accepted.packId}, {"sha256", accepted.sha256}};
        if (accepted.serial)
            object["serial"] = QString::number(*accepted.serial);
        if (!accepted.expires.isEmpty())
            object["expires"] = accepted.expires;
        array.append(object);
    }
    return array;
}

QString stateHome()
{
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::home().filePath(QStringLiteral(".local/state"));
}

QString freshnessStateFile(const QString &settingsFile, const QString &home)
{
    if (!fs::isInConfigHome(settingsFile))
        return QFileInfo(settingsFile).dir().filePath(kStateFileName);
    return QDir(home.isEmpty() ? stateHome() : home)
        .filePath(QStringLiteral("quarrystone/") + kStateFileName);
}

AcceptedCatalogues loadFreshnessState(const QString &path, QString *warning)
{
    QFile file(path);
    if (!file.exists())
        return {};
    auto unusable = [&](const QString &why) {
        if (warning)
            *warning = tr("The file of accepted catalogues %1 %2; it is started anew.")
                           .arg(QDir::toNativeSeparators(path), why);
        return AcceptedCatalogues();
    };
    if (!file.open(QIODevice::ReadOnly))
        return unusable(tr("cannot be read (%1)").arg(file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unusable(tr("is not valid JSON"));
    const QJsonObject root = document.object();
    if (root["format"].toInt(0) != kStateFormat)
        return unusable(tr("has a format this version does not know"));
    return AcceptedCatalogues::fromJson(root["catalogues"].toArray());
}

QString saveFreshnessState(const QString &path, const AcceptedCatalogues &catalogues)
{
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return tr("Cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
    const QJsonObject root{{"format", kStateFormat}, {"catalogues", catalogues.toJson()}};
    return fs::writeFileAtomically(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

QString expiredText(const QDateTime &expires)
{
    return tr("This catalogue expired on %1: the server may be serving an old copy.")
        .arg(expiresText(expires));
}

FreshnessVerdict judgeFreshness(const FreshnessInput &input)
{
    FreshnessVerdict verdict;
    const CatalogueStamp &stamp = input.stamp;
    verdict.accepted = {input.keyId, stamp.packId, parseSerial(stamp.serial),
                        QString::fromLatin1(input.sha256), stamp.expires};
    auto refuse = [&](const QString &text) {
        verdict.refusal = text;
        return verdict;
    };
    if (stamp.hasSerial && !verdict.accepted.serial)
        return refuse(tr("This catalogue's Serial is not a whole number: '%1'.").arg(stamp.serial));
    const std::optional<QDateTime> expires = parseExpires(stamp.expires);
    if (!stamp.expires.isEmpty() && !expires)
        return refuse(
            tr("This catalogue's Expires is not an ISO 8601 time: '%1'.").arg(stamp.expires));

    // A pack that named itself stays that pack; one that named none may begin to.
    const std::optional<QString> instancePack = input.instance.packOf(input.keyId);
    if (instancePack && !instancePack->isEmpty() && *instancePack != stamp.packId)
        return refuse(tr("This catalogue is for another pack."));
    if (expires && *expires <= input.now)
        return refuse(expiredText(*expires));

    const std::optional<qint64> serial = verdict.accepted.serial;
    if (!serial) {
        verdict.warnings.append(tr("This signed catalogue has no Serial: a replay of an older "
                                   "copy would not be noticed."));
        return verdict;
    }
    const AcceptedCatalogue *known = newest(input.user.find(input.keyId, stamp.packId),
                                            input.instance.find(input.keyId, stamp.packId));
    if (!known || !known->serial)
        return verdict;
    if (*serial < *known->serial) {
        const QString older = tr("This catalogue is older (serial %1) than one already "
                                 "installed (serial %2): refusing to go back.")
                                  .arg(*serial)
                                  .arg(*known->serial);
        if (!input.allowOlder)
            return refuse(older);
        verdict.warnings.append(
            tr("This catalogue is older (serial %1) than one already installed (serial %2): "
               "going back to it, as --allow-older asks.")
                .arg(*serial)
                .arg(*known->serial));
    } else if (*serial == *known->serial &&
               known->sha256.compare(verdict.accepted.sha256, Qt::CaseInsensitive) != 0) {
        return refuse(tr("This catalogue was changed without a new serial."));
    }
    return verdict;
}

QString notModifiedRefusal(const QString &keyId, const AcceptedCatalogues &user,
                           const AcceptedCatalogues &instance, const QDateTime &now)
{
    const std::optional<QString> pack =
        instance.packOf(keyId) ? instance.packOf(keyId) : user.packOf(keyId);
    if (!pack)
        return {};
    const AcceptedCatalogue *known = newest(user.find(keyId, *pack), instance.find(keyId, *pack));
    const std::optional<QDateTime> expires = known ? parseExpires(known->expires) : std::nullopt;
    return expires && *expires <= now ? expiredText(*expires) : QString();
}

} // namespace qs
