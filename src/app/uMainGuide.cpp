// The window's guidance: the line over an empty grid.
#include "app/GridHint.h"
#include "app/ModGrid.h"
#include "app/uMain.h"

#include <QLineEdit>
#include <QTableWidget>

namespace qs {

namespace {

// True when some row shows a catalogue entry.
bool showsAnEntry(const QTableWidget &grid)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.item(row, 0) && !grid.isRowHidden(row))
            return true;
    }
    return false;
}

bool holdsAnEntry(const QTableWidget &grid)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.item(row, 0))
            return true;
    }
    return false;
}

} // namespace

QString TfrmQuarrystone::gridHint() const
{
    return m_gridHint ? m_gridHint->text() : QString();
}

void TfrmQuarrystone::updateGridHint()
{
    if (m_gridHint)
        m_gridHint->show(gridHintText());
}

QString TfrmQuarrystone::gridHintText() const
{
    if (m_fetching)
        return {};
    if (holdsAnEntry(*sgMods)) {
        const QString filter = edtFilter ? edtFilter->text().trimmed() : QString();
        if (filter.isEmpty() || showsAnEntry(*sgMods))
            return {};
        return tr("No mod matches \"%1\".").arg(filter);
    }
    // The built-in address is only a placeholder until the pack's own is set.
    const bool instance = !MCFolder.isEmpty();
    const bool address = m_catalogueUrl != m_builtInCatalogueUrl;
    if (!instance && !address)
        return tr("Next: pick your Minecraft instance (Ctrl+O), then set the pack's address "
                  "(Ctrl+L).");
    if (!instance)
        return tr("Next: pick your Minecraft instance (Ctrl+O), then load the pack's mods (F5).");
    if (!address)
        return tr("Next: set the pack's address (Ctrl+L).");
    return tr("Next: load the pack's mods (F5).");
}

} // namespace qs
