#include "cli/CommandLine.h"

#include "cli/Arguments.h"
#include "cli/CacheCommand.h"
#include "cli/CatalogueImport.h"
#include "cli/CatalogueRequest.h"
#include "cli/CatalogueStamp.h"
#include "cli/CatalogueTools.h"
#include "cli/Console.h"
#include "cli/HelpText.h"
#include "cli/InstallCommand.h"
#include "cli/InstancesCommand.h"
#include "cli/Output.h"
#include "cli/UndoCommand.h"
#include "install/FilePlace.h"
#include "install/InstallResult.h"
#include "install/ModEntry.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/download/DownloadTypes.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>
#include <QString>

#include <variant>

namespace qs::cli {

namespace {

QStringList argumentList(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

// What `list` reads of an entry, in the order in which it reads them: the first that cannot be
// read is the error told.
constexpr ModElement kListedElements[] = {
    ModElement::Version, ModElement::FileName, ModElement::ModType,  ModElement::Description,
    ModElement::URL,     ModElement::Side,     ModElement::Optional, ModElement::Requires,
    ModElement::Mirror,  ModElement::Path,
};

// An entry as `list` shows it: its choice words in the catalogue's spelling (an unknown one
// as it stands), its requirements as ModEntry reads them.
ListedEntry listedEntry(const ModValues &mod)
{
    ListedEntry entry{mod.title, mod.version, mod.fileName, mod.modType, mod.description, mod.url};
    const std::optional<Side> knownSide = sideFromName(mod.side);
    const std::optional<Optionality> knownOptional = optionalityFromName(mod.optional);
    entry.side = knownSide ? sideName(*knownSide) : mod.side;
    entry.optional = knownOptional ? optionalityName(*knownOptional) : mod.optional;
    for (const QString &title : mod.needs) {
        if (!title.trimmed().isEmpty())
            entry.needs.append(title.trimmed());
    }
    entry.mirrors = mirrorsOf(mod.mirrors, entry.url);
    ModEntry placed;
    placed.modType = entry.fileType;
    placed.url = entry.url;
    placed.path = mod.path.trimmed();
    entry.path = placeOf(placed, nullptr).relative;
    return entry;
}

int runCommand(const ListArguments &args)
{
    // Kept in UTF-8 as it is written, and written whole once every entry has been read: an
    // entry that cannot be read leaves no half table behind. In pieces of about a mebibyte, so
    // that a large table grows without copying what it holds and with little room to spare.
    constexpr qsizetype kPiece = 1 << 20;
    QList<QByteArray> table;
    QByteArray piece = args.json ? QByteArray() : listHeader().toUtf8();
    piece.reserve(kPiece + kPiece / 8);
    try {
        xml::XMLDocument document;
        const SourceArguments source{args.source, /*offline=*/false, /*allowOlder=*/false};
        IXMLModsTypePtr mods;
        QString packTitle;
        {
            // Only the bound tree is read from here on: what came over the wire (the body, as
            // large as the document) goes before the table grows beside the tree.
            const LoadedCatalogue loaded =
                fetchCatalogue(document, catalogueRequest(source, runSettings()));
            mods = loaded.mods;
            packTitle = loaded.packTitle();
        }
        // A pack from elsewhere is named by its own name, beside the table (stderr).
        if (!packTitle.isEmpty())
            printNote(QStringLiteral("pack: ") + packTitle);
        // The document is read once: each entry leaves the tree as its line joins the table,
        // so that the two do not take their full room at the same time.
        mods->ModList()->ReadAndRemoveEach(kListedElements, [&](int i, const ModValues &mod) {
            const ListedEntry entry = listedEntry(mod);
            piece += (args.json ? jsonListLine(i, entry) : listLine(entry)).toUtf8();
            if (piece.size() >= kPiece) {
                table.append(std::move(piece));
                piece = QByteArray();
                piece.reserve(kPiece + kPiece / 8);
            }
        });
    } catch (const Error &error) {
        printError(catalogueErrorText(error));
        return ExitCatalogue;
    }
    table.append(std::move(piece));
    return writeResult(table) ? ExitOk : ExitOutputFailed;
}

int runCommand(const HelpArguments &args)
{
    writeTo(stdout, helpText(args.topic));
    return ExitOk;
}

int runCommand(const VersionArguments &)
{
    writeTo(stdout, QStringLiteral("quarrystone " QUARRYSTONE_VERSION "\n"));
    return ExitOk;
}

// The instance folder a command works on: --instance as resolveInstanceArgument reads it, else
// the remembered one; false (told) when there is none.
bool chooseInstance(QString &instance, const QString &command, bool quiet)
{
    if (!resolveInstanceArgument(instance, command))
        return false;
    if (!instance.isEmpty())
        return true;
    return useRememberedInstance(instance, quiet) && resolveInstanceArgument(instance, command);
}

int runCommand(InstallArguments &args)
{
    if (!chooseInstance(args.instance, QStringLiteral("install"), args.quiet))
        return ExitUsage;
    if (args.source.catalogue.isEmpty())
        useRememberedCatalogue(args.source.catalogue, args.instance, args.quiet);
    return runInstall(args);
}

int runCommand(const CatalogueMakeArguments &args)
{
    return runCatalogueMake(args);
}

int runCommand(const CatalogueCheckArguments &args)
{
    return runCatalogueCheck(args);
}

int runCommand(const CatalogueStampArguments &args)
{
    return runCatalogueStamp(args);
}

int runCommand(const CatalogueImportArguments &args)
{
    return runCatalogueImport(args);
}

int runCommand(UndoArguments &args)
{
    if (!chooseInstance(args.instance, QStringLiteral("undo"), false))
        return ExitUsage;
    return runUndo(args);
}

int runCommand(HistoryArguments &args)
{
    if (!chooseInstance(args.instance, QStringLiteral("history"), false))
        return ExitUsage;
    return runHistory(args);
}

int runCommand(const CacheArguments &args)
{
    return runCache(args);
}

int runCommand(const InstancesArguments &args)
{
    return runInstances(args);
}

} // namespace

bool wantsCommandLine(int argc, char **argv)
{
    return isCommandLine(argumentList(argc, argv));
}

int run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<download::Progress>();
    qRegisterMetaType<InstallResult>();

    Command command;
    try {
        command = parseArguments(argumentList(argc, argv));
    } catch (const UsageError &usage) {
        printUsageError(usage);
        return ExitUsage;
    }
    return std::visit([](auto &args) { return runCommand(args); }, command);
}

} // namespace qs::cli
