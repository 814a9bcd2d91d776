#include "catalogue/CatalogueAddress.h"

#include "platform/PrintableText.h"
#include "platform/ini/IniFile.h"
#include "settings/Settings.h"

#include <QDir>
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
    // A pack or catalogue in a local file, by its full path (blanks and all): a relative one
    // would depend on the folder the program started in.
    if (!address.contains(QStringLiteral("://")) && QDir::isAbsolutePath(address)) {
        if (hasControl(address))
            return QStringLiteral("%1 is not a file's path: it holds a control character.")
                .arg(shown);
        return std::nullopt;
    }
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
