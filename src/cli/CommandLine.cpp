#include "cli/CommandLine.h"

#include "catalogue/CatalogueFetch.h"
#include "cli/Arguments.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "cli/ProgressReporter.h"
#include "install/InstallBatch.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/fs/FileSystem.h"
#include "platform/http/HttpClient.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qs::cli {

namespace {

using download::BatchResult;
using download::ItemResult;
using download::WebCopy;

// False, with errno set, when the text did not reach the stream whole (a full disk).
bool writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
    return std::fflush(stream) == 0 && written;
}

void printError(const QString &text)
{
    writeTo(stderr, QStringLiteral("quarrystone: ") + text + u'\n');
}

// Writes a command's result to stdout; a result that cannot be written is told on stderr.
bool writeResult(const QString &text)
{
    if (writeTo(stdout, text))
        return true;
    printError(QStringLiteral("cannot write the output: ") +
               QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

QStringList argumentList(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

QString settingsFile()
{
    return fs::executableFolder() + QStringLiteral("Settings.ini");
}

QString effectiveCatalogue(const Arguments &args)
{
    return args.catalogue.isEmpty() ? catalogueUrl(settingsFile()) : args.catalogue;
}

const char kExitCodes[] = "Exit codes:\n"
                          "  0    every item installed (list: the catalogue was printed)\n"
                          "  1    some item failed or was skipped, or the output could not\n"
                          "       be written\n"
                          "  2    usage error: unknown command or option, missing or\n"
                          "       non-existent --instance\n"
                          "  3    the catalogue could not be fetched, decoded, parsed or bound\n"
                          "  130  interrupted with Ctrl+C; the file being fetched was discarded\n";

QString catalogueNote()
{
    const QString settings = settingsFile();
    const QString url = catalogueUrl(settings);
    const QString source = url == defaultCatalogueUrl()
                               ? QStringLiteral("built in")
                               : QStringLiteral("CatalogueURL in %1").arg(settings);
    return QStringLiteral("Without --catalogue the catalogue is read from\n  %1\n  (%2)\n")
        .arg(escapeControls(url), escapeControls(source));
}

QString helpText(const QString &topic)
{
    if (topic == QLatin1String("list"))
        return QStringLiteral(
                   "Usage: quarrystone list [--catalogue URL]\n\n"
                   "Fetches the mod catalogue and prints its entries in catalogue order, one\n"
                   "tab-separated line each, after a header line:\n"
                   "  Name, Version, File Name, File Type, Description\n"
                   "In values, backslash, tab, CR and LF are written as \\\\, \\t, \\r and \\n,\n"
                   "any other control character as \\xHH.\n\n"
                   "Options:\n"
                   "  --catalogue URL  the catalogue address (http or https)\n"
                   "  -h, --help       show this help\n\n") +
               catalogueNote() + u'\n' + QLatin1String(kExitCodes);
    if (topic == QLatin1String("install"))
        return QStringLiteral(
                   "Usage: quarrystone install --instance DIR [--catalogue URL]\n\n"
                   "Fetches the mod catalogue and downloads every entry into the Minecraft\n"
                   "instance folder DIR, as the window's \"Download Mods\" does: Mod entries\n"
                   "go to DIR/Mods, CoreMod to DIR/CoreMod, JarMod to DIR/JarMods and Config\n"
                   "to DIR/Config; entries of any other type are skipped. A file is replaced\n"
                   "only when its download is complete.\n\n"
                   "Prints one tab-separated line per entry on stdout (\"ok\" and the file,\n"
                   "or \"failed\"/\"skipped\", the URL and the reason), then a summary.\n"
                   "Progress goes to stderr. Ctrl+C cancels the batch; a second Ctrl+C\n"
                   "stops at once.\n\n"
                   "Options:\n"
                   "  --instance DIR   an existing instance folder (required)\n"
                   "  --catalogue URL  the catalogue address (http or https)\n"
                   "  -h, --help       show this help\n\n") +
               catalogueNote() + u'\n' + QLatin1String(kExitCodes);
    return QStringLiteral("Usage: quarrystone [COMMAND [OPTIONS]]\n\n"
                          "Installs the mods of a mod catalogue into a Minecraft instance\n"
                          "folder. Without a command the window opens.\n\n"
                          "Commands:\n"
                          "  list             print the catalogue's entries\n"
                          "  install          download every entry into an instance folder\n"
                          "  help [COMMAND]   show the help of a command\n\n"
                          "Options:\n"
                          "  -h, --help       show this help\n"
                          "  --version        print the version\n\n") +
           QLatin1String(kExitCodes);
}

// Fetches, loads and binds the catalogue; throws Error with the text the window would show.
IXMLModsTypePtr fetchCatalogue(xml::XMLDocument &document, const QString &url)
{
    http::HttpClient client;
    const QString text = client.get(url);
    return loadCatalogue(document, text, client.lastCut());
}

int runList(const Arguments &args)
{
    QString table = listHeader();
    try {
        xml::XMLDocument document;
        const IXMLModsTypePtr mods = fetchCatalogue(document, effectiveCatalogue(args));
        const int count = mods->ModList()->count();
        for (int i = 0; i < count; ++i) {
            const IXMLModTypePtr mod = mods->ModList()->Mod(i);
            table += tableLine({mod->Title(), mod->Version(), mod->FileName(), mod->ModType(),
                                mod->Description()});
        }
    } catch (const Error &error) {
        printError(consoleText(error.message()));
        return ExitCatalogue;
    }
    return writeResult(table) ? ExitOk : ExitOutputFailed;
}

// Runs the batch on WebCopy's worker thread, showing progress and turning the first Ctrl+C
// into a cancel, and returns its result.
BatchResult runBatch(WebCopy &webCopy)
{
    ProgressReporter reporter(stderr, isTerminal(stderr));
    BatchResult result;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&webCopy, &WebCopy::progress, &loop,
                     [&](const download::Progress &progress) { reporter.update(progress); });
    QObject::connect(&webCopy, &WebCopy::finished, &loop, [&](const BatchResult &batch) {
        result = batch;
        done = true;
        loop.quit();
    });

    InterruptGuard interrupt;
    bool cancelling = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cancelling || !interrupt.interrupted())
            return;
        cancelling = true;
        reporter.note(QStringLiteral("quarrystone: cancelling (Ctrl+C again stops at once)"));
        webCopy.cancel();
    });
    poll.start();

    webCopy.ThreadExecute();
    if (!done)
        loop.exec();
    reporter.finish();
    return result;
}

int runInstall(const Arguments &args)
{
    if (!fs::directoryExists(args.instance)) {
        printError(QStringLiteral("'%1' is not an existing folder\n"
                                  "Try 'quarrystone install --help'.")
                       .arg(escapeControls(args.instance)));
        return ExitUsage;
    }

    WebCopy webCopy;
    BatchPlan plan;
    try {
        xml::XMLDocument document;
        const IXMLModsTypePtr mods = fetchCatalogue(document, effectiveCatalogue(args));
        plan = buildBatch(*mods, args.instance, webCopy);
    } catch (const Error &error) {
        printError(consoleText(error.message()));
        return ExitCatalogue;
    }

    const BatchResult batch = runBatch(webCopy);
    const QList<ItemResult> results = resultsInCatalogueOrder(plan, batch, webCopy.items());
    QString report;
    for (const ItemResult &item : results)
        report += itemLine(item);
    report += summaryLine(results, batch.cancelled);
    const bool reported = writeResult(report);

    if (batch.cancelled)
        return ExitInterrupted;
    if (!reported)
        return ExitOutputFailed;
    const bool allInstalled = std::all_of(results.begin(), results.end(), [](const ItemResult &r) {
        return r.status == ItemResult::Status::Installed;
    });
    return allInstalled ? ExitOk : ExitItemsFailed;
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
    qRegisterMetaType<download::BatchResult>();

    Arguments args;
    try {
        args = parseArguments(argumentList(argc, argv));
    } catch (const UsageError &usage) {
        const QString help = usage.command.isEmpty()
                                 ? QStringLiteral("quarrystone --help")
                                 : QStringLiteral("quarrystone %1 --help").arg(usage.command);
        printError(escapeControls(usage.message, u"\n") + QStringLiteral("\nTry '%1'.").arg(help));
        return ExitUsage;
    }

    switch (args.command) {
    case Arguments::Command::Help:
        writeTo(stdout, helpText(args.helpTopic));
        return ExitOk;
    case Arguments::Command::Version:
        writeTo(stdout, QStringLiteral("quarrystone " QUARRYSTONE_VERSION "\n"));
        return ExitOk;
    case Arguments::Command::List:
        return runList(args);
    case Arguments::Command::Install:
        return runInstall(args);
    }
    return ExitUsage;
}

} // namespace qs::cli
