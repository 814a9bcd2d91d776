#include "cli/Arguments.h"

#include "settings/Settings.h"

#include <algorithm>
#include <iterator>

namespace qs::cli {

namespace {

// What each command takes, for telling a mistyped word from the one meant.
const QStringList kCommands = {QStringLiteral("list"),      QStringLiteral("install"),
                               QStringLiteral("catalogue"), QStringLiteral("help"),
                               QStringLiteral("undo"),      QStringLiteral("history"),
                               QStringLiteral("cache"),     QStringLiteral("instances")};
const QStringList kProgramOptions = {QStringLiteral("--help"), QStringLiteral("--version")};
const QStringList kListOptions = {QStringLiteral("--catalogue"), QStringLiteral("--catalogue-key"),
                                  QStringLiteral("--json"), QStringLiteral("--help")};
const QStringList kInstallOptions =
    kListOptions + QStringList{QStringLiteral("--instance"),     QStringLiteral("--dry-run"),
                               QStringLiteral("--force"),        QStringLiteral("--no-remove"),
                               QStringLiteral("--quiet"),        QStringLiteral("--wait"),
                               QStringLiteral("--allow-empty"),  QStringLiteral("--yes"),
                               QStringLiteral("--retries"),      QStringLiteral("--jobs"),
                               QStringLiteral("--checks"),       QStringLiteral("--side"),
                               QStringLiteral("--with"),         QStringLiteral("--without"),
                               QStringLiteral("--all-optional"), QStringLiteral("--no-optional"),
                               QStringLiteral("--allow-older"),  QStringLiteral("--limit-rate"),
                               QStringLiteral("--offline"),      QStringLiteral("--offline-copy")};
const QStringList kUndoOptions = {QStringLiteral("--instance"), QStringLiteral("--dry-run"),
                                  QStringLiteral("--json"), QStringLiteral("--help")};
const QStringList kHistoryOptions = {QStringLiteral("--instance"), QStringLiteral("--json"),
                                     QStringLiteral("--help")};
const QStringList kInstancesOptions = {QStringLiteral("--json"), QStringLiteral("--help")};
const QStringList kCacheOptions = {QStringLiteral("--info"), QStringLiteral("--clear"),
                                   QStringLiteral("--help")};
const QStringList kCatalogueCommands = {QStringLiteral("make"), QStringLiteral("check"),
                                        QStringLiteral("stamp"), QStringLiteral("import")};
const QStringList kStampOptions = {QStringLiteral("--serial"), QStringLiteral("--expires"),
                                   QStringLiteral("--pack-id"), QStringLiteral("--help")};
const QStringList kMakeOptions =
    QStringList{QStringLiteral("--base-url"), QStringLiteral("--mirror"), QStringLiteral("--from"),
                QStringLiteral("--output")} +
    kStampOptions;
const QStringList kCheckOptions = {QStringLiteral("--fetch"), QStringLiteral("--catalogue-key"),
                                   QStringLiteral("--json"), QStringLiteral("--help")};
const QStringList kImportOptions = {QStringLiteral("--output"),   QStringLiteral("--files"),
                                    QStringLiteral("--base-url"), QStringLiteral("--fetch"),
                                    QStringLiteral("--timeout"),  QStringLiteral("--help")};

// The number of one-letter insertions, deletions, substitutions and swaps of two neighbours that
// turn `a` into `b` (each letter edited once at most).
qsizetype editDistance(const QString &a, const QString &b)
{
    const qsizetype width = b.size() + 1;
    QList<qsizetype> d((a.size() + 1) * width);
    const auto at = [&](qsizetype i, qsizetype j) -> qsizetype & { return d[i * width + j]; };
    for (qsizetype i = 0; i <= a.size(); ++i)
        at(i, 0) = i;
    for (qsizetype j = 0; j <= b.size(); ++j)
        at(0, j) = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype change = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    return at(a.size(), b.size());
}

// "unknown option '--dryrun'; did you mean '--dry-run'?": `what` names the kind of word, and
// `choices` (" (make, check or stamp)") follows the word when given.
UsageError unknownWord(const QString &what, const QString &word, const QStringList &known,
                       const QString &command, const QString &choices = {})
{
    // An option's value is not part of its name.
    const QString name = word.startsWith(u'-') ? word.section(u'=', 0, 0) : word;
    QString message = QStringLiteral("unknown %1 '%2'").arg(what, word) + choices;
    if (const QString meant = closestMatch(name, known); !meant.isEmpty())
        message += QStringLiteral("; did you mean '%1'?").arg(meant);
    return UsageError{message, command};
}

// An argument that none of a command's options took: an unknown option (named by the nearest
// of `known`), or a word the command does not take.
UsageError unexpectedWord(const QString &arg, const QStringList &known, const QString &command)
{
    return arg.startsWith(u'-')
               ? unknownWord(QStringLiteral("option"), arg, known, command)
               : UsageError{QStringLiteral("unexpected argument '%1'").arg(arg), command};
}

bool isHelpOption(const QString &arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Reads the value of `name` given as "--name VALUE" or "--name=VALUE" at args[i]; advances i
// past a separate value. Returns false when args[i] is not this option.
bool takeValue(const QStringList &args, qsizetype &i, const QString &name, const QString &command,
               QString &value)
{
    const QString &arg = args[i];
    if (arg == name) {
        if (i + 1 >= args.size())
            throw UsageError{QStringLiteral("option '%1' needs a value").arg(name), command};
        value = args[++i];
    } else if (arg.startsWith(name + u'=')) {
        value = arg.mid(name.size() + 1);
    } else {
        return false;
    }
    if (value.isEmpty())
        throw UsageError{QStringLiteral("option '%1' needs a value").arg(name), command};
    return true;
}

// The install options without a value.
bool takeFlag(const QString &arg, InstallArguments &result)
{
    if (arg == QLatin1String("--dry-run"))
        result.dryRun = true;
    else if (arg == QLatin1String("--force"))
        result.force = true;
    else if (arg == QLatin1String("--no-remove"))
        result.noRemove = true;
    else if (arg == QLatin1String("--quiet") || arg == QLatin1String("-q"))
        result.quiet = true;
    else if (arg == QLatin1String("--json"))
        result.json = true;
    else if (arg == QLatin1String("--wait"))
        result.wait = true;
    else if (arg == QLatin1String("--allow-empty"))
        result.allowEmpty = true;
    else if (arg == QLatin1String("--yes") || arg == QLatin1String("-y"))
        result.yes = true;
    else if (arg == QLatin1String("--allow-older"))
        result.allowOlder = true;
    else if (arg == QLatin1String("--offline"))
        result.offline = true;
    else if (arg == QLatin1String("--offline-copy"))
        result.offlineCopy = true;
    else
        return false;
    return true;
}

// The longest --timeout, a day: as milliseconds it fits every platform's long.
constexpr int kMaxTimeoutSeconds = 86400;

// "--name N" with N a whole number from `low` to `high`.
bool takeNumber(const QStringList &args, qsizetype &i, const QString &name, const QString &command,
                int low, int high, int &number)
{
    QString value;
    if (!takeValue(args, i, name, command, value))
        return false;
    bool ok = false;
    number = value.toInt(&ok);
    if (!ok || number < low || number > high || value.startsWith(u'+'))
        throw UsageError{QStringLiteral("option '%1' takes a number from %2 to %3, not '%4'")
                             .arg(name)
                             .arg(low)
                             .arg(high)
                             .arg(value),
                         command};
    return true;
}

bool takeTimeout(const QStringList &args, qsizetype &i, const QString &command, int &seconds)
{
    return takeNumber(args, i, QStringLiteral("--timeout"), command, 0, kMaxTimeoutSeconds,
                      seconds);
}

// The options list and install share: --catalogue, --catalogue-key and --timeout.
bool takeCatalogueOption(const QStringList &args, qsizetype &i, const QString &command,
                         CatalogueArguments &source)
{
    return takeValue(args, i, QStringLiteral("--catalogue"), command, source.catalogue) ||
           takeValue(args, i, QStringLiteral("--catalogue-key"), command, source.catalogueKey) ||
           takeTimeout(args, i, command, source.timeout);
}

// The install options that change the pack choices: --side, --with, --without,
// --all-optional and --no-optional.
bool takeChoice(const QStringList &args, qsizetype &i, const QString &command,
                InstallArguments &result)
{
    const QString &arg = args[i];
    QString value;
    if (takeValue(args, i, QStringLiteral("--side"), command, value)) {
        const std::optional<Side> side = sideFromName(value);
        if (!side || *side == Side::Both)
            throw UsageError{
                QStringLiteral("option '--side' takes client or server, not '%1'").arg(value),
                command};
        result.side = side;
    } else if (takeValue(args, i, QStringLiteral("--with"), command, value)) {
        result.choose.append({value, true});
    } else if (takeValue(args, i, QStringLiteral("--without"), command, value)) {
        result.choose.append({value, false});
    } else if (arg == QLatin1String("--all-optional") || arg == QLatin1String("--no-optional")) {
        const bool all = arg == QLatin1String("--all-optional");
        if (result.allOptional == !all)
            throw UsageError{
                QStringLiteral("options '--all-optional' and '--no-optional' exclude each other"),
                command};
        result.allOptional = all;
    } else {
        return false;
    }
    return true;
}

// The install options with a number: --retries, --jobs, --checks and --limit-rate.
bool takeInstallNumber(const QStringList &args, qsizetype &i, const QString &command,
                       InstallArguments &result)
{
    if (takeNumber(args, i, QStringLiteral("--retries"), command, 0, 10, result.retries) ||
        takeNumber(args, i, QStringLiteral("--jobs"), command, 1, 16, result.jobs) ||
        takeNumber(args, i, QStringLiteral("--checks"), command, 1, 16, result.checks))
        return true;
    QString rate;
    if (!takeValue(args, i, QStringLiteral("--limit-rate"), command, rate))
        return false;
    const std::optional<qint64> bytes = parseByteCount(rate);
    if (!bytes)
        throw UsageError{QStringLiteral("option '--limit-rate' takes bytes per second such as "
                                        "500K or 2M, not '%1'")
                             .arg(rate),
                         command};
    result.limitRate = *bytes;
    return true;
}

// "list [--catalogue URL] [--catalogue-key KEY] [--timeout SECONDS] [--json]".
Command parseList(const QStringList &args)
{
    const QString name = args.first();
    ListArguments result;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (isHelpOption(arg))
            return HelpArguments{name};
        if (takeCatalogueOption(args, i, name, result.source))
            continue;
        if (arg == QLatin1String("--json")) {
            result.json = true;
            continue;
        }
        throw unexpectedWord(arg, kListOptions, name);
    }
    return result;
}

// "install" and the options --help lists for it.
Command parseInstall(const QStringList &args)
{
    const QString name = args.first();
    InstallArguments result;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (isHelpOption(arg))
            return HelpArguments{name};
        if (takeCatalogueOption(args, i, name, result.source) ||
            takeValue(args, i, QStringLiteral("--instance"), name, result.instance) ||
            takeInstallNumber(args, i, name, result) || takeFlag(arg, result) ||
            takeChoice(args, i, name, result))
            continue;
        throw unexpectedWord(arg, kInstallOptions, name);
    }
    return result;
}

// --serial, --expires and --pack-id, which make and stamp take.
bool takeFreshnessValue(const QStringList &args, qsizetype &i, const QString &command,
                        FreshnessArguments &result)
{
    return takeValue(args, i, QStringLiteral("--serial"), command, result.serial) ||
           takeValue(args, i, QStringLiteral("--expires"), command, result.expires) ||
           takeValue(args, i, QStringLiteral("--pack-id"), command, result.packId);
}

// The words after "catalogue SUBCOMMAND": each option that `take` takes (advancing i past a
// value), and one operand, the argument that is no option. Any other option is refused as not
// one of `known`, a second operand as unexpected, and none at all with `missing`. False when
// help was asked for.
template <typename Take>
bool readCatalogueWords(const QStringList &args, const QStringList &known, QString &operand,
                        const QString &missing, Take take)
{
    const QString name = QStringLiteral("catalogue");
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (isHelpOption(arg))
            return false;
        if (take(i, name))
            continue;
        if (arg.startsWith(u'-'))
            throw unknownWord(QStringLiteral("option"), arg, known, name);
        if (!operand.isEmpty())
            throw UsageError{QStringLiteral("unexpected argument '%1'").arg(arg), name};
        operand = arg;
    }
    if (operand.isEmpty())
        throw UsageError{missing, name};
    return true;
}

// "catalogue make DIR --base-url URL [--mirror URL]... [--from OLD.xml] [-o OUT.xml]
// [--serial N] [--expires 14d|ISO] [--pack-id NAME]".
Command parseCatalogueMake(const QStringList &args)
{
    CatalogueMakeArguments result;
    const auto take = [&](qsizetype &i, const QString &name) {
        if (QString mirror; takeValue(args, i, QStringLiteral("--mirror"), name, mirror)) {
            result.mirrorBases.append(mirror);
            return true;
        }
        return takeFreshnessValue(args, i, name, result.freshness) ||
               takeValue(args, i, QStringLiteral("--base-url"), name, result.baseUrl) ||
               takeValue(args, i, QStringLiteral("--from"), name, result.from) ||
               takeValue(args, i, QStringLiteral("-o"), name, result.output) ||
               takeValue(args, i, QStringLiteral("--output"), name, result.output);
    };
    if (!readCatalogueWords(args, kMakeOptions, result.packFolder,
                            QStringLiteral("missing the pack folder DIR"), take))
        return HelpArguments{QStringLiteral("catalogue")};
    if (result.baseUrl.isEmpty())
        throw UsageError{QStringLiteral("missing --base-url URL"), QStringLiteral("catalogue")};
    return result;
}

// "catalogue check FILE|URL [--fetch] [--catalogue-key KEY] [--timeout SECONDS] [--json]".
Command parseCatalogueCheck(const QStringList &args)
{
    CatalogueCheckArguments result;
    const auto take = [&](qsizetype &i, const QString &name) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--fetch"))
            result.fetch = true;
        else if (arg == QLatin1String("--json"))
            result.json = true;
        else
            return takeValue(args, i, QStringLiteral("--catalogue-key"), name,
                             result.catalogueKey) ||
                   takeTimeout(args, i, name, result.timeout);
        return true;
    };
    if (!readCatalogueWords(args, kCheckOptions, result.target,
                            QStringLiteral("missing the catalogue FILE or URL"), take))
        return HelpArguments{QStringLiteral("catalogue")};
    return result;
}

// "catalogue stamp FILE [--serial N] [--expires 14d|ISO] [--pack-id NAME]".
Command parseCatalogueStamp(const QStringList &args)
{
    CatalogueStampArguments result;
    const auto take = [&](qsizetype &i, const QString &name) {
        return takeFreshnessValue(args, i, name, result.freshness);
    };
    if (!readCatalogueWords(args, kStampOptions, result.file,
                            QStringLiteral("missing the catalogue FILE"), take))
        return HelpArguments{QStringLiteral("catalogue")};
    return result;
}

// "catalogue import SOURCE [-o OUT.xml] [--files DIR --base-url URL] [--fetch] [--timeout S]".
Command parseCatalogueImport(const QStringList &args)
{
    CatalogueImportArguments result;
    const auto take = [&](qsizetype &i, const QString &name) {
        if (args[i] == QLatin1String("--fetch"))
            return result.fetch = true;
        return takeValue(args, i, QStringLiteral("-o"), name, result.output) ||
               takeValue(args, i, QStringLiteral("--output"), name, result.output) ||
               takeValue(args, i, QStringLiteral("--files"), name, result.filesDir) ||
               takeValue(args, i, QStringLiteral("--base-url"), name, result.baseUrl) ||
               takeTimeout(args, i, name, result.timeout);
    };
    if (!readCatalogueWords(args, kImportOptions, result.source,
                            QStringLiteral("missing the pack's FILE or URL"), take))
        return HelpArguments{QStringLiteral("catalogue")};
    if (result.filesDir.isEmpty() != result.baseUrl.isEmpty())
        throw UsageError{QStringLiteral("--files DIR and --base-url URL go together"),
                         QStringLiteral("catalogue")};
    return result;
}

// "catalogue make|check|stamp|import ...".
Command parseCatalogueCommand(const QStringList &args)
{
    const QString name = QStringLiteral("catalogue");
    const QString sub = args.value(1);
    if (isHelpOption(sub))
        return HelpArguments{name};
    if (sub.isEmpty())
        throw UsageError{
            QStringLiteral("missing the catalogue command (make, check, stamp or import)"), name};
    if (sub == QLatin1String("make"))
        return parseCatalogueMake(args);
    if (sub == QLatin1String("stamp"))
        return parseCatalogueStamp(args);
    if (sub == QLatin1String("check"))
        return parseCatalogueCheck(args);
    if (sub == QLatin1String("import"))
        return parseCatalogueImport(args);
    throw unknownWord(QStringLiteral("catalogue command"), sub, kCatalogueCommands, name,
                      QStringLiteral(" (make, check, stamp or import)"));
}

// "undo [--instance DIR] [--dry-run] [--json]".
Command parseUndo(const QStringList &args)
{
    const QString name = args.first();
    UndoArguments result;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (isHelpOption(args[i]))
            return HelpArguments{name};
        if (args[i] == QLatin1String("--json"))
            result.json = true;
        else if (args[i] == QLatin1String("--dry-run"))
            result.dryRun = true;
        else if (!takeValue(args, i, QStringLiteral("--instance"), name, result.instance))
            throw unexpectedWord(args[i], kUndoOptions, name);
    }
    return result;
}

// "history [--instance DIR] [--json]".
Command parseHistory(const QStringList &args)
{
    const QString name = args.first();
    HistoryArguments result;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (isHelpOption(args[i]))
            return HelpArguments{name};
        if (args[i] == QLatin1String("--json"))
            result.json = true;
        else if (!takeValue(args, i, QStringLiteral("--instance"), name, result.instance))
            throw unexpectedWord(args[i], kHistoryOptions, name);
    }
    return result;
}

// "instances [--json]".
Command parseInstances(const QStringList &args)
{
    const QString name = args.first();
    InstancesArguments result;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (isHelpOption(args[i]))
            return HelpArguments{name};
        if (args[i] != QLatin1String("--json"))
            throw unexpectedWord(args[i], kInstancesOptions, name);
        result.json = true;
    }
    return result;
}

// "cache --info" and "cache --clear": exactly one of them.
Command parseCacheCommand(const QStringList &args)
{
    const QString name = args.first();
    std::optional<bool> clear;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (isHelpOption(args[i]))
            return HelpArguments{name};
        const bool info = args[i] == QLatin1String("--info");
        if (!info && args[i] != QLatin1String("--clear"))
            throw unexpectedWord(args[i], kCacheOptions, name);
        if (clear && *clear == info)
            throw UsageError{QStringLiteral("--info and --clear go alone"), name};
        clear = !info;
    }
    if (!clear)
        throw UsageError{QStringLiteral("missing --info or --clear"), name};
    return CacheArguments{*clear};
}

} // namespace

Command parseArguments(const QStringList &args)
{
    if (args.isEmpty())
        return HelpArguments{};
    const QString &first = args.first();
    if (first == QLatin1String("list"))
        return parseList(args);
    if (first == QLatin1String("install"))
        return parseInstall(args);
    if (first == QLatin1String("catalogue"))
        return parseCatalogueCommand(args);
    if (first == QLatin1String("undo"))
        return parseUndo(args);
    if (first == QLatin1String("history"))
        return parseHistory(args);
    if (first == QLatin1String("cache"))
        return parseCacheCommand(args);
    if (first == QLatin1String("instances"))
        return parseInstances(args);
    if (first == QLatin1String("--version")) {
        if (args.size() > 1)
            throw UsageError{QStringLiteral("unexpected argument '%1'").arg(args[1]), {}};
        return VersionArguments{};
    }
    if (isHelpOption(first) || first == QLatin1String("help")) {
        const QString topic = args.value(1);
        if (args.size() > 2 ||
            !(topic.isEmpty() || topic == QLatin1String("list") ||
              topic == QLatin1String("install") || topic == QLatin1String("catalogue") ||
              topic == QLatin1String("undo") || topic == QLatin1String("history") ||
              topic == QLatin1String("cache") || topic == QLatin1String("instances")))
            throw UsageError{QStringLiteral("no help for '%1'").arg(args.mid(1).join(u' ')), {}};
        return HelpArguments{topic};
    }
    if (first.startsWith(u'-')) {
        const QString stray = strayWindowArgument(args);
        if (!stray.isEmpty() && !stray.startsWith(u'-'))
            throw UsageError{QStringLiteral("unexpected argument '%1'").arg(stray), {}};
        throw unknownWord(QStringLiteral("option"), stray.isEmpty() ? first : stray,
                          kProgramOptions, {});
    }
    throw unknownWord(QStringLiteral("command"), first, kCommands, {});
}

QString closestMatch(const QString &word, const QStringList &candidates)
{
    const QString typed = word.toLower();
    qsizetype dashes = 0;
    while (dashes < typed.size() && typed[dashes] == u'-')
        ++dashes;
    const qsizetype letters = typed.size() - dashes;
    QString best;
    if (letters >= 3) {
        for (const QString &candidate : candidates) {
            if (candidate.toLower().startsWith(typed) &&
                (best.isEmpty() || candidate.size() < best.size()))
                best = candidate;
        }
        if (!best.isEmpty())
            return best;
    }
    qsizetype bestDistance = std::min<qsizetype>(2, letters / 2) + 1;
    for (const QString &candidate : candidates) {
        if (const qsizetype distance = editDistance(typed, candidate.toLower());
            distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace qs::cli
