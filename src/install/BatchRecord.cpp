#include "install/BatchRecord.h"

#include "catalogue/Freshness.h"
#include "install/LocalFiles.h"
#include "install/RecordedFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace qs {

PackChoices updatedChoices(InstanceRecord &record, const QList<ModEntry> &entries,
                           const InstallOptions &options)
{
    PackChoices choices = record.choices();
    if (options.side)
        choices.side = *options.side;
    QList<std::pair<QString, bool>> made;
    if (options.allOptional) {
        for (const ModEntry &entry : entries) {
            if (entry.isOptional())
                made.append({entry.title, *options.allOptional});
        }
    }
    choices.chooseAll(made + options.choose);
    record.setChoices(choices);
    return choices;
}

DownloadedEntry settled(const PlannedEntry &planned, DownloadedEntry outcome,
                        InstanceRecord &record, const QString &backupFolder)
{
    const QString backup = outcome.result.backup;
    if (backup.isEmpty() || planned.decision.backupFirst)
        return outcome;
    const RecordedFile *ours = record.find(planned.written());
    const QString sha256 = ours ? ours->sha256 : QString();
    if (sha256.isEmpty() || sha256 != outcome.written.sha256) {
        record.noteBackup(backupKey(backupFolder, backup), sha256);
        return outcome;
    }
    if (QFile::remove(backup)) {
        outcome.result.backup.clear();
        QDir().rmdir(QFileInfo(backup).path());
        QDir().rmdir(backupFolder);
    }
    return outcome;
}

Generation batchGeneration(const BatchChanges &changes)
{
    using Status = EntryResult::Status;
    const QString &instance = changes.instance;
    const InstallResult &result = changes.result;
    Generation generation{generationTime(changes.time), changes.catalogueUrl};
    if (QFileInfo::exists(changes.backupFolder))
        generation.backupFolder = pathWithin(instance, changes.backupFolder);
    QList<std::pair<QString, EntryResult>> changed = changes.written;
    for (qsizetype i = result.entryIndexes.size(); i < result.items.size(); ++i) {
        if (result.items[i].status == Status::Removed)
            changed.append({pathWithin(instance, result.items[i].path), result.items[i]});
    }
    QMap<QString, GenerationFile> files;
    for (const auto &[path, item] : changed) {
        const RecordedFile *before = changes.loaded.find(path);
        const RecordedFile *now = changes.record.find(path);
        GenerationFile &file = files[path]; // a later entry for the same file wins
        if (file.path.isEmpty()) {
            file.path = path;
            if (before)
                file.recorded = *before;
            if (!item.backup.isEmpty())
                file.before = pathWithin(instance, item.backup);
        }
        file.now = now ? now->sha256 : QString();
    }
    for (const GenerationFile &file : files) {
        // Our own file downloaded again with the same bytes changed nothing.
        const bool same = file.before.isEmpty() && file.recorded &&
                          file.recorded->sha256 == file.now &&
                          lookAt(QDir(instance).filePath(file.path)).exists;
        if (!same)
            generation.files.append(file);
    }
    return generation;
}

void saveRecord(const InstanceRecord &record, const InstanceRecord &loaded, const QString &instance,
                InstallResult &result)
{
    const bool unchanged = record == loaded && result.recordWarning.isEmpty();
    if (const QString error = unchanged ? QString() : record.save(instance); !error.isEmpty()) {
        result.recordSaveFailed = true;
        result.recordWarning =
            QCoreApplication::translate("qs::InstallJob",
                                        "The instance record %1 could not be saved: %2")
                .arg(QDir::toNativeSeparators(InstanceRecord::filePath(instance)), error);
    }
}

void rememberAccepted(const InstallOptions &options, InstallResult &result)
{
    if (!options.accepted || options.freshnessState.isEmpty())
        return;
    QString warning;
    AcceptedCatalogues known = loadFreshnessState(options.freshnessState, &warning);
    if (!warning.isEmpty())
        result.notes.append(warning);
    known.remember(*options.accepted);
    if (const QString error = saveFreshnessState(options.freshnessState, known); !error.isEmpty())
        result.notes.append(QCoreApplication::translate(
                                "qs::InstallJob", "The file of accepted catalogues %1 could not be "
                                                  "saved: %2")
                                .arg(QDir::toNativeSeparators(options.freshnessState), error));
}

} // namespace qs
