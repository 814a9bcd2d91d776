#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qs {

// The launchers whose instances are found, in the order they are listed.
enum class LauncherKind
{
    Official,
    Prism,
    MultiMC,
    Modrinth,
    ATLauncher
};

// The launcher's name as people know it: "Minecraft Launcher", "Prism Launcher", "MultiMC",
// "Modrinth App", "ATLauncher".
QString launcherName(LauncherKind launcher);

// One instance a launcher keeps on this machine.
struct FoundInstance
{
    QString name; // as the launcher shows it
    LauncherKind launcher = LauncherKind::Official;
    QString path;   // the game folder, where "mods/" goes: absolute, "/" separated
    QString source; // the catalogue the last install here used; "" when none is recorded

    QString launcherName() const { return qs::launcherName(launcher); }
    bool operator==(const FoundInstance &) const = default;
};

// Where the launchers' folders are looked for. Everything derives from these, so that a test
// lays a whole machine out under a temporary home; the system need not be the one running.
struct FinderPlaces
{
    enum class System
    {
        Linux, // and every other Unix but macOS
        Windows,
        MacOS
    };

    System system = currentSystem();
    QString home;       // the player's home folder
    QString dataHome;   // $XDG_DATA_HOME; "" for "<home>/.local/share"
    QString configHome; // $XDG_CONFIG_HOME; "" for "<home>/.config"
    QString appData;    // Windows' %APPDATA%; "" for "<home>/AppData/Roaming"
    QString applications = QStringLiteral("/Applications"); // macOS: where app bundles live

    // The system this program was built for.
    static System currentSystem();
    // This machine's: the home folder and the variables above as the environment sets them (an
    // XDG variable that is not an absolute path is ignored, as the XDG rules say).
    static FinderPlaces fromEnvironment();
};

// One folder where a launcher keeps its instances, and how it lays them out.
struct InstanceLocation
{
    enum class Layout
    {
        GameFolder,    // the folder is the one instance's game folder
        ConfigFolders, // each subfolder with an instance.cfg is an instance, its game folder
                       // ".minecraft/" or "minecraft/" beside it
        GameFolders    // each subfolder is an instance's game folder, named by its folder
    };

    LauncherKind launcher = LauncherKind::Official;
    QString folder;
    Layout layout = Layout::GameFolder;
    bool operator==(const InstanceLocation &) const = default;
};

// Every folder looked at for `places`, launcher by launcher; most do not exist on a given
// machine.
QList<InstanceLocation> instanceLocations(const FinderPlaces &places);

// The instances found in those folders: sorted by launcher, then by name ignoring case (ties in
// the order found), one game folder listed once however many links lead to it. Only folder
// names, instance.cfg files of at most kMaxInstanceConfigBytes and this program's own record
// in a game folder are read. A folder that is missing, unreadable, a dangling link or no folder
// is passed over; nothing here fails.
QList<FoundInstance> findInstances(const FinderPlaces &places);

// instance.cfg larger than this is not read; its instance is named by its folder.
inline constexpr qint64 kMaxInstanceConfigBytes = 64 * 1024;

// The name an instance.cfg gives: the value of its "name=" line, outside any section or in
// [General], unquoted and unescaped as Qt's INI files write it; "" when there is none.
QString instanceConfigName(const QByteArray &bytes);

// The catalogue or pack address the newest install recorded in the instance folder used (an
// undo keeps the address of what it undid); "" when the record has none or is not a small plain
// file. Both front ends start from it when the instance is chosen.
QString rememberedPackAddress(const QString &instanceFolder);

// What a name given for an instance names among `instances`.
struct InstanceMatch
{
    const FoundInstance *instance = nullptr; // none when no instance, or more than one, matches
    QString problem; // for a name that several instances answer to: which, and what to do; else ""
};

// The instance named `text`: the one whose name is exactly that, else the one whose name
// matches ignoring case. Several at the same step name none, and `problem` lists them.
InstanceMatch resolveInstanceName(const QList<FoundInstance> &instances, const QString &text);

// The JSON record of one found instance, as the command line prints them, one a line: a compact
// object with "format" (1), "type" ("instance"), "name", "launcher" (launcherName), "path" (in the
// system's separators) and "source", and "\n".
QString instanceJsonLine(const FoundInstance &instance);

} // namespace qs
