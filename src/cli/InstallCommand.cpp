#include "cli/InstallCommand.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/uXML.h"
#include "cli/CatalogueRequest.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/Output.h"
#include "cli/ProgressReporter.h"
#include "install/InstallJob.h"
#include "install/InstallResult.h"
#include "install/InstanceFolder.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"
#include "install/PackChoices.h"
#include "install/UpdatePlan.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/fs/FileSystem.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"
#include "run/InstanceFinder.h"
#include "run/RunSettings.h"
#include "settings/Settings.h"

#include <QDir>

#include <algorithm>
#include <functional>
#include <optional>

namespace qs::cli {

namespace {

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
        if (quiet && !isFailureOrCancelled(item))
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
    reporter.setRateCap(options.rateLimit);
    InstallResult result;
    QObject context;
    QObject::connect(&job, &InstallJob::progress, &context,
                     [&](const download::Progress &progress) { reporter.update(progress); });
    QObject::connect(&job, &InstallJob::entryFinished, &context,
                     [&](qsizetype index, const EntryResult &item) {
                         // stdout and stderr may share a terminal: the bar makes room first.
                         reporter.finish();
                         entryEnded(index, item);
                     });
    QObject::connect(&job, &InstallJob::waitingForLock, &context, [&](const QString &why) {
        reporter.note(QStringLiteral("quarrystone: %1 Waiting for it to end.").arg(why));
    });
    QObject::connect(&job, &InstallJob::finished, &context,
                     [&](const InstallResult &outcome) { result = outcome; });

    InterruptGuard interrupt;
    bool cancelling = false;
    const auto stopAsked = [&] {
        if (cancelling || !interrupt.interrupted())
            return false;
        cancelling = true;
        reporter.note(QStringLiteral("quarrystone: cancelling (Ctrl+C again stops at once)"));
        return true;
    };
    job::exec(
        job, [&] { job.start(entries, instance, options); }, stopAsked);
    reporter.finish();
    return result;
}

} // namespace

bool useRememberedInstance(QString &instance, bool quiet)
{
    const QString settings = settingsFile();
    const QString remembered =
        fs::fileExists(settings) ? settings::instanceFolder(ini::IniFile(settings)) : QString();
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
    instance = remembered;
    if (!quiet)
        printError(QStringLiteral("using the remembered instance folder %1 (MCFolder in %2)")
                       .arg(shown(remembered), shown(settings)));
    return true;
}

void useRememberedCatalogue(QString &catalogue, const QString &instance, bool quiet)
{
    const QString remembered = rememberedPackAddress(instance);
    if (remembered.isEmpty())
        return;
    catalogue = remembered;
    if (!quiet)
        printError(QStringLiteral("using the instance's last catalogue %1 (in %2)")
                       .arg(escapeControls(remembered), escapeField(QDir::toNativeSeparators(
                                                            InstanceRecord::filePath(instance)))));
}

InstallOptions installOptions(const InstallArguments &args, const QString &settingsFile,
                              const std::optional<AcceptedCatalogue> &accepted)
{
    return installOptions(args, readRunSettings(settingsFile, defaultCatalogueUrl()), accepted);
}

InstallOptions installOptions(const InstallArguments &args, const RunSettings &settings,
                              const std::optional<AcceptedCatalogue> &accepted)
{
    InstallOverrides overrides;
    if (args.retries >= 0)
        overrides.retries = args.retries;
    if (args.jobs >= 0)
        overrides.jobs = args.jobs;
    if (args.checks >= 0)
        overrides.checks = args.checks;
    if (args.limitRate >= 0)
        overrides.rateLimit = args.limitRate;
    if (args.source.timeout >= 0)
        overrides.timeout = std::chrono::seconds(args.source.timeout);
    if (!args.source.catalogue.isEmpty())
        overrides.catalogueUrl = args.source.catalogue;
    overrides.force = args.force;
    overrides.noRemove = args.noRemove;
    overrides.waitForLock = args.wait;
    overrides.allowEmpty = args.allowEmpty;
    overrides.confirmedRemoval = args.yes;
    overrides.offline = args.offline;
    overrides.offlineCopy = args.offlineCopy;
    overrides.accepted = accepted;
    InstallOptions options = qs::installOptions(settings, overrides);
    options.dryRun = args.dryRun;
    options.side = args.side;
    options.allOptional = args.allOptional;
    return options;
}

namespace {

// --with and --without by the titles of the catalogue's entries, titles compared ignoring case
// and blanks around them; the choices of entries that are not optional are left out, as they
// would change nothing (--without of one is told). Throws UsageError for a title no entry has.
QList<std::pair<QString, bool>> chosenEntries(const InstallArguments &args,
                                              const QList<ModEntry> &entries)
{
    QStringList titles;
    for (const ModEntry &entry : entries)
        titles.append(entry.title);
    QList<std::pair<QString, bool>> chosen;
    for (const auto &[typed, in] : args.choose) {
        const QString key = titleKey(typed);
        const auto entry = std::find_if(entries.begin(), entries.end(), [&key](const ModEntry &e) {
            return titleKey(e.title) == key;
        });
        if (entry == entries.end()) {
            QString message = QStringLiteral("no entry is titled '%1'").arg(typed);
            if (const QString meant = closestMatch(typed.trimmed(), titles); !meant.isEmpty())
                message += QStringLiteral("; did you mean '%1'?").arg(meant);
            throw UsageError{message, QStringLiteral("install")};
        }
        if (entry->isOptional())
            chosen.append({entry->title, in});
        else if (!in)
            printNote(
                QStringLiteral("'%1' is not optional; it is installed anyway.").arg(entry->title));
    }
    return chosen;
}

// Tells why a batch changed nothing and gives its exit code; nothing when it was not refused.
std::optional<int> refusalExit(const InstallResult &result, const InstallArguments &args)
{
    switch (result.refused) {
    case InstallResult::Refused::No:
        break;
    case InstallResult::Refused::Locked:
        printError(consoleText(result.refusal) +
                   (args.wait ? QString() : QStringLiteral("\n--wait waits for it to end.")));
        return ExitLocked;
    case InstallResult::Refused::Unusable:
        printError(consoleText(result.refusal));
        return ExitUnusable;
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
    return std::nullopt;
}

// Why dropped files stay: an update failed (or, in a dry run, will fail).
QString retirePendingLine(int files)
{
    return QStringLiteral("%1 dropped file(s) will be removed once an update completes without "
                          "failures\n")
        .arg(files);
}

// What follows the entries printed as they ended: the notes, those not started, the retired
// files, the dropped files kept, and the summary.
void writeEnd(const InstallResult &result, const InstallArguments &args, InstallPrinter &printer)
{
    ResultWriter &out = printer.out;
    if (!args.quiet)
        for (const QString &note : result.notes)
            printError(consoleText(note));
    if (!result.recordWarning.isEmpty())
        printError(consoleText(result.recordWarning));
    out.write(notStartedLine(printer.notStarted));
    for (qsizetype i = result.entryIndexes.size(); i < result.items.size(); ++i)
        printer.item(result.items[i], std::nullopt);
    for (const QString &path : result.keptDropped)
        printer.keptDropped(path);
    if (args.json) {
        out.write(jsonSummaryLine(result));
        return;
    }
    out.write(summaryLine(result.items, result.cancelled, result.dryRun));
    if (!result.backupFolder.isEmpty() && !args.quiet)
        out.write(QStringLiteral("backups in %1\n").arg(result.backupFolder));
    if (!result.keptFiles.isEmpty() && !args.quiet)
        out.write(QStringLiteral("%1 file(s) of yours out of old backups kept in %2\n")
                      .arg(result.keptFiles.size())
                      .arg(InstanceFolder(args.instance).keptFolder()));
    if (result.retirePending > 0 && !args.quiet)
        out.write(retirePendingLine(result.retirePending));
}

// A dry run's plan, printed when the run has ended: the groups the window's update dialog
// shows (only the entries that cannot be installed with --quiet), then the counts; or with
// --json a record per item, its group in the plan with it, and the summary.
void writePlan(const InstallResult &result, const QList<ModEntry> &entries,
               const InstallArguments &args, ResultWriter &out)
{
    if (!args.quiet)
        for (const QString &note : result.notes)
            printError(consoleText(note));
    if (!result.recordWarning.isEmpty())
        printError(consoleText(result.recordWarning));
    const InstanceRecord record = InstanceRecord::load(args.instance);
    const UpdatePlan plan = makeUpdatePlan(result, entries, args.instance, record);
    if (args.json) {
        const QList<PlannedItem> planned = planItems(result, entries, args.instance, record);
        for (qsizetype i = 0; i < result.items.size(); ++i) {
            const EntryResult &item = result.items[i];
            if (args.quiet && !isFailureOrCancelled(item))
                continue;
            std::optional<qsizetype> index;
            if (i < result.entryIndexes.size())
                index = result.entryIndexes[i];
            out.write(jsonPlanItemLine(item, index, index ? entries.value(*index).title : QString(),
                                       planned[i].group, planned[i].line.change));
        }
        if (!args.quiet)
            for (const QString &path : result.keptDropped)
                out.write(jsonKeptDroppedLine(path));
        out.write(jsonSummaryLine(result, &plan));
        return;
    }
    UpdatePlan shown = plan;
    if (args.quiet) {
        shown = UpdatePlan{};
        shown.notInstalled = plan.notInstalled;
    }
    // A title may hold anything, a line break too: each is one line of the plan.
    for (QList<UpdatePlan::Line> *lines :
         {&shown.added, &shown.updated, &shown.removed, &shown.kept, &shown.checked, &shown.leftOut,
          &shown.notInstalled, &shown.keptDropped})
        for (UpdatePlan::Line &line : *lines) {
            line.name = escapeField(line.name);
            line.change = escapeField(line.change);
        }
    const QString text = updatePlanText(shown);
    if (!text.isEmpty())
        out.write(text + u'\n');
    out.write(summaryLine(result.items, result.cancelled, true));
    if (result.retirePending > 0 && !args.quiet)
        out.write(retirePendingLine(result.retirePending));
}

} // namespace

int runInstall(const InstallArguments &args)
{
    if (!fs::directoryExists(args.instance)) {
        printError(QStringLiteral("'%1' is not an existing folder\n"
                                  "Try 'quarrystone install --help'.")
                       .arg(escapeControls(args.instance)));
        return ExitUsage;
    }

    const RunSettings settings = runSettings();
    QList<ModEntry> entries;
    std::optional<AcceptedCatalogue> accepted;
    QByteArray packArchive;
    try {
        xml::XMLDocument document;
        const SourceArguments source{args.source, args.offline, args.allowOlder};
        const LoadedCatalogue loaded =
            fetchCatalogue(document, catalogueRequest(source, settings, args.instance, true));
        entries = entriesOf(loaded);
        accepted = loaded.accepted;
        packArchive = loaded.packArchive;
    } catch (const Error &error) {
        printError(catalogueErrorText(error));
        return ExitCatalogue;
    }

    InstallOptions options = installOptions(args, settings, accepted);
    options.packArchive = packArchive;
    try {
        options.choose = chosenEntries(args, entries);
    } catch (const UsageError &usage) {
        printUsageError(usage);
        return ExitUsage;
    }

    ResultWriter out;
    InstallPrinter printer{out, entries, args.json, args.quiet, args.dryRun};
    InstallJob job;
    InstallResult result;
    try {
        result = runJob(job, entries, args.instance, options, !args.quiet,
                        [&printer, &args](qsizetype index, const EntryResult &item) {
                            if (!args.dryRun) // a dry run prints its plan once it has ended
                                printer.item(item, index);
                        });
    } catch (const Error &error) { // the job's work failed
        printError(consoleText(error.message()));
        return ExitItemsFailed;
    }
    if (const std::optional<int> refused = refusalExit(result, args))
        return *refused;
    // The entries were printed as they ended; the rest follows them.
    if (args.dryRun)
        writePlan(result, entries, args, out);
    else
        writeEnd(result, args, printer);
    const bool reported = !out.failed();

    if (result.cancelled)
        return ExitInterrupted;
    if (!reported)
        return ExitOutputFailed;
    const bool clean = std::none_of(result.items.begin(), result.items.end(), isFailureOrCancelled);
    return clean && !result.recordSaveFailed ? ExitOk : ExitItemsFailed;
}

} // namespace qs::cli
