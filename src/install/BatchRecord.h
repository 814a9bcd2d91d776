#pragma once

#include "install/DownloadStep.h"
#include "install/Generation.h"
#include "install/InstallOptions.h"
#include "install/InstallPlan.h"
#include "install/InstallResult.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"
#include "install/PackChoices.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

// What an install keeps in the instance's record, and in the user's memory of catalogues.
namespace qs {

// The record's pack choices with the options' changes made; the record keeps them.
PackChoices updatedChoices(InstanceRecord &record, const QList<ModEntry> &entries,
                           const InstallOptions &options);

// A download that replaced our own file moved it to `backupFolder`, so that the batch can be
// undone. When the same bytes came again that copy goes (they are ours, the SHA-256 shows it);
// else `record` notes it as ours, for pruning to delete it in time.
DownloadedEntry settled(const PlannedEntry &planned, DownloadedEntry outcome,
                        InstanceRecord &record, const QString &backupFolder);

// What a batch changed, as a generation of the instance: every file installed in the place of
// another one or of none (`written`: relative to the instance, with its entry's result), and
// every file retired (the items of `result` after its entries). `loaded` is the record before
// the batch, `record` after it.
struct BatchChanges
{
    const QString &instance;
    const QString &backupFolder;
    const QString &catalogueUrl;
    const QDateTime &time; // when the batch began, as its backup folder is named
    const InstanceRecord &loaded;
    const InstanceRecord &record;
    const QList<std::pair<QString, EntryResult>> &written;
    const InstallResult &result;
};
Generation batchGeneration(const BatchChanges &changes);

// Saves `record` into `instance`, unless it is `loaded` unchanged and was read without a
// warning; a failure is told in `result` (recordSaveFailed, recordWarning).
void saveRecord(const InstanceRecord &record, const InstanceRecord &loaded, const QString &instance,
                InstallResult &result);

// The user's own memory of the catalogue (InstallOptions::accepted, freshnessState), so that
// another instance cannot be taken back either. A state file that cannot be read or written is
// told in result.notes, and the install stands.
void rememberAccepted(const InstallOptions &options, InstallResult &result);

} // namespace qs
