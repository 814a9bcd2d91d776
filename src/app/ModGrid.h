#pragma once

#include "catalogue/uXML.h"
#include "install/InstallJob.h"

class QTableWidget;

// The grid of catalogued mods, sgMods: its layout and the fill-and-size step of "Get Mod Info".
namespace qs::grid {

inline constexpr int kColumnCount = 5;
inline constexpr int kRowHeight = 22;

// Sets up an empty grid: the five bold headers, one empty data row, rows of 22 pixels, whole
// rows selected, no editing, and each column as wide as its header text plus 12 pixels.
void setupModGrid(QTableWidget &grid);

// One header row and one empty data row, the other rows gone.
void resetGrid(QTableWidget &grid);

// One row per catalogue entry, each value read afresh through mods.ModList()->Mod(i). A
// catalogue with no entries leaves the grid as it is. Throws Error when a value cannot be read;
// the rows filled so far stay filled.
void fillGrid(QTableWidget &grid, IXMLModsType &mods);

// Sizes every cell to its text: each column as wide as its widest first line (header included)
// plus 6 pixels, at least 10; a row grows when a text needs more than its height less 6 pixels,
// and never shrinks.
void sizeCells(QTableWidget &grid);

// Marks each row of the batch's entries with its result: an icon in the first cell (installed,
// up to date as a grey dot, kept, failed, skipped, cancelled) and what happened as its tooltip. Rows of entries the
// batch did not include keep their mark.
void showResults(QTableWidget &grid, const InstallResult &result);

// Takes every row's result mark and tooltip away, and the room the marks took; the rows stay.
void clearResults(QTableWidget &grid);

// The tooltip of a row's result: "Installed", "Up to date", "Kept: <why>", "Failed: <why>",
// "Skipped: <why>", "Cancelled" (stopped while it downloaded), "Cancelled before it started".
QString resultToolTip(const download::ItemResult &item);

} // namespace qs::grid
