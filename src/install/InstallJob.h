#pragma once

#include "install/InstallOptions.h"
#include "install/InstallResult.h"
#include "install/ModEntry.h"
#include "platform/download/DownloadTypes.h"
#include "platform/job/Job.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <chrono>
#include <optional>

namespace qs {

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
    void entryFinished(qsizetype index, const qs::EntryResult &result);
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

} // namespace qs
