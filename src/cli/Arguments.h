#pragma once

#include "install/ModEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <variant>

namespace qs::cli {

// The process exit codes of the command line, as --help and docs/command-line.md list them.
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

// Where list and install read the catalogue from, and how long a request may take; what is
// not given (empty, -1) is the settings file's.
struct CatalogueArguments
{
    QString catalogue; // --catalogue; empty: CatalogueURL in the settings file, else built in
    // --catalogue-key, a minisign public key; empty: CatalogueKey in the settings file
    QString catalogueKey;
    // --timeout SECONDS (0 to 86400, 0: no limit), the limit on each request, files and
    // catalogue alike; -1: Timeout in the settings file, else each request's own default
    int timeout = -1;
};

// The root attributes that catalogue make and catalogue stamp set, as given ("": not given):
// --serial N, --expires 14d|ISO and --pack-id NAME. They are checked where they are used.
struct FreshnessArguments
{
    QString serial;
    QString expires;
    QString packId;
};

// "help [COMMAND]", --help, -h, a command's --help, and no arguments at all.
struct HelpArguments
{
    // "" for the program's help, else a command: list, install, catalogue, undo, history,
    // cache or instances
    QString topic;
};

// "--version".
struct VersionArguments
{
};

// "list [--catalogue URL] [--catalogue-key KEY] [--timeout SECONDS] [--json]".
struct ListArguments
{
    CatalogueArguments source;
    bool json = false; // one JSON object per line
};

// "install" and its options.
struct InstallArguments
{
    CatalogueArguments source;
    QString instance;        // --instance; empty: the instance folder the window remembers
    bool dryRun = false;     // --dry-run: tell what would happen, change nothing
    bool force = false;      // --force: download every entry again
    bool noRemove = false;   // --no-remove: keep the files the catalogue dropped
    bool wait = false;       // --wait: wait for another run on the instance to end
    bool allowEmpty = false; // --allow-empty: a catalogue without entries is believed
    bool yes = false;        // --yes: remove most of the installed files if need be
    bool allowOlder = false; // --allow-older: a signed catalogue may go back, once
    bool offline = false;    // --offline: the saved catalogue and the file cache only
    bool quiet = false;      // --quiet: only failures and the summary, no progress
    bool json = false;       // --json: one JSON object per line
    int retries = -1;        // --retries N (0 to 10); -1: the settings file's
    int jobs = -1;           // --jobs N (1 to 16); -1: the settings file's
    int checks = -1;         // --checks N (1 to 16); -1: as many as the jobs, at least 6
    qint64 limitRate = -1;   // --limit-rate RATE, bytes per second; -1: the settings file's
    // --side client|server: what the instance is, remembered; nothing: as remembered
    std::optional<Side> side;
    // --all-optional (true) or --no-optional (false): every optional entry in or out
    std::optional<bool> allOptional;
    // --with TITLE (true) and --without TITLE (false), in the order given
    QList<std::pair<QString, bool>> choose;
    // --offline-copy: the cache keeps a copy of its own of every file of the catalogue
    bool offlineCopy = false;
};

// "catalogue make DIR --base-url URL [--mirror URL]... [--from OLD.xml] [-o OUT.xml]" and the
// freshness attributes.
struct CatalogueMakeArguments
{
    QString packFolder;
    QString baseUrl;
    QStringList mirrorBases; // each --mirror, in order
    QString from;
    QString output; // -o, --output; "": stdout
    FreshnessArguments freshness;
};

// "catalogue check FILE|URL [--fetch] [--catalogue-key KEY] [--timeout SECONDS] [--json]".
// Checking a catalogue reads no settings file.
struct CatalogueCheckArguments
{
    QString target;       // the catalogue's file or address
    bool fetch = false;   // download and compare every file
    bool json = false;    // one JSON object per line
    QString catalogueKey; // empty: no signature is checked
    int timeout = -1;     // -1: each request's own default
};

// "catalogue import SOURCE [-o OUT.xml] [--files DIR --base-url URL] [--fetch]
// [--timeout SECONDS]": our catalogue for a Modrinth or packwiz pack.
struct CatalogueImportArguments
{
    QString source;     // the pack's file or address
    QString output;     // -o, --output; "": stdout
    QString filesDir;   // where the pack's own files are written; "": they are left out
    QString baseUrl;    // where filesDir is published; given with it
    bool fetch = false; // download each file the pack gives no SHA-256 or SHA-512 for
    int timeout = -1;   // -1: each request's own default
};

// "catalogue stamp FILE [--serial N] [--expires 14d|ISO] [--pack-id NAME]".
struct CatalogueStampArguments
{
    QString file;
    FreshnessArguments freshness;
};

// "undo [--instance DIR] [--dry-run] [--json]".
struct UndoArguments
{
    QString instance; // empty: the instance folder the window remembers
    bool dryRun = false;
    bool json = false;
};

// "history [--instance DIR] [--json]".
struct HistoryArguments
{
    QString instance; // empty: the instance folder the window remembers
    bool json = false;
};

// "instances [--json]": the instances the launchers on this machine keep.
struct InstancesArguments
{
    bool json = false; // one JSON object per line
};

// "cache --info" (false) or "cache --clear" (true).
struct CacheArguments
{
    bool clear = false;
};

// One parsed command line: the command and its options.
using Command =
    std::variant<HelpArguments, VersionArguments, ListArguments, InstallArguments,
                 CatalogueMakeArguments, CatalogueCheckArguments, CatalogueStampArguments,
                 CatalogueImportArguments, UndoArguments, HistoryArguments, CacheArguments,
                 InstancesArguments>;

// What a catalogue request (cli/CatalogueRequest) takes of list's and install's options: their
// catalogue's, and install's --offline and --allow-older (false for list).
struct SourceArguments : CatalogueArguments
{
    bool offline = false;
    bool allowOlder = false;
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
Command parseArguments(const QStringList &args);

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
