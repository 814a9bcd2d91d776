#pragma once

#include "catalogue/SignedCatalogue.h"
#include "catalogue/uXML.h"
#include "install/InstallJob.h"
#include "install/InstallResult.h"
#include "install/ModEntry.h"
#include "install/PackChoices.h"
#include "platform/job/Job.h"
#include "run/CatalogueSource.h"
#include "run/InstanceFinder.h"
#include "run/RunSettings.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QToolButton;

namespace qs {

class BatchController;
class CatalogueFetchJob;
class FolderDialog;
class GridHint;
class IDialogs;
class PackChoicesView;
class ProgressWindow;
class UndoCommand;
struct UndoResult;

namespace http {
class HttpClient;
} // namespace http
namespace xml {
class XMLDocument;
}

// Where a window takes its surroundings from. The defaults are the running program's; tests
// put the settings file in a temporary folder, answer the dialogs and name a loopback server.
struct WindowSetup
{
    IDialogs *dialogs = nullptr;         // none: the real message boxes and folder picker
    QString executableFolder;            // "": the running executable's folder
    std::optional<QString> catalogueUrl; // none: the settings file's, else the built-in one
    QString builtInCatalogueUrl;         // "": the address compiled into the program
    std::optional<QString> catalogueKey; // none: the settings file's CatalogueKey, else no key
    QString executablePath;              // "": the running executable
    QString configHome; // "": the user's configuration folder, the settings file's other place
    QString homeFolder; // "": the user's home folder, where the folder picker looks for the game
    // Where the launchers' instances are looked for. None: this machine's places, all under
    // homeFolder when one is given.
    std::optional<FinderPlaces> finderPlaces;
};

// The program's only window. It owns the whole state (the catalogue ModList, the instance
// folder MCFolder, the settings file path SettingsFile) and every component; each command is
// one handler, and an error leaving a handler is shown by the error display.
class TfrmQuarrystone : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmQuarrystone(QWidget *parent = nullptr);
    explicit TfrmQuarrystone(const WindowSetup &setup, QWidget *parent = nullptr);
    ~TfrmQuarrystone() override; // runs FormDestroy, the save step

    const QString &instanceFolder() const { return MCFolder; }
    const QString &settingsFile() const { return SettingsFile; }
    // The options every install of the window starts from: the settings file's at start.
    InstallOptions startingInstallOptions() const { return installOptions(m_runSettings); }
    const QString &catalogueAddress() const { return m_catalogueUrl; }
    const QString &pinnedCatalogueKey() const { return m_catalogueKey; }
    const QString &applicationTitle() const { return m_applicationTitle; }
    IXMLModsTypePtr modList() const { return ModList; }
    QTableWidget *modGrid() const { return sgMods; }
    QStatusBar *statusBarWidget() const { return Status; }
    QLabel *statusPanel(int index) const { return m_panels.value(index); }
    // The line shown over the grid; "" when none is.
    QString gridHint() const;
    QToolBar *toolBar() const { return AdvToolBar1; }
    InstallJob &installJob() const { return *InstallJob1; }
    ProgressWindow *progressWindow() const { return m_progressWindow; }
    bool isFetching() const;
    // File > Work Offline: Get Mod Info loads the saved catalogue, Download Mods installs from
    // the file cache only; no request is made.
    bool worksOffline() const;

public slots:
    void tbtnBrowseFolderClick();
    void tbtnGetModInfoClick();
    void tbtnDownloadModsClick();
    void mnuFileExitClick();
    void mnuHelpAboutClick();
    // Stops a catalogue that is loading (Escape); nothing else happens.
    void mnuFileCancelLoadingClick();
    // Asks for the catalogue address and, when a usable one is given, keeps it (Ctrl+L).
    void mnuFileCatalogueAddressClick();
    void mnuFileOpenPackFileClick();
    // Puts the instance back as it was before its last update, and tells what moved.
    void mnuFileUndoClick();
    // Switches working offline on or off (File > Work Offline).
    void mnuFileWorkOfflineClick(bool offline);

signals:
    // A "Get Mod Info" result has been handled: the grid shows it, or its error was shown.
    void fetchFinished();
    // A download batch has ended and its outcome has been shown.
    void batchFinished();
    // "Download Mods" ended without a batch: the update's plan was cancelled, or could not be
    // made (its error was shown).
    void downloadDeclined();
    // An undo has ended and its result has been shown.
    void undoFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents(const WindowSetup &setup);
    void createBatchController();
    void createActions();
    void createMenu();
    void createToolBar();
    void createGrid();
    void createFilterBar();
    void createStatusBar();
    void placeWindow();
    void restorePlacement();

    void FormCreate();
    void FormDestroy();

    template <class Handler> void guarded(Handler &&handler);
    void runGuarded(const std::function<void()> &handler); // guarded(), for the other files
    void showError(const QString &message, const QString &explanation = {});
    void showMessage(const QString &text);
    void showInstanceFolder();
    // Find Minecraft Instance: the instances found, else (or on "Other folder...") the folder
    // picker. The folder chosen; nothing on cancel.
    std::optional<QString> chooseInstanceFolder();
    void useInstanceFolder(const QString &folder);
    // Once the window shows: a first start with no instance opens on the instances found; an
    // instance that remembers its pack loads it.
    void startWithInstance();
    // The address of the instance's last install, in use from now on (unless the address was
    // given from outside); true when the instance remembers one.
    bool followInstanceAddress(bool keep);
    void saveInstanceFolder();
    void saveSettings();
    QString aboutText() const;
    void showSignature(const QString &trustedComment);

    CatalogueRequest catalogueRequest() const;
    void catalogueArrived(const FetchedCatalogue &fetched);
    void catalogueFetchFailed(const job::Failure &failure);
    void catalogueFailed(const job::Failure &failure);
    void showCatalogue(const FetchedCatalogue &fetched);
    void loadSavedCatalogue();
    void clearCatalogueView();
    bool editCatalogueAddress();
    void useCatalogueAddress(const QString &url);
    // Loads the catalogue from the address in use now (unless one is loading already).
    void loadCatalogueNow();
    void showCatalogueAddress();
    void fetchEnded();
    void showPackChoices();
    PackChoices instanceChoices() const;
    bool filterKey(QEvent *event);
    void updateDownloadCommand();
    // Why Download Mods, or Undo Last Update, cannot act now; nothing when it can.
    std::optional<QString> downloadBlocker() const;
    std::optional<QString> undoBlocker() const;
    // The line over an empty grid: the next step of a first start, or a filter matching nothing.
    void updateGridHint();
    QString gridHintText() const;
    void createUpdateComponents();
    void planUpdate(const QList<ModEntry> &entries, const InstallOptions &options);
    // ModList's entries as an install reads them (entriesOf()).
    QList<ModEntry> modEntries() const;
    void planArrived(const InstallResult &result);
    // What an install would do with the catalogue shown, told in the status bar once a dry run
    // off the window's thread has planned it; nothing without an instance or a catalogue.
    void previewUpdate();
    void previewArrived(const InstallResult &result);
    void planFailed(const job::Failure &failure);
    void undoEnded(const UndoResult &result);

    // State
    IXMLModsTypePtr ModList;
    QString MCFolder;
    QString SettingsFile;

    // Components
    QMenuBar *AdvMainMenu1 = nullptr;
    QMenu *mnuFile = nullptr;
    QAction *mnuFileFindInstance = nullptr; // each command's action serves menu and toolbar
    QAction *mnuFileGetModInfo = nullptr;
    QAction *mnuFileDownloadMods = nullptr;
    QAction *mnuFileCancelLoading = nullptr;
    QAction *mnuFileCatalogueAddress = nullptr;
    QAction *mnuFileOpenPackFile = nullptr;
    QAction *mnuFileUndo = nullptr;
    QAction *mnuFileWorkOffline = nullptr; // checkable
    QAction *mnuFileExit = nullptr;
    QMenu *mnuHelp = nullptr;
    QAction *mnuHelpAbout = nullptr;
    QToolBar *AdvToolBar1 = nullptr;
    QToolButton *tbtnBrowseFolder = nullptr;
    QToolButton *tbtnGetModInfo = nullptr;
    QToolButton *tbtnDownloadMods = nullptr;
    QTableWidget *sgMods = nullptr;
    QToolBar *tbrFilter = nullptr; // beside AdvToolBar1: the filter field
    QLineEdit *edtFilter = nullptr;
    QAction *actFilter = nullptr;             // Ctrl+F: to the filter field
    PackChoicesView *m_packChoices = nullptr; // the check boxes and greyed rows of sgMods
    GridHint *m_gridHint = nullptr;
    QStatusBar *Status = nullptr;
    QList<QLabel *> m_panels;
    QList<QIcon> ImageList1;
    std::unique_ptr<http::HttpClient> HTTP;
    std::unique_ptr<CatalogueFetchJob> m_fetch; // uses HTTP, so it is declared after it
    std::unique_ptr<xml::XMLDocument> XMLLoader;
    std::unique_ptr<InstallJob> InstallJob1; // plans, downloads (a WebCopy batch), records
    std::unique_ptr<FolderDialog> FolderDialog1;
    ProgressWindow *m_progressWindow = nullptr;
    BatchController *m_batch = nullptr; // runs the batches of InstallJob1
    // The dry run whose plan is shown before an update, and what the update is to run with.
    std::unique_ptr<InstallJob> m_planJob;
    QList<ModEntry> m_planEntries;
    InstallOptions m_planOptions;
    std::unique_ptr<UndoCommand> m_undo;
    std::unique_ptr<InstallJob> m_previewJob; // the dry run behind the status bar's preview
    QList<ModEntry> m_previewEntries;
    bool m_previewAgain = false; // what it plans changed while it ran

    // Surroundings
    std::unique_ptr<IDialogs> m_ownDialogs;
    IDialogs *m_dialogs = nullptr;
    QString m_executableFolder;
    QString m_configHome;
    FinderPlaces m_finderPlaces;
    std::optional<QString> m_fixedCatalogueUrl;
    QString m_catalogueUrl;
    QString m_builtInCatalogueUrl;
    QStringList m_recentCatalogues; // newest first
    std::optional<QString> m_fixedCatalogueKey;
    QString m_catalogueKey;    // "" when no key is pinned
    RunSettings m_runSettings; // the settings file, read at start
    QString m_applicationTitle;
    CatalogueRequest m_loading;      // the catalogue loading (or the last one)
    QString m_modListUrl;            // the address ModList came from
    FetchedCatalogue m_modListFetch; // how ModList came: its key, its bytes' digest
    // What a pack from elsewhere says of ModList's entries beyond our catalogue, and its
    // archive (LoadedCatalogue's); empty for our own catalogue.
    QHash<qsizetype, packs::EntryExtras> m_modListExtras;
    QByteArray m_modListArchive;
    bool m_confirmUpdates = true; // ConfirmUpdates: show an update's plan before it runs

    bool m_fetchCancelled = false;
    bool m_fetching = false; // a catalogue is loading
    bool m_planning = false; // an update's dry run is running
    bool m_closing = false;
    bool m_settingsSaved = false; // saved while closing: the destroy step has nothing left to do
};

} // namespace qs
