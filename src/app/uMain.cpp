#include "app/uMain.h"

#include "app/BatchController.h"
#include "app/Dialogs.h"
#include "app/FolderDialog.h"
#include "app/ModGrid.h"
#include "app/PackChoicesView.h"
#include "app/ProgressWindow.h"
#include "app/StatusPanel.h"
#include "app/Styling.h"
#include "app/UndoCommand.h"
#include "app/WindowPlacement.h"
#include "app/WindowSettings.h"
#include "catalogue/CatalogueAddress.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/SignedCatalogue.h"
#include "install/InstallResult.h"
#include "install/InstanceRecord.h"
#include "install/ModEntry.h"
#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/download/Addresses.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "platform/xml/XMLDocument.h"
#include "run/CatalogueFetchJob.h"
#include "run/CatalogueSource.h"
#include "run/RunSettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

namespace qs {

namespace {

constexpr int kInstancePanel = 4;
constexpr int kOutcomePanel = 0;
constexpr int kCataloguePanel = 1;
constexpr int kSignaturePanel = 2;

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

void TfrmQuarrystone::runGuarded(const std::function<void()> &handler)
{
    guarded(handler);
}

TfrmQuarrystone::TfrmQuarrystone(QWidget *parent) : TfrmQuarrystone(WindowSetup{}, parent) {}

TfrmQuarrystone::TfrmQuarrystone(const WindowSetup &setup, QWidget *parent) : QMainWindow(parent)
{
    createComponents(setup);
    createActions();
    createMenu();
    createToolBar();
    createFilterBar();
    createGrid();
    createStatusBar();
    createBatchController();
    createUpdateComponents();
    style::applyOfficeLook(*this);
    placeWindow();
    guarded([this] { FormCreate(); });
    showCatalogueAddress();
    guarded([this] { restorePlacement(); });
    updateDownloadCommand();
    connect(this, &TfrmQuarrystone::fetchFinished, this, &TfrmQuarrystone::updateDownloadCommand);
    connect(this, &TfrmQuarrystone::fetchFinished, this, &TfrmQuarrystone::previewUpdate);
    QTimer::singleShot(0, this, &TfrmQuarrystone::startWithInstance);
}

TfrmQuarrystone::~TfrmQuarrystone()
{
    // A fetch still running is dropped; a batch still running is cancelled and waited for.
    // Neither reports back to a window that is going away.
    m_fetch->disconnect();
    m_fetch.reset();
    InstallJob1->disconnect();
    InstallJob1.reset();
    m_planJob->disconnect();
    m_planJob.reset();
    m_undo->disconnect();
    m_undo.reset();
    m_previewJob->disconnect();
    m_previewJob.reset();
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
    if (setup.finderPlaces) {
        m_finderPlaces = *setup.finderPlaces;
    } else if (!setup.homeFolder.isEmpty()) {
        m_finderPlaces = FinderPlaces();
        m_finderPlaces.home = setup.homeFolder;
    } else {
        m_finderPlaces = FinderPlaces::fromEnvironment();
    }
    m_fixedCatalogueUrl = setup.catalogueUrl;
    m_builtInCatalogueUrl =
        setup.builtInCatalogueUrl.isEmpty() ? defaultCatalogueUrl() : setup.builtInCatalogueUrl;
    m_fixedCatalogueKey = setup.catalogueKey;
    // The program's name, whatever the executable is called ("quarrystone" on most systems).
    m_applicationTitle = QStringLiteral("Quarrystone");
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
    m_fetch = std::make_unique<CatalogueFetchJob>(*HTTP);
    connect(m_fetch.get(), &CatalogueFetchJob::finished, this, &TfrmQuarrystone::catalogueArrived);
    connect(m_fetch.get(), &job::Job::failed, this, &TfrmQuarrystone::catalogueFetchFailed);
    XMLLoader = std::make_unique<xml::XMLDocument>();
    InstallJob1 = std::make_unique<InstallJob>();
    InstallJob1->setObjectName(QStringLiteral("InstallJob1"));
    FolderDialog1 = std::make_unique<FolderDialog>(
        *m_dialogs, this, setup.homeFolder.isEmpty() ? QDir::homePath() : setup.homeFolder);
    // The progress window opens when a batch starts, follows it, and cancels it on "Cancel".
    m_progressWindow = new ProgressWindow(this);
    m_progressWindow->watch(*InstallJob1);
}

void TfrmQuarrystone::createBatchController()
{
    BatchController::View view;
    view.window = this;
    view.dialogs = m_dialogs;
    view.title = m_applicationTitle;
    view.progressWindow = m_progressWindow;
    view.grid = sgMods;
    view.outcomePanel = m_panels[kOutcomePanel];
    view.showError = [this](const QString &text) { showError(text); };
    view.guarded = [this](const std::function<void()> &handler) { guarded(handler); };
    view.instanceFolder = [this] { return MCFolder; };
    m_batch = new BatchController(*InstallJob1, view, this);
    connect(m_batch, &BatchController::busyChanged, this, &TfrmQuarrystone::updateDownloadCommand);
    // What an install would have done is told no more once one ran: its outcome stands.
    connect(m_batch, &BatchController::batchFinished, Status, &QStatusBar::clearMessage);
    connect(m_batch, &BatchController::batchFinished, this, &TfrmQuarrystone::batchFinished);
    connect(m_batch, &BatchController::closeRequested, this, &QWidget::close);
}

// ---- lifecycle ---------------------------------------------------------------------------

void TfrmQuarrystone::FormCreate()
{
    m_catalogueUrl = m_fixedCatalogueUrl.value_or(m_builtInCatalogueUrl);
    m_catalogueKey = m_fixedCatalogueKey.value_or(QString());
    SettingsFile = fs::settingsFile(m_executableFolder, m_configHome);
    // Read whether or not the file exists yet: a first start takes the same defaults as the
    // command line (the file cache on, for one).
    const RunSettings read = readRunSettings(SettingsFile, m_builtInCatalogueUrl);
    m_runSettings = read;
    m_confirmUpdates = read.confirmUpdates;
    if (!QFileInfo::exists(SettingsFile))
        return;
    MCFolder = read.instanceFolder;
    // A folder that has gone is dropped silently; its entry stays in the file.
    if (fs::directoryExists(MCFolder))
        showInstanceFolder();
    else
        MCFolder.clear();
    if (!m_fixedCatalogueUrl)
        m_catalogueUrl = read.catalogueUrl;
    m_recentCatalogues = read.recentCatalogues;
    if (!m_fixedCatalogueKey)
        m_catalogueKey = read.catalogueKey;
    followInstanceAddress(false);
}

void TfrmQuarrystone::FormDestroy()
{
    if (m_settingsSaved || MCFolder.isEmpty())
        return;
    saveInstanceFolder();
}

void TfrmQuarrystone::saveInstanceFolder()
{
    qs::saveInstanceFolder(SettingsFile, m_configHome, MCFolder);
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
    saveWindowPlacement(SettingsFile, {normalGeometry(), isMaximized()});
}

void TfrmQuarrystone::mnuFileExitClick()
{
    guarded([this] { close(); });
}

void TfrmQuarrystone::closeEvent(QCloseEvent *event)
{
    if (!m_batch->mayClose()) {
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
    if (watched == edtFilter && filterKey(event))
        return true;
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

// The grid, the pack's choices and the signature's panel as before any catalogue.
void TfrmQuarrystone::clearCatalogueView()
{
    grid::resetGrid(*sgMods);
    m_packChoices->clear();
    showSignature({});
}

void TfrmQuarrystone::tbtnGetModInfoClick()
{
    // A file on this machine is read on the worker thread, online or offline alike.
    if (worksOffline() && !isLocalSource(m_catalogueUrl)) {
        loadSavedCatalogue();
        return;
    }
    guarded([this] {
        if (m_fetch->isRunning())
            return;
        clearCatalogueView();
        tbtnGetModInfo->setEnabled(false);
        m_fetchCancelled = false;
        m_loading = catalogueRequest();
        m_fetch->start(m_loading);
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

// The catalogue as the window asks for it now: as the settings make it, with the address and
// key in use, the instance chosen and File > Work Offline; kept for working offline.
CatalogueRequest TfrmQuarrystone::catalogueRequest() const
{
    CatalogueRequest request = qs::catalogueRequest(m_runSettings);
    request.url = m_catalogueUrl;
    request.pinnedKey = m_catalogueKey;
    request.instance = MCFolder;
    request.offline = worksOffline();
    request.keepForOffline = true;
    request.form = CatalogueForm::Text;
    return request;
}

void TfrmQuarrystone::catalogueArrived(const FetchedCatalogue &fetched)
{
    guarded([&] {
        tbtnGetModInfo->setEnabled(true);
        fetchEnded();
        if (m_closing || m_fetchCancelled)
            return; // the fetch was stopped: the window closed, or Escape
        showCatalogue(fetched);
    });
    emit fetchFinished();
}

void TfrmQuarrystone::catalogueFetchFailed(const job::Failure &failure)
{
    guarded([&] {
        tbtnGetModInfo->setEnabled(true);
        fetchEnded();
        if (m_closing || m_fetchCancelled)
            return; // the fetch was stopped: the window closed, or Escape
        catalogueFailed(failure);
    });
    emit fetchFinished();
}

// Shows a catalogue that arrived (or was saved): ModList changes only once its text has
// loaded, bound and proved fresh for the instance chosen now.
void TfrmQuarrystone::showCatalogue(const FetchedCatalogue &fetched)
{
    CatalogueRequest request = m_loading;
    request.instance = MCFolder;
    CatalogueNotes notes;
    LoadedCatalogue loaded;
    try {
        loaded = CatalogueSource(request).accept(*XMLLoader, fetched, notes);
    } catch (const StaleCatalogue &) {
        ModList.reset();
        m_modListExtras.clear();
        throw;
    }
    ModList = loaded.mods;
    m_modListFetch = fetched;
    m_modListExtras = loaded.extras;
    m_modListArchive = loaded.packArchive;
    m_modListUrl = request.url;
    grid::fillGrid(*sgMods, *ModList);
    showPackChoices();
    grid::sizeCells(*sgMods);
    showSignature(fetched.trustedComment);
    QStringList warnings;
    if (!loaded.packTitle().isEmpty()) // a pack from elsewhere is named by its own name
        warnings.append(tr("Pack: %1").arg(escapeControls(loaded.packTitle())));
    for (const CatalogueNote &note : notes) {
        if (note.kind == CatalogueNote::Kind::Freshness)
            warnings.append(note.text);
    }
    if (!warnings.isEmpty())
        Status->showMessage(warnings.join(u' '));
}

// Get Mod Info offline: the catalogue saved when it last loaded from this address, checked
// against the pinned key and for freshness as when it came. No request is made.
void TfrmQuarrystone::loadSavedCatalogue()
{
    guarded([this] {
        if (m_fetch->isRunning())
            return;
        clearCatalogueView();
        m_loading = catalogueRequest();
        CatalogueNotes notes;
        showCatalogue(CatalogueSource(m_loading).fetch(*HTTP, notes));
        if (Status->currentMessage().isEmpty())
            Status->showMessage(tr("Working offline: the saved catalogue is shown."));
    });
    emit fetchFinished();
}

// The error of a failed fetch. Where the person can mend it at once (a catalogue that moved, a
// built-in address where nothing answers) the box asks whether to; otherwise it only tells.
void TfrmQuarrystone::catalogueFailed(const job::Failure &failure)
{
    const http::Problem problem = failure.code == ErrorCode::Request
                                      ? failure.detail.value<http::Problem>()
                                      : http::Problem();
    QString told = displayText(failure.text);
    if (!failure.explanation.isEmpty())
        told += u'\n' + failure.explanation;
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
    throw Error(failure.text, failure.explanation);
}

bool TfrmQuarrystone::worksOffline() const
{
    return mnuFileWorkOffline && mnuFileWorkOffline->isChecked();
}

void TfrmQuarrystone::mnuFileWorkOfflineClick(bool offline)
{
    guarded([this, offline] {
        if (offline && m_fetch->isRunning())
            m_fetch->abort();
        showCatalogueAddress();
        Status->showMessage(offline ? tr("Working offline: Get Mod Info loads the saved "
                                         "catalogue, Download Mods installs from the file cache.")
                                    : tr("Working online."));
    });
}

void TfrmQuarrystone::mnuFileCatalogueAddressClick()
{
    guarded([this] {
        const QString before = m_catalogueUrl;
        if (editCatalogueAddress() && m_catalogueUrl != before)
            loadCatalogueNow();
    });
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
    updateDownloadCommand();
    prepareSettingsFolder(SettingsFile, m_configHome);
    saveCatalogueAddress(SettingsFile, m_catalogueUrl);
}

// The catalogue's server in its panel, the whole address in the panel's hint.
void TfrmQuarrystone::showCatalogueAddress()
{
    const QString host = download::hostWithPort(m_catalogueUrl);
    QLabel *panel = m_panels[kCataloguePanel];
    const QString shown = escapeControls(host.isEmpty() ? m_catalogueUrl : host);
    panel->setText(worksOffline() ? tr("%1 (offline)").arg(shown) : shown);
    panel->setToolTip(worksOffline() ? tr("Catalogue: %1, working offline: the saved catalogue "
                                          "and the file cache only")
                                           .arg(escapeControls(m_catalogueUrl))
                                     : tr("Catalogue: %1").arg(escapeControls(m_catalogueUrl)));
}

// The boxes need the entries as an install reads them. A catalogue whose entries cannot be read
// so is shown without boxes: "Download Mods" tells why.
void TfrmQuarrystone::showPackChoices()
{
    QList<ModEntry> entries;
    try {
        entries = modEntries();
    } catch (const Error &) {
    }
    m_packChoices->show(entries, instanceChoices());
    grid::markCannotInstall(*sgMods, entries, m_modListFetch.verified);
}

// Those of the instance's record; without an instance, a client's with no choices made.
PackChoices TfrmQuarrystone::instanceChoices() const
{
    return MCFolder.isEmpty() ? PackChoices{} : InstanceRecord::load(MCFolder).choices();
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
