// The window's updates: "Download Mods", which shows an update's plan before it runs, and
// File > Undo Last Update.
#include "app/BatchController.h"
#include "app/Dialogs.h"
#include "app/ModGrid.h"
#include "app/PackChoicesView.h"
#include "app/UndoCommand.h"
#include "app/uMain.h"
#include "install/InstanceRecord.h"
#include "install/UpdatePlan.h"
#include "platform/Error.h"
#include "platform/fs/FileSystem.h"
#include "run/CatalogueSource.h"
#include "run/RunSettings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <utility>

namespace qs {

void TfrmQuarrystone::createUpdateComponents()
{
    m_planJob = std::make_unique<InstallJob>();
    m_planJob->setObjectName(QStringLiteral("PlanJob"));
    connect(m_planJob.get(), &InstallJob::finished, this, &TfrmQuarrystone::planArrived);
    connect(m_planJob.get(), &job::Job::failed, this, &TfrmQuarrystone::planFailed);
    m_undo = std::make_unique<UndoCommand>();
    connect(m_undo.get(), &UndoCommand::finished, this, &TfrmQuarrystone::undoEnded);
    m_previewJob = std::make_unique<InstallJob>();
    m_previewJob->setObjectName(QStringLiteral("PreviewJob"));
    connect(m_previewJob.get(), &InstallJob::finished, this, &TfrmQuarrystone::previewArrived);
    connect(m_previewJob.get(), &job::Job::failed, this, [this] {
        if (std::exchange(m_previewAgain, false))
            previewUpdate();
    });
}

void TfrmQuarrystone::previewUpdate()
{
    if (m_previewJob->isRunning()) {
        m_previewAgain = true;
        return;
    }
    if (downloadBlocker())
        return;
    // A catalogue whose entries cannot be read, or that is no longer fresh, is left to Download
    // Mods to tell about.
    try {
        InstallOverrides overrides;
        overrides.catalogueUrl = m_modListUrl;
        overrides.offline = worksOffline();
        overrides.accepted = CatalogueSource(catalogueRequest()).recheck(m_modListFetch, *ModList);
        InstallOptions options = installOptions(m_runSettings, overrides);
        options.choose = m_packChoices->changes();
        options.dryRun = true;
        m_previewEntries = modEntries();
        m_previewJob->start(m_previewEntries, MCFolder, options);
    } catch (const Error &) {
    }
}

void TfrmQuarrystone::previewArrived(const InstallResult &result)
{
    if (std::exchange(m_previewAgain, false)) {
        previewUpdate();
        return;
    }
    if (result.refused != InstallResult::Refused::No || result.cancelled || m_fetching ||
        m_batch->isBusy())
        return;
    const UpdatePlan plan =
        makeUpdatePlan(result, m_previewEntries, MCFolder, InstanceRecord::load(MCFolder));
    QStringList parts;
    if (!plan.updated.isEmpty())
        parts.append(tr("%n to update", nullptr, int(plan.updated.size())));
    if (!plan.added.isEmpty())
        parts.append(tr("%n new", nullptr, int(plan.added.size())));
    if (!plan.removed.isEmpty())
        parts.append(tr("%n to remove", nullptr, int(plan.removed.size())));
    const QString told = parts.isEmpty() ? tr("Download Mods: everything is up to date.")
                                         : tr("Download Mods: %1.").arg(parts.join(u", "));
    const QString shown = Status->currentMessage();
    Status->showMessage(shown.isEmpty() ? told : shown + u' ' + told);
}

void TfrmQuarrystone::tbtnDownloadModsClick()
{
    runGuarded([this] {
        if (const std::optional<QString> refusal = downloadPrecondition(MCFolder, ModList.get())) {
            showMessage(*refusal);
            return;
        }
        if (InstallJob1->isRunning() || m_planning || m_undo->isRunning())
            return;
        // Checked again: the instance may have changed since the catalogue came, or time
        // passed its expiry.
        const CatalogueRequest request = catalogueRequest();
        const std::optional<AcceptedCatalogue> accepted =
            CatalogueSource(request).recheck(m_modListFetch, *ModList);
        InstallOverrides overrides;
        overrides.catalogueUrl = m_modListUrl;
        overrides.offline = worksOffline();
        overrides.accepted = accepted;
        InstallOptions options = installOptions(m_runSettings, overrides);
        // The record keeps what the player changed in the boxes.
        options.choose = m_packChoices->changes();
        options.packArchive = m_modListArchive;
        const QList<ModEntry> entries = modEntries();
        // A first install has nothing to compare with: it goes straight on.
        if (m_confirmUpdates && !InstanceRecord::load(MCFolder).isEmpty())
            planUpdate(entries, options);
        else
            m_batch->start(entries, options);
    });
}

// The update runs first as a dry run, with the same entries and options; its plan is shown
// once it has ended.
QList<ModEntry> TfrmQuarrystone::modEntries() const
{
    return entriesOf(*ModList, m_modListExtras);
}

void TfrmQuarrystone::planUpdate(const QList<ModEntry> &entries, const InstallOptions &options)
{
    m_planEntries = entries;
    m_planOptions = options;
    InstallOptions dryRun = options;
    dryRun.dryRun = true;
    m_planJob->start(entries, MCFolder, dryRun);
    m_planning = true;
    updateDownloadCommand();
}

void TfrmQuarrystone::planArrived(const InstallResult &result)
{
    m_planning = false;
    updateDownloadCommand();
    bool declined = false;
    runGuarded([&] {
        // A plan that cannot be told (a refusal) is left to the update itself, which tells it
        // as it always has; one that changes nothing needs no question.
        if (result.refused == InstallResult::Refused::No && !result.cancelled) {
            const UpdatePlan plan =
                makeUpdatePlan(result, m_planEntries, MCFolder, InstanceRecord::load(MCFolder));
            declined =
                !plan.changesNothing() && !m_dialogs->confirmUpdate(this, m_applicationTitle, plan);
        }
        if (!declined)
            m_batch->start(m_planEntries, m_planOptions);
    });
    if (declined)
        emit downloadDeclined();
}

void TfrmQuarrystone::planFailed(const job::Failure &failure)
{
    m_planning = false;
    updateDownloadCommand();
    showError(failure.text);
    emit downloadDeclined();
}

void TfrmQuarrystone::mnuFileUndoClick()
{
    runGuarded([this] {
        if (MCFolder.isEmpty() || !fs::directoryExists(MCFolder)) {
            showMessage(tr("You need to configure a Minecraft instance before you can undo an "
                           "update."));
            return;
        }
        if (m_batch->isBusy() || m_planning || m_fetching || m_undo->isRunning())
            return;
        // Asked first, from a dry run; one that would be refused is left to the undo to tell.
        const UndoResult planned = undoLastGeneration(MCFolder, true);
        if (planned.refused == UndoResult::Refused::No && !planned.resumed &&
            !m_dialogs->confirm(this, m_applicationTitle, undoQuestionText(planned)))
            return;
        m_undo->start(MCFolder, m_runSettings.cacheFolder, m_runSettings.cacheMaxBytes);
        updateDownloadCommand();
    });
}

void TfrmQuarrystone::undoEnded(const UndoResult &result)
{
    Status->clearMessage(); // what an install would do was told of the instance before
    updateDownloadCommand();
    runGuarded([&] {
        // The marks of the last batch no longer tell what is in the instance; its choices may
        // have gone back too.
        grid::clearResults(*sgMods);
        m_packChoices->showChoices(instanceChoices());
        if (result.refused != UndoResult::Refused::No) {
            showError(result.refusal);
            return;
        }
        if (result.recordSaveFailed)
            showError(result.recordWarning);
        showMessage(undoOutcomeText(result, MCFolder));
    });
    emit undoFinished();
}

// "Download Mods" and "Undo Last Update" can run while neither a catalogue loads nor a batch,
// its plan or an undo runs.
void TfrmQuarrystone::updateDownloadCommand()
{
    const bool idle = !m_fetching && !m_batch->isBusy() && !m_planning && !m_undo->isRunning();
    const std::optional<QString> noDownload = idle ? downloadBlocker() : std::nullopt;
    const std::optional<QString> noUndo = idle ? undoBlocker() : std::nullopt;
    tbtnDownloadMods->setEnabled(idle && !noDownload);
    mnuFileDownloadMods->setToolTip(noDownload ? tr("Download Mods: %1").arg(*noDownload)
                                               : tr("Download Mods"));
    mnuFileUndo->setEnabled(idle && !noUndo);
    mnuFileUndo->setToolTip(noUndo ? tr("Undo Last Update: %1").arg(*noUndo)
                                   : tr("Undo Last Update"));
    updateGridHint();
}

std::optional<QString> TfrmQuarrystone::downloadBlocker() const
{
    if (MCFolder.isEmpty() || !fs::directoryExists(MCFolder))
        return tr("pick your Minecraft instance first (Ctrl+O)");
    if (!ModList || !sgMods->item(0, 0)) // a failed load leaves the grid empty
        return tr("load the pack's mods first (F5)");
    return std::nullopt;
}

std::optional<QString> TfrmQuarrystone::undoBlocker() const
{
    if (MCFolder.isEmpty() || !fs::directoryExists(MCFolder))
        return tr("pick your Minecraft instance first (Ctrl+O)");
    if (InstanceRecord::load(MCFolder).generations().isEmpty())
        return tr("no update of this instance is recorded yet");
    return std::nullopt;
}

// File > Open Pack File...: the file chosen becomes the catalogue address, and is loaded.
void TfrmQuarrystone::mnuFileOpenPackFileClick()
{
    runGuarded([this] {
        const QString start = isLocalSource(m_catalogueUrl)
                                  ? QFileInfo(m_catalogueUrl).absolutePath()
                                  : QDir::homePath();
        const std::optional<QString> file =
            m_dialogs->choosePackFile(this, tr("Open Pack File"), start);
        if (!file)
            return;
        useCatalogueAddress(QFileInfo(*file).absoluteFilePath());
        tbtnGetModInfoClick();
    });
}

} // namespace qs
