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
    // Its side and its player's choices, too.
    if (another)
        m_packChoices->showChoices(instanceChoices());
    showInstanceFolder();
    // Kept at once, so that a settings file that cannot be written is told now.
    saveInstanceFolder();
}

void TfrmQuarrystone::offerFoundInstances()
{
    guarded([this] {
        if (m_closing || !MCFolder.isEmpty() || findInstances(m_finderPlaces).isEmpty())
            return;
        tbtnBrowseFolderClick();
    });
}

void TfrmQuarrystone::loadNewAddress()
{
    if (!m_fetch->isRunning())
        tbtnGetModInfoClick();
}

} // namespace qs
