#pragma once

#include "install/ModEntry.h"
#include "platform/download/WebCopy.h"
#include "platform/job/Job.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace qs {

struct InstallOptions
{
    bool dryRun = false;                // decide and report, change nothing, download nothing
    bool force = false;                 // download every entry again
    bool noRemove = false;              // never retire the files the catalogue dropped
    int retries = net::kDefaultRetries; // tries after a transient failure, 0 to 10
    int jobs = 1;                       // files downloading at once, 1 to 16
    // How long one request for a file may take as a whole; 0 for no limit.
    std::chrono::milliseconds timeout = net::kFileTimeout;
    // When not empty, only the entries at these catalogue indexes are installed (a retry of
    // the failed ones). The others are left as they are; their files still count as listed,
    // so they are never retired.
    QList<qsizetype> only = {};
    // When another run installs into the instance: wait for it to end, instead of refusing.
    bool waitForLock = false;
    // Install from a catalogue without entries (it retires every recorded file).
    bool allowEmpty = false;
    // Retire more than half of the recorded files without asking first.
    bool confirmedRemoval = false;
};

struct InstallResult
{
    // Why a batch changed nothing at all; its text is in `refusal`.
    enum class Refused
    {
        No,
        Locked,         // another run installs into the instance, or it cannot be locked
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
    QList<download::ItemResult> items;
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

// Brings an instance in step with a catalogue: decides per entry (download, ask the server,
// up to date, keep the person's change), downloads what is needed, records what it installed,
// and retires the files the catalogue no longer lists into a backup folder, after a batch
// with no failure. The instance record is saved after every batch but a dry run.
class InstallJob : public job::Job
{
    Q_OBJECT
public:
    explicit InstallJob(QObject *parent = nullptr);
    ~InstallJob() override; // cancels a running install and waits for it

    // Starts installing `entries` into `instanceFolder` on a worker thread; emits started()
    // before it returns. Throws Error while an install runs.
    void start(const QList<ModEntry> &entries, const QString &instanceFolder,
               const InstallOptions &options = {});
    // Takes effect at the next start().
    void setReadTimeout(std::chrono::seconds timeout) { m_batchOptions.readTimeout = timeout; }
    // Multiplies the waits between tries (tests make them short).
    void setRetryWaitScale(double scale) { m_batchOptions.waitScale = scale; }

signals:
    // progress() (the base's): while files download, as the download batch reports them.
    // Each entry's result, in catalogue order, as soon as it is known: entries that need no
    // download right after planning, downloaded ones when the download batch reports them.
    // Always before finished(), which carries them all again.
    void entryFinished(qsizetype index, const qs::download::ItemResult &result);
    // With InstallOptions::waitForLock, when another run holds the instance and this one
    // waits for it: `why` names it.
    void waitingForLock(const QString &why);
    // Exactly once per start().
    void finished(const qs::InstallResult &result);

protected:
    Work work() override;

private:
    QList<ModEntry> m_entries;
    QString m_instance;
    InstallOptions m_options;
    download::BatchOptions m_batchOptions;
};

// The reason of an entry a cancel stopped before its download was tried (Skipped).
QString cancelledBeforeStartReason();

// "Another Quarrystone is installing into this instance (pid N)."
QString lockedText(qint64 pid);

// The instance subfolder name of a mod type without its delimiter ("Mods"); "" for an
// unknown type.
QString typeFolderName(const QString &modType);

} // namespace qs

Q_DECLARE_METATYPE(qs::InstallResult)
