#include "app/uMain.h"

#include "app/Dialogs.h"
#include "app/FolderDialog.h"
#include "app/ModGrid.h"
#include "app/ProgressWindow.h"
#include "app/Styling.h"
#include "catalogue/CatalogueFetch.h"
#include "install/InstallBatch.h"
#include "platform/Error.h"
#include "platform/fs/FileSystem.h"
#include "platform/http/HttpClient.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

namespace qs {

namespace {

const QString kSettingsSection = QStringLiteral("Settings");
const QString kFolderKey = QStringLiteral("MCFolder");
constexpr int kPanelWidths[] = {80, 100, 130, 50};
constexpr int kInstancePanel = 4;
constexpr int kOutcomePanel = 0;
constexpr QSize kClientSize(793, 560);

} // namespace

// Every handler runs inside this: an error leaving it is shown, and the event loop goes on.
template <class Handler> void TfrmQuarrystone::guarded(Handler &&handler)
{
    try {
        handler();
    } catch (const Error &error) {
        showError(error.message());
    } catch (const std::exception &error) {
        showError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showError(QStringLiteral("Unexpected error"));
    }
}

TfrmQuarrystone::TfrmQuarrystone(QWidget *parent) : TfrmQuarrystone(WindowSetup{}, parent) {}

TfrmQuarrystone::TfrmQuarrystone(const WindowSetup &setup, QWidget *parent) : QMainWindow(parent)
{
    createComponents(setup);
    createMenu();
    createToolBar();
    createGrid();
    createStatusBar();
    style::applyOfficeLook(*this);
    placeWindow();
    guarded([this] { FormCreate(); });
}

TfrmQuarrystone::~TfrmQuarrystone()
{
    // A fetch still running is dropped; a batch still running is cancelled and waited for.
    // Neither reports back to a window that is going away.
    m_fetch->disconnect();
    m_fetch.reset();
    WebCopy1->disconnect();
    WebCopy1.reset();
    guarded([this] { FormDestroy(); });
}

bool TfrmQuarrystone::isFetching() const
{
    return m_fetch->isRunning();
}

// ---- building the window -------------------------------------------------------------------

void TfrmQuarrystone::createComponents(const WindowSetup &setup)
{
    if (!setup.dialogs)
        m_ownDialogs = std::make_unique<QtDialogs>();
    m_dialogs = setup.dialogs ? setup.dialogs : m_ownDialogs.get();
    m_executableFolder = setup.executableFolder.isEmpty()
                             ? fs::executableFolder()
                             : fs::includeTrailingPathDelimiter(setup.executableFolder);
    m_fixedCatalogueUrl = setup.catalogueUrl;
    m_applicationTitle = qs::applicationTitle(setup.executablePath.isEmpty()
                                                  ? QCoreApplication::applicationFilePath()
                                                  : setup.executablePath);

    setWindowTitle(QStringLiteral("Quarrystone"));
    setWindowIcon(style::programIcon());
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);

    ImageList1 = style::imageList();
    HTTP = std::make_unique<http::HttpClient>();
    m_fetch = std::make_unique<CatalogueFetch>(*HTTP);
    connect(m_fetch.get(), &CatalogueFetch::finished, this, &TfrmQuarrystone::catalogueArrived);
    XMLLoader = std::make_unique<xml::XMLDocument>();
    WebCopy1 = std::make_unique<download::WebCopy>();
    WebCopy1->setObjectName(QStringLiteral("WebCopy1"));
    connect(WebCopy1.get(), &download::WebCopy::finished, this, &TfrmQuarrystone::batchEnded);
    FolderDialog1 = std::make_unique<FolderDialog>(*m_dialogs, this);
    // The progress window opens when a batch starts, follows it, and cancels it on "Cancel".
    m_progressWindow = new ProgressWindow(this);
    m_progressWindow->watch(*WebCopy1);
}

void TfrmQuarrystone::createMenu()
{
    AdvMainMenu1 = menuBar();
    AdvMainMenu1->setObjectName(QStringLiteral("AdvMainMenu1"));
    mnuFile = AdvMainMenu1->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFileExit = mnuFile->addAction(QStringLiteral("E&xit"));
    mnuFileExit->setObjectName(QStringLiteral("mnuFileExit"));
    connect(mnuFileExit, &QAction::triggered, this, &TfrmQuarrystone::mnuFileExitClick);
}

void TfrmQuarrystone::createToolBar()
{
    AdvToolBar1 = addToolBar(QStringLiteral("Untitled"));
    AdvToolBar1->setObjectName(QStringLiteral("AdvToolBar1"));
    AdvToolBar1->setIconSize(QSize(64, 64));
    AdvToolBar1->setMovable(true);
    AdvToolBar1->setFloatable(true);

    auto addButton = [this](const char *name, const QString &caption, int image,
                            void (TfrmQuarrystone::*handler)()) {
        auto *button = new QToolButton(AdvToolBar1);
        button->setObjectName(QLatin1String(name));
        button->setText(caption);
        button->setToolTip(caption);
        button->setIcon(ImageList1.value(image));
        button->setIconSize(QSize(64, 64));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, handler);
        AdvToolBar1->addWidget(button);
        return button;
    };
    tbtnBrowseFolder = addButton("tbtnBrowseFolder", QStringLiteral("Find Minecraft Instance"), 2,
                                 &TfrmQuarrystone::tbtnBrowseFolderClick);
    tbtnGetModInfo = addButton("tbtnGetModInfo", QStringLiteral("Get Mod Info"), 1,
                               &TfrmQuarrystone::tbtnGetModInfoClick);
    tbtnDownloadMods = addButton("tbtnDownloadMods", QStringLiteral("Download Mods"), 0,
                                 &TfrmQuarrystone::tbtnDownloadModsClick);
}

void TfrmQuarrystone::createGrid()
{
    sgMods = new QTableWidget(this);
    sgMods->setObjectName(QStringLiteral("sgMods"));
    grid::setupModGrid(*sgMods);
    // As the central widget the grid fills what toolbar and status bar leave, and follows resizes.
    setCentralWidget(sgMods);
}

void TfrmQuarrystone::createStatusBar()
{
    Status = statusBar();
    Status->setObjectName(QStringLiteral("Status"));
    Status->setFixedHeight(19);
    Status->setSizeGripEnabled(true);
    for (int width : kPanelWidths) {
        auto *panel = new QLabel(Status);
        panel->setFixedWidth(width);
        Status->addWidget(panel);
        m_panels.append(panel);
    }
    // The instance folder: left-aligned in the hint font, cut off rather than elided, and never
    // widening the window.
    auto *folder = new QLabel(Status);
    folder->setFont(QToolTip::font());
    folder->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folder->setMinimumWidth(0);
    Status->addWidget(folder, 1);
    m_panels.append(folder);
    for (int i = 0; i < m_panels.size(); ++i)
        m_panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
}

void TfrmQuarrystone::placeWindow()
{
    resize(kClientSize.width(), kClientSize.height() + AdvMainMenu1->sizeHint().height());
    if (const QScreen *screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// ---- lifecycle ---------------------------------------------------------------------------

void TfrmQuarrystone::FormCreate()
{
    m_catalogueUrl = m_fixedCatalogueUrl.value_or(defaultCatalogueUrl());
    SettingsFile = m_executableFolder + QStringLiteral("Settings.ini");
    if (!QFileInfo::exists(SettingsFile))
        return;
    const ini::IniFile settings(SettingsFile);
    MCFolder = settings.readString(kSettingsSection, kFolderKey, {});
    // A folder that has gone is dropped silently; its entry stays in the file.
    if (fs::directoryExists(MCFolder))
        showInstanceFolder();
    else
        MCFolder.clear();
    if (!m_fixedCatalogueUrl)
        m_catalogueUrl = catalogueUrl(settings);
}

void TfrmQuarrystone::FormDestroy()
{
    if (MCFolder.isEmpty())
        return;
    ini::IniFile(SettingsFile).writeString(kSettingsSection, kFolderKey, MCFolder);
}

void TfrmQuarrystone::mnuFileExitClick()
{
    guarded([this] { close(); });
}

void TfrmQuarrystone::closeEvent(QCloseEvent *event)
{
    // A running batch is cancelled first; the window closes once it has ended.
    if (WebCopy1->isRunning()) {
        m_closeAfterBatch = true;
        WebCopy1->cancel();
        event->ignore();
        return;
    }
    m_closing = true;
    m_fetch->abort();
    event->accept();
}

// ---- commands ----------------------------------------------------------------------------

void TfrmQuarrystone::tbtnBrowseFolderClick()
{
    guarded([this] {
        if (!FolderDialog1->execute())
            return;
        MCFolder = FolderDialog1->directory();
        showInstanceFolder();
    });
}

void TfrmQuarrystone::tbtnGetModInfoClick()
{
    guarded([this] {
        if (m_fetch->isRunning())
            return;
        grid::resetGrid(*sgMods);
        tbtnGetModInfo->setEnabled(false);
        m_fetch->start(m_catalogueUrl);
    });
}

void TfrmQuarrystone::catalogueArrived(bool ok, const QString &textOrError)
{
    guarded([&] {
        tbtnGetModInfo->setEnabled(true);
        if (m_closing)
            return; // the fetch was aborted because the window closed
        if (!ok)
            throw Error(textOrError);
        // ModList changes only once the new text has loaded and bound.
        ModList = loadCatalogue(*XMLLoader, textOrError, HTTP->lastCut());
        grid::fillGrid(*sgMods, *ModList);
        grid::sizeCells(*sgMods);
    });
    emit fetchFinished();
}

void TfrmQuarrystone::tbtnDownloadModsClick()
{
    guarded([this] {
        if (const std::optional<QString> refusal = downloadPrecondition(MCFolder, ModList.get())) {
            showMessage(*refusal);
            return;
        }
        if (WebCopy1->isRunning())
            return;
        m_plan = buildBatch(*ModList, MCFolder, *WebCopy1);
        tbtnDownloadMods->setEnabled(false);
        try {
            WebCopy1->ThreadExecute();
        } catch (...) {
            tbtnDownloadMods->setEnabled(true);
            throw;
        }
    });
}

void TfrmQuarrystone::batchEnded(const download::BatchResult &result)
{
    // The progress window stays on top: it goes before the summary box can open under it.
    m_progressWindow->finish();
    tbtnDownloadMods->setEnabled(true);
    const QList<download::ItemResult> results =
        resultsInCatalogueOrder(m_plan, result, WebCopy1->items());
    m_plan = {};
    if (m_closeAfterBatch) {
        emit batchFinished();
        close();
        return;
    }
    guarded([&] { showBatchOutcome(results); });
    emit batchFinished();
}

void TfrmQuarrystone::showBatchOutcome(const QList<download::ItemResult> &results)
{
    const qsizetype installed = installedCount(results);
    // The panel is narrow: the count and one word, the whole sentence as its hint.
    m_panels[kOutcomePanel]->setText(QStringLiteral("%1 installed").arg(installed));
    m_panels[kOutcomePanel]->setToolTip(installedSummary(results));
    if (installed < results.size())
        showMessage(failureSummary(results));
}

// ---- errors and messages -----------------------------------------------------------------

void TfrmQuarrystone::showError(const QString &message)
{
    m_dialogs->showError(this, m_applicationTitle, displayText(message));
}

void TfrmQuarrystone::showMessage(const QString &text)
{
    m_dialogs->showMessage(this, m_applicationTitle, text);
}

void TfrmQuarrystone::showInstanceFolder()
{
    m_panels[kInstancePanel]->setText(QDir::toNativeSeparators(MCFolder));
}

} // namespace qs
