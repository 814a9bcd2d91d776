#pragma once

#include <QList>
#include <QString>

// Putting an instance back as it was before its last generation.
namespace qs::cache {
class FileCache;
}

namespace qs {

// What became of one file of the generation undone.
struct UndoItem
{
    enum class Status
    {
        Restored, // back from the generation's backup folder (dry run: would be)
        Removed,  // the generation added it; moved to the undo's backup folder (dry run: would be)
        Kept,     // changed since the update: moved to the undo's backup folder, not overwritten
        Failed,   // could not be moved; `reason` says why
    };
    Status status = Status::Failed;
    QString path;        // the file in the instance, absolute
    QString backup = {}; // Restored: where it came from; Removed, Kept: where it went ("" in a
                         // dry run)
    QString reason = {}; // Kept, Failed: why
};

struct UndoResult
{
    // Why nothing was changed; its text is in `refusal`.
    enum class Refused
    {
        No,
        Nothing,    // the record holds no generation
        Locked,     // another run installs into the instance
        Unusable,   // the instance's own folder is a link, or cannot be locked or written
        BackupGone, // the generation's backup folder, or a file in it, is gone
    };
    Refused refused = Refused::No;
    QString refusal;
    bool dryRun = false;
    QString undone; // the time of the generation undone
    // This run finished an undo that was stopped (killed, a power cut) before it was done,
    // instead of undoing another generation.
    bool resumed = false;
    QList<UndoItem> items;
    QString backupFolder;  // where this undo moved files, absolute; "" when it moved none
    QStringList keptFiles; // the person's files out of pruned backup folders, as install's
    // The record could not be read or saved: said once.
    QString recordWarning;
    bool recordSaveFailed = false;
};

// Puts the instance back as it was before the last generation of its record, under the
// instance's lock: the files it added go to a new backup folder, those it replaced or removed
// come back from its backup folder, and the record's entries are what they were. A file
// changed since the generation is moved to the new backup folder, never overwritten. The undo
// is a generation itself: undoing it again redoes the update. Everything is checked before
// anything moves. A dry run tells what would happen and changes nothing.
// An undo writes what it will move into the instance's own folder before it moves anything;
// one that is stopped half way is finished by the next undo (resumed), or first thing by the
// next install.
// With `cache`, each file the undo moves away that the cache knows only by its place keeps a
// copy there first (cache::FileCache::keepBeforeLeaving), as an install's would.
UndoResult undoLastGeneration(const QString &instance, bool dryRun = false,
                              const cache::FileCache *cache = nullptr);

// True when an undo of the instance was stopped before it was done.
bool hasInterruptedUndo(const QString &instance);

// Finishes an interrupted undo (resumed), for a run that holds the instance's lock; starts no
// other. An empty result when there was none to finish.
UndoResult finishInterruptedUndo(const QString &instance);

} // namespace qs
