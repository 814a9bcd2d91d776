// The window's widgets as it builds them: its actions, menu, tool bar, grid and status bar, and
// the place it opens at.
#include "app/GridHint.h"
#include "app/ModGrid.h"
#include "app/PackChoicesView.h"
#include "app/StatusPanel.h"
#include "app/WindowPlacement.h"
#include "app/WindowSettings.h"
#include "app/uMain.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace qs {

namespace {

constexpr int kPanelWidths[] = {80, 100, 130, 50};
constexpr QSize kClientSize(793, 560);
constexpr int kFilterWidth = 200;
constexpr int kNoteTimeout = 10000; // milliseconds a note of the pack choices stays

} // namespace

void TfrmQuarrystone::createActions()
{
    auto makeAction = [this](const char *name, const QString &text, const QString &caption,
                             const QKeySequence &shortcut, void (TfrmQuarrystone::*handler)()) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(shortcut);
        if (!caption.isEmpty()) {
            action->setIconText(caption);
            action->setToolTip(caption);
        }
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    mnuFileFindInstance = makeAction(
        "mnuFileFindInstance", tr("&Find Minecraft Instance..."), tr("Find Minecraft Instance"),
        QKeySequence(Qt::CTRL | Qt::Key_O), &TfrmQuarrystone::tbtnBrowseFolderClick);
    mnuFileGetModInfo = makeAction("mnuFileGetModInfo", tr("&Get Mod Info"), tr("Get Mod Info"),
                                   QKeySequence(Qt::Key_F5), &TfrmQuarrystone::tbtnGetModInfoClick);
    mnuFileDownloadMods =
        makeAction("mnuFileDownloadMods", tr("&Download Mods"), tr("Download Mods"),
                   QKeySequence(Qt::CTRL | Qt::Key_D), &TfrmQuarrystone::tbtnDownloadModsClick);
    mnuFileCancelLoading =
        makeAction("mnuFileCancelLoading", tr("&Cancel Loading"), {}, QKeySequence(Qt::Key_Escape),
                   &TfrmQuarrystone::mnuFileCancelLoadingClick);
    mnuFileCancelLoading->setEnabled(false);
    mnuFileCatalogueAddress = makeAction("mnuFileCatalogueAddress", tr("Catalogue &Address..."), {},
                                         QKeySequence(Qt::CTRL | Qt::Key_L),
                                         &TfrmQuarrystone::mnuFileCatalogueAddressClick);
    mnuFileOpenPackFile = makeAction("mnuFileOpenPackFile", tr("Open &Pack File..."), {}, {},
                                     &TfrmQuarrystone::mnuFileOpenPackFileClick);
    mnuFileUndo = makeAction("mnuFileUndo", tr("&Undo Last Update"), {}, {},
                             &TfrmQuarrystone::mnuFileUndoClick);
    mnuFileWorkOffline = new QAction(tr("Work &Offline"), this);
    mnuFileWorkOffline->setObjectName(QStringLiteral("mnuFileWorkOffline"));
    mnuFileWorkOffline->setCheckable(true);
    mnuFileWorkOffline->setToolTip(
        tr("Use the catalogue saved when it last loaded, and the file cache only"));
    connect(mnuFileWorkOffline, &QAction::toggled, this, &TfrmQuarrystone::mnuFileWorkOfflineClick);
    mnuFileExit = makeAction("mnuFileExit", tr("E&xit"), {}, QKeySequence(Qt::CTRL | Qt::Key_Q),
                             &TfrmQuarrystone::mnuFileExitClick);
    mnuHelpAbout = makeAction("mnuHelpAbout", tr("&About Quarrystone"), {},
                              QKeySequence(Qt::Key_F1), &TfrmQuarrystone::mnuHelpAboutClick);
    mnuHelpAbout->setMenuRole(QAction::AboutRole);
    mnuFileExit->setMenuRole(QAction::QuitRole);
}

void TfrmQuarrystone::createMenu()
{
    AdvMainMenu1 = menuBar();
    AdvMainMenu1->setObjectName(QStringLiteral("AdvMainMenu1"));
    mnuFile = AdvMainMenu1->addMenu(tr("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->setToolTipsVisible(true); // a command that cannot act tells why
    mnuFile->addActions({mnuFileFindInstance, mnuFileGetModInfo, mnuFileDownloadMods});
    mnuFile->addAction(mnuFileCancelLoading);
    mnuFile->addAction(mnuFileCatalogueAddress);
    mnuFile->addAction(mnuFileOpenPackFile);
    mnuFile->addAction(mnuFileUndo);
    mnuFile->addAction(mnuFileWorkOffline);
    mnuFile->addSeparator();
    mnuFile->addAction(mnuFileExit);
    mnuHelp = AdvMainMenu1->addMenu(tr("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelp->addAction(mnuHelpAbout);
}

void TfrmQuarrystone::createToolBar()
{
    AdvToolBar1 = addToolBar(tr("Untitled"));
    AdvToolBar1->setObjectName(QStringLiteral("AdvToolBar1"));
    AdvToolBar1->setIconSize(QSize(64, 64));
    AdvToolBar1->setMovable(true);
    AdvToolBar1->setFloatable(true);

    auto addButton = [this](const char *name, QAction *action, int image) {
        auto *button = new QToolButton(AdvToolBar1);
        button->setObjectName(QLatin1String(name));
        action->setIcon(ImageList1.value(image));
        button->setDefaultAction(action);
        button->setIconSize(QSize(64, 64));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        // A button switched off directly (while its command runs) takes its menu item along.
        button->installEventFilter(this);
        AdvToolBar1->addWidget(button);
        return button;
    };
    tbtnBrowseFolder = addButton("tbtnBrowseFolder", mnuFileFindInstance, 2);
    tbtnGetModInfo = addButton("tbtnGetModInfo", mnuFileGetModInfo, 1);
    tbtnDownloadMods = addButton("tbtnDownloadMods", mnuFileDownloadMods, 0);
}

// The filter field sits at the right end of the commands' row, so the grid keeps all the room
// below. Ctrl+F reaches it; Tab passes it by, going round the commands and the grid.
void TfrmQuarrystone::createFilterBar()
{
    tbrFilter = addToolBar(tr("Filter"));
    tbrFilter->setObjectName(QStringLiteral("tbrFilter"));
    tbrFilter->setMovable(false);
    auto *spacer = new QWidget(tbrFilter);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbrFilter->addWidget(spacer);
    edtFilter = new QLineEdit(tbrFilter);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    edtFilter->setPlaceholderText(tr("Filter"));
    edtFilter->setToolTip(tr("Show only the mods whose name, file name or description holds this "
                             "text (Ctrl+F)"));
    edtFilter->setClearButtonEnabled(true);
    edtFilter->setFocusPolicy(Qt::ClickFocus);
    edtFilter->setFixedWidth(kFilterWidth);
    edtFilter->installEventFilter(this);
    tbrFilter->addWidget(edtFilter);
    connect(edtFilter, &QLineEdit::textChanged, this, [this](const QString &text) {
        grid::filterRows(*sgMods, text);
        updateGridHint();
    });

    actFilter = new QAction(tr("Filter"), this);
    actFilter->setObjectName(QStringLiteral("actFilter"));
    actFilter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(actFilter);
    connect(actFilter, &QAction::triggered, this, [this] {
        edtFilter->setFocus(Qt::ShortcutFocusReason);
        edtFilter->selectAll();
    });
}

// Escape in a filter field holding text empties it, before it can stop a loading catalogue.
bool TfrmQuarrystone::filterKey(QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Escape || edtFilter->text().isEmpty())
        return false;
    if (event->type() == QEvent::KeyPress)
        edtFilter->clear();
    event->accept();
    return true;
}

void TfrmQuarrystone::createGrid()
{
    sgMods = new QTableWidget(this);
    sgMods->setObjectName(QStringLiteral("sgMods"));
    grid::setupModGrid(*sgMods);
    m_packChoices = new PackChoicesView(
        *sgMods, [this](const QString &note) { Status->showMessage(note, kNoteTimeout); }, this);
    // As the central widget the grid fills what toolbar and status bar leave, and follows resizes.
    setCentralWidget(sgMods);
    m_gridHint = new GridHint(*sgMods, this);
    // Tab goes round the three commands and the grid.
    setTabOrder(tbtnBrowseFolder, tbtnGetModInfo);
    setTabOrder(tbtnGetModInfo, tbtnDownloadMods);
    setTabOrder(tbtnDownloadMods, sgMods);
}

void TfrmQuarrystone::createStatusBar()
{
    Status = statusBar();
    Status->setObjectName(QStringLiteral("Status"));
    Status->setFixedHeight(19);
    Status->setSizeGripEnabled(true);
    for (int width : kPanelWidths) {
        auto *panel = new StatusPanel(width, Status);
        Status->addWidget(panel);
        m_panels.append(panel);
    }
    // The instance folder: left-aligned in the hint font, shortened in the middle, and never
    // widening the window.
    auto *folder = new StatusPanel(0, Status);
    folder->setFont(QToolTip::font());
    folder->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Status->addWidget(folder, 1);
    m_panels.append(folder);
    for (int i = 0; i < m_panels.size(); ++i)
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
}

void TfrmQuarrystone::placeWindow()
{
    QSize wanted(kClientSize.width(), kClientSize.height() + AdvMainMenu1->sizeHint().height());
    if (const QScreen *screen = this->screen()) {
        // A small screen (or a large scale) takes the window as large as it can show whole,
        // leaving room for the frame, which is not known before the window is shown.
        const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
        const QRect area = screen->availableGeometry().marginsRemoved(
            QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border,
                     border));
        wanted = wanted.boundedTo(area.size()).expandedTo(minimumSizeHint());
        QRect frame(QPoint(), wanted);
        frame.moveCenter(area.center());
        resize(wanted);
        move(frame.topLeft());
        return;
    }
    resize(wanted);
}

// The place the window had when it was last closed, kept on a screen that can be seen.
void TfrmQuarrystone::restorePlacement()
{
    const std::optional<placement::Placement> saved = savedPlacement(SettingsFile);
    if (!saved)
        return;
    QList<QRect> screens;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    }
    // The frame is not known before the window is shown: leave room for a title bar.
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
    const QMargins frame(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border,
                         border);
    const std::optional<QRect> fitted =
        placement::fitOnScreens(saved->geometry, screens, frame, minimumSizeHint());
    if (!fitted)
        return;
    setGeometry(*fitted);
    if (saved->maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

} // namespace qs
