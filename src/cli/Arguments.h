#pragma once

#include "install/ModEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace qs::cli {

// The process exit codes of the command line, as --help and the README list them.
enum ExitCode : int
{
    ExitOk = 0,            // nothing failed or was skipped (list: the catalogue was printed)
    ExitItemsFailed = 1,   // some item failed or was skipped, or the record could not be saved
    ExitCheckFailed = 1,   // catalogue check: some entry has an error
    ExitOutputFailed = 1,  // the result could not be written to stdout
    ExitUsage = 2,         // unknown command or option, missing or non-existent --instance
    ExitCatalogue = 3,     // the catalogue could not be fetched, decoded, parsed or bound
    ExitLocked = 4,        // install, undo: another run installs into the instance
    ExitRefused = 5,       // install: an empty catalogue, or most files would be removed
    ExitUnusable = 6,      // install, undo: the instance's own folder is a link or cannot be used
    ExitInterrupted = 130, // Ctrl+C: the batch was cancelled
};

// One parsed command line.
struct Arguments
{
    enum class Command
    {
        Help,
        Version,
        List,
        Install,
        CatalogueMake,
        CatalogueCheck,
        CatalogueStamp,
        Undo,
        History,
        Cache
    };
    Command command = Command::Help;
    QString helpTopic;       // for Help: "", "list", "install" or "catalogue"
    QString catalogue;       // empty: the address the window uses
    QString instance;        // install only; empty: the instance folder the window remembers
    bool dryRun = false;     // install --dry-run: tell what would happen, change nothing
    bool force = false;      // install --force: download every entry again
    bool noRemove = false;   // install --no-remove: keep the files the catalogue dropped
    bool wait = false;       // install --wait: wait for another run on the instance to end
    bool allowEmpty = false; // install --allow-empty: a catalogue without entries is believed
    bool yes = false;        // install --yes: remove most of the installed files if need be
    bool allowOlder = false; // install --allow-older: a signed catalogue may go back, once
    // install --offline: the saved catalogue and the file cache only, no request at all
    bool offline = false;
    // install --side client|server: what the instance is, remembered; nothing: as remembered
    std::optional<Side> side;
    // install --all-optional (true) or --no-optional (false): every optional entry in or out
    std::optional<bool> allOptional;
    // install --with TITLE (true) and --without TITLE (false), in the order given
    QList<std::pair<QString, bool>> choose;
    // list, install, catalogue check: --catalogue-key, a minisign public key; empty: the
    // settings file's CatalogueKey (list, install) or none (check)
    QString catalogueKey;
    // catalogue make: the pack folder, --base-url, each --mirror in order, --from and -o (""
    // writes to stdout)
    QString packFolder;
    QString baseUrl;
    QStringList mirrorBases;
    QString from;
    QString output;
    // catalogue make and stamp: --serial N, --expires 14d|ISO, --pack-id NAME, as given ("":
    // not given); catalogue stamp: its FILE
    QString serial;
    QString expires;
    QString packId;
    QString stampFile;
    // catalogue check: the catalogue's file or address, and --fetch
    QString checkTarget;
    bool fetch = false;
    bool quiet = false; // install --quiet: only failures and the summary, no progress
    bool json = false;  // install, list, catalogue check --json: one JSON object per line
    int retries = -1;   // install --retries N (0 to 10); -1: the settings file's
    int jobs = -1;      // install --jobs N (1 to 16); -1: the settings file's
    int checks = -1;    // install --checks N (1 to 16); -1: as many as the jobs, at least 6
    // list, install, catalogue check: --timeout SECONDS (0 to 86400, 0: no limit), the limit
    // on each request, files and catalogue alike; -1: the settings file's Timeout (list,
    // install) or the defaults (check)
    int timeout = -1;
    // install --limit-rate RATE: the most bytes per second; -1: the settings file's RateLimit
    qint64 limitRate = -1;
    // cache: --info (false) or --clear (true)
    bool clearCache = false;
};

// A command line that cannot be run. `command` names the subcommand whose help the message
// points at ("" for the program's own help).
struct UsageError
{
    QString message;
    QString command;
};

// The word a mistyped `word` most likely meant: the shortest candidate that begins with it (when
// it has three letters or more besides its dashes), else the candidate nearest by edit distance
// when that is at most 2 and at most half of those letters (the first of equals). Case is
// ignored. "" when none is that close.
QString closestMatch(const QString &word, const QStringList &candidates);

// Parses the arguments after the program name. Throws UsageError for an unknown command or
// option, a missing option value or a stray argument. An empty list asks for the help.
Arguments parseArguments(const QStringList &args);

// True for arguments that the command line handles rather than the window: a first argument
// that is a command word (any word not starting with "-", so a mistyped command is reported),
// one of --help, -h, --version, or any argument that is not one of Qt's own options (which is
// then reported as a usage error). Only Qt's options (-platform, -style, ...) and no arguments
// at all open the window.
bool isCommandLine(const QStringList &args);

// The first argument that is neither one of Qt's own options nor such an option's value; ""
// when there is none. Qt's options may be written with one dash or two.
QString strayWindowArgument(const QStringList &args);

} // namespace qs::cli
