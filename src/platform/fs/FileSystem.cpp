#include "platform/fs/FileSystem.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qs::fs {

// Placeholder implementation; the settings work replaces it.
bool directoryExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool forceDirectories(const QString &path)
{
    if (path.isEmpty())
        throw Error(QStringLiteral("Unable to create directory"));
    return QDir().mkpath(path);
}

QString includeTrailingPathDelimiter(const QString &path)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

QString executableFolder()
{
    return includeTrailingPathDelimiter(QCoreApplication::applicationDirPath());
}

} // namespace qs::fs
