#include "catalogue/CatalogueAddress.h"

#include "platform/PrintableText.h"
#include "platform/ini/IniFile.h"

#include <QRegularExpression>
#include <QUrl>

namespace qs {

namespace {

const QString kSection = QStringLiteral("Settings");
const QString kUrlKey = QStringLiteral("CatalogueURL");
const QString kRecentKey = QStringLiteral("RecentCatalogues");

} // namespace

std::optional<QString> catalogueAddressRefusal(const QString &url)
{
    const QString address = url.trimmed();
    if (address.isEmpty())
        return QStringLiteral("Type the address of the catalogue, for example "
                              "https://mods.example.org/mods.xml.");
    const QString shown = escapeControls(address);
    if (hasControl(address) || address.contains(QRegularExpression(QStringLiteral("\\s"))))
        return QStringLiteral("%1 is not a catalogue address: an address holds no blanks or "
                              "control characters (write a blank as %20).")
            .arg(shown);
    const QUrl parsed(address, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"http" && scheme != u"https"))
        return QStringLiteral("%1 is not a catalogue address: it must begin with http:// or "
                              "https://.")
            .arg(shown);
    if (parsed.host().isEmpty())
        return QStringLiteral("%1 is not a catalogue address: it names no server.").arg(shown);
    return std::nullopt;
}

QStringList withRecentCatalogue(const QStringList &recent, const QString &used)
{
    QStringList list;
    for (const QString &address : QStringList{used.trimmed()} + recent) {
        if (list.size() == kMaxRecentCatalogues)
            break;
        if (!address.isEmpty() && !list.contains(address))
            list.append(address);
    }
    return list;
}

QStringList recentCatalogues(const ini::IniFile &settings)
{
    const QString value = settings.readString(kSection, kRecentKey, {});
    return withRecentCatalogue(
        value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts), {});
}

void saveCatalogueAddress(const QString &settingsFile, const QString &url)
{
    const QString address = url.trimmed();
    ini::IniFile settings(settingsFile);
    const QStringList recent = withRecentCatalogue(recentCatalogues(settings), address);
    settings.writeString(kSection, kUrlKey, address);
    settings.writeString(kSection, kRecentKey, recent.join(u' '));
}

} // namespace qs
