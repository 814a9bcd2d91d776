#pragma once

#include "catalogue/uXML.h"
#include "install/InstallResult.h"
#include "install/ModEntry.h"

#include <QList>
#include <QString>

#include <Qt>

class QTableWidget;
class QTableWidgetItem;

// The grid of catalogued mods, sgMods: its layout and the fill-and-size step of "Get Mod Info".
namespace qs::grid {

inline constexpr int kColumnCount = 5;
inline constexpr int kRowHeight = 22;
// The role of a row's first cell that holds the row's catalogue index: rows can be sorted.
inline constexpr int kEntryIndexRole = Qt::UserRole;
// The role of a row's cells that holds why its entry is left out of an install ("client only");
// the row's tooltip whenever no result is shown.
inline constexpr int kLeftOutRole = Qt::UserRole + 1;
// The role of a row's first cell that holds why its entry cannot install, known before any
// download (cannotInstallReason); "" or none when nothing is known to stand in its way.
inline constexpr int kCannotInstallRole = Qt::UserRole + 2;

// Sets up an empty grid: the five bold headers, one empty data row, rows of 22 pixels, whole
// rows selected, no editing, and each column as wide as its header text plus 12 pixels. A click
// on a header sorts the rows by its column, ascending, then descending, then back in catalogue
// order.
void setupModGrid(QTableWidget &grid);

// One header row and one empty data row, the other rows gone, in catalogue order.
void resetGrid(QTableWidget &grid);

// One row per catalogue entry in catalogue order, each value read afresh through
// mods.ModList()->Mod(i), the entry's index under kEntryIndexRole. A catalogue with no entries
// leaves the grid as it is. Throws Error when a value cannot be read;
// the rows filled so far stay filled.
void fillGrid(QTableWidget &grid, IXMLModsType &mods);

// Sizes every cell to its text: each column as wide as its widest first line (header included)
// plus 6 pixels, at least 10, the first column with room for check boxes when it has any; a row
// grows when a text needs more than its height less 6 pixels, and never shrinks.
void sizeCells(QTableWidget &grid);

// Orders the rows by the texts of `column` (numbers within them by value, case ignored; equal
// texts in catalogue order) and shows the sort on the header; column -1: catalogue order.
void sortRows(QTableWidget &grid, int column, Qt::SortOrder order = Qt::AscendingOrder);

// Hides the rows whose title, file name and description all lack `text` (case ignored, blanks
// around it left out); "" shows every row. The filter stays with the grid: rows filled, sorted or
// reset later follow it. A row without a title cell is always shown.
void filterRows(QTableWidget &grid, const QString &text);

// The row showing the catalogue entry `index`; -1 when none does.
int rowOfEntry(const QTableWidget &grid, qsizetype index);

// Marks each row of the batch's entries with its result, wherever the sort has put it: an icon in
// the first cell (installed, up to date as a grey dot, kept, failed, skipped, cancelled) and what
// happened as its tooltip. Rows of entries the batch did not include keep their mark.
void showResults(QTableWidget &grid, const InstallResult &result);

// Takes every row's result mark and tooltip away, and the room the marks took; the rows stay,
// a row left out of installs shows why again, and one that cannot install its mark again.
void clearResults(QTableWidget &grid);

// Marks the rows of the entries that cannot install, as planning would say before any download
// (cannotInstallReason of each entry, `entries` in catalogue order), with the failure icon and
// "Cannot be installed: <why>" as the tooltip. Rows left out of installs (kLeftOutRole) tell
// that instead, unmarked; other rows lose an earlier such mark.
void markCannotInstall(QTableWidget &grid, const QList<ModEntry> &entries, bool signedCatalogue);

// Shows the mark a row's first cell has of its own, with no result shown: why it cannot install
// (icon and tooltip), else why it is left out (tooltip), else none. True when it shows an icon.
bool showRowMark(QTableWidget &grid, QTableWidgetItem &cell);

// The tooltip of a row that cannot install: "Cannot be installed: <why>".
QString cannotInstallToolTip(const QString &why);

// The tooltip of a row's result: "Installed", "Up to date", "Kept: <why>", "Failed: <why>",
// "Skipped: <why>", "Cancelled" (stopped while it downloaded), "Cancelled before it started".
QString resultToolTip(const EntryResult &item);

} // namespace qs::grid
