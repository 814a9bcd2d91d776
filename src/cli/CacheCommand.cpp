#include "cli/CacheCommand.h"

#include "catalogue/SavedCatalogue.h"
#include "cli/CatalogueSource.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "platform/cache/FileCache.h"
#include "platform/ini/IniFile.h"
#include "settings/Settings.h"

namespace qs::cli {

namespace cache_settings {

QString folder()
{
    return fileCacheFolder(ini::IniFile(settingsFile()));
}

qint64 maxBytes()
{
    return cacheSizeSetting(ini::IniFile(settingsFile()));
}

} // namespace cache_settings

int runCache(const CacheArguments &args)
{
    const cache::FileCache files(cache_settings::folder(), cache_settings::maxBytes());
    if (args.clear) {
        QString why = files.clear();
        if (why.isEmpty()) // the catalogues saved for working offline go too
            why = clearSavedCatalogues(files.folder());
        if (!why.isEmpty()) {
            printError(QStringLiteral("cannot empty the cache: %1").arg(consoleText(why)));
            return ExitItemsFailed;
        }
        return ExitOk;
    }
    const cache::Info info = files.info();
    const bool written = writeResult(
        tableLine({QStringLiteral("folder"), info.folder}) +
        tableLine({QStringLiteral("bytes"), QString::number(info.bytes)}) +
        tableLine({QStringLiteral("files"), QString::number(info.files)}) +
        (info.temporaryFiles == 0
             ? QString()
             : tableLine({QStringLiteral("temporary"), QStringLiteral("%1 files, %2 bytes")
                                                           .arg(info.temporaryFiles)
                                                           .arg(info.temporaryBytes)})) +
        tableLine({QStringLiteral("limit"),
                   files.enabled() ? QString::number(files.maxBytes()) : QStringLiteral("off")}));
    return written ? ExitOk : ExitOutputFailed;
}

} // namespace qs::cli
