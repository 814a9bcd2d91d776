#pragma once

#include "install/InstanceRecord.h"
#include "install/ModEntry.h"

#include <QString>
#include <functional>
#include <optional>

namespace qs {

// A file at an entry's target, as the disk shows it now.
struct FileOnDisk
{
    bool exists = false;
    qint64 size = 0;
    qint64 modified = 0; // milliseconds since the epoch, UTC
};

// Digests of the file on disk; "" for one that was not asked for.
struct FileDigests
{
    QString sha256;
    QString sha512;
    QString sha1;
};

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
};

// What an install does with one entry whose target is known (its type and file name are
// usable). `recorded` is the record's entry for the target, if any. `readDigests` is called
// at most once, and only when size and modification time cannot settle the question.
// `force` downloads every entry again, still keeping a changed copy in the backup.
Decision decide(const ModEntry &entry, const RecordedFile *recorded, const FileOnDisk &disk,
                const DigestReader &readDigests, bool force);

} // namespace qs
