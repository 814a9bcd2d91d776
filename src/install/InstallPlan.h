#pragma once

#include "install/InstallResult.h"
#include "install/InstanceRecord.h"
#include "install/LocalFiles.h"
#include "install/ModEntry.h"
#include "install/ModTypes.h"
#include "install/PackChoices.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace qs {

// Reads the file on disk once and returns its SHA-256, with SHA-512 and SHA-1 when asked.
using DigestReader = std::function<FileDigests(bool sha512, bool sha1)>;

enum class PlannedAction
{
    Download,            // fetch the file
    ConditionalDownload, // ask the server whether the recorded copy is still current
    UpToDate,            // the file on disk is what the catalogue lists: nothing to do
    Kept,                // the person changed our file and the catalogue did not: leave it
};

struct Decision
{
    PlannedAction action = PlannedAction::Download;
    // The copy on disk is not the one this program left there (a file the person put there
    // or changed): it goes to the backup folder before the download replaces it.
    bool backupFirst = false;
    // Set when the file was read to decide.
    std::optional<FileDigests> digests = std::nullopt;
    // A mod file of ours that lost its declared bytes (damaged, cut short): downloaded again,
    // the damaged copy backed up first.
    bool repair = false;
    // A config file the person changed, whose entry changed too: their file may stay where it
    // is and the new version go beside it ("<name>.new"). When the planner cannot name that
    // file, the download replaces theirs after backing it up (backupFirst).
    bool beside = false;
};

// What an install does with one entry whose target is known (its type and file name are
// usable). `recorded` is the record's entry for the target, if any. `readDigests` is called
// at most once, and only when size and modification time cannot settle the question.
// `force` downloads every entry again, still keeping a changed copy in the backup.
Decision decide(const ModEntry &entry, const RecordedFile *recorded, const FileOnDisk &disk,
                const DigestReader &readDigests, bool force);

// One file to download for the plan.
struct PlannedDownload
{
    qsizetype entry = 0; // the catalogue index of its entry
    QString folder;      // the folder it goes into (its type's, its path's), absolute
    QString file;        // the target, absolute; never "" (planning fails such an entry)
    // Validators of the recorded copy: a conditional download asks with them, at the address
    // that served it ("" for the entry's URL).
    QByteArray ifNoneMatch = {};
    QByteArray ifModifiedSince = {};
    QString validatorsFrom = {};
    // Where the file at the target goes before the download replaces it; "" to keep none. No
    // folder below `backupBelow`, the instance, is reached through a link on the way.
    QString backupPath = {};
    QString backupBelow = {};
    // The SHA-256 the record names for the target when the entry is still the one it was
    // installed from ("" otherwise): offline, the cache is asked for it when the entry declares
    // no hash.
    QString recordedSha256 = {};
};

// What an install does with one catalogue entry.
struct PlannedEntry
{
    // The file the entry installs, relative to the instance ("mods/lantern.jar"), and the same
    // absolute; both "" when none can be named (an unknown type, a URL that names no file, a
    // path that breaks the rule).
    QString relative;
    QString path;
    // False: the entry is not part of this batch (a retry of other entries). Its file still
    // counts as listed.
    bool included = true;
    Decision decision = {};
    // The file beside `relative` that gets the entry's new version ("config/options.txt.new")
    // while the person's changed file stays; "" when the entry installs to `relative` itself.
    // `decision` is then the one for this file. It counts as listed, like `relative`.
    QString beside = {};
    // An entry up to date because the person put the new version we wrote beside their file
    // in its place: what we wrote, whose validators the record keeps for it.
    WrittenFile adopted = {};
    // The entry's result when it needs no download; else nothing, and `download` is its index
    // in InstallPlan::downloads.
    std::optional<EntryResult> result = std::nullopt;
    qsizetype download = -1;

    // The file a download of the entry writes, relative to the instance.
    const QString &written() const { return beside.isEmpty() ? relative : beside; }
};

// Why planning would fail or skip the entry, as far as the entry alone tells it, with no file
// or server asked: an unknown type ("unknown type 'mod'"), integrity data or choices that
// cannot be used (ModEntry::invalidReason: a malformed hash, a pack's file it cannot fetch), a
// signed catalogue's missing hash or size, a path that breaks the rule, an address that names
// no file. The same reason the install gives it; "" when nothing stands in its way so far.
QString cannotInstallReason(const ModEntry &entry, bool signedCatalogue);

// The reason an entry of a type this program does not know is skipped: "unknown type 'mod'".
QString unknownTypeReason(const QString &modType);

// Why an entry whose address names no file it could be saved as (".../", "...%2e%2e") fails
// in planning: "The address names no usable file".
QString noUsableFileReason();

// The reason an entry that never replaces an existing file is kept: "an existing file is never
// replaced".
QString preservedReason();

// The reason a config entry is kept whose new version went to `besideName`:
// "a new version is in options.txt.new".
QString besideReason(const QString &besideName);

struct InstallPlan
{
    QList<PlannedEntry> entries; // one per catalogue entry, in catalogue order
    QList<PlannedDownload> downloads;
};

// What planning needs besides the entries. Built by name (designated initializers), so that
// no flag can take another's place.
struct PlanInputs
{
    QString instance;
    const InstanceFolders &folders;
    const InstanceRecord &record;
    // Where the files a download replaces go (InstallPlan's backupPath).
    QString backupFolder;
    bool force = false;              // download every entry again
    QList<qsizetype> only = {};      // when not empty, only these entries are included
    const std::atomic<bool> &cancel; // once set, the entries left are NotStarted
    // What the pack choices make of each entry; empty when every entry is taken. An entry left
    // out is skipped with the reason and installs no file: one recorded for it is dropped.
    QList<EntryChoice> choices = {};
    // The catalogue's signature was checked against a pinned key: an entry that does not
    // declare its hash and size fails with signedBoundsReason().
    bool signedCatalogue = false;
    // False when no request is to be made (FileSources::asksServers): an entry whose file is
    // ours and unchanged under an unchanged entry is up to date, instead of being asked for
    // again.
    bool asksServers = true;
};

// Decides every entry: its target file (named here, once), and whether it downloads, asks the
// server, is up to date, is kept, fails or is skipped without a download. An entry of a signed
// catalogue without its hash and size fails here, never downloaded.
InstallPlan planInstall(const QList<ModEntry> &entries, const PlanInputs &inputs);

// Every recorded file that no entry of the plan installs any more, in record order.
QStringList droppedFiles(const InstallPlan &plan, const InstanceRecord &record);

} // namespace qs
