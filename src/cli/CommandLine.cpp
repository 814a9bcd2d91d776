#include "cli/CommandLine.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/SignedCatalogue.h"
#include "cli/Arguments.h"
#include "cli/CatalogueTools.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "cli/ProgressReporter.h"
#include "install/InstallJob.h"
#include "install/InstallResult.h"
#include "install/ModEntry.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "platform/ini/IniFile.h"
#include "platform/sign/Minisign.h"
#include "platform/xml/XMLDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace qs::cli {

namespace {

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

// A line of information on stderr, as it stands (no full stop added).
void printNote(const QString &text)
{
    writeTo(stderr, QStringLiteral("quarrystone: ") + escapeField(text) + u'\n');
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

// The window's settings file: the same rule picks it for both.
QString settingsFile()
{
    return fs::settingsFile();
}

QString effectiveCatalogue(const Arguments &args)
{
    return args.catalogue.isEmpty() ? catalogueUrl(settingsFile()) : args.catalogue;
}

// A catalogue error as the command line tells it: the window's text, its explanation on the
// next line, and for a catalogue that moved, which setting follows it.
QString catalogueErrorText(const Error &error)
{
    QString text = consoleText(error.message());
    if (!error.explanation().isEmpty())
        text += u'\n' + consoleText(error.explanation());
    const auto *request = dynamic_cast<const http::RequestError *>(&error);
    if (request && request->problem().cause == http::Cause::Redirect &&
        !request->problem().location.isEmpty())
        text += QStringLiteral("\nTo use it, pass --catalogue %1 or set CatalogueURL in %2.")
                    .arg(escapeControls(request->problem().location),
                         QDir::toNativeSeparators(settingsFile()));
    return text;
}

QString effectiveCatalogueKey(const Arguments &args)
{
    return args.catalogueKey.isEmpty() ? catalogueKey(settingsFile()) : args.catalogueKey;
}

// How long one request may take: --timeout, else Timeout in the settings file, else the
// request's own default.
std::chrono::milliseconds requestTimeout(const Arguments &args, std::chrono::seconds fallback)
{
    if (args.timeout >= 0)
        return std::chrono::seconds(args.timeout);
    return timeoutSetting(ini::IniFile(settingsFile())).value_or(fallback);
}

const char kExitCodes[] = "Exit codes:\n"
                          "  0    nothing failed or was skipped (list: the catalogue was printed)\n"
                          "  1    some item failed or was skipped, the instance record could\n"
                          "       not be saved, or the output could not be written\n"
                          "  2    usage error: unknown command or option, missing or\n"
                          "       non-existent --instance\n"
                          "  3    the catalogue could not be fetched, decoded, parsed or bound\n"
                          "  4    install: another run is installing into the instance\n"
                          "  5    install: nothing was changed, as the catalogue is empty\n"
                          "       (--allow-empty) or would remove more than half of the\n"
                          "       installed files (--yes)\n"
                          "  130  interrupted with Ctrl+C; the file being fetched was discarded,\n"
                          "       or kept to be resumed when the server can tell it unchanged\n";

// Which key the catalogue's signature is checked against. Help fetches nothing: the trusted
// comment of a verified catalogue is told on stderr by list and install themselves.
QString keyNote(const QString &settings)
{
    const QString key = catalogueKey(settings);
    if (key.isEmpty())
        return QStringLiteral("No catalogue key is pinned: the catalogue is not checked against a\n"
                              "signature (pin one with --catalogue-key or CatalogueKey).\n");
    const std::optional<sign::PublicKey> parsed = sign::parsePublicKey(key);
    const QString id = parsed ? QStringLiteral("minisign key ") + parsed->keyIdText()
                              : QStringLiteral("a key that is not a minisign public key");
    return QStringLiteral("Without --catalogue-key the catalogue's signature (its address with\n"
                          ".minisig after its path) must verify with %1\n  (CatalogueKey in %2);\n"
                          "its trusted comment is shown on stderr.\n")
        .arg(id, settings);
}

QString catalogueNote()
{
    const QString settings = settingsFile();
    const QString url = catalogueUrl(settings);
    const QString source = url == defaultCatalogueUrl()
                               ? QStringLiteral("built in")
                               : QStringLiteral("CatalogueURL in %1").arg(settings);
    return QStringLiteral("Without --catalogue the catalogue is read from\n  %1\n  (%2)\n")
               .arg(escapeControls(url), escapeControls(source)) +
           keyNote(settings);
}

QString settingsNote()
{
    return QStringLiteral("Settings file (shared with the window):\n  %1\n")
        .arg(QDir::toNativeSeparators(settingsFile()));
}
const char kCatalogueHelp[] =
    "Usage: quarrystone catalogue make DIR --base-url URL [--from OLD.xml] [-o OUT.xml]\n"
    "       quarrystone catalogue check FILE|URL [--fetch] [--catalogue-key KEY]\n"
    "                                            [--timeout SECONDS] [--json]\n\n"
    "make writes a catalogue with one entry per file in DIR/Mods, DIR/CoreMod,\n"
    "DIR/JarMods and DIR/Config (in that order, names sorted; hidden files and\n"
    "*.part left out): its type from the folder, FileName, URL (URL/folder/name,\n"
    "the name percent-encoded), SHA256 and Size. The title is the name without\n"
    "its extension unless --from names an older catalogue: its entries of the\n"
    "same file name keep their Title, Version, Description and place, and new\n"
    "files go after the last entry of their type. Without -o the catalogue is\n"
    "written to stdout; with it, to a temporary file renamed over OUT.xml.\n\n"
    "check prints one line per finding, \"entry #N (TITLE): error: ...\" with N the\n"
    "entry's index from 0 (as list --json and install --json count): unknown\n"
    "ModType, two entries installing the same file, a URL that names no usable\n"
    "file, a FileName other than the installed name, invalid hashes or sizes,\n"
    "entries without a hash; then a summary. --fetch downloads every file into a\n"
    "temporary folder (nothing is installed) and compares its size and hashes.\n"
    "With --catalogue-key the signature beside the catalogue (FILE.minisig, or\n"
    "the URL with .minisig after its path) must verify first. --json prints one\n"
    "JSON object per line instead: each finding (format, type \"finding\", index,\n"
    "title, severity, text), then the summary (format, type \"summary\", errors,\n"
    "warnings, entries).\n\n"
    "Options:\n"
    "  --base-url URL   where DIR is published (http or https)\n"
    "  --from OLD.xml   the catalogue this one replaces\n"
    "  -o, --output OUT.xml\n"
    "                   the file to write\n"
    "  --fetch          download and compare every file\n"
    "  --json           print JSON records instead of text lines\n"
    "  --catalogue-key KEY\n"
    "                   the minisign public key (base64) the signature must match\n"
    "  --timeout SECONDS\n"
    "                   give up a request that takes longer, however slowly data\n"
    "                   still comes (0: no limit); else 60 for the catalogue and\n"
    "                   600 for each file\n"
    "  -h, --help       show this help\n\n"
    "Exit codes:\n"
    "  0    make: the catalogue was written; check: no errors (warnings only)\n"
    "  1    make: a file could not be read or the catalogue written; check: errors\n"
    "  2    usage error\n"
    "  3    the catalogue (or --from) could not be read, or its signature does\n"
    "       not match the key\n";

QString helpText(const QString &topic)
{
    if (topic == QLatin1String("list"))
        return QStringLiteral(
                   "Usage: quarrystone list [--catalogue URL] [--catalogue-key KEY]\n"
                   "                        [--timeout SECONDS] [--json]\n\n"
                   "Fetches the mod catalogue and prints its entries in catalogue order, one\n"
                   "tab-separated line each, after a header line:\n"
                   "  Name, Version, File Name, File Type, Description\n"
                   "In values, backslash, tab, CR and LF are written as \\\\, \\t, \\r and \\n,\n"
                   "any other control character as \\xHH.\n\n"
                   "Options:\n"
                   "  --catalogue URL  the catalogue address (http or https)\n"
                   "  --catalogue-key KEY\n"
                   "                   the author's minisign public key (base64): the\n"
                   "                   catalogue must carry a signature by it\n"
                   "  --timeout SECONDS\n"
                   "                   give up a request (the catalogue, its signature) that\n"
                   "                   takes longer, however slowly data still comes (0: no\n"
                   "                   limit); without it, Timeout in the settings file,\n"
                   "                   else 60\n"
                   "  --json           print one JSON object per line and entry instead:\n"
                   "                   format (1), type (\"entry\"), index (from 0), title,\n"
                   "                   name (the title, as the Name column), version,\n"
                   "                   fileName, fileType, description, url\n"
                   "  -h, --help       show this help\n\n") +
               catalogueNote() + settingsNote() + u'\n' + QLatin1String(kExitCodes);
    if (topic == QLatin1String("install"))
        return QStringLiteral(
                   "Usage: quarrystone install [--instance DIR] [--catalogue URL] [--dry-run]\n"
                   "                           [--force] [--no-remove] [--quiet] [--json]\n"
                   "                           [--retries N] [--jobs N] [--catalogue-key KEY]\n"
                   "                           [--timeout SECONDS] [--wait] [--allow-empty]\n"
                   "                           [--yes]\n\n"
                   "Brings the Minecraft instance folder DIR in step with the mod catalogue,\n"
                   "as the window's \"Download Mods\" does: Mod entries go to DIR/mods,\n"
                   "CoreMod to DIR/coremod, JarMod to DIR/jarmods and Config to DIR/config\n"
                   "(a folder of that name in any case that DIR has already is used);\n"
                   "entries of any other type are skipped. Only what changed is downloaded;\n"
                   "a file is replaced only when its download is complete and matches the\n"
                   "catalogue's SHA256/SHA512/SHA1 and Size. A file you changed since it was\n"
                   "installed is kept while its entry stays the same. Files the catalogue no\n"
                   "longer lists are moved to DIR/.quarrystone/removed/<time>/ once a batch\n"
                   "ends without failures; files this program did not install are never\n"
                   "touched, and a file it replaces that was not its own is moved there too.\n"
                   "The three newest backup folders are kept; from older ones, files you\n"
                   "changed or put there yourself move to DIR/.quarrystone/kept/, never\n"
                   "deleted. One run at a time installs into an instance.\n\n"
                   "Prints one tab-separated line per entry on stdout as the entry ends, by\n"
                   "its first word:\n"
                   "  ok, uptodate     the file's path\n"
                   "  kept             the path and why\n"
                   "  removed          the path and where it went\n"
                   "  kept-dropped     the path of a file the catalogue no longer lists,\n"
                   "                   kept by --no-remove\n"
                   "  failed, skipped  the URL and the reason\n"
                   "then a summary. Progress goes to stderr: on a terminal one line as wide\n"
                   "as the terminal (file n of m, bytes, rate, time left). Ctrl+C cancels\n"
                   "the batch; a second Ctrl+C stops at once. The entries the cancel stopped\n"
                   "before they began are told in one line, \"N entries not started\". A file\n"
                   "that did not finish is kept as FOLDER/.<name>.<random>.part and the next\n"
                   "run asks only for the rest of it.\n\n"
                   "Options:\n"
                   "  --instance DIR   an existing instance folder; without it, the folder\n"
                   "                   the window remembers (MCFolder in the settings file)\n"
                   "  --catalogue URL  the catalogue address (http or https)\n"
                   "  --dry-run        print what would happen (would-download, uptodate,\n"
                   "                   kept, would-remove) and change nothing\n"
                   "  --force          download every entry again\n"
                   "  --no-remove      keep the files the catalogue no longer lists (each\n"
                   "                   told as kept-dropped)\n"
                   "  --wait           when another run is installing into DIR, wait for it\n"
                   "                   to end instead of failing\n"
                   "  --allow-empty    install from a catalogue without entries (every\n"
                   "                   installed file is then removed)\n"
                   "  -y, --yes        go on when the catalogue no longer lists more than\n"
                   "                   half of the installed files (--dry-run lists them)\n"
                   "  --catalogue-key KEY\n"
                   "                   the author's minisign public key (base64): the\n"
                   "                   catalogue must carry a signature by it\n"
                   "  -q, --quiet      print only failures and the summary, no progress\n"
                   "  --json           print one JSON object per line: each entry (format,\n"
                   "                   type, index from 0, title, status, url, path,\n"
                   "                   reason, backup; a file that is no entry's has\n"
                   "                   index and title null), then the summary (format,\n"
                   "                   type, installed, uptodate, kept, removed, failed,\n"
                   "                   skipped, cancelled, dryRun, backupFolder,\n"
                   "                   retirePending, warning)\n"
                   "  --retries N      try a download again up to N times (0-10) after a\n"
                   "                   refused or broken connection, a time-out (--timeout\n"
                   "                   too) or a busy server (408, 425, 429, 500, 502, 503,\n"
                   "                   504); without it, Retries in the settings file, else 3\n"
                   "  --jobs N         download up to N files at once (1-16); without it,\n"
                   "                   Jobs in the settings file, else 1 (one after another)\n"
                   "  --timeout SECONDS\n"
                   "                   give up a request that takes longer, however slowly\n"
                   "                   data still comes (0: no limit); it counts for each\n"
                   "                   try of a file and for the catalogue; without it,\n"
                   "                   Timeout in the settings file, else 600 for a file\n"
                   "                   and 60 for the catalogue\n"
                   "  -h, --help       show this help\n\n") +
               catalogueNote() + settingsNote() + u'\n' + QLatin1String(kExitCodes);
    if (topic == QLatin1String("catalogue"))
        return QLatin1String(kCatalogueHelp);
    return QStringLiteral("Usage: quarrystone [COMMAND [OPTIONS]]\n\n"
                          "Installs the mods of a mod catalogue into a Minecraft instance\n"
                          "folder. Without a command the window opens.\n\n"
                          "Commands:\n"
                          "  list             print the catalogue's entries\n"
                          "  install          bring an instance folder in step with the catalogue\n"
                          "  catalogue make   write a catalogue from a pack folder\n"
                          "  catalogue check  check a catalogue before publishing it\n"
                          "  help [COMMAND]   show the help of a command\n\n"
                          "Options:\n"
                          "  -h, --help       show this help\n"
                          "  --version        print the version\n\n") +
           settingsNote() + u'\n' + QLatin1String(kExitCodes);
}

// Fetches the catalogue, checks it against the pinned key, loads and binds it; throws Error
// with the text the window would show. Why a signature does not hold, and the trusted comment
// of one that does, are told on stderr.
IXMLModsTypePtr fetchCatalogue(xml::XMLDocument &document, const Arguments &args)
{
    http::HttpClient client;
    client.setTimeout(requestTimeout(args, net::kCatalogueTimeout));
    FetchedCatalogue fetched;
    try {
        fetched = fetchCatalogueText(client, effectiveCatalogue(args), effectiveCatalogueKey(args));
    } catch (const SignatureError &error) {
        printNote(QStringLiteral("signature check: ") + error.detail());
        throw;
    }
    if (fetched.verified)
        printNote(QStringLiteral("catalogue signed by key %1; trusted comment: %2")
                      .arg(fetched.keyId, fetched.trustedComment));
    return loadCatalogue(document, fetched.text, fetched.cut);
}

int runList(const Arguments &args)
{
    QString table = args.json ? QString() : listHeader();
    try {
        xml::XMLDocument document;
        const IXMLModsTypePtr mods = fetchCatalogue(document, args);
        const int count = mods->ModList()->count();
        for (int i = 0; i < count; ++i) {
            const IXMLModTypePtr mod = mods->ModList()->Mod(i);
            if (args.json)
                table += jsonListLine(i, {mod->Title(), mod->Version(), mod->FileName(),
                                          mod->ModType(), mod->Description(), mod->URL()});
            else
                table += tableLine({mod->Title(), mod->Version(), mod->FileName(), mod->ModType(),
                                    mod->Description()});
        }
    } catch (const Error &error) {
        printError(catalogueErrorText(error));
        return ExitCatalogue;
    }
    return writeResult(table) ? ExitOk : ExitOutputFailed;
}

// Writes the lines of `install` to stdout as they come; after a write fails nothing more is
// written, and the failure is told once.
class ResultWriter
{
public:
    void write(const QString &text)
    {
        if (!m_failed && !writeResult(text))
            m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

// How `install` prints: text lines or JSON, everything or only failures and the summary.
struct InstallPrinter
{
    ResultWriter &out;
    const QList<ModEntry> &entries;
    bool json = false;
    bool quiet = false;
    bool dryRun = false;
    // Text only: the entries a cancel stopped before they began, told in one line at the end
    // rather than one line each.
    qsizetype notStarted = 0;

    void item(const EntryResult &item, std::optional<qsizetype> index)
    {
        if (!json && isNotStarted(item)) {
            ++notStarted;
            return;
        }
        if (quiet && !isFailure(item))
            return;
        const QString title = index ? entries.value(*index).title : QString();
        out.write(json ? jsonItemLine(item, index, title, dryRun) : itemLine(item, dryRun));
    }

    void keptDropped(const QString &path)
    {
        if (!quiet)
            out.write(json ? jsonKeptDroppedLine(path) : keptDroppedLine(path));
    }
};

// Runs the install job, showing progress and turning the first Ctrl+C into a cancel, and
// returns its result. Each entry's result goes to `entryEnded` as soon as it is known.
InstallResult runJob(InstallJob &job, const QList<ModEntry> &entries, const QString &instance,
                     const InstallOptions &options, bool showProgress,
                     const std::function<void(qsizetype, const EntryResult &)> &entryEnded)
{
    ProgressReporter reporter(stderr, isTerminal(stderr), showProgress);
    InstallResult result;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &InstallJob::progress, &loop,
                     [&](const download::Progress &progress) { reporter.update(progress); });
    QObject::connect(&job, &InstallJob::entryFinished, &loop,
                     [&](qsizetype index, const EntryResult &item) {
                         // stdout and stderr may share a terminal: the bar makes room first.
                         reporter.finish();
                         entryEnded(index, item);
                     });
    QObject::connect(&job, &InstallJob::waitingForLock, &loop, [&](const QString &why) {
        reporter.note(QStringLiteral("quarrystone: %1 Waiting for it to end.").arg(why));
    });
    QObject::connect(&job, &InstallJob::finished, &loop, [&](const InstallResult &outcome) {
        result = outcome;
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
        job.cancel();
    });
    poll.start();

    job.start(entries, instance, options);
    if (!done)
        loop.exec();
    reporter.finish();
    return result;
}

// Fills in the instance folder the window remembers, saying so on stderr. False, with the
// usage error told, when none is remembered or it has gone.
bool useRememberedInstance(Arguments &args)
{
    const QString settings = settingsFile();
    const QString remembered =
        fs::fileExists(settings) ? ini::IniFile(settings).readString(QStringLiteral("Settings"),
                                                                     QStringLiteral("MCFolder"), {})
                                 : QString();
    const auto shown = [](const QString &path) {
        return escapeField(QDir::toNativeSeparators(path));
    };
    if (!fs::directoryExists(remembered)) {
        const QString why =
            remembered.isEmpty()
                ? QStringLiteral("no instance folder is remembered in %1").arg(shown(settings))
                : QStringLiteral("the remembered instance folder '%1' has gone")
                      .arg(shown(remembered));
        printError(QStringLiteral("missing --instance DIR (%1)\nTry 'quarrystone install --help'.")
                       .arg(why));
        return false;
    }
    args.instance = remembered;
    if (!args.quiet)
        printError(QStringLiteral("using the remembered instance folder %1 (MCFolder in %2)")
                       .arg(shown(remembered), shown(settings)));
    return true;
}

int runInstall(const Arguments &args)
{
    if (!fs::directoryExists(args.instance)) {
        printError(QStringLiteral("'%1' is not an existing folder\n"
                                  "Try 'quarrystone install --help'.")
                       .arg(escapeControls(args.instance)));
        return ExitUsage;
    }

    QList<ModEntry> entries;
    try {
        xml::XMLDocument document;
        entries = readModEntries(*fetchCatalogue(document, args));
    } catch (const Error &error) {
        printError(catalogueErrorText(error));
        return ExitCatalogue;
    }

    ResultWriter out;
    InstallPrinter printer{out, entries, args.json, args.quiet, args.dryRun};
    InstallOptions options;
    options.dryRun = args.dryRun;
    options.force = args.force;
    options.noRemove = args.noRemove;
    options.waitForLock = args.wait;
    options.allowEmpty = args.allowEmpty;
    options.confirmedRemoval = args.yes;
    InstallJob job;
    const ini::IniFile settings(settingsFile());
    options.retries = args.retries >= 0 ? args.retries : retriesSetting(settings);
    options.jobs = args.jobs >= 0 ? args.jobs : jobsSetting(settings);
    options.timeout = requestTimeout(args, net::kFileTimeout);
    const InstallResult result =
        runJob(job, entries, args.instance, options, !args.quiet,
               [&printer](qsizetype index, const EntryResult &item) { printer.item(item, index); });
    switch (result.refused) {
    case InstallResult::Refused::No:
        break;
    case InstallResult::Refused::Locked:
        printError(consoleText(result.refusal) +
                   (args.wait ? QString() : QStringLiteral("\n--wait waits for it to end.")));
        return ExitLocked;
    case InstallResult::Refused::EmptyCatalogue:
        printError(consoleText(result.refusal) +
                   QStringLiteral("\n--allow-empty installs from it all the same."));
        return ExitRefused;
    case InstallResult::Refused::ManyToRemove:
        printError(consoleText(result.refusal) +
                   QStringLiteral("\n--dry-run lists them; --yes removes them (to the backup "
                                  "folder)."));
        return ExitRefused;
    }
    if (!args.quiet)
        for (const QString &note : result.notes)
            printError(consoleText(note));
    if (!result.recordWarning.isEmpty())
        printError(consoleText(result.recordWarning));
    // The entries were printed as they ended; those not started, the retired files and the
    // dropped files kept follow them.
    out.write(notStartedLine(printer.notStarted));
    for (qsizetype i = result.entryIndexes.size(); i < result.items.size(); ++i)
        printer.item(result.items[i], std::nullopt);
    for (const QString &path : result.keptDropped)
        printer.keptDropped(path);
    if (args.json) {
        out.write(jsonSummaryLine(result));
    } else {
        out.write(summaryLine(result.items, result.cancelled, result.dryRun));
        if (!result.backupFolder.isEmpty() && !args.quiet)
            out.write(QStringLiteral("backups in %1\n").arg(result.backupFolder));
        if (!result.keptFiles.isEmpty() && !args.quiet)
            out.write(QStringLiteral("%1 file(s) of yours out of old backups kept in %2\n")
                          .arg(result.keptFiles.size())
                          .arg(QDir(args.instance).filePath(QStringLiteral(".quarrystone/kept"))));
        if (result.retirePending > 0 && !args.quiet)
            out.write(QStringLiteral("%1 dropped file(s) will be removed once an update "
                                     "completes without failures\n")
                          .arg(result.retirePending));
    }
    const bool reported = !out.failed();

    if (result.cancelled)
        return ExitInterrupted;
    if (!reported)
        return ExitOutputFailed;
    const bool clean = std::none_of(result.items.begin(), result.items.end(), isFailure);
    return clean && !result.recordSaveFailed ? ExitOk : ExitItemsFailed;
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
        if (args.instance.isEmpty() && !useRememberedInstance(args))
            return ExitUsage;
        return runInstall(args);
    case Arguments::Command::CatalogueMake:
        return runCatalogueMake(args);
    case Arguments::Command::CatalogueCheck:
        return runCatalogueCheck(args);
    }
    return ExitUsage;
}

} // namespace qs::cli
