#include "app/BatchController.h"

#include "app/Dialogs.h"
#include "app/ModGrid.h"
#include "app/OutcomeText.h"
#include "app/ProgressWindow.h"
#include "install/InstallResult.h"
#include "platform/Error.h"
#include "platform/fs/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace qs {

BatchController::BatchController(InstallJob &job, View view, QObject *parent)
    : QObject(parent), m_job(job), m_view(std::move(view))
{
    connect(&m_job, &InstallJob::finished, this, &BatchController::batchEnded);
    connect(&m_job, &job::Job::failed, this, &BatchController::batchFailed);
}

void BatchController::start(const QList<ModEntry> &entries, const InstallOptions &options)
{
    m_entries = entries;
    m_retryOptions = options;
    startBatch(options);
}

void BatchController::setBusy(bool busy)
{
    m_batching = busy;
    emit busyChanged();
}

void BatchController::startBatch(const InstallOptions &options)
{
    m_options = options;
    m_view.progressWindow->setRateCap(options.rateLimit);
    setBusy(true);
    try {
        m_job.start(m_entries, m_view.instanceFolder(), options);
    } catch (...) {
        setBusy(false);
        throw;
    }
}

bool BatchController::mayClose()
{
    // A running batch is cancelled first, when the person agrees; the window closes once it
    // has ended.
    if (!m_job.isRunning())
        return true;
    if (!m_closeAfterBatch &&
        !m_view.dialogs->confirm(
            m_view.window, m_view.title,
            QCoreApplication::translate(
                "qs::TfrmQuarrystone", "Mods are still downloading. Stop the download and close?")))
        return false;
    if (!m_job.isRunning()) { // it ended while the question was up
        QMetaObject::invokeMethod(m_view.window, &QWidget::close, Qt::QueuedConnection);
        return false;
    }
    m_closeAfterBatch = true;
    m_job.cancel();
    return false;
}

void BatchController::batchEnded(const InstallResult &result)
{
    // The progress window stays on top: it goes before the summary box can open under it.
    m_view.progressWindow->finish();
    setBusy(false);
    if (m_closeAfterBatch) {
        emit batchFinished();
        emit closeRequested();
        return;
    }
    if (result.refused == InstallResult::Refused::ManyToRemove) {
        // Nothing was changed: the person decides whether the catalogue meant it.
        const bool goOn = m_view.dialogs->confirm(
            m_view.window, m_view.title,
            QCoreApplication::translate(
                "qs::TfrmQuarrystone",
                "The catalogue no longer lists %1 of the %2 files installed in this instance.\n\n"
                "Move them to the backup folder and go on?")
                .arg(result.toRemove)
                .arg(result.recorded));
        emit batchFinished();
        if (goOn) {
            InstallOptions options = m_options;
            options.confirmedRemoval = true;
            startFollowUp(options);
        }
        return;
    }
    if (result.refused != InstallResult::Refused::No) {
        m_view.showError(result.refusal);
        emit batchFinished();
        return;
    }
    bool retry = false;
    m_view.guarded([&] { retry = showBatchOutcome(result); });
    emit batchFinished();
    if (retry) {
        // The same entries with only the failed ones included: the others, and their files,
        // are left as they are.
        InstallOptions options = m_retryOptions;
        options.only = retryableEntries(result);
        startFollowUp(options);
    }
}

// The batch's work broke off with an error of its own: told like any other, its second line
// too, and the window can start another.
void BatchController::batchFailed(const job::Failure &failure)
{
    m_view.progressWindow->finish();
    setBusy(false);
    if (!m_closeAfterBatch)
        m_view.guarded([&failure] { throw Error(failure.text, failure.explanation); });
    emit batchFinished();
    if (m_closeAfterBatch)
        emit closeRequested();
}

// A batch that follows the one just ended starts once that one's end has reached every
// receiver (the progress window hides on it): started from within it, the new batch's
// progress window would be hidden at once, leaving no Cancel.
void BatchController::startFollowUp(const InstallOptions &options)
{
    setBusy(true);
    QMetaObject::invokeMethod(
        this, [this, options] { m_view.guarded([&] { startBatch(options); }); },
        Qt::QueuedConnection);
}

bool BatchController::showBatchOutcome(const InstallResult &result)
{
    grid::showResults(*m_view.grid, result);
    // The panel is narrow: the counts that are not zero, the whole sentence as its hint.
    m_view.outcomePanel->setText(outcomeCounts(result.items));
    m_view.outcomePanel->setToolTip(installedSummary(result.items));
    // Nothing this batch did is recorded: the next one could not tell its files from the
    // player's. That is an error, not a remark among the counts.
    if (result.recordSaveFailed)
        m_view.showError(result.recordWarning);
    QStringList titles;
    titles.reserve(m_entries.size());
    for (const ModEntry &entry : m_entries)
        titles.append(entry.title);
    QString summary = outcomeSummary(result, 8, titles);
    if (summary.isEmpty())
        return false;
    // The box stays small: a few lines, the whole list in its scrolling details.
    const QString details = outcomeText(result);
    // Retry failed only where another try may end otherwise (retryCanMend).
    const bool offerRetry = !retryableEntries(result).isEmpty() && !result.dryRun;
    const QStringList waiting =
        result.dryRun ? QStringList() : waitingNewVersions(result, m_view.instanceFolder());
    if (!waiting.isEmpty())
        summary += u'\n' + waitingNewVersionsText(waiting.size());
    const OutcomeAnswer answer = m_view.dialogs->showOutcome(
        m_view.window, m_view.title, summary, details == summary ? QString() : details, offerRetry,
        !waiting.isEmpty());
    if (answer == OutcomeAnswer::OpenFolder)
        m_view.dialogs->openFolder(QFileInfo(waiting.first()).absolutePath());
    return answer == OutcomeAnswer::RetryFailed && offerRetry;
}

QStringList waitingNewVersions(const InstallResult &result, const QString &instanceFolder)
{
    QStringList waiting;
    if (instanceFolder.isEmpty())
        return waiting;
    const QDir instance(instanceFolder);
    for (const EntryResult &item : result.items) {
        if (item.status != EntryResult::Status::Kept || item.path.isEmpty())
            continue;
        const QString beside = instance.filePath(item.path + QStringLiteral(".new"));
        if (QFileInfo(beside).isFile())
            waiting.append(beside);
    }
    return waiting;
}

QString waitingNewVersionsText(qsizetype count)
{
    return count == 1 ? QCoreApplication::translate(
                            "qs::BatchController",
                            "1 config has a new version waiting beside it (\".new\").")
                      : QCoreApplication::translate(
                            "qs::BatchController",
                            "%1 configs have a new version waiting beside them (\".new\").")
                            .arg(count);
}

std::optional<QString> downloadPrecondition(const QString &instanceFolder,
                                            const IXMLModsType *modList)
{
    if (!fs::directoryExists(instanceFolder))
        return QCoreApplication::translate(
            "qs::InstallBatch",
            "You need to configure a Minecraft instance before you can download any mods.");
    if (!modList)
        return QCoreApplication::translate(
            "qs::InstallBatch", "You need to get the mod info before trying to download the mods.");
    return std::nullopt;
}

} // namespace qs
