#pragma once

#include <QIcon>
#include <QList>
#include <QString>

class QPalette;

class QMainWindow;

namespace qs::style {

// The toolbar images by index: 0 "Download Mods", 1 "Get Mod Info", 2 "Find Minecraft Instance".
QList<QIcon> imageList();
QIcon programIcon();

// The office look of menu bar, toolbar and status bar as a style sheet: gradients, borders and
// highlights all drawn from the palette's colours (no colour of its own), so that a dark
// palette gives a dark look.
QString officeLook(const QPalette &palette);

// Gives the window officeLook(window.palette()). The grid and the dialogs keep the platform's
// own look.
void applyOfficeLook(QMainWindow &window);

} // namespace qs::style
