#include "cli/InstancesCommand.h"

#include "cli/Console.h"
#include "cli/Output.h"
#include "platform/fs/FileSystem.h"
#include "run/InstanceFinder.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace qs::cli {

int runInstances(const InstancesArguments &args)
{
    const QList<FoundInstance> instances = findInstances(FinderPlaces::fromEnvironment());
    QString text = args.json ? QString()
                             : tableLine({QStringLiteral("Name"), QStringLiteral("Launcher"),
                                          QStringLiteral("Path"), QStringLiteral("Source")});
    for (const FoundInstance &instance : instances)
        text += args.json ? instanceJsonLine(instance)
                          : tableLine({instance.name, instance.launcherName(),
                                       QDir::toNativeSeparators(instance.path), instance.source});
    if (instances.isEmpty())
        printNote(QStringLiteral("no launcher's instance was found; give install the folder with "
                                 "--instance DIR"));
    return writeResult(text) ? ExitOk : ExitOutputFailed;
}

bool resolveInstanceArgument(QString &instance, const QString &command)
{
    if (instance.isEmpty())
        return true;
    if (fs::directoryExists(instance)) {
        // Every path below is compared with the instance's: one spelling for all of them.
        instance = QDir::cleanPath(QFileInfo(instance).absoluteFilePath());
        return true;
    }
    const QList<FoundInstance> instances = findInstances(FinderPlaces::fromEnvironment());
    const InstanceMatch match = resolveInstanceName(instances, instance);
    if (match.instance) {
        instance = match.instance->path;
        return true;
    }
    if (!match.problem.isEmpty()) {
        printUsageError(UsageError{match.problem, command});
        return false;
    }
    return true;
}

} // namespace qs::cli
