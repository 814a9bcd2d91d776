// The window's instance: finding it among the launchers' instances or by folder, and a first
// start's offer of the instances found.
#include "app/uMain.h"

#include "app/Dialogs.h"
#include "app/FolderDialog.h"
#include "app/ModGrid.h"
#include "app/PackChoicesView.h"
#include "platform/fs/FileSystem.h"
#include "run/CatalogueFetchJob.h"
#include "run/InstanceFinder.h"
#include "run/InstanceFinder.h"

#include <QTableWidget>

namespace qs {

void TfrmQuarrystone::tbtnBrowseFolderClick()
{
    guarded([this] {
        if (const std::optional<QString> folder = chooseInstanceFolder())
            useInstanceFolder(*folder);
    });
}

std::optional<QString> TfrmQuarrystone::chooseInstanceFolder()
{
    const QList<FoundInstance> found = findInstances(m_finderPlaces);
    if (!found.isEmpty()) {
        const std::optional<QString> picked =
            m_dialogs->chooseInstance(this, tr("Find Minecraft Instance"), found);
        if (!picked)
            return std::nullopt;
        if (!picked->isEmpty()) {
            // One that went away since the list was made is not taken.
            if (!fs::directoryExists(*picked))
                return std::nullopt;
            return *picked;
        }
    }
    if (!FolderDialog1->execute(MCFolder))
        return std::nullopt;
    return FolderDialog1->directory();
}

void TfrmQuarrystone::useInstanceFolder(const QString &folder)
{
    // The marks of the last batch tell about the other instance.
    const bool another = folder != MCFolder;
    if (another)
        grid::clearResults(*sgMods);
    MCFolder = folder;
    // Its side and its player's choices, too; the boxes the player changed stay as they are.
    if (another)
        m_packChoices->moveTo(instanceChoices());
    showInstanceFolder();
    updateDownloadCommand();
    // Kept at once, so that a settings file that cannot be written is told now.
    saveInstanceFolder();
    // Its pack, too: loaded when the instance remembers it and it is not the one shown.
    const QString before = m_catalogueUrl;
    if (followInstanceAddress(true) &&
        (!ModList || m_catalogueUrl != before || m_modListUrl != m_catalogueUrl))
        loadCatalogueNow();
    else if (another)
        previewUpdate();
}

bool TfrmQuarrystone::followInstanceAddress(bool keep)
{
    const QString remembered = rememberedPackAddress(MCFolder);
    if (remembered.isEmpty())
        return false;
    if (m_fixedCatalogueUrl)
        return remembered == m_catalogueUrl;
    if (remembered == m_catalogueUrl)
        return true;
    if (keep) {
        useCatalogueAddress(remembered);
    } else {
        m_catalogueUrl = remembered;
        showCatalogueAddress();
    }
    return true;
}

void TfrmQuarrystone::startWithInstance()
{
    guarded([this] {
        if (m_closing || ModList || m_fetch->isRunning())
            return;
        if (!MCFolder.isEmpty()) {
            const QString remembered = rememberedPackAddress(MCFolder);
            if (!remembered.isEmpty() && remembered == m_catalogueUrl)
                loadCatalogueNow();
            return;
        }
        if (!findInstances(m_finderPlaces).isEmpty())
            tbtnBrowseFolderClick();
    });
}

void TfrmQuarrystone::loadCatalogueNow()
{
    if (!m_fetch->isRunning())
        tbtnGetModInfoClick();
}

} // namespace qs
