#include "app/uMain.h"

#include "app/Dialogs.h"
#include "app/FolderDialog.h"
#include "app/ModGrid.h"
#include "app/ProgressWindow.h"
#include "app/StatusPanel.h"
#include "app/Styling.h"
#include "app/WindowPlacement.h"
#include "catalogue/CatalogueAddress.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/SignedCatalogue.h"
#include "install/InstallResult.h"
#include "install/ModEntry.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/download/WebCopy.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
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

const QString kSettingsSection = QStringLiteral("Settings");
const QString kFolderKey = QStringLiteral("MCFolder");
// The window's place, in a section of its own so that the described keys stay as they are.
const QString kWindowSection = QStringLiteral("Window");
const QString kGeometryKey = QStringLiteral("Geometry");
constexpr int kPanelWidths[] = {80, 100, 130, 50};
constexpr int kInstancePanel = 4;
constexpr int kOutcomePanel = 0;
constexpr int kCataloguePanel = 1;
constexpr int kSignaturePanel = 2;
constexpr QSize kClientSize(793, 560);

} // namespace

// Every handler runs inside this: an error leaving it is shown, and the event loop goes on.
template <class Handler> void TfrmQuarrystone::guarded(Handler &&handler)
{
    try {
        handler();
    } catch (const Error &error) {
        showError(error.message(), error.explanation());
    } catch (const std::exception &error) {
        showError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showError(tr("Unexpected error"));
    }
}

TfrmQuarrystone::TfrmQuarrystone(QWidget *parent) : TfrmQuarrystone(WindowSetup{}, parent) {}

TfrmQuarrystone::TfrmQuarrystone(const WindowSetup &setup, QWidget *parent) : QMainWindow(parent)
{
    createComponents(setup);
    createActions();
    createMenu();
    createToolBar();
    createGrid();
    createStatusBar();
    style::applyOfficeLook(*this);
    placeWindow();
    guarded([this] { FormCreate(); });
    showCatalogueAddress();
    guarded([this] { restorePlacement(); });
}

TfrmQuarrystone::~TfrmQuarrystone()
{
    // A fetch still running is dropped; a batch still running is cancelled and waited for.
    // Neither reports back to a window that is going away.
    m_fetch->disconnect();
    m_fetch.reset();
    InstallJob1->disconnect();
    InstallJob1.reset();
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
    m_configHome = setup.configHome;
    m_fixedCatalogueUrl = setup.catalogueUrl;
    m_builtInCatalogueUrl =
        setup.builtInCatalogueUrl.isEmpty() ? defaultCatalogueUrl() : setup.builtInCatalogueUrl;
    m_fixedCatalogueKey = setup.catalogueKey;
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
    InstallJob1 = std::make_unique<InstallJob>();
    InstallJob1->setObjectName(QStringLiteral("InstallJob1"));
    connect(InstallJob1.get(), &InstallJob::finished, this, &TfrmQuarrystone::batchEnded);
    FolderDialog1 = std::make_unique<FolderDialog>(
        *m_dialogs, this, setup.homeFolder.isEmpty() ? QDir::homePath() : setup.homeFolder);
    // The progress window opens when a batch starts, follows it, and cancels it on "Cancel".
    m_progressWindow = new ProgressWindow(this);
    m_progressWindow->watch(*InstallJob1);
}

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
    mnuFile->addActions({mnuFileFindInstance, mnuFileGetModInfo, mnuFileDownloadMods});
    mnuFile->addAction(mnuFileCancelLoading);
    mnuFile->addAction(mnuFileCatalogueAddress);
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

void TfrmQuarrystone::createGrid()
{
    sgMods = new QTableWidget(this);
    sgMods->setObjectName(QStringLiteral("sgMods"));
    grid::setupModGrid(*sgMods);
    // As the central widget the grid fills what toolbar and status bar leave, and follows resizes.
    setCentralWidget(sgMods);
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
    resize(kClientSize.width(), kClientSize.height() + AdvMainMenu1->sizeHint().height());
    if (const QScreen *screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// The place the window had when it was last closed, kept on a screen that can be seen.
void TfrmQuarrystone::restorePlacement()
{
    if (!QFileInfo::exists(SettingsFile))
        return;
    const std::optional<placement::Placement> saved = placement::fromText(
        ini::IniFile(SettingsFile).readString(kWindowSection, kGeometryKey, {}));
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

// ---- lifecycle ---------------------------------------------------------------------------

void TfrmQuarrystone::FormCreate()
{
    m_catalogueUrl = m_fixedCatalogueUrl.value_or(m_builtInCatalogueUrl);
    m_catalogueKey = m_fixedCatalogueKey.value_or(QString());
    SettingsFile = fs::settingsFile(m_executableFolder, m_configHome);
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
        m_catalogueUrl = catalogueUrl(settings, m_builtInCatalogueUrl);
    m_recentCatalogues = recentCatalogues(settings);
    if (!m_fixedCatalogueKey)
        m_catalogueKey = catalogueKey(settings);
    m_installOptions.retries = retriesSetting(settings);
    m_installOptions.jobs = jobsSetting(settings);
    // One limit for every request when the settings name one; else each kind keeps its own.
    if (const std::optional<std::chrono::seconds> timeout = timeoutSetting(settings)) {
        m_installOptions.timeout = *timeout;
        HTTP->setTimeout(*timeout);
    }
}

void TfrmQuarrystone::FormDestroy()
{
    if (m_settingsSaved || MCFolder.isEmpty())
        return;
    saveInstanceFolder();
}

void TfrmQuarrystone::prepareSettingsFolder()
{
    // The user's configuration folder may not have the program's folder yet; the folder of a
    // settings file beside the executable is never made.
    if (fs::isInConfigHome(SettingsFile, m_configHome))
        fs::forceDirectories(QFileInfo(SettingsFile).absolutePath());
}

void TfrmQuarrystone::saveInstanceFolder()
{
    prepareSettingsFolder();
    ini::IniFile(SettingsFile).writeString(kSettingsSection, kFolderKey, MCFolder);
}

// The save step done while the window can still show its error: the instance folder, and the
// window's place when there is a settings file to hold it (a first run that picked no folder
// leaves no file behind).
void TfrmQuarrystone::saveSettings()
{
    m_settingsSaved = true;
    if (!MCFolder.isEmpty())
        saveInstanceFolder();
    if (!QFileInfo::exists(SettingsFile))
        return;
    const placement::Placement place{normalGeometry(), isMaximized()};
    ini::IniFile(SettingsFile).writeString(kWindowSection, kGeometryKey, placement::toText(place));
}

void TfrmQuarrystone::mnuFileExitClick()
{
    guarded([this] { close(); });
}

void TfrmQuarrystone::closeEvent(QCloseEvent *event)
{
    // A running batch is cancelled first, when the person agrees; the window closes once it
    // has ended.
    if (InstallJob1->isRunning()) {
        if (!m_closeAfterBatch &&
            !m_dialogs->confirm(this, m_applicationTitle,
                                tr("Mods are still downloading. Stop the download and close?"))) {
            event->ignore();
            return;
        }
        if (!InstallJob1->isRunning()) { // it ended while the question was up
            event->ignore();
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
            return;
        }
        m_closeAfterBatch = true;
        InstallJob1->cancel();
        event->ignore();
        return;
    }
    m_closing = true;
    m_fetch->abort();
    guarded([this] { saveSettings(); });
    event->accept();
}

bool TfrmQuarrystone::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        auto *button = qobject_cast<QToolButton *>(watched);
        if (button && button->defaultAction())
            button->defaultAction()->setEnabled(button->isEnabled());
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmQuarrystone::mnuHelpAboutClick()
{
    guarded([this] { m_dialogs->showAbout(this, tr("About Quarrystone"), aboutText()); });
}

QString TfrmQuarrystone::aboutText() const
{
    return tr("Quarrystone %1\n\n"
              "Installs the mods of a published mod catalogue into a Minecraft "
              "instance folder.\n\n"
              "Licence: MIT. This program comes with no warranty.\n\n"
              "Built with Qt %2 (running on Qt %3), %4 and %5.\n\n"
              "Settings file: %6")
        .arg(QStringLiteral(QUARRYSTONE_VERSION), QStringLiteral(QT_VERSION_STR),
             QString::fromLatin1(qVersion()), http::libraryVersion(), xml::libraryVersion(),
             QDir::toNativeSeparators(SettingsFile));
}

// ---- commands ----------------------------------------------------------------------------

void TfrmQuarrystone::tbtnBrowseFolderClick()
{
    guarded([this] {
        if (!FolderDialog1->execute(MCFolder))
            return;
        // The marks of the last batch tell about the other instance.
        if (FolderDialog1->directory() != MCFolder)
            grid::clearResults(*sgMods);
        MCFolder = FolderDialog1->directory();
        showInstanceFolder();
        // Kept at once, so that a settings file that cannot be written is told now.
        saveInstanceFolder();
    });
}

void TfrmQuarrystone::tbtnGetModInfoClick()
{
    guarded([this] {
        if (m_fetch->isRunning())
            return;
        grid::resetGrid(*sgMods);
        showSignature({});
        tbtnGetModInfo->setEnabled(false);
        m_fetchCancelled = false;
        m_fetch->start(m_catalogueUrl, m_catalogueKey);
        m_fetching = true;
        updateDownloadCommand();
        // Said while it loads, with a busy cursor; Escape stops it.
        const QString host = download::hostWithPort(m_catalogueUrl);
        Status->showMessage(
            tr("Loading the catalogue from %1 ...").arg(host.isEmpty() ? m_catalogueUrl : host));
        setCursor(Qt::BusyCursor);
        mnuFileCancelLoading->setEnabled(true);
    });
}

void TfrmQuarrystone::mnuFileCancelLoadingClick()
{
    guarded([this] {
        if (!m_fetch->isRunning())
            return;
        m_fetchCancelled = true;
        m_fetch->abort();
    });
}

void TfrmQuarrystone::fetchEnded()
{
    m_fetching = false;
    updateDownloadCommand();
    Status->clearMessage();
    unsetCursor();
    mnuFileCancelLoading->setEnabled(false);
}

void TfrmQuarrystone::catalogueArrived(bool ok, const QString &textOrError,
                                       const http::Problem &problem)
{
    guarded([&] {
        tbtnGetModInfo->setEnabled(true);
        fetchEnded();
        if (m_closing || m_fetchCancelled)
            return; // the fetch was stopped: the window closed, or Escape
        if (!ok) {
            catalogueFailed(textOrError, problem);
            return;
        }
        // ModList changes only once the new text has loaded and bound.
        ModList = loadCatalogue(*XMLLoader, textOrError, HTTP->lastCut());
        grid::fillGrid(*sgMods, *ModList);
        grid::sizeCells(*sgMods);
        showSignature(m_fetch->trustedComment());
    });
    emit fetchFinished();
}

// The error of a failed fetch. Where the person can mend it at once (a catalogue that moved, a
// built-in address where nothing answers) the box asks whether to; otherwise it only tells.
void TfrmQuarrystone::catalogueFailed(const QString &text, const http::Problem &problem)
{
    const http::RequestError error(text, problem);
    QString told = displayText(text);
    if (!error.explanation().isEmpty())
        told += u'\n' + error.explanation();
    told += QStringLiteral("\n\n");
    if (problem.cause == http::Cause::Redirect && !catalogueAddressRefusal(problem.location)) {
        const QString question = tr("Use %1 as the catalogue address from now on?")
                                     .arg(escapeControls(problem.location));
        if (m_dialogs->confirm(this, m_applicationTitle, told + question)) {
            useCatalogueAddress(problem.location);
            tbtnGetModInfoClick();
        }
        return;
    }
    const bool nothingAnswers =
        problem.cause == http::Cause::NothingListening || problem.cause == http::Cause::UnknownHost;
    if (nothingAnswers && problem.url == m_builtInCatalogueUrl) {
        if (m_dialogs->confirm(this, m_applicationTitle,
                               told + tr("Set the catalogue address now?")) &&
            editCatalogueAddress())
            tbtnGetModInfoClick();
        return;
    }
    throw error;
}

void TfrmQuarrystone::mnuFileCatalogueAddressClick()
{
    guarded([this] { editCatalogueAddress(); });
}

// True when an address was taken; one that cannot be a catalogue's is refused and asked again.
bool TfrmQuarrystone::editCatalogueAddress()
{
    QString shown = m_catalogueUrl;
    for (;;) {
        const std::optional<QString> typed = m_dialogs->editCatalogueAddress(
            this, tr("Catalogue Address"), shown, m_recentCatalogues);
        if (!typed)
            return false;
        if (const std::optional<QString> refusal = catalogueAddressRefusal(*typed)) {
            showError(*refusal);
            shown = *typed;
            continue;
        }
        useCatalogueAddress(*typed);
        return true;
    }
}

// Taken for this run at once, then kept in the settings file (whose failure is shown).
void TfrmQuarrystone::useCatalogueAddress(const QString &url)
{
    m_catalogueUrl = url.trimmed();
    m_recentCatalogues = withRecentCatalogue(m_recentCatalogues, m_catalogueUrl);
    showCatalogueAddress();
    prepareSettingsFolder();
    saveCatalogueAddress(SettingsFile, m_catalogueUrl);
}

// The catalogue's server in its panel, the whole address in the panel's hint.
void TfrmQuarrystone::showCatalogueAddress()
{
    const QString host = download::hostWithPort(m_catalogueUrl);
    QLabel *panel = m_panels[kCataloguePanel];
    panel->setText(escapeControls(host.isEmpty() ? m_catalogueUrl : host));
    panel->setToolTip(tr("Catalogue: %1").arg(escapeControls(m_catalogueUrl)));
}

void TfrmQuarrystone::tbtnDownloadModsClick()
{
    guarded([this] {
        if (const std::optional<QString> refusal = downloadPrecondition(MCFolder, ModList.get())) {
            showMessage(*refusal);
            return;
        }
        if (InstallJob1->isRunning())
            return;
        m_batchEntries = readModEntries(*ModList);
        startBatch(m_installOptions);
    });
}

// "Download Mods" can run while neither a catalogue loads nor a batch runs or is about to.
void TfrmQuarrystone::updateDownloadCommand()
{
    tbtnDownloadMods->setEnabled(!m_fetching && !m_batching);
}

void TfrmQuarrystone::startBatch(const InstallOptions &options)
{
    m_batchOptions = options;
    m_batching = true;
    updateDownloadCommand();
    try {
        InstallJob1->start(m_batchEntries, MCFolder, options);
    } catch (...) {
        m_batching = false;
        updateDownloadCommand();
        throw;
    }
}

void TfrmQuarrystone::batchEnded(const InstallResult &result)
{
    // The progress window stays on top: it goes before the summary box can open under it.
    m_progressWindow->finish();
    m_batching = false;
    updateDownloadCommand();
    if (m_closeAfterBatch) {
        emit batchFinished();
        close();
        return;
    }
    if (result.refused == InstallResult::Refused::ManyToRemove) {
        // Nothing was changed: the person decides whether the catalogue meant it.
        const bool goOn = m_dialogs->confirm(
            this, m_applicationTitle,
            tr("The catalogue no longer lists %1 of the %2 files installed in this instance.\n\n"
               "Move them to the backup folder and go on?")
                .arg(result.toRemove)
                .arg(result.recorded));
        emit batchFinished();
        if (goOn) {
            InstallOptions options = m_batchOptions;
            options.confirmedRemoval = true;
            startFollowUp(options);
        }
        return;
    }
    if (result.refused != InstallResult::Refused::No) {
        showError(result.refusal);
        emit batchFinished();
        return;
    }
    bool retry = false;
    guarded([&] { retry = showBatchOutcome(result); });
    emit batchFinished();
    if (retry) {
        // The same entries with only the failed ones included: the others, and their files,
        // are left as they are.
        InstallOptions options = m_installOptions;
        options.only = retryableEntries(result);
        startFollowUp(options);
    }
}

// A batch that follows the one just ended starts once that one's end has reached every
// receiver (the progress window hides on it): started from within it, the new batch's
// progress window would be hidden at once, leaving no Cancel.
void TfrmQuarrystone::startFollowUp(const InstallOptions &options)
{
    m_batching = true;
    updateDownloadCommand();
    QMetaObject::invokeMethod(
        this, [this, options] { guarded([&] { startBatch(options); }); }, Qt::QueuedConnection);
}

bool TfrmQuarrystone::showBatchOutcome(const InstallResult &result)
{
    grid::showResults(*sgMods, result);
    // The panel is narrow: the counts that are not zero, the whole sentence as its hint.
    m_panels[kOutcomePanel]->setText(outcomeCounts(result.items));
    m_panels[kOutcomePanel]->setToolTip(installedSummary(result.items));
    // Nothing this batch did is recorded: the next one could not tell its files from the
    // player's. That is an error, not a remark among the counts.
    if (result.recordSaveFailed)
        showError(result.recordWarning);
    const QString summary = outcomeSummary(result);
    if (summary.isEmpty())
        return false;
    // The box stays small: a few lines, the whole list in its scrolling details.
    const QString details = outcomeText(result);
    const bool offerRetry = !retryableEntries(result).isEmpty() && !result.dryRun;
    return m_dialogs->showOutcome(this, m_applicationTitle, summary,
                                  details == summary ? QString() : details,
                                  offerRetry) == OutcomeAnswer::RetryFailed;
}

// ---- errors and messages -----------------------------------------------------------------

void TfrmQuarrystone::showError(const QString &message, const QString &explanation)
{
    m_dialogs->showError(this, m_applicationTitle, displayText(message), explanation);
}

void TfrmQuarrystone::showMessage(const QString &text)
{
    m_dialogs->showMessage(this, m_applicationTitle, text);
}

void TfrmQuarrystone::showInstanceFolder()
{
    m_panels[kInstancePanel]->setText(QDir::toNativeSeparators(MCFolder));
    m_panels[kInstancePanel]->setToolTip(QDir::toNativeSeparators(MCFolder));
}

// The trusted comment of a verified catalogue, on one line, cut off where the panel ends and
// whole in its hint; "" clears the panel.
void TfrmQuarrystone::showSignature(const QString &trustedComment)
{
    QString line = trustedComment;
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    QLabel *panel = m_panels[kSignaturePanel];
    panel->setText(line);
    panel->setToolTip(line.isEmpty() ? QString()
                                     : QStringLiteral("Signature verified: %1").arg(line));
}

} // namespace qs
