#pragma once

#include <QIcon>
#include <QList>

class QMainWindow;

namespace qs::style {

// The toolbar images by index: 0 "Download Mods", 1 "Get Mod Info", 2 "Find Minecraft Instance".
QList<QIcon> imageList();
QIcon programIcon();

// The light blue office look of menu bar, toolbar and status bar. The grid and the dialogs keep
// the platform's own look.
void applyOfficeLook(QMainWindow &window);

} // namespace qs::style
