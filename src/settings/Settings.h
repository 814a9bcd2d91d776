#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace qs {

namespace ini {
class IniFile;
}

// The settings file ("Settings.ini") as this program knows it: every key it reads or writes is
// named here and nowhere else. The window and the command line share the file; the catalogue
// layer reads its address and key from it. Each function reads or writes one key; a missing
// file reads as empty.
namespace settings {

// "MCFolder" of section "Settings": the instance folder the window remembers, as written.
QString instanceFolder(const ini::IniFile &settings);
void writeInstanceFolder(ini::IniFile &settings, const QString &folder);

// "CatalogueURL" of section "Settings", blanks around it ignored; "" when missing or blank.
QString catalogueUrl(const ini::IniFile &settings);
// "CatalogueKey" of section "Settings": a minisign public key in its base64 form, blanks
// around it ignored; "" when none is pinned.
QString catalogueKey(const ini::IniFile &settings);
// "RecentCatalogues" of section "Settings": the addresses it holds, separated by blanks (an
// address holds none), in the order written; an empty list when the key is missing.
QStringList recentCatalogues(const ini::IniFile &settings);
// Sets "CatalogueURL" to `url` and "RecentCatalogues" to `recent`. Throws Error when the file
// cannot be written.
void writeCatalogueAddress(ini::IniFile &settings, const QString &url, const QStringList &recent);

// "Geometry" of section "Window": the window's place when it was last closed, as text; "" when
// none is kept. The window's place has a section of its own so that the other keys stay as
// they are.
QString windowGeometry(const ini::IniFile &settings);
void writeWindowGeometry(ini::IniFile &settings, const QString &geometry);

} // namespace settings

// The "Retries" key of section "Settings" (0 to 10; 3 when missing or not a number; a number
// out of range is brought into it). The settings file is only read for it, never written.
int retriesSetting(const ini::IniFile &settings);
// The "Jobs" key of section "Settings" (1 to 16; 1 when missing or not a number; a number out
// of range is brought into it). Only read, never written.
int jobsSetting(const ini::IniFile &settings);
// The "Timeout" key of section "Settings": how long one request may take as a whole, in whole
// seconds (0: no limit; above kMaxTimeout brought down to it). Nothing when missing, not a
// number or negative: each request then keeps its own default (net::kFileTimeout for a
// file, net::kCatalogueTimeout for the catalogue). Only read, never written.
std::optional<std::chrono::seconds> timeoutSetting(const ini::IniFile &settings);
constexpr std::chrono::seconds kMaxTimeout{86400};
// The "ConfirmUpdates" key of section "Settings": whether the window shows an update's plan
// and asks before it runs: false for 0 (or a negative number), true when missing, not a number
// or above 0. Only read, never written.
bool confirmUpdatesSetting(const ini::IniFile &settings);

// A number of bytes as people write it: "2048", "500K", "2M", "2G" (K, M and G are 1,024,
// 1,024² and 1,024³; the letter in either case, a "B" or "iB" after it allowed, "2 MiB");
// nothing when it is not one (negative, a fraction, too large, another unit).
std::optional<qint64> parseByteCount(const QString &text);

// The "Cache" key of section "Settings": the folder of the shared file cache, blanks around it
// ignored; "" when missing (the user's cache folder is then used).
QString cacheFolderSetting(const ini::IniFile &settings);
// The shared file cache's folder: the "Cache" key, else the user's cache folder
// (cache::defaultFolder()).
QString fileCacheFolder(const ini::IniFile &settings);
// The "CacheSize" key of section "Settings": the most the file cache may hold, in bytes
// (parseByteCount); 0 turns the cache off; 2 GiB when missing or not a byte count.
qint64 cacheSizeSetting(const ini::IniFile &settings);
// The "RateLimit" key of section "Settings": the most bytes per second a batch may take, as a
// whole (parseByteCount); 0 (no limit) when missing, 0 or not a byte count.
qint64 rateLimitSetting(const ini::IniFile &settings);

} // namespace qs
