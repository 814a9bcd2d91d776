#include "install/InstallJob.h"

#include "install/BatchRecord.h"
#include "install/CachedFiles.h"
#include "install/DownloadStep.h"
#include "install/DryRun.h"
#include "install/EntryReports.h"
#include "install/FileSources.h"
#include "install/InstallPlan.h"
#include "install/InstanceFolder.h"
#include "install/InstanceOpening.h"
#include "install/InstanceRecord.h"
#include "install/LocalFiles.h"
#include "install/ModTypes.h"
#include "install/PackChoices.h"
#include "install/Retirement.h"
#include "platform/Error.h"
#include "platform/cache/FileCache.h"
#include "platform/download/DownloadBatch.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace qs {

namespace {

// One install from start to end: lock the instance, plan, bring the planned files from the
// run's sources, tell the results, record them, retire what the catalogue dropped.
class Installer
{
public:
    using EntryReport = std::function<void(qsizetype, const EntryResult &)>;

    Installer(const QList<ModEntry> &entries, const QString &instance,
              const InstallOptions &options, const std::atomic<bool> &cancel,
              EntryReport entryEnded, std::function<void(const QString &)> waiting = {})
        : m_entries(entries), m_instance(instance), m_options(options), m_cancel(cancel),
          m_waiting(std::move(waiting)), m_cache(options.cacheFolder, options.cacheMaxBytes),
          m_sources(chooseFileSources(options.offline, m_cache, options.packArchive)),
          m_folders(instance), m_reports(m_plan, std::move(entryEnded))
    {
    }

    InstallResult run(const download::BatchOptions &batchOptions,
                      const std::function<void(const download::Progress &)> &report)
    {
        m_result.dryRun = m_options.dryRun;
        // A dry run changes nothing: it needs no lock.
        InstanceLock lock(m_instance);
        if (!m_options.dryRun) {
            if (!openInstance(m_instance, lock,
                              {.wait = m_options.waitForLock,
                               .cancelled = [this] { return bool(m_cancel); },
                               .waiting = m_waiting},
                              m_folders, m_result))
                return m_result;
            m_cache.removeTemporaries();
        }
        if (m_entries.isEmpty() && !m_options.allowEmpty)
            return refuse(InstallResult::Refused::EmptyCatalogue,
                          QCoreApplication::translate(
                              "qs::InstallJob", "The catalogue is empty; nothing was changed."));
        m_record = loadInstanceRecord(m_instance, m_result);
        const InstanceRecord loaded = m_record;
        plan();
        const SourceInputs planned{m_plan, m_entries, m_record, m_cancel};
        if (m_options.dryRun) {
            reportDryRun(planned, *m_sources, m_instance, m_options.noRemove, m_reports, m_result);
            return m_result;
        }
        if (refusedManyToRemove(m_plan, m_record, m_options, m_entries.isEmpty(), m_result))
            return m_result;
        m_reports.tellKnown();
        removeLeftoversBeside(m_plan, m_folders, m_instance);
        keepLeavingFiles(m_cache, m_plan, m_record, m_instance, !m_options.noRemove);
        const bool cancelled = m_sources->bring(
            planned, batchOptions, report, [this](qsizetype d, const DownloadedEntry &outcome) {
                const PlannedEntry &entry = m_plan.entries[m_plan.downloads[d].entry];
                m_reports.downloadEnded(d, settled(entry, outcome, m_record, m_backupFolder));
            });
        collect(cancelled);
        retireDropped(droppedFiles(m_plan, m_record), m_instance, m_options.noRemove, m_result,
                      [this](const QStringList &paths) {
                          return retireFiles(paths, m_instance, m_backupFolder, m_record);
                      });
        record(loaded);
        if (m_options.offlineCopy)
            keepOfflineCopies(m_cache, m_plan, m_record, m_instance);
        return m_result;
    }

private:
    InstallResult refuse(InstallResult::Refused why, const QString &text)
    {
        m_result.refused = why;
        m_result.refusal = text;
        return m_result;
    }

    // Applies the pack choices and decides every entry.
    void plan()
    {
        const ChoiceOutcome choices =
            applyChoices(m_entries, updatedChoices(m_record, m_entries, m_options));
        m_result.notes += choices.notes;
        m_started = QDateTime::currentDateTimeUtc();
        m_backupFolder = newBackupFolder(m_instance, m_started);
        m_plan = planInstall(m_entries, {.instance = m_instance,
                                         .folders = m_folders,
                                         .record = m_record,
                                         .backupFolder = m_backupFolder,
                                         .force = m_options.force,
                                         .only = m_options.only,
                                         .cancel = m_cancel,
                                         .choices = choices.entries,
                                         .signedCatalogue = m_options.signedCatalogue,
                                         .asksServers = m_sources->asksServers()});
    }

    // Keeps what the batch did in the record (`loaded` is the record before it) and saves it,
    // then the accepted catalogue in the user's state.
    void record(const InstanceRecord &loaded)
    {
        // Only a batch that made a backup folder makes an older one too many.
        if (QFileInfo::exists(m_backupFolder))
            m_result.keptFiles += pruneBackups(m_instance, m_backupFolder, m_record);
        if (Generation generation = batchGeneration({.instance = m_instance,
                                                     .backupFolder = m_backupFolder,
                                                     .catalogueUrl = m_options.catalogueUrl,
                                                     .time = m_started,
                                                     .loaded = loaded,
                                                     .record = m_record,
                                                     .written = m_written,
                                                     .result = m_result});
            !generation.files.isEmpty())
            m_record.addGeneration(generation);
        if (m_options.accepted)
            m_record.rememberCatalogue(*m_options.accepted);
        saveRecord(m_record, loaded, m_instance, m_result);
        if (!m_result.recordSaveFailed)
            rememberAccepted(m_options, m_result);
        if (QFileInfo::exists(m_backupFolder))
            m_result.backupFolder = m_backupFolder;
    }

    // Puts the results in catalogue order and records what changed on disk.
    void collect(bool batchCancelled)
    {
        m_result.cancelled = batchCancelled || m_cancel;
        for (qsizetype i = 0; i < m_plan.entries.size(); ++i) {
            const PlannedEntry &planned = m_plan.entries[i];
            if (!planned.included)
                continue;
            DownloadedEntry outcome;
            if (planned.result)
                outcome = {*planned.result, planned.adopted};
            else if (const DownloadedEntry *downloaded = m_reports.outcome(planned.download))
                outcome = *downloaded;
            else
                outcome.result = EntryResult::notStarted(m_entries[i].url);
            recordResult(m_record, m_entries[i], planned.written(), outcome.result, outcome.written,
                         planned.decision.digests);
            if (outcome.result.status == EntryResult::Status::Installed)
                m_written.append({planned.written(), outcome.result});
            m_reports.add(m_result, i, toldResult(planned, outcome.result));
        }
    }

    const QList<ModEntry> &m_entries;
    const QString m_instance;
    const InstallOptions m_options;
    const std::atomic<bool> &m_cancel;
    const std::function<void(const QString &)> m_waiting; // told when another run holds the lock
    const cache::FileCache m_cache;
    const std::unique_ptr<FileSources> m_sources; // chosen once, from the options
    // Where each type's files go. Files recorded under another folder of the type (an older
    // "Mods" beside the game's "mods") are not listed any more and are retired from there.
    const InstanceFolders m_folders;
    InstanceRecord m_record;
    QDateTime m_started; // the one time the backup folder and the generation are named by
    QString m_backupFolder;
    InstallPlan m_plan;
    EntryReports m_reports; // over m_plan
    // The files the batch's downloads wrote, relative to the instance, with their results.
    QList<std::pair<QString, EntryResult>> m_written;
    InstallResult m_result;
};

} // namespace

InstallJob::InstallJob(QObject *parent) : Job(parent)
{
    qRegisterMetaType<download::Progress>();
    qRegisterMetaType<EntryResult>();
    qRegisterMetaType<InstallResult>();
}

InstallJob::~InstallJob() {}

void InstallJob::start(const QList<ModEntry> &entries, const QString &instanceFolder,
                       const InstallOptions &options)
{
    if (isRunning())
        throw Error(QCoreApplication::translate("qs::InstallJob", "A download is already running"));
    m_entries = entries;
    m_instance = instanceFolder;
    m_options = options;
    Job::start();
}

job::Job::Work InstallJob::work()
{
    m_batchOptions.retries = m_options.retries;
    m_batchOptions.jobs = m_options.jobs;
    m_batchOptions.checks = m_options.checks;
    m_batchOptions.maxBytesPerSecond = m_options.rateLimit;
    m_batchOptions.timeout = m_options.timeout;
    return [entries = m_entries, instance = m_instance, options = m_options,
            batchOptions = m_batchOptions, self = this](job::Worker &worker) {
        const auto entryEnded = [&worker, self](qsizetype index, const EntryResult &result) {
            worker.post([self, index, result] { emit self->entryFinished(index, result); });
        };
        const auto waiting = [&worker, self](const QString &why) {
            worker.post([self, why] { emit self->waitingForLock(why); });
        };
        InstallResult result =
            Installer(entries, instance, options, worker.cancelFlag(), entryEnded, waiting)
                .run(batchOptions,
                     [&worker](const download::Progress &progress) { worker.progress(progress); });
        return std::function<void()>([self, result] { emit self->finished(result); });
    };
}

} // namespace qs
