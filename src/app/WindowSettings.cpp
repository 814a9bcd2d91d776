#include "app/WindowSettings.h"

#include "catalogue/CatalogueAddress.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/SignedCatalogue.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/ini/IniFile.h"
#include "settings/Settings.h"

#include <QFileInfo>

namespace qs {

std::optional<placement::Placement> savedPlacement(const QString &file)
{
    if (!QFileInfo::exists(file))
        return std::nullopt;
    return placement::fromText(settings::windowGeometry(ini::IniFile(file)));
}

void prepareSettingsFolder(const QString &file, const QString &configHome)
{
    if (fs::isInConfigHome(file, configHome))
        fs::forceDirectories(QFileInfo(file).absolutePath());
}

void saveInstanceFolder(const QString &file, const QString &configHome, const QString &folder)
{
    prepareSettingsFolder(file, configHome);
    ini::IniFile settings(file);
    settings::writeInstanceFolder(settings, folder);
}

void saveWindowPlacement(const QString &file, const placement::Placement &place)
{
    ini::IniFile settings(file);
    settings::writeWindowGeometry(settings, placement::toText(place));
}

} // namespace qs
