#include "app/Styling.h"

#include <QMainWindow>

// The resource lives in a static library: nothing would pull it into the program otherwise.
static void initResources()
{
    Q_INIT_RESOURCE(quarrystone);
}

namespace qs::style {

namespace {

const char *const kOfficeLook = R"css(
QMenuBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f1f7ff, stop:1 #d6e6fa);
    border-bottom: 1px solid #a9c3e4;
}
QMenuBar::item { background: transparent; padding: 3px 9px; color: #15428b; }
QMenuBar::item:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff6d6, stop:1 #ffd98a);
    border: 1px solid #e3b55a; border-radius: 2px;
}
QMenuBar::item:pressed { background: #fbe3a8; border: 1px solid #c99a3c; }
QMenu { background: #f7fbff; border: 1px solid #8eaed8; color: #15428b; }
QMenu::item { padding: 4px 28px 4px 20px; }
QMenu::item:selected {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fff6d6, stop:1 #ffd98a);
    color: #000000;
}
QToolBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
                                stop:0 #e9f2fe, stop:0.5 #d3e4fa, stop:1 #bdd5f4);
    border: none; border-bottom: 1px solid #99b8e0; spacing: 2px; padding: 3px 4px;
}
QToolBar::handle { width: 6px; margin: 4px 1px; image: none;
    border-left: 2px dotted #7ea3d2; }
QToolButton { color: #15428b; border: 1px solid transparent; border-radius: 3px; padding: 2px; }
QToolButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fffbe8, stop:1 #ffdf8f);
    border: 1px solid #e3b55a;
}
QToolButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbd48a, stop:1 #f7b955);
    border: 1px solid #c08a2a;
}
QToolButton:focus { border: 1px dashed #15428b; }
QToolButton:disabled { color: #7d8fa8; }
QStatusBar {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #dbe8fa, stop:1 #bcd3f1);
    border-top: 1px solid #99b8e0; color: #15428b;
}
QStatusBar::item { border: none; }
QStatusBar QLabel { color: #15428b; padding: 0px 4px; border: none; border-right: 1px solid #8fb0da; }
)css";

} // namespace

QList<QIcon> imageList()
{
    initResources();
    return {QIcon(QStringLiteral(":/icons/download-mods.svg")),
            QIcon(QStringLiteral(":/icons/mod-info.svg")),
            QIcon(QStringLiteral(":/icons/find-instance.svg"))};
}

QIcon programIcon()
{
    initResources();
    return QIcon(QStringLiteral(":/icons/quarrystone.svg"));
}

void applyOfficeLook(QMainWindow &window)
{
    window.setStyleSheet(QString::fromLatin1(kOfficeLook));
}

} // namespace qs::style
