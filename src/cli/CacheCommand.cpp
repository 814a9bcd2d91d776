#include "cli/CacheCommand.h"

#include "catalogue/SavedCatalogue.h"
#include "cli/CatalogueRequest.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "platform/cache/FileCache.h"
#include "run/RunSettings.h"

namespace qs::cli {

int runCache(const CacheArguments &args)
{
    // The shared file cache as the settings file places and bounds it.
    const RunSettings settings = runSettings();
    const cache::FileCache files(settings.cacheFolder, settings.cacheMaxBytes);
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
        tableLine({QStringLiteral("size"), sizeForPeople(info.bytes)}) +
        tableLine({QStringLiteral("files"), QString::number(info.files)}) +
        (info.temporaryFiles == 0 ? QString()
                                  : tableLine({QStringLiteral("temporary"),
                                               QStringLiteral("%1 files, %2")
                                                   .arg(info.temporaryFiles)
                                                   .arg(sizeForPeople(info.temporaryBytes))})) +
        // The installed files the cache copies out of: not its own, so no part of its size.
        (info.placedFiles == 0 ? QString()
                               : tableLine({QStringLiteral("installed"),
                                            QStringLiteral("%1 files, %2")
                                                .arg(info.placedFiles)
                                                .arg(sizeForPeople(info.placedBytes))})) +
        tableLine({QStringLiteral("limit"),
                   files.enabled() ? sizeForPeople(files.maxBytes()) : QStringLiteral("off")}));
    return written ? ExitOk : ExitOutputFailed;
}

} // namespace qs::cli
