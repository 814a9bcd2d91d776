#include "window_support.h"

#include "app/Dialogs.h"
#include "app/uMain.h"
#include "platform/Error.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::RecordingDialogs;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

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
    const QList<QAction *> actions = toolBar->actions();
    ASSERT_EQ(actions.size(), 3);
    for (int i = 0; i < 3; ++i) {
        auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(actions[i]));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), names[i]);
        EXPECT_EQ(button->text(), captions[i]);
        EXPECT_EQ(button->toolTip(), captions[i]);
        EXPECT_EQ(button->iconSize(), QSize(64, 64));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_FALSE(button->icon().pixmap(64, 64).isNull()) << names[i].toStdString();
    }
}

TEST_F(WindowTest, MenuIsFileExitWithItsAccelerators)
{
    auto window = open();
    auto *file = window->findChild<QMenu *>("mnuFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->title(), "&File");
    ASSERT_EQ(file->actions().size(), 1);
    EXPECT_EQ(file->actions().first()->text(), "E&xit");
    EXPECT_EQ(file->actions().first()->objectName(), "mnuFileExit");
    EXPECT_EQ(window->windowTitle(), "Quarrystone");
    EXPECT_EQ(window->applicationTitle(), "Quarrystone");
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

TEST_F(WindowTest, AFailedSaveIsShownAndTheShutdownGoesOn)
{
    const QString folder = tempPath("Pack");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The settings file's folder is never created, so the save cannot write.
    const QString missing = tempPath("no such folder");
    {
        auto window = test::makeWindow(m_dialogs, missing);
        m_dialogs.pickerAnswers = {folder};
        window->tbtnBrowseFolderClick();
    }
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].title, "Quarrystone");
    EXPECT_EQ(m_dialogs.errors[0].text, "Unable to write to " + missing + "/Settings.ini.");
}

// ---- the folder picker ---------------------------------------------------------------------

TEST_F(WindowTest, PickerStartsInTheWorkingDirectoryThenInTheFolderConfirmedLast)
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
    EXPECT_EQ(m_dialogs.pickerStarts, QStringList({QDir::currentPath(), first, first}));
    EXPECT_EQ(window->instanceFolder(), first);
    EXPECT_EQ(window->statusPanel(4)->text(), QDir::toNativeSeparators(first));

    // A last folder that has gone gives way to the working directory.
    ASSERT_TRUE(QDir(first).removeRecursively());
    window->tbtnBrowseFolderClick();
    EXPECT_EQ(m_dialogs.pickerStarts.last(), QDir::currentPath());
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
