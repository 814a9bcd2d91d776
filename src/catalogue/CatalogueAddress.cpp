#include "catalogue/CatalogueAddress.h"

#include "platform/PrintableText.h"
#include "platform/ini/IniFile.h"
#include "settings/Settings.h"

#include <QRegularExpression>
#include <QUrl>

namespace qs {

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
    return withRecentCatalogue(settings::recentCatalogues(settings), {});
}

void saveCatalogueAddress(const QString &settingsFile, const QString &url)
{
    const QString address = url.trimmed();
    ini::IniFile settings(settingsFile);
    const QStringList recent = withRecentCatalogue(recentCatalogues(settings), address);
    settings::writeCatalogueAddress(settings, address, recent);
}

} // namespace qs
