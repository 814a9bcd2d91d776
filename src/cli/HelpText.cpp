#include "cli/HelpText.h"

#include "catalogue/CatalogueFetch.h"
#include "catalogue/SignedCatalogue.h"
#include "cli/CatalogueRequest.h"
#include "platform/PrintableText.h"
#include "platform/sign/Minisign.h"

#include <QDir>

#include <optional>

namespace qs::cli {

namespace {

const char kExitCodes[] = "Exit codes:\n"
                          "  0    nothing failed or was skipped (list: the catalogue was printed)\n"
                          "  1    some item failed or was skipped, the instance record could\n"
                          "       not be saved, or the output could not be written\n"
                          "  2    usage error: unknown command or option, missing or\n"
                          "       non-existent --instance\n"
                          "  3    the catalogue could not be fetched, decoded, parsed or bound,\n"
                          "       or a pinned key's catalogue is older than one installed,\n"
                          "       changed without a new serial, for another pack or expired\n"
                          "  4    install: another run is installing into the instance\n"
                          "  5    install: nothing was changed, as the catalogue is empty\n"
                          "       (--allow-empty) or would remove more than half of the\n"
                          "       installed files (--yes)\n"
                          "  6    install, undo: nothing was changed, as the program's own\n"
                          "       folder DIR/.quarrystone, or a name in it, is a link or not\n"
                          "       what it should be, or cannot be locked at all\n"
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

// Where install's catalogue comes from first.
QString rememberedNote()
{
    return QStringLiteral(
        "Without --catalogue, install uses the address the instance's last install\n"
        "used when its record names one; else:\n");
}

// What follows the options of list and install: where the catalogue and the settings come
// from, and the exit codes.
QString commandFooter()
{
    return catalogueNote() + settingsNote() + u'\n' + QLatin1String(kExitCodes);
}

const char kCatalogueHelp[] =
    "Usage: quarrystone catalogue make DIR --base-url URL [--mirror URL]...\n"
    "                                      [--from OLD.xml] [-o OUT.xml]\n"
    "                                      [--serial N] [--expires 14d|ISO]\n"
    "                                      [--pack-id NAME]\n"
    "       quarrystone catalogue check FILE|URL [--fetch] [--catalogue-key KEY]\n"
    "                                            [--timeout SECONDS] [--json]\n"
    "       quarrystone catalogue stamp FILE [--serial N] [--expires 14d|ISO]\n"
    "                                        [--pack-id NAME]\n"
    "       quarrystone catalogue import FILE|URL [-o OUT.xml] [--fetch]\n"
    "                                             [--files DIR --base-url URL]\n"
    "                                             [--timeout SECONDS]\n\n"
    "make writes a catalogue with one entry per file in DIR/Mods, DIR/CoreMod,\n"
    "DIR/JarMods, DIR/Config, DIR/ResourcePacks and DIR/ShaderPacks (in that\n"
    "order, names sorted; hidden files and *.part left out): its type from the\n"
    "folder, FileName, URL (URL/folder/name, the name percent-encoded), one\n"
    "Mirror per --mirror (made as URL is), SHA256 and Size. The title is the name\n"
    "without its extension unless --from names an older catalogue: its entries of\n"
    "the same file name keep their Title, Version, Description, Side, Optional,\n"
    "Requires and place, and new files go after the last entry of their type.\n"
    "Without -o the catalogue is written to stdout; with it, to a temporary\n"
    "file renamed over OUT.xml. --serial, --expires and --pack-id set the root\n"
    "attributes as stamp does.\n\n"
    "check prints one line per finding, \"entry #N (TITLE): error: ...\" with N the\n"
    "entry's index from 0 (as list --json and install --json count): unknown\n"
    "ModType, two entries installing the same file, a URL that names no usable\n"
    "file, a FileName other than the installed name, invalid hashes or sizes,\n"
    "an unknown Side or Optional, a Mirror that is not http(s) (errors); entries\n"
    "without a hash (and, with mirrors, whose mirrors cannot be checked), a\n"
    "Requires that names no entry, a cycle of Requires (warnings); then a\n"
    "summary. --fetch downloads every file, from its URL and each mirror, into\n"
    "a temporary folder (nothing is installed) and compares its size and hashes.\n"
    "With --catalogue-key the signature beside the catalogue (FILE.minisig, or\n"
    "the URL with .minisig after its path) must verify first, and an entry\n"
    "without SHA256 (or SHA512) and Size is an error: a signed catalogue must\n"
    "give every file's hash and size. --json prints one JSON object per line\n"
    "instead: each finding (format, type \"finding\", index, title, severity,\n"
    "text), then the summary (format, type \"summary\", errors, warnings,\n"
    "entries). A signed catalogue (with --catalogue-key, or a file with\n"
    "FILE.minisig beside it) is also told a missing Serial or Expires\n"
    "(warnings) and an Expires that has passed (an error).\n\n"
    "stamp sets the root attributes that let players refuse an old copy: Serial\n"
    "(by default one more than the file's, else 1), Expires and PackId, in\n"
    "place; every other byte stays. Sign the file again afterwards.\n\n"
    "import writes the catalogue of a Modrinth pack (.mrpack) or a packwiz pack\n"
    "(pack.toml), read as install reads it: per file URL and Mirrors, SHA512 or\n"
    "SHA256, Size, Path, Side, Optional and Preserve. A file the pack gives only\n"
    "a SHA-1 or MD5 for keeps it, with a warning; --fetch downloads it, checks\n"
    "it and writes its SHA256 instead. The pack's own files (a Modrinth pack's\n"
    "overrides, the files beside a pack.toml on this machine) are written under\n"
    "--files DIR and listed under --base-url URL, where DIR is to be published;\n"
    "without them each is left out with a warning, as is every file that cannot\n"
    "be installed (a path that leaves the instance, a file kept on CurseForge).\n\n"
    "Options:\n"
    "  --base-url URL   where DIR is published (http or https)\n"
    "  --files DIR      where import writes the pack's own files\n"
    "  --mirror URL     another place where DIR is published (http or https):\n"
    "                   a Mirror under it for every file; may be repeated\n"
    "  --from OLD.xml   the catalogue this one replaces\n"
    "  -o, --output OUT.xml\n"
    "                   the file to write\n"
    "  --serial N       the publication's number (make, stamp)\n"
    "  --expires 14d|ISO\n"
    "                   until when players believe it: days from now, or an\n"
    "                   ISO 8601 time (make, stamp)\n"
    "  --pack-id NAME   the pack's short name (make, stamp)\n"
    "  --fetch          download and compare every file (import: each file\n"
    "                   without a SHA-256 or SHA-512, for its SHA256)\n"
    "  --json           print JSON records instead of text lines\n"
    "  --catalogue-key KEY\n"
    "                   the minisign public key (base64) the signature must match\n"
    "  --timeout SECONDS\n"
    "                   give up a request that takes longer, however slowly data\n"
    "                   still comes (0: no limit); else 60 for the catalogue and\n"
    "                   600 for each file\n"
    "  -h, --help       show this help\n\n"
    "Exit codes:\n"
    "  0    make, stamp, import: the catalogue was written; check: no errors\n"
    "       (warnings only)\n"
    "  1    make, import: a file could not be read (import: fetched or written)\n"
    "       or the catalogue written; stamp: the file could not be written;\n"
    "       check: errors\n"
    "  2    usage error\n"
    "  3    the catalogue (or --from) could not be read, or its signature does\n"
    "       not match the key; stamp: FILE is not a catalogue it can read;\n"
    "       import: the pack could not be read, or is no Modrinth or packwiz\n"
    "       pack (a CurseForge modpack, our own catalogue)\n";

const char kListHelp[] =
    "Usage: quarrystone list [--catalogue URL] [--catalogue-key KEY]\n"
    "                        [--timeout SECONDS] [--json]\n\n"
    "Fetches the mod catalogue and prints its entries in catalogue order, one\n"
    "tab-separated line each, after a header line:\n"
    "  Name, Version, File Name, File Type, Description, Side, Optional\n"
    "Side is both, client or server; Optional is no (always installed), on\n"
    "(optional, installed unless left out) or off (optional, left out unless\n"
    "chosen).\n"
    "In values, backslash, tab, CR and LF are written as \\\\, \\t, \\r and \\n,\n"
    "any other control character as \\xHH.\n\n"
    "Options:\n"
    "  --catalogue URL  the catalogue or pack: an http or https address, or a file\n"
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
    "                   fileName, fileType, description, url, side,\n"
    "                   optional, requires (the titles it needs), and\n"
    "                   mirrors (its other addresses) when it has some\n"
    "  -h, --help       show this help\n\n";

const char kInstallHelp[] =
    "Usage: quarrystone install [--instance DIR] [--catalogue URL] [--dry-run]\n"
    "                           [--force] [--no-remove] [--quiet] [--json]\n"
    "                           [--retries N] [--jobs N] [--checks N]\n"
    "                           [--catalogue-key KEY]\n"
    "                           [--timeout SECONDS] [--wait] [--allow-empty]\n"
    "                           [--yes] [--side client|server]\n"
    "                           [--with TITLE]... [--without TITLE]...\n"
    "                           [--all-optional | --no-optional] [--allow-older]\n"
    "                           [--limit-rate RATE] [--offline] [--offline-copy]\n\n"
    "Brings the Minecraft instance folder DIR in step with the mod catalogue,\n"
    "as the window's \"Download Mods\" does: Mod entries go to DIR/mods, CoreMod\n"
    "to DIR/coremod, JarMod to DIR/jarmods, Config to DIR/config, ResourcePack\n"
    "to DIR/resourcepacks and ShaderPack to DIR/shaderpacks (a folder of that\n"
    "name in any case that DIR has already is used), or where the entry's Path\n"
    "names, relative to DIR; entries of any other type are skipped. Only what\n"
    "changed is downloaded; a file is replaced only when its download is\n"
    "complete and matches the\n"
    "catalogue's SHA256/SHA512/SHA1 and Size. An entry's Mirror addresses are\n"
    "tried in order when its URL fails, answers 404 or 410 or sends other\n"
    "bytes; the entry fails only when every address has, each one's reason\n"
    "told. From a signed catalogue (--catalogue-key) an entry without SHA256\n"
    "(or SHA512) and Size fails without a download, and no download reads\n"
    "more than its Size. A file you changed since it was installed is kept\n"
    "while its entry stays the same. Files the catalogue no longer lists are\n"
    "moved to DIR/.quarrystone/removed/<time>/ once a batch\n"
    "ends without failures; files this program did not install are never\n"
    "touched, and a file it replaces that was not its own is moved there too.\n"
    "The three newest backup folders are kept; from older ones, files you\n"
    "changed or put there yourself move to DIR/.quarrystone/kept/, never\n"
    "deleted. One run at a time installs into an instance.\n\n"
    "An instance is a client (a player's game) or a server; entries for the\n"
    "other side only are left out, and so are optional entries not chosen.\n"
    "The side and the choices are remembered in DIR/.quarrystone/installed.json\n"
    "(not by --dry-run); files installed earlier for an entry now left out go\n"
    "to the backup folder. Entries left out are listed as skipped (\"client\n"
    "only\", \"server only\", \"not chosen\") but are no failure.\n\n"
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
    "that did not finish is kept as FOLDER/.<name>.<hex>.part and the next\n"
    "run asks only for the rest of it.\n\n"
    "With a pinned key, a catalogue whose Serial is lower than the one\n"
    "installed last (here or in another instance), whose Serial is the same\n"
    "with other bytes, whose PackId is not this instance's, or whose Expires\n"
    "has passed is refused (exit 3) and nothing changes.\n\n"
    "Options:\n"
    "  --instance DIR   an existing instance folder, or the name of one that\n"
    "                   'quarrystone instances' lists; without it, the folder\n"
    "                   the window remembers (MCFolder in the settings file)\n"
    "  --catalogue URL  the catalogue or pack: an http or https address, or a\n"
    "                   file; without it, the one the instance's last install\n"
    "                   used, as history shows it (told on stderr unless --quiet)\n"
    "  --dry-run        change nothing; print the plan the window shows before\n"
    "                   an update: the entries to add and to update, the files\n"
    "                   to remove, those kept as you changed them, those left\n"
    "                   out or that cannot be installed, one line each under\n"
    "                   its group's heading, the size to download when known,\n"
    "                   then the counts. With --json each entry's record also\n"
    "                   has plan (add, update, remove, keep, check, leave-out,\n"
    "                   cannot-install; null when up to date) and change, and\n"
    "                   the summary a plan object with each group's count and\n"
    "                   downloadSize\n"
    "  --force          download every entry again\n"
    "  --no-remove      keep the files the catalogue no longer lists (each\n"
    "                   told as kept-dropped)\n"
    "  --wait           when another run is installing into DIR, wait for it\n"
    "                   to end instead of failing\n"
    "  --allow-empty    install from a catalogue without entries (every\n"
    "                   installed file is then removed)\n"
    "  -y, --yes        go on when the catalogue no longer lists more than\n"
    "                   half of the installed files (--dry-run lists them)\n"
    "  --side client|server\n"
    "                   what DIR is, remembered; else as remembered, at first\n"
    "                   client\n"
    "  --with TITLE     choose the optional entry TITLE (and what it requires);\n"
    "                   remembered; may be repeated\n"
    "  --without TITLE  leave the optional entry TITLE out; remembered; may be\n"
    "                   repeated. Titles are compared ignoring case\n"
    "  --all-optional   choose every optional entry (then --with and --without)\n"
    "  --no-optional    leave every optional entry out (then --with and\n"
    "                   --without)\n"
    "  --catalogue-key KEY\n"
    "                   the author's minisign public key (base64): the\n"
    "                   catalogue must carry a signature by it\n"
    "  --allow-older    install a signed catalogue older than the one\n"
    "                   installed, once, for a deliberate downgrade\n"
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
    "  --checks N       ask the server about up to N installed files at once\n"
    "                   (1-16; those recorded with a validator and no hash,\n"
    "                   answered 304 when unchanged), also while downloads come\n"
    "                   one after another; without it, as many as --jobs and\n"
    "                   at least 6\n"
    "  --limit-rate RATE\n"
    "                   take at most RATE bytes per second for the whole batch\n"
    "                   (500K, 2M; K, M, G are 1024, 1024^2, 1024^3), shared by\n"
    "                   the files at once; without it, RateLimit in the\n"
    "                   settings file, else no limit\n"
    "  --offline        make no request: use the catalogue saved in the cache\n"
    "                   folder when it last loaded for an install (checked\n"
    "                   again against the pinned key and for freshness; none\n"
    "                   saved: exit 3) and the file cache only. An entry whose\n"
    "                   file the cache holds (by its SHA256, or by the SHA-256\n"
    "                   the instance record names for it) is copied from it,\n"
    "                   one installed and unchanged is up to date, any other\n"
    "                   fails with \"Not in the cache (offline)\"; nothing is\n"
    "                   removed unless every entry could be installed\n"
    "  --offline-copy   keep a copy of every file of the catalogue in the file\n"
    "                   cache, for --offline after the files are gone from\n"
    "                   DIR (else the cache only notes where installed files\n"
    "                   are, and copies those about to be replaced or removed)\n"
    "  --timeout SECONDS\n"
    "                   give up a request that takes longer, however slowly\n"
    "                   data still comes (0: no limit); it counts for each\n"
    "                   try of a file and for the catalogue; without it,\n"
    "                   Timeout in the settings file, else 600 for a file\n"
    "                   and 60 for the catalogue\n"
    "  -h, --help       show this help\n\n";

const char kUndoHelp[] =
    "Usage: quarrystone undo [--instance DIR] [--dry-run] [--json]\n\n"
    "Puts the instance folder DIR back as it was before its last update (or\n"
    "its last undo: undoing an undo redoes the update). The files the update\n"
    "added are moved to a new backup folder, DIR/.quarrystone/removed/<time>/;\n"
    "the files it replaced or removed come back from its backup folder, and\n"
    "the instance record is as it was. A file you changed since the update is\n"
    "not overwritten: it goes to the new backup folder first. Every backup is\n"
    "checked before anything moves; when one is gone nothing is changed.\n"
    "What the undo will move is written to DIR/.quarrystone/undo.json first:\n"
    "an undo that was stopped half way is finished by the next undo (or the\n"
    "next install), which says so.\n\n"
    "Prints one tab-separated line per file, by its first word:\n"
    "  restored         the path and the backup it came from\n"
    "  removed          the path and where it went\n"
    "  kept             the path and why (changed since the update), and\n"
    "                   where it went\n"
    "  failed           the path and the reason\n"
    "then a summary and the backup folder.\n\n"
    "Options:\n"
    "  --instance DIR   an existing instance folder, or the name of one that\n"
    "                   'quarrystone instances' lists; without it, the folder\n"
    "                   the window remembers (MCFolder in the settings file)\n"
    "  --dry-run        print what would happen (would-restore, would-remove,\n"
    "                   kept) and change nothing\n"
    "  --json           print one JSON object per line: each file (format,\n"
    "                   type \"file\", status, path, backup, reason), then the\n"
    "                   summary (format, type, restored, removed, kept, failed,\n"
    "                   dryRun, undone, backupFolder, warning)\n"
    "  -h, --help       show this help\n\n"
    "Exit codes:\n"
    "  0    the update was undone (--dry-run: it can be)\n"
    "  1    nothing to undo, a backup is gone (nothing was changed), a file\n"
    "       could not be moved, or the instance record could not be saved\n"
    "  2    usage error\n"
    "  4    another run is installing into the instance\n"
    "  6    the program's own folder DIR/.quarrystone, or a name in it, is a\n"
    "       link or not what it should be; nothing was changed\n";

const char kHistoryHelp[] =
    "Usage: quarrystone history [--instance DIR] [--json]\n\n"
    "Lists the updates of the instance folder DIR that its record keeps (the\n"
    "three newest; an undo counts as one), newest first, one tab-separated\n"
    "line each after a header line:\n"
    "  Time, Catalogue, Added, Replaced, Removed, Undoes\n"
    "the time in UTC (ISO 8601), the catalogue's address, the numbers of\n"
    "files added, replaced and removed, and for an undo the time of the\n"
    "update it undid.\n\n"
    "Options:\n"
    "  --instance DIR   an existing instance folder, or the name of one that\n"
    "                   'quarrystone instances' lists; without it, the folder\n"
    "                   the window remembers (MCFolder in the settings file)\n"
    "  --json           print one JSON object per line instead: format (1),\n"
    "                   type (\"generation\"), time, catalogue, added,\n"
    "                   replaced, removed, backupFolder, undoes\n"
    "  -h, --help       show this help\n\n"
    "Exit codes:\n"
    "  0    the list was printed\n"
    "  1    the instance record could not be read, or the output written\n"
    "  2    usage error\n";

const char kInstancesHelp[] =
    "Usage: quarrystone instances [--json]\n\n"
    "Lists the Minecraft instances the launchers keep on this machine, sorted by\n"
    "launcher, then by name, one tab-separated line each after a header line:\n"
    "  Name, Launcher, Path, Source\n"
    "the name the launcher shows, the launcher (Minecraft Launcher, Prism\n"
    "Launcher, MultiMC, Modrinth App, ATLauncher), the game folder (where mods/\n"
    "goes) and the catalogue its last install used (empty when none). Only\n"
    "folder names, each instance's instance.cfg and this program's record are\n"
    "read. A name listed here can be given to install, undo and history as\n"
    "--instance NAME (where no folder of that name exists; case is ignored\n"
    "when no name matches exactly).\n\n"
    "Options:\n"
    "  --json           print one JSON object per line instead: format (1),\n"
    "                   type (\"instance\"), name, launcher, path, source\n"
    "  -h, --help       show this help\n\n"
    "Exit codes:\n"
    "  0    the list was printed (none found is told on stderr)\n"
    "  1    the output could not be written\n"
    "  2    usage error\n";

const char kInstallExamples[] =
    "\nExamples:\n"
    "  A first install, from the address the pack's author gives:\n"
    "    quarrystone install --instance ~/.minecraft \\\n"
    "        --catalogue https://example.org/pack/mods.xml\n"
    "  A server, leaving out the entries for players' games only:\n"
    "    quarrystone install --instance /srv/minecraft --side server\n"
    "  A launcher's pre-launch command (Prism Launcher and MultiMC set\n"
    "  INST_MC_DIR to the instance's game folder):\n"
    "    quarrystone install --instance \"$INST_MC_DIR\" --quiet\n";

const char kCacheHelp[] =
    "Usage: quarrystone cache --info | --clear\n\n"
    "Every file an install downloads and checks is known to a cache shared by\n"
    "all instances, by its SHA-256; an entry that declares a SHA256 found\n"
    "there is copied from it without a request, every byte checked. The cache\n"
    "notes where the installed files are (each by its size, modification time\n"
    "and inode; one changed or gone is not used) and keeps a copy of its own\n"
    "of a file only before an install replaces or removes it, with install\n"
    "--offline-copy, or where the file system shares blocks. The cache is the\n"
    "folder Cache in the settings file, else $XDG_CACHE_HOME/quarrystone/files\n"
    "(at first ~/.cache/quarrystone/files); after each install the least\n"
    "recently used copies go until they take at most CacheSize (2G when not\n"
    "set; 0 turns the cache off). The last catalogue each address gave an\n"
    "install is kept there too, under catalogues/, for install --offline;\n"
    "trimming leaves it alone.\n\n"
    "Options:\n"
    "  --info           print the cache's folder, size, number of files and\n"
    "                   limit, one tab-separated line each, and the installed\n"
    "                   files it knows of (installed: N files and their size)\n"
    "                   when there are some; sizes for people (6 bytes,\n"
    "                   2.0 GiB: units of 1024)\n"
    "  --clear          delete every cached file and every saved catalogue,\n"
    "                   and forget the installed files\n"
    "  -h, --help       show this help\n\n"
    "Exit codes:\n"
    "  0    done\n"
    "  1    a cached file could not be deleted, or the output written\n"
    "  2    usage error\n";

} // namespace

QString helpText(const QString &topic)
{
    if (topic == QLatin1String("list"))
        return QLatin1String(kListHelp) + commandFooter();
    if (topic == QLatin1String("install"))
        return QLatin1String(kInstallHelp) + rememberedNote() + commandFooter() +
               QLatin1String(kInstallExamples);
    if (topic == QLatin1String("catalogue"))
        return QLatin1String(kCatalogueHelp);
    if (topic == QLatin1String("undo"))
        return QLatin1String(kUndoHelp);
    if (topic == QLatin1String("history"))
        return QLatin1String(kHistoryHelp);
    if (topic == QLatin1String("cache"))
        return QLatin1String(kCacheHelp);
    if (topic == QLatin1String("instances"))
        return QLatin1String(kInstancesHelp);
    return QStringLiteral("Usage: quarrystone [COMMAND [OPTIONS]]\n\n"
                          "Installs the mods of a mod catalogue into a Minecraft instance\n"
                          "folder. Without a command the window opens.\n\n"
                          "Commands:\n"
                          "  list             print the catalogue's entries\n"
                          "  install          bring an instance folder in step with the catalogue\n"
                          "  catalogue make   write a catalogue from a pack folder\n"
                          "  catalogue check  check a catalogue before publishing it\n"
                          "  catalogue stamp  set a catalogue's Serial, Expires and PackId\n"
                          "  catalogue import write a catalogue for a Modrinth or packwiz pack\n"
                          "  undo             undo the last update of an instance\n"
                          "  history          list the updates an instance keeps\n"
                          "  cache            show or empty the shared file cache\n"
                          "  instances        list the launchers' instances on this machine\n"
                          "  help [COMMAND]   show the help of a command\n\n"
                          "Options:\n"
                          "  -h, --help       show this help\n"
                          "  --version        print the version\n\n") +
           settingsNote() + u'\n' + QLatin1String(kExitCodes);
}

} // namespace qs::cli
