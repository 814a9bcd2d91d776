#pragma once

#include "platform/net/Net.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace qs {

// What a failed entry failed of, to group and decide by: never its text.
struct FailureCause
{
    // The download failure's kind; None for a reason of install's own, which names its cause
    // by itself (no part of it differs from one try to the next).
    net::ErrorKind kind = net::ErrorKind::None;
    // What tells two failures of the kind apart, the same for every try of one cause: the
    // failure as the download layer told it, without the time a connection took ("Failed to
    // connect to h port 80: Connection refused"); for a reason of install's own, the reason.
    // Blanks are collapsed.
    QString datum = {};
    // Of an HttpStatus failure: the status code; 0 otherwise.
    int httpStatus = 0;

    friend bool operator==(const FailureCause &, const FailureCause &) = default;
};

// What became of one catalogue entry, or of one file the catalogue dropped.
struct EntryResult
{
    enum class Status
    {
        Installed, // the file was downloaded and is live (in a dry run: would be downloaded)
        UpToDate,  // nothing to download: the file on disk is current
        Kept,      // the person changed the file since it was installed; left alone
        Removed,   // the catalogue dropped the file; moved to the backup folder (dry run: would be)
        Failed,
        Skipped,    // never tried: an unknown type, or left out by the pack choices (leftOut)
        Cancelled,  // stopped by a cancel while it downloaded
        NotStarted, // stopped by a cancel before its download was tried
    };
    Status status = Status::Failed;
    QString url;
    QString path;        // the target file, when one was known
    QString reason = {}; // why it failed, was skipped, kept or not started; a remark such as
                         // "repaired" of an installed one; empty otherwise
    QString backup = {}; // where an older file at the target went; "" when none was moved
    // Skipped because the pack choices leave it out (the reason says why: "client only", "not
    // chosen"): what was asked for, not a failure.
    bool leftOut = false;
    // Of a download that failed or was cancelled: the failure's kind and datum (see causeOf).
    FailureCause downloadCause = {};
    // Of a dry run's Installed entry: the run would only ask the server whether the recorded
    // copy is still current, and replace it when the server has a newer one.
    bool onlyIfChanged = false;

    // An entry a cancel stopped before its download was tried; its reason says so.
    static EntryResult notStarted(const QString &url);
};

struct InstallResult
{
    // Why a batch changed nothing at all; its text is in `refusal`.
    enum class Refused
    {
        No,
        Locked,         // another run installs into the instance
        Unusable,       // the instance's own folder is a link, or cannot be locked at all
        EmptyCatalogue, // the catalogue lists nothing (InstallOptions::allowEmpty)
        ManyToRemove,   // most recorded files would go (InstallOptions::confirmedRemoval)
    };
    Refused refused = Refused::No;
    QString refusal;
    // ManyToRemove: how many recorded files would go, of how many.
    int toRemove = 0;
    int recorded = 0;

    // One result per catalogue entry in catalogue order, then one per retired file (Removed).
    // In a dry run, Installed means "would download" and Removed "would remove".
    QList<EntryResult> items;
    // The catalogue index of each entry result, in order: items[i] belongs to the entry at
    // entryIndexes[i] for i < entryIndexes.size(); the items after them are retired files.
    QList<qsizetype> entryIndexes;
    bool cancelled = false;
    bool dryRun = false;
    // The backup folder that files were moved into by this batch; "" when none was.
    QString backupFolder;
    // Files the catalogue dropped that were not retired because an entry failed or the batch
    // was cancelled: they go once an update completes.
    int retirePending = 0;
    // With InstallOptions::noRemove: the files the catalogue dropped that stay on disk
    // (absolute paths, in record order); in a dry run, the ones that would stay.
    QStringList keptDropped;
    // Said once when the instance record could not be used, or could not be saved.
    QString recordWarning;
    // Files of the person's that pruning moved out of old backup folders into
    // ".quarrystone/kept"; they are never deleted by the program.
    QStringList keptFiles;
    // Remarks on the instance worth telling once, e.g. a type folder linked out of it.
    QStringList notes;
    // The record could not be saved (recordWarning says why): what this batch installed is not
    // recorded, so the batch counts as failed whatever its files did.
    bool recordSaveFailed = false;
};

// The reason of an entry a cancel stopped before its download was tried (NotStarted).
QString cancelledBeforeStartReason();

// True for an item stopped by a cancel, while it downloaded or before it started.
bool isCancelled(const EntryResult &item);

// True for an item not installed for a reason of its own: one that failed, or was skipped other
// than by the pack choices (leftOut). A cancel is the person's, not the item's (isCancelled).
bool isFailure(const EntryResult &item);

// What the item failed of: its download's cause, else its own reason as the datum (kind None).
FailureCause causeOf(const EntryResult &item);

// True when trying the item again may end otherwise: one a cancel stopped, or a download that
// failed of a passing cause (net::isTransient: no connection, a time-out, a cut body, a busy or
// failing server). Not a failure of install's own (a malformed hash, an unknown type, a path
// refused), nor a download the server refused for good (404) or whose bytes were wrong.
// Decided by the failure's kind and status, never by its text.
bool retryCanMend(const EntryResult &item);

// The entries worth trying again: their catalogue indexes, in order, of the items
// retryCanMend; not those skipped for their type or failed for good.
QList<qsizetype> retryableEntries(const InstallResult &result);

// How many of the results have `status`.
qsizetype countOf(const QList<EntryResult> &results, EntryResult::Status status);

// How many of the results are installed files.
qsizetype installedCount(const QList<EntryResult> &results);

} // namespace qs

Q_DECLARE_METATYPE(qs::EntryResult)
Q_DECLARE_METATYPE(qs::InstallResult)
