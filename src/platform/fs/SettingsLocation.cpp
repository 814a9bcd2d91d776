#include "platform/fs/SettingsLocation.h"

#include "platform/fs/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qs::fs {

namespace {

const QString kProgramFolder = QStringLiteral("quarrystone");

QString withoutTrailingDelimiter(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

QString chooseSettingsFile(const SettingsSurroundings &surroundings)
{
    const bool beside = surroundings.fileBesideExecutable ||
                        (surroundings.executableFolderWritable && !surroundings.installedCopy);
    if (beside)
        return includeTrailingPathDelimiter(surroundings.executableFolder) +
               QLatin1String(kSettingsFileName);
    return includeTrailingPathDelimiter(surroundings.configHome) + kProgramFolder + u'/' +
           QLatin1String(kSettingsFileName);
}

QString settingsFile(const QString &executableFolder, const QString &configHome)
{
    SettingsSurroundings surroundings;
    surroundings.executableFolder = executableFolder.isEmpty()
                                        ? fs::executableFolder()
                                        : includeTrailingPathDelimiter(executableFolder);
    surroundings.configHome = configHome.isEmpty() ? fs::configHome() : configHome;
    surroundings.fileBesideExecutable =
        fileExists(surroundings.executableFolder + QLatin1String(kSettingsFileName));
    surroundings.executableFolderWritable = folderWritable(surroundings.executableFolder);
    surroundings.installedCopy = isInstalledCopy(surroundings.executableFolder);
    return chooseSettingsFile(surroundings);
}

bool isInConfigHome(const QString &settingsFile, const QString &configHome)
{
    const QString home = configHome.isEmpty() ? fs::configHome() : configHome;
    return QFileInfo(settingsFile).absolutePath() ==
           QDir::cleanPath(withoutTrailingDelimiter(home) + u'/' + kProgramFolder);
}

QString configHome()
{
    return withoutTrailingDelimiter(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

bool folderWritable(const QString &folder)
{
    if (folder.isEmpty() || !directoryExists(folder))
        return false;
#ifdef Q_OS_UNIX
    // Asked for the effective user: that is who would create the file. A read-only mount
    // answers no as well.
    return ::faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) ==
           0;
#else
    return QFileInfo(folder).isWritable();
#endif
}

bool isInstalledCopy(const QString &executableFolder)
{
    return fileExists(includeTrailingPathDelimiter(executableFolder) +
                      QStringLiteral("../share/metainfo/") + QLatin1String(kApplicationId) +
                      QStringLiteral(".metainfo.xml"));
}

} // namespace qs::fs
