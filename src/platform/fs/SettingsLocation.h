#pragma once

#include <QString>

// Where the program keeps its settings file, "Settings.ini". One rule for the window and the
// command line, so both always read the same file.
namespace qs::fs {

// The name of the settings file, wherever it lives.
inline constexpr char kSettingsFileName[] = "Settings.ini";

// What the choice of the settings file looks at.
struct SettingsSurroundings
{
    QString executableFolder; // with a trailing delimiter
    QString configHome;       // the user's configuration folder ($XDG_CONFIG_HOME, ~/.config)
    bool fileBesideExecutable = false;
    bool executableFolderWritable = false;
    bool installedCopy = false; // the executable was installed into a system layout
};

// The settings file for these surroundings. Beside the executable when a settings file is
// already there, or when the folder can be written and the copy is not an installed one (a
// portable copy keeps everything in its folder); otherwise <configHome>/quarrystone/Settings.ini.
// An installed copy run by an administrator thus never leaves a file beside a system program.
QString chooseSettingsFile(const SettingsSurroundings &surroundings);

// The settings file of the program in executableFolder ("" for the running executable), with
// configHome ("" for the user's own) as the other place. Looks at the disk each time.
QString settingsFile(const QString &executableFolder = {}, const QString &configHome = {});

// True when path lies in the configuration folder rather than beside the executable, that is
// when its folder may still have to be made before the first save.
bool isInConfigHome(const QString &settingsFile, const QString &configHome = {});

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config (the platform's own place elsewhere). Without a trailing delimiter.
QString configHome();

// True when files can be created in folder by this process (its effective user). "" and a
// missing folder answer false.
bool folderWritable(const QString &folder);

// True when the executable in executableFolder was installed with the program's data beside it:
// <folder>/../share/metainfo/<application id>.metainfo.xml exists.
bool isInstalledCopy(const QString &executableFolder);

// The application's reverse-DNS id: the name of its desktop entry, icon and metainfo files.
inline constexpr char kApplicationId[] = "io.github.quarrystone.Quarrystone";

} // namespace qs::fs
