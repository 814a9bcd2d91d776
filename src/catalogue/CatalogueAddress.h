#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qs {

namespace ini {
class IniFile;
}

// How many addresses the catalogue address dialog offers besides the one in use.
inline constexpr qsizetype kMaxRecentCatalogues = 5;

// Why `url` cannot be a catalogue address, in a sentence a person can act on; nothing when it
// can: an http or https address with a host, and no blank or control character inside it, or
// the full path of a local file without a control character (blanks around either are
// ignored).
std::optional<QString> catalogueAddressRefusal(const QString &url);

// The addresses used last, newest first: `used` in front, an equal one further back dropped,
// at most kMaxRecentCatalogues. A blank `used` adds nothing.
QStringList withRecentCatalogue(const QStringList &recent, const QString &used);

// The "RecentCatalogues" key of section "Settings": the addresses used last, newest first,
// separated by blanks (an address holds none); an empty list when the key is missing.
QStringList recentCatalogues(const ini::IniFile &settings);

// Makes `url` the catalogue address of the settings file: "CatalogueURL" set to it, and it put
// in front of "RecentCatalogues". Throws Error when the file cannot be written.
void saveCatalogueAddress(const QString &settingsFile, const QString &url);

} // namespace qs
