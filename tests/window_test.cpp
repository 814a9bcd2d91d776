#include "window_support.h"

#include "app/Dialogs.h"
#include "app/FolderDialog.h"
#include "app/StatusPanel.h"
#include "app/WindowPlacement.h"
#include "app/uMain.h"
#include "fs_unprivileged.h"
#include "platform/Error.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::readFile;
using qs::test::RecordingDialogs;
using qs::test::writeFile;

namespace {

QByteArray settingsNaming(const QString &folder)
{
    return "[Settings]\r\nMCFolder=" + folder.toUtf8() + "\r\n";
}

} // namespace

// ---- the title and the error text ----------------------------------------------------------

struct TitleCase
{
    const char *name;
    QString executablePath;
    QString title;
};

class ApplicationTitle : public testing::TestWithParam<TitleCase>
{
};

TEST_P(ApplicationTitle, IsTheFileNameCutAtItsFirstDotWithTheRestInLowerCase)
{
    EXPECT_EQ(applicationTitle(GetParam().executablePath), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Window, ApplicationTitle,
    testing::Values(TitleCase{"Plain", "/usr/bin/quarrystone", "quarrystone"},
                    TitleCase{"Extension", "C:/Tools/Quarrystone.exe", "Quarrystone"},
                    TitleCase{"UpperCase", "/opt/QUARRYSTONE.EXE", "Quarrystone"},
                    TitleCase{"FirstCharacterKept", "/opt/qUARRY", "quarry"},
                    TitleCase{"FirstDotCuts", "/opt/My.Tool.v2.exe", "My"},
                    TitleCase{"DotInFolderIgnored", "/opt/v1.2/Mods", "Mods"},
                    TitleCase{"NonAscii", "/opt/ÄRGER.exe", "Ärger"},
                    TitleCase{"LeadingDot", "/opt/.hidden", ""}, TitleCase{"Empty", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

struct DotCase
{
    const char *name;
    QString message;
    QString shown;
};

class ErrorDisplayText : public testing::TestWithParam<DotCase>
{
};

TEST_P(ErrorDisplayText, AppendsAFullStopOnlyAfterCharactersSortingAfterIt)
{
    EXPECT_EQ(displayText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Window, ErrorDisplayText,
                         testing::Values(DotCase{"Letter", "Not Found", "Not Found."},
                                         DotCase{"Digit", "HTTP/1.1 404", "HTTP/1.1 404."},
                                         DotCase{"Slash", "C:/path/", "C:/path/."},
                                         DotCase{"NonAscii", "Fehler ü", "Fehler ü."},
                                         DotCase{"FullStop", "Read timed out.", "Read timed out."},
                                         DotCase{"Comma", "first,", "first,"},
                                         DotCase{"Exclamation", "Boom!", "Boom!"},
                                         DotCase{"Parenthesis", "(index 3)", "(index 3)"},
                                         DotCase{"Hyphen", "dash-", "dash-"},
                                         DotCase{"Blank", "trailing ", "trailing "},
                                         DotCase{"LineBreak", "two lines\r\n", "two lines\r\n"},
                                         DotCase{"Empty", "", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- layout --------------------------------------------------------------------------------

class WindowTest : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    std::unique_ptr<TfrmQuarrystone> open() { return test::makeWindow(m_dialogs, tempPath()); }
};

TEST_F(WindowTest, ToolbarHasTheThreeCommandsInOrderWithCaptionsHintsAndImages)
{
    auto window = open();
    QToolBar *toolBar = window->toolBar();
    EXPECT_EQ(toolBar->windowTitle(), "Untitled");
    EXPECT_EQ(toolBar->iconSize(), QSize(64, 64));

    const QStringList names{"tbtnBrowseFolder", "tbtnGetModInfo", "tbtnDownloadMods"};
    const QStringList captions{"Find Minecraft Instance", "Get Mod Info", "Download Mods"};
    // A first start cannot download yet, and the hint says why.
    const QStringList hints{"Find Minecraft Instance", "Get Mod Info",
                            "Download Mods: pick your Minecraft instance first (Ctrl+O)"};
    const QList<QAction *> actions = toolBar->actions();
    ASSERT_EQ(actions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(actions[i]));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), names[i]);
        EXPECT_EQ(button->text(), captions[i]);
        EXPECT_EQ(button->toolTip(), hints[i]);
        EXPECT_EQ(button->iconSize(), QSize(64, 64));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_FALSE(button->icon().pixmap(64, 64).isNull()) << names[i].toStdString();
    }
}

// Every command is in a menu with a mnemonic and a standard shortcut; the toolbar buttons
// trigger the very same actions.
TEST_F(WindowTest, MenusHoldEveryCommandWithMnemonicsAndShortcuts)
{
    auto window = open();
    auto *file = window->findChild<QMenu *>("mnuFile");
    auto *help = window->findChild<QMenu *>("mnuHelp");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(file->title(), "&File");
    EXPECT_EQ(help->title(), "&Help");
    const struct
    {
        QMenu *menu;
        int index;
        const char *name, *text, *shortcut, *button;
    } items[] = {
        {file, 0, "mnuFileFindInstance", "&Find Minecraft Instance...", "Ctrl+O",
         "tbtnBrowseFolder"},
        {file, 1, "mnuFileGetModInfo", "&Get Mod Info", "F5", "tbtnGetModInfo"},
        {file, 2, "mnuFileDownloadMods", "&Download Mods", "Ctrl+D", "tbtnDownloadMods"},
        {file, 3, "mnuFileCancelLoading", "&Cancel Loading", "Esc", nullptr},
        {file, 4, "mnuFileCatalogueAddress", "Catalogue &Address...", "Ctrl+L", nullptr},
        {file, 5, "mnuFileOpenPackFile", "Open &Pack File...", "", nullptr},
        {file, 6, "mnuFileUndo", "&Undo Last Update", "", nullptr},
        {file, 7, "mnuFileWorkOffline", "Work &Offline", "", nullptr},
        {file, 9, "mnuFileExit", "E&xit", "Ctrl+Q", nullptr},
        {help, 0, "mnuHelpAbout", "&About Quarrystone", "F1", nullptr},
    };
    ASSERT_EQ(file->actions().size(), 10);
    EXPECT_TRUE(file->actions()[7]->isCheckable());
    EXPECT_TRUE(file->actions()[8]->isSeparator());
    ASSERT_EQ(help->actions().size(), 1);
    for (const auto &item : items) {
        QAction *action = item.menu->actions()[item.index];
        EXPECT_EQ(action->objectName(), item.name);
        EXPECT_EQ(action->text(), item.text);
        EXPECT_EQ(action->shortcut(), QKeySequence(QLatin1String(item.shortcut))) << item.name;
        if (item.button) {
            auto *button = window->findChild<QToolButton *>(item.button);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->defaultAction(), action) << item.name;
        }
    }
    EXPECT_EQ(window->windowTitle(), "Quarrystone");
    EXPECT_EQ(window->applicationTitle(), "Quarrystone");
}

TEST_F(WindowTest, BoxesAreTitledWithTheProgramsNameWhateverTheExecutableIsCalled)
{
    WindowSetup setup;
    setup.dialogs = &m_dialogs;
    setup.executableFolder = tempPath();
    setup.executablePath = tempPath("quarrystone");
    setup.configHome = tempPath("config-home");
    setup.homeFolder = tempPath("home");
    setup.catalogueUrl = QStringLiteral("http://127.0.0.1:9/mods.xml");
    TfrmQuarrystone window(setup);
    EXPECT_EQ(window.applicationTitle(), "Quarrystone");
}

TEST_F(WindowTest, MessageBoxesHaveRoomForAnAddressOnOneLine)
{
    const std::unique_ptr<QMessageBox> box = makeOutcomeBox(nullptr, "t", "short", {}, false);
    EXPECT_GE(box->sizeHint().width(), kMinimumBoxWidth);
}

TEST_F(WindowTest, ShortcutsRunTheCommands)
{
    auto window = open();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(m_dialogs.pickerStarts.size(), 1);

    QSignalSpy fetched(window.get(), &TfrmQuarrystone::fetchFinished);
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_TRUE(fetched.count() > 0 || fetched.wait(20000));
    EXPECT_EQ(m_dialogs.errors.size(), 1); // nothing listens on the test's catalogue port

    // Download Mods cannot act without an instance: its shortcut does nothing, and the command
    // itself still says why.
    QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(m_dialogs.messages.isEmpty());
    window->tbtnDownloadModsClick();
    ASSERT_EQ(m_dialogs.messages.size(), 1);
    EXPECT_EQ(m_dialogs.messages[0].text,
              "You need to configure a Minecraft instance before you can download any mods.");

    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(m_dialogs.addressRequests.size(), 1);

    QTest::keyClick(window.get(), Qt::Key_F1);
    ASSERT_EQ(m_dialogs.abouts.size(), 1);
    EXPECT_EQ(m_dialogs.abouts[0].title, "About Quarrystone");
    for (const char *part :
         {"Quarrystone ", "Licence: MIT", "Qt ", "libcurl ", "pugixml ", "Settings file: "})
        EXPECT_TRUE(m_dialogs.abouts[0].text.contains(QLatin1String(part))) << part;

    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
}

// Tab goes round the toolbar buttons that can act and the grid, in both directions; it never
// walks the grid's cells. A first start's Download Mods cannot act yet.
TEST_F(WindowTest, TabMovesBetweenTheButtonsAndTheGrid)
{
    auto window = open();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget *grid = window->modGrid();
    const QStringList ring{"tbtnBrowseFolder", "tbtnGetModInfo", "sgMods"};
    grid->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->hasFocus(); }));
    for (const QString &next : ring) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), next);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "tbtnGetModInfo");
}

TEST_F(WindowTest, AFocusedToolbarButtonIsMarked)
{
    auto window = open();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *button = window->findChild<QToolButton *>("tbtnGetModInfo");
    window->modGrid()->setFocus();
    const QImage plain = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
    EXPECT_NE(button->grab().toImage(), plain);
}

// The batch switches the button off while it runs; the menu item follows it.
TEST_F(WindowTest, AButtonSwitchedOffTakesItsMenuItemAlong)
{
    auto window = open();
    auto *button = window->findChild<QToolButton *>("tbtnDownloadMods");
    auto *item = window->findChild<QAction *>("mnuFileDownloadMods");
    button->setEnabled(false);
    EXPECT_FALSE(item->isEnabled());
    button->setEnabled(true);
    EXPECT_TRUE(item->isEnabled());
}

TEST_F(WindowTest, GridHasFiveHeadersOneEmptyRowAndColumnsAsWideAsTheirHeaderPlusTwelve)
{
    auto window = open();
    QTableWidget *grid = window->modGrid();
    EXPECT_EQ(grid->objectName(), "sgMods");
    ASSERT_EQ(grid->columnCount(), 5);
    EXPECT_EQ(grid->rowCount(), 1);
    const QFontMetrics bold(grid->horizontalHeader()->font());
    EXPECT_TRUE(grid->horizontalHeader()->font().bold());
    const QStringList headers{"Name", "Version", "File Name", "File Type", "Description"};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(grid->horizontalHeaderItem(column)->text(), headers[column]);
        EXPECT_EQ(grid->columnWidth(column), bold.horizontalAdvance(headers[column]) + 12)
            << headers[column].toStdString();
        EXPECT_EQ(grid->item(0, column), nullptr);
    }
    EXPECT_EQ(grid->rowHeight(0), 22);
    EXPECT_EQ(grid->horizontalHeader()->height(), 22);
    EXPECT_FALSE(grid->verticalHeader()->isVisible());
    EXPECT_FALSE(grid->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(grid->showGrid());
}

TEST_F(WindowTest, StatusBarHasFivePanelsTheLastTakingTheRest)
{
    auto window = open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QStatusBar *status = window->statusBarWidget();
    EXPECT_EQ(status->height(), 19);
    const int widths[] = {80, 100, 130, 50};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(window->statusPanel(i)->width(), widths[i]) << i;
    QLabel *last = window->statusPanel(4);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(window->statusPanel(5), nullptr);
    EXPECT_GT(last->x(), window->statusPanel(3)->geometry().right());
    // Runs to the bar's right edge, less the size grip and the bar's own margins.
    EXPECT_GT(last->geometry().right(), status->width() - 40);
    EXPECT_LE(last->geometry().right(), status->width());
    EXPECT_EQ(last->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

TEST_F(WindowTest, ClientAreaIs793By560AndTheGridFillsWhatToolbarAndStatusBarLeave)
{
    auto window = open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const int menuHeight = window->menuBar()->height();
    EXPECT_EQ(window->width(), 793);
    EXPECT_EQ(window->height() - menuHeight, 560);

    auto expectGridFills = [&] {
        const QRect grid = window->modGrid()->geometry();
        EXPECT_EQ(grid.left(), 0);
        EXPECT_EQ(grid.width(), window->width());
        EXPECT_EQ(grid.top(), window->toolBar()->geometry().bottom() + 1);
        EXPECT_EQ(grid.bottom() + 1, window->statusBarWidget()->geometry().top());
    };
    expectGridFills();
    window->resize(1000, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->modGrid()->width() == 1000; }));
    expectGridFills();
}

// ---- errors in handlers --------------------------------------------------------------------

TEST_F(WindowTest, AnErrorLeavingAHandlerIsShownAndTheWindowGoesOn)
{
    auto window = open();
    const QString folder = tempPath("instance");
    ASSERT_TRUE(QDir().mkpath(folder));

    m_dialogs.pickerThrows = QStringLiteral("The picker broke");
    window->tbtnBrowseFolderClick();
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].title, "Quarrystone");
    EXPECT_EQ(m_dialogs.errors[0].text, "The picker broke.");
    EXPECT_TRUE(window->instanceFolder().isEmpty());

    m_dialogs.pickerAnswers = {folder};
    window->tbtnBrowseFolderClick();
    EXPECT_EQ(window->instanceFolder(), folder);
    EXPECT_EQ(m_dialogs.errors.size(), 1);
}

// ---- settings: start-up and exit -----------------------------------------------------------

TEST_F(WindowTest, WithoutASettingsFileNothingIsShownAndExitWritesNothing)
{
    {
        auto window = open();
        EXPECT_EQ(window->settingsFile(), tempPath("Settings.ini"));
        EXPECT_TRUE(window->instanceFolder().isEmpty());
        EXPECT_TRUE(window->statusPanel(4)->text().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(tempPath("Settings.ini")));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

TEST_F(WindowTest, ASavedFolderThatExistsIsShownAndWrittenBackOnExit)
{
    const QString folder = tempPath("Pack");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(tempPath("Settings.ini"), "; mine\r\n[Other]\r\nKey=1\r\n" + settingsNaming(folder));
    {
        auto window = open();
        EXPECT_EQ(window->instanceFolder(), folder);
        EXPECT_EQ(window->statusPanel(4)->text(), QDir::toNativeSeparators(folder));
    }
    const QByteArray after = readFile(tempPath("Settings.ini"));
    EXPECT_TRUE(after.contains("; mine")) << after.toStdString();
    EXPECT_TRUE(after.contains("[Other]")) << after.toStdString();
    EXPECT_TRUE(after.contains("MCFolder=" + folder.toUtf8())) << after.toStdString();
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

TEST_F(WindowTest, ASavedFolderThatHasGoneIsDroppedAndItsEntryKept)
{
    const QByteArray settings = settingsNaming(tempPath("gone"));
    writeFile(tempPath("Settings.ini"), settings);
    {
        auto window = open();
        EXPECT_TRUE(window->instanceFolder().isEmpty());
        EXPECT_TRUE(window->statusPanel(4)->text().isEmpty());
    }
    EXPECT_EQ(readFile(tempPath("Settings.ini")), settings);
}

TEST_F(WindowTest, AChosenFolderIsWrittenOnExitAndShownAtTheNextStart)
{
    const QString folder = tempPath("Chosen Pack ü");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(tempPath("Settings.ini"), settingsNaming(tempPath("gone")));
    {
        auto window = open();
        m_dialogs.pickerAnswers = {folder};
        window->tbtnBrowseFolderClick();
        EXPECT_EQ(window->statusPanel(4)->text(), QDir::toNativeSeparators(folder));
    }
    auto next = open();
    EXPECT_EQ(next->instanceFolder(), folder);
    EXPECT_EQ(next->statusPanel(4)->text(), QDir::toNativeSeparators(folder));
}

TEST_F(WindowTest, AChosenFolderIsSavedAtOnce)
{
    const QString folder = tempPath("Pack");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto window = open();
    m_dialogs.pickerAnswers = {folder};
    window->tbtnBrowseFolderClick();
    EXPECT_TRUE(readFile(tempPath("Settings.ini")).contains("MCFolder=" + folder.toUtf8()));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

// Neither place can be written: the error comes while the window is open, and again at the
// end, where the shutdown goes on.
TEST_F(WindowTest, AFailedSaveIsShownAtOnceAndTheShutdownGoesOn)
{
    const QString folder = tempPath("Pack");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(tempPath("a file"), "");
    WindowSetup setup;
    setup.dialogs = &m_dialogs;
    setup.executableFolder = tempPath("no such folder");
    setup.configHome = tempPath("a file"); // no folder can be made inside a file
    setup.executablePath = tempPath("QUARRYSTONE.EXE");
    setup.catalogueUrl = QStringLiteral("http://127.0.0.1:9/mods.xml");
    const QString expected = "Unable to write to " + tempPath("a file/quarrystone/Settings.ini.");
    {
        TfrmQuarrystone window(setup);
        EXPECT_EQ(window.settingsFile(), tempPath("a file/quarrystone/Settings.ini"));
        m_dialogs.pickerAnswers = {folder};
        window.tbtnBrowseFolderClick();
        ASSERT_EQ(m_dialogs.errors.size(), 1);
        EXPECT_EQ(m_dialogs.errors[0].text, expected);
    }
    ASSERT_EQ(m_dialogs.errors.size(), 2);
    EXPECT_EQ(m_dialogs.errors[1].title, "Quarrystone");
    EXPECT_EQ(m_dialogs.errors[1].text, expected);
}

// Installed system-wide, the program's folder refuses new files: the folder goes to the
// user's configuration folder, which is made on the first save, and is found there next time.
TEST_F(WindowTest, AReadOnlyProgramFolderKeepsTheSettingsInTheConfigFolder)
{
    const QString program = tempPath("bin");
    const QString home = tempPath("home");
    const QString folder = tempPath("Pack");
    for (const QString &path : {program, home, folder})
        ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(openToEveryone(tempPath()));
    ASSERT_TRUE(openToEveryone(program)); // read and enter, never write
    ASSERT_TRUE(openToEveryone(folder));
    ASSERT_TRUE(QFile::setPermissions(home, QFile::permissions(program) | QFile::WriteOther));

    Unprivileged unprivileged;
    if (!unprivileged.ok())
        GTEST_SKIP() << "cannot act as an ordinary user here";
    WindowSetup setup;
    setup.dialogs = &m_dialogs;
    setup.executableFolder = program;
    setup.configHome = home;
    setup.catalogueUrl = QStringLiteral("http://127.0.0.1:9/mods.xml");
    const QString expected = home + "/quarrystone/Settings.ini";
    {
        TfrmQuarrystone window(setup);
        EXPECT_EQ(window.settingsFile(), expected);
        m_dialogs.pickerAnswers = {folder};
        window.tbtnBrowseFolderClick();
        EXPECT_TRUE(readFile(expected).contains("MCFolder=" + folder.toUtf8()));
    }
    TfrmQuarrystone next(setup);
    EXPECT_EQ(next.instanceFolder(), folder);
    EXPECT_FALSE(QFile::exists(program + "/Settings.ini"));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

// The bars take their colours from the palette: a dark desktop gives a dark window.
TEST_F(WindowTest, TheBarsFollowADarkOrLightPalette)
{
    const struct
    {
        const char *name;
        QColor button, text;
        bool dark;
    } cases[] = {
        {"dark", QColor(0x2b, 0x2b, 0x2b), QColor(0xe0, 0xe0, 0xe0), true},
        {"light", QColor(0xef, 0xef, 0xef), QColor(0x10, 0x10, 0x10), false},
    };
    const QPalette before = QApplication::palette();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QPalette palette = before;
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
            palette.setColor(role, c.button);
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(role, c.text);
        palette.setColor(QPalette::Mid, c.button.lighter(150));
        QApplication::setPalette(palette);
        auto window = open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (QWidget *bar : std::initializer_list<QWidget *>{window->menuBar(), window->toolBar(),
                                                             window->statusBarWidget()}) {
            const QImage image = bar->grab().toImage();
            // The colour at the middle of the bar's left edge, clear of any text or icon.
            const QColor shown = image.pixelColor(1, image.height() / 2);
            EXPECT_EQ(shown.lightness() < 128, c.dark)
                << bar->objectName().toStdString() << " " << shown.name().toStdString();
        }
    }
    QApplication::setPalette(before);
}

// ---- the window's place and its status panels ----------------------------------------------

TEST_F(WindowTest, ClosingKeepsThePlaceBesideTheDescribedKeysAndTheNextStartRestoresIt)
{
    const QString folder = tempPath("Pack");
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(tempPath("Settings.ini"), settingsNaming(folder));
    {
        auto window = open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->setGeometry(QRect(40, 50, 640, 420));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->geometry() == QRect(40, 50, 640, 420); }));
        window->close();
    }
    const QByteArray saved = readFile(tempPath("Settings.ini"));
    EXPECT_TRUE(saved.startsWith(settingsNaming(folder))) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\n[Window]\r\nGeometry=40,50,640,420")) << saved.toStdString();
    auto next = open();
    EXPECT_EQ(next->geometry(), QRect(40, 50, 640, 420));
    EXPECT_EQ(next->instanceFolder(), folder);
}

// The place is kept in device-independent pixels: a window closed at twice the scale opens as
// large at the single scale, not at half its size. The build runs this once more on a screen of
// scale 2 (QS_TEST_SCALE tells the scale that run expects).
TEST_F(WindowTest, ThePlaceIsKeptInDeviceIndependentPixels)
{
    const double scale = qEnvironmentVariableIsSet("QS_TEST_SCALE")
                             ? qEnvironmentVariable("QS_TEST_SCALE").toDouble()
                             : 1.0;
    // Written by hand with blanks, so that the text read back is the window's own.
    writeFile(tempPath("Settings.ini"), "[Window]\nGeometry= 40, 50, 640, 420\n");
    auto window = open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->devicePixelRatio(), scale);
    EXPECT_EQ(window->geometry(), QRect(40, 50, 640, 420));
    window->close();
    EXPECT_TRUE(readFile(tempPath("Settings.ini")).contains("40,50,640,420\n"))
        << readFile(tempPath("Settings.ini")).toStdString();
}

// With no place saved, the window opens whole on the screen it has, however small: the build
// runs this once more on a 1366 x 768 screen at scale 2.
TEST_F(WindowTest, AFirstStartFitsTheScreen)
{
    auto window = open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->geometry()))
        << window->geometry().width() << "x" << window->geometry().height() << " on "
        << screen.width() << "x" << screen.height();
}

TEST_F(WindowTest, APlaceOffEveryScreenIsBroughtBack)
{
    writeFile(tempPath("Settings.ini"), "[Window]\nGeometry=9000,-7000,5000,4000,maximized\n");
    auto window = open();
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().x();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
}

TEST_F(WindowTest, AFirstRunClosedWithoutAFolderLeavesNoFile)
{
    auto window = open();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->close();
    window.reset();
    EXPECT_FALSE(QFile::exists(tempPath("Settings.ini")));
}

TEST_F(WindowTest, StatusPanelsGrowToTheirTextAndThePathIsShortenedInTheMiddle)
{
    const QString folder =
        tempPath("a rather long folder name that cannot fit/and a second one/Pack at the end");
    ASSERT_TRUE(QDir().mkpath(folder));
    auto window = open();
    window->resize(700, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    QLabel *outcome = window->statusPanel(0);
    outcome->setText(QStringLiteral("2000 installed"));
    const int needed = outcome->fontMetrics().horizontalAdvance(outcome->text());
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->contentsRect().width() >= needed; }))
        << outcome->width() << " < " << needed;

    m_dialogs.pickerAnswers = {folder};
    window->tbtnBrowseFolderClick();
    auto *path = qobject_cast<StatusPanel *>(window->statusPanel(4));
    ASSERT_NE(path, nullptr);
    const QString whole = QDir::toNativeSeparators(folder);
    EXPECT_EQ(path->text(), whole);
    EXPECT_EQ(path->toolTip(), whole);
    EXPECT_TRUE(QTest::qWaitFor([&] { return path->shownText().contains(u'…'); }));
    const QStringList ends = path->shownText().split(u'…');
    ASSERT_EQ(ends.size(), 2);
    EXPECT_TRUE(whole.startsWith(ends[0]) && !ends[0].isEmpty());
    EXPECT_TRUE(whole.endsWith(ends[1]) && !ends[1].isEmpty());
    EXPECT_LE(window->width(), 700);
}

TEST(WindowPlacement, FitsTheSavedPlaceOnAVisibleScreen)
{
    using placement::fitOnScreens;
    const QMargins frame(4, 24, 4, 4);
    const QSize minimum(200, 150);
    const QRect big(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 1000);
    // A 1366 x 768 screen at scale factor 2 offers 683 x 384 less its panel.
    const QRect small(0, 0, 683, 360);
    const struct
    {
        const char *name;
        QRect saved;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"fits as it is", {100, 100, 793, 583}, {big}, {100, 100, 793, 583}},
        {"on the second screen", {2000, 50, 800, 600}, {big, right}, {2000, 50, 800, 600}},
        {"second screen gone", {2000, 50, 800, 600}, {big}, {1116, 50, 800, 600}},
        {"off to the top left", {-500, -300, 800, 600}, {big}, {4, 24, 800, 600}},
        {"small screen at scale 2", {100, 100, 793, 583}, {small}, {4, 24, 675, 332}},
        {"never below the minimum", {0, 0, 793, 583}, {QRect(0, 0, 100, 80)}, {4, 24, 200, 150}},
        {"mostly on the right screen", {1800, 100, 800, 600}, {big, right}, {1924, 100, 800, 600}},
    };
    for (const auto &c : cases) {
        const std::optional<QRect> fitted = fitOnScreens(c.saved, c.screens, frame, minimum);
        ASSERT_TRUE(fitted.has_value()) << c.name;
        EXPECT_EQ(*fitted, c.expected) << c.name << ": " << fitted->x() << "," << fitted->y() << " "
                                       << fitted->width() << "x" << fitted->height();
    }
    EXPECT_FALSE(fitOnScreens({0, 0, 10, 10}, {}, frame, minimum).has_value());
}

TEST(WindowPlacement, TextRoundTripsAndRejectsWhatIsNotAPlace)
{
    using placement::fromText;
    using placement::Placement;
    using placement::toText;
    EXPECT_EQ(toText({QRect(1, -2, 30, 40), false}), "1,-2,30,40");
    EXPECT_EQ(toText({QRect(1, 2, 30, 40), true}), "1,2,30,40,maximized");
    const std::optional<Placement> back = fromText(QStringLiteral(" 1, 2,30,40,maximized"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->geometry, QRect(1, 2, 30, 40));
    EXPECT_TRUE(back->maximized);
    for (const char *bad :
         {"", "1,2,3", "1,2,0,40", "a,2,30,40", "1,2,30,40,minimized", "1,2,30,40,maximized,x"})
        EXPECT_FALSE(fromText(QLatin1String(bad)).has_value()) << bad;
}

// ---- the folder picker ---------------------------------------------------------------------

TEST_F(WindowTest, PickerStartsInTheInstanceFolderThenInTheFolderConfirmedLast)
{
    const QString saved = tempPath("Saved");
    const QString first = tempPath("First");
    ASSERT_TRUE(QDir().mkpath(saved));
    ASSERT_TRUE(QDir().mkpath(first));
    writeFile(tempPath("Settings.ini"), settingsNaming(saved));
    auto window = open();
    ASSERT_EQ(window->instanceFolder(), saved);

    m_dialogs.pickerAnswers = {first, std::nullopt};
    window->tbtnBrowseFolderClick(); // confirms First
    window->tbtnBrowseFolderClick(); // cancelled: nothing changes
    window->tbtnBrowseFolderClick(); // still opens on First
    EXPECT_EQ(m_dialogs.pickerStarts, QStringList({saved, first, first}));
    EXPECT_EQ(window->instanceFolder(), first);
    EXPECT_EQ(window->statusPanel(4)->text(), QDir::toNativeSeparators(first));

    // An instance folder that has gone gives way to the game's own folder.
    ASSERT_TRUE(QDir(first).removeRecursively());
    const QString game = tempPath("home/.minecraft");
    ASSERT_TRUE(QDir().mkpath(game));
    window->tbtnBrowseFolderClick();
    EXPECT_EQ(m_dialogs.pickerStarts.last(), game);
}

class PickerStart : public TempDirTest
{
};

TEST_F(PickerStart, IsTheInstanceElseTheGameFolderElseTheLastElseTheWorkingDirectory)
{
    const QString instance = tempPath("instance");
    const QString home = tempPath("home");
    const QString game = tempPath("home/.minecraft");
    const QString last = tempPath("last");
    const QString gone = tempPath("gone");
    for (const QString &folder : {instance, game, last})
        ASSERT_TRUE(QDir().mkpath(folder));
    const QString bare = tempPath("bare"); // a home without the game
    ASSERT_TRUE(QDir().mkpath(bare));
    const struct
    {
        const char *name;
        QString instance, home, last, start;
    } cases[] = {
        {"instance", instance, home, last, instance},
        {"instance gone", gone, home, last, game},
        {"no instance", {}, home, last, game},
        {"no game folder", {}, bare, last, last},
        {"no home", {}, {}, last, last},
        {"nothing left", gone, bare, gone, QDir::currentPath()},
        {"nothing at all", {}, {}, {}, QDir::currentPath()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickerStart(c.instance, c.home, c.last), c.start);
    }
}

// ---- exit ------------------------------------------------------------------------------

TEST_F(WindowTest, FileExitAndTheCloseBoxBothCloseTheWindow)
{
    for (bool useMenu : {true, false}) {
        auto window = open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        if (useMenu)
            window->findChild<QAction *>("mnuFileExit")->trigger();
        else
            EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible()) << (useMenu ? "menu" : "close box");
    }
}

TEST_F(WindowTest, AltFThenXExits)
{
    auto window = open();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *file = window->findChild<QMenu *>("mnuFile");
    QTest::keyClick(window.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }));
    QTest::keyClick(file, Qt::Key_X);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
}
