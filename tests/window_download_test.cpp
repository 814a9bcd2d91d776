#include "window_support.h"

#include "app/BatchController.h"
#include "app/ModGrid.h"
#include "app/ProgressWindow.h"
#include "app/uMain.h"
#include "catalogue/uXML.h"
#include "install/InstallResult.h"
#include "install/InstanceRecord.h"
#include "install/UpdatePlan.h"
#include "platform/cache/FileCache.h"
#include "platform/xml/XMLDocument.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstring>

using namespace qs;
using qs::test::CatalogueEntry;
using qs::test::LoopbackServer;
using qs::test::readFile;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

const QString kNoInstance =
    QStringLiteral("You need to configure a Minecraft instance before you can download any mods.");
const QString kNoModInfo =
    QStringLiteral("You need to get the mod info before trying to download the mods.");

// A bound catalogue from entries of (ModType, URL); a URL of "<b>x</b>" is markup, which
// cannot be read as a value.
struct Catalogue
{
    explicit Catalogue(std::initializer_list<std::pair<const char *, const char *>> entries)
    {
        QString text = QStringLiteral("<Mods><ModList>");
        for (const auto &[type, url] : entries)
            text += QStringLiteral("<Mod><Title>t</Title><ModType>%1</ModType><FileName>ignored.jar"
                                   "</FileName><URL>%2</URL></Mod>")
                        .arg(QString::fromUtf8(type), QString::fromUtf8(url));
        document.loadText(text + QStringLiteral("</ModList></Mods>"));
        mods = BindModsDocument(document);
    }

    xml::XMLDocument document;
    IXMLModsTypePtr mods;
};

} // namespace

class InstallBatch : public TempDirTest
{
};

TEST_F(InstallBatch, PreconditionsAreToldInOrder)
{
    Catalogue catalogue{};
    EXPECT_EQ(downloadPrecondition(tempPath("missing"), catalogue.mods.get()),
              "You need to configure a Minecraft instance before you can download any mods.");
    EXPECT_EQ(downloadPrecondition("", nullptr),
              "You need to configure a Minecraft instance before you can download any mods.");
    EXPECT_EQ(downloadPrecondition(tempPath(), nullptr),
              "You need to get the mod info before trying to download the mods.");
    EXPECT_EQ(downloadPrecondition(tempPath(), catalogue.mods.get()), std::nullopt);
}

class WindowDownloadTest : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    LoopbackServer m_server;
    QString m_instance = tempPath("instance");
    // A failure here is a failure at once: the waits before a retry are the network tests'.
    bool m_noRetries = writeSettings(tempPath("Settings.ini"), "[Settings]\nRetries=0\n");
    std::unique_ptr<TfrmQuarrystone> m_window =
        test::makeWindow(m_dialogs, tempPath(), m_server.url("/mods.xml"));

    static bool writeSettings(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }

    CatalogueEntry entry(const QString &type, const QString &path) const
    {
        return {path.mid(1), type, "1", "d", path.mid(1), m_server.url(path)};
    }

    void chooseInstance()
    {
        ASSERT_TRUE(QDir().mkpath(m_instance));
        m_dialogs.pickerAnswers = {m_instance};
        m_window->tbtnBrowseFolderClick();
        ASSERT_EQ(m_window->instanceFolder(), m_instance);
    }

    void fetch(const QList<CatalogueEntry> &entries)
    {
        m_server.route("/mods.xml", Reply::ok(test::catalogueXml(entries), "application/xml"));
        ASSERT_TRUE(test::fetchCatalogue(*m_window));
        ASSERT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors[0].text.toStdString();
    }

    bool download()
    {
        QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
        m_window->tbtnDownloadModsClick();
        return done.count() > 0 || done.wait(20000);
    }

    QLabel *outcome() const { return m_window->statusPanel(0); }
};

TEST_F(WindowDownloadTest, WithoutAnInstanceFolderItAsksForOne)
{
    fetch({entry("Mod", "/a.jar")});
    m_window->tbtnDownloadModsClick();
    ASSERT_EQ(m_dialogs.messages.size(), 1);
    EXPECT_EQ(m_dialogs.messages[0].title, test::kTestTitle);
    EXPECT_EQ(m_dialogs.messages[0].text, kNoInstance);

    // A chosen folder that has since gone counts as none.
    chooseInstance();
    ASSERT_TRUE(QDir(m_instance).removeRecursively());
    m_window->tbtnDownloadModsClick();
    ASSERT_EQ(m_dialogs.messages.size(), 2);
    EXPECT_EQ(m_dialogs.messages[1].text, kNoInstance);
    EXPECT_FALSE(m_window->installJob().isRunning());
    EXPECT_FALSE(QFileInfo::exists(m_instance));
}

TEST_F(WindowDownloadTest, WithoutModInfoItAsksForIt)
{
    chooseInstance();
    m_window->tbtnDownloadModsClick();
    ASSERT_EQ(m_dialogs.messages.size(), 1);
    EXPECT_EQ(m_dialogs.messages[0].text, kNoModInfo);

    // A failed fetch sets no catalogue either.
    m_server.route("/mods.xml", Reply::status(500, "Internal Server Error"));
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    m_window->tbtnDownloadModsClick();
    ASSERT_EQ(m_dialogs.messages.size(), 2);
    EXPECT_EQ(m_dialogs.messages[1].text, kNoModInfo);
    EXPECT_TRUE(QDir(m_instance).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(WindowDownloadTest, AFullBatchInstallsEachFileAndOnlyUpdatesTheStatusBar)
{
    // With validators, so that the second run can ask whether the files changed.
    const QByteArray validators = "ETag: \"v1\"\r\n";
    m_server.route("/a.jar", Reply::status(200, "OK", "AAAA", validators));
    m_server.route("/c.cfg", Reply::status(200, "OK", "CC", validators));
    chooseInstance();
    fetch({entry("Mod", "/a.jar"), entry("Config", "/c.cfg")});
    ASSERT_TRUE(download());
    EXPECT_TRUE(m_dialogs.messages.isEmpty());
    EXPECT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAA");
    EXPECT_EQ(readFile(m_instance + "/config/c.cfg"), "CC");
    EXPECT_EQ(outcome()->text(), "2 installed");
    EXPECT_EQ(outcome()->toolTip(), "2 files installed");
    EXPECT_TRUE(m_window->findChild<QToolButton *>("tbtnDownloadMods")->isEnabled());

    // A second run has nothing to change, and says so rather than "0 installed".
    m_server.route("/a.jar", Reply::status(304, "Not Modified"));
    m_server.route("/c.cfg", Reply::status(304, "Not Modified"));
    ASSERT_TRUE(download());
    EXPECT_EQ(outcome()->text(), "All 2 up to date");
    EXPECT_EQ(outcome()->toolTip(), "0 files installed, 2 up to date");
}

// File > Work Offline: Get Mod Info shows the catalogue saved when it last loaded, Download Mods
// installs what the file cache holds (a file gone from the instance, of which the cache kept a
// copy, comes back by the SHA-256 its record names), and the server hears nothing. The status
// bar tells it works offline.
TEST_F(WindowDownloadTest, WorkOfflineUsesTheSavedCatalogueAndTheCacheOnly)
{
    m_server.route("/a.jar", Reply::ok("AAAA"));
    m_server.route("/b.jar", Reply::ok("BB"));
    chooseInstance();
    fetch({entry("Mod", "/a.jar"), entry("Mod", "/b.jar")});
    ASSERT_TRUE(download());
    // The cache only knows where an installed file is; a copy of its own is asked for.
    const cache::FileCache files(qEnvironmentVariable("XDG_CACHE_HOME") + "/quarrystone/files",
                                 cache::kDefaultMaxBytes);
    ASSERT_EQ(files.keepChecked(
                  m_instance + "/mods/a.jar",
                  QString::fromLatin1(
                      QCryptographicHash::hash("AAAA", QCryptographicHash::Sha256).toHex())),
              QString());
    ASSERT_TRUE(QFile::remove(m_instance + "/mods/a.jar"));
    m_server.route("/mods.xml", Reply::status(500, "Internal Server Error"));
    const qsizetype requests = m_server.requests().size();
    auto *offline = m_window->findChild<QAction *>("mnuFileWorkOffline");
    ASSERT_NE(offline, nullptr);
    ASSERT_TRUE(offline->isCheckable());
    EXPECT_FALSE(m_window->worksOffline());

    offline->trigger();

    EXPECT_TRUE(m_window->worksOffline());
    EXPECT_TRUE(m_window->statusPanel(1)->text().endsWith(" (offline)"))
        << m_window->statusPanel(1)->text().toStdString();
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    ASSERT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors[0].text.toStdString();
    EXPECT_EQ(m_window->modGrid()->rowCount(), 2);
    EXPECT_TRUE(m_window->statusBarWidget()->currentMessage().startsWith("Working offline"));
    ASSERT_TRUE(download());
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
    EXPECT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAA");
    EXPECT_EQ(readFile(m_instance + "/mods/b.jar"), "BB");
    EXPECT_EQ(outcome()->toolTip(), "1 file installed, 1 up to date");
    EXPECT_EQ(m_server.requests().size(), requests);

    // Back online, the catalogue is asked for again.
    offline->trigger();
    EXPECT_FALSE(m_window->worksOffline());
    EXPECT_FALSE(m_window->statusPanel(1)->text().endsWith(" (offline)"));
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    EXPECT_EQ(m_server.requests().size(), requests + 1);
}

// Offline without a catalogue saved for the address: an error says so, and nothing is asked.
TEST_F(WindowDownloadTest, WorkOfflineWithoutASavedCatalogueSaysSo)
{
    m_window->findChild<QAction *>("mnuFileWorkOffline")->trigger();
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text,
              QStringLiteral("No catalogue from %1 has been saved for working offline.")
                  .arg(m_server.url("/mods.xml")));
    EXPECT_EQ(m_window->modList(), nullptr);
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// The marks of a batch belong to its instance: another folder takes them away, the same one not.
TEST_F(WindowDownloadTest, ChoosingAnotherInstanceClearsTheResults)
{
    m_server.route("/a.jar", Reply::ok("AAAA", "application/java-archive"));
    chooseInstance();
    fetch({entry("Mod", "/a.jar")});
    QTableWidget *grid = m_window->modGrid();
    const int plainWidth = grid->columnWidth(0);
    ASSERT_TRUE(download());
    ASSERT_FALSE(grid->item(0, 0)->icon().isNull());
    ASSERT_GT(grid->columnWidth(0), plainWidth);

    chooseInstance(); // the same folder again
    EXPECT_EQ(grid->item(0, 0)->toolTip(), "Installed");

    const QString other = tempPath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    m_dialogs.pickerAnswers = {other};
    m_window->tbtnBrowseFolderClick();
    ASSERT_EQ(m_window->instanceFolder(), other);
    EXPECT_TRUE(grid->item(0, 0)->icon().isNull());
    EXPECT_EQ(grid->item(0, 0)->toolTip(), "");
    EXPECT_EQ(grid->item(0, 0)->text(), "a.jar");
    EXPECT_EQ(grid->columnWidth(0), plainWidth);

    // The next batch makes room for its marks again.
    ASSERT_TRUE(download());
    EXPECT_EQ(grid->item(0, 0)->toolTip(), "Installed");
    EXPECT_GT(grid->columnWidth(0), plainWidth);
}

// Installed but not recorded is an error, shown as one, not a line of the outcome box.
TEST_F(WindowDownloadTest, ARecordThatCannotBeSavedIsShownAsAnError)
{
    m_server.route("/a.jar", Reply::ok("AAAA", "application/java-archive"));
    chooseInstance();
    // A folder where the record goes: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(m_instance + "/.quarrystone/installed.json"));
    fetch({entry("Mod", "/a.jar")});
    ASSERT_TRUE(download());
    EXPECT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAA");
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_TRUE(m_dialogs.errors[0].text.contains("could not be saved: " +
                                                  QString::fromLocal8Bit(std::strerror(EISDIR))))
        << m_dialogs.errors[0].text.toStdString();
    EXPECT_TRUE(m_dialogs.outcomes.isEmpty());
}

TEST_F(WindowDownloadTest, FailedAndSkippedItemsAreListedInOneMessage)
{
    m_server.route("/good.jar", Reply::ok("GOOD"));
    m_server.route("/missing.jar", Reply::status(404, "Not Found"));
    chooseInstance();
    fetch({entry("Mod", "/good.jar"), entry("CoreMod", "/missing.jar"), entry("mod", "/odd.jar")});
    // The progress window, which stays on top, is gone before the summary box opens.
    bool progressShownWithSummary = false;
    m_dialogs.whileMessageShows = [&] {
        progressShownWithSummary = m_window->progressWindow()->isVisible();
    };
    ASSERT_TRUE(download());
    EXPECT_FALSE(progressShownWithSummary);

    EXPECT_EQ(readFile(m_instance + "/mods/good.jar"), "GOOD");
    EXPECT_FALSE(QFile::exists(m_instance + "/CoreMod/missing.jar"));
    EXPECT_EQ(outcome()->text(), "1 installed, 1 failed, 1 skipped");
    EXPECT_EQ(outcome()->toolTip(), "1 file installed, 1 failed, 1 skipped");
    EXPECT_TRUE(m_dialogs.messages.isEmpty());
    ASSERT_EQ(m_dialogs.outcomes.size(), 1);
    // The short summary groups the causes; the details list every file.
    const QString summary = m_dialogs.outcomes[0].details;
    EXPECT_EQ(m_dialogs.outcomes[0].title, test::kTestTitle);
    EXPECT_EQ(m_dialogs.outcomes[0].summary,
              QStringLiteral("2 files were not installed:\n"
                             "1 file: HTTP/1.1 404 Not Found\n"
                             "127.0.0.1:%1 has nothing at the address of missing.jar: tell the "
                             "pack's author.\n"
                             "1 file: unknown type 'mod'\n"
                             "odd.jar: the catalogue's entry cannot be installed as it is; tell "
                             "the pack's author.")
                  .arg(m_server.port()));
    // Neither a 404 with no mirror nor an unknown type is mended by trying again.
    EXPECT_FALSE(m_dialogs.outcomes[0].offerRetry);
    // Each row shows its result.
    QTableWidget *grid = m_window->modGrid();
    const char *tips[] = {"Installed", "Failed: HTTP/1.1 404 Not Found",
                          "Skipped: unknown type 'mod'"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(grid->item(row, 0)->icon().isNull()) << row;
        EXPECT_EQ(grid->item(row, 0)->toolTip(), tips[row]);
    }
    EXPECT_TRUE(summary.contains("missing.jar")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("404 Not Found")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("unknown type 'mod'")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("good.jar")) << summary.toStdString();
    // Listed in catalogue order: the unknown type, last in the catalogue, comes last.
    EXPECT_LT(summary.indexOf("missing.jar"), summary.indexOf("odd.jar")) << summary.toStdString();
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

// An empty catalogue is more likely a broken server than a pack without mods: it changes
// nothing, and says so.
// What the entry alone says cannot install is marked as soon as the catalogue is shown, before
// any download; the outcome then names the mod and says whose it is to mend, with no retry.
TEST_F(WindowDownloadTest, EntriesThatCannotInstallAreMarkedBeforeDownloading)
{
    m_server.route("/good.jar", Reply::ok("GOOD"));
    chooseInstance();
    CatalogueEntry badHash{"Lantern",
                           "Mod",
                           "1",
                           "d",
                           "lantern.jar",
                           m_server.url("/lantern.jar"),
                           "<SHA256>abc</SHA256>"};
    CatalogueEntry outside{
        "Escape", "Config", "1", "d", "x.cfg", m_server.url("/x.cfg"), "<Path>../x.cfg</Path>"};
    fetch({entry("Mod", "/good.jar"), badHash, entry("mod", "/odd.jar"), outside});
    QTableWidget *grid = m_window->modGrid();
    const QString why[] = {"", "SHA256 is not 64 hexadecimal digits", "unknown type 'mod'",
                           "leaves the instance folder"};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        const QTableWidgetItem *cell = grid->item(row, 0);
        ASSERT_TRUE(cell);
        if (why[row].isEmpty()) {
            EXPECT_TRUE(cell->icon().isNull());
            EXPECT_EQ(cell->toolTip(), "");
            continue;
        }
        EXPECT_FALSE(cell->icon().isNull());
        EXPECT_TRUE(cell->toolTip().startsWith("Cannot be installed: "))
            << cell->toolTip().toStdString();
        EXPECT_TRUE(cell->toolTip().contains(why[row])) << cell->toolTip().toStdString();
    }

    ASSERT_TRUE(download());
    ASSERT_EQ(m_dialogs.outcomes.size(), 1);
    const QString summary = m_dialogs.outcomes[0].summary;
    EXPECT_TRUE(summary.contains("1 file: SHA256 is not 64 hexadecimal digits\n"
                                 "Lantern: the catalogue's entry cannot be installed as it is; "
                                 "tell the pack's author."))
        << summary.toStdString();
    EXPECT_FALSE(m_dialogs.outcomes[0].offerRetry);
    // No request was made for any of them.
    for (const QByteArray &request : m_server.requests())
        EXPECT_FALSE(request.contains("lantern") || request.contains("odd") ||
                     request.contains("x.cfg"))
            << request.constData();
    // Clearing the results leaves the marks.
    grid::clearResults(*grid);
    EXPECT_TRUE(grid->item(1, 0)->toolTip().startsWith("Cannot be installed: "));
    EXPECT_FALSE(grid->item(1, 0)->icon().isNull());
    EXPECT_TRUE(grid->item(0, 0)->icon().isNull());
}

TEST_F(WindowDownloadTest, AnEmptyCatalogueChangesNothingAndTheWindowClosesNormally)
{
    chooseInstance();
    fetch({});
    ASSERT_TRUE(download());
    EXPECT_TRUE(m_dialogs.messages.isEmpty());
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text, "The catalogue is empty; nothing was changed.");
    EXPECT_FALSE(m_window->progressWindow()->isVisible());
    EXPECT_TRUE(m_window->close());
    m_window.reset();
    EXPECT_TRUE(readFile(tempPath("Settings.ini")).contains(m_instance.toUtf8()));
}

TEST_F(WindowDownloadTest, ACatalogueThatDropsMostFilesAsksBeforeAnythingChanges)
{
    chooseInstance();
    for (const char *path : {"/a.jar", "/b.jar", "/c.jar"})
        m_server.route(path, Reply::ok(path));
    fetch({entry("Mod", "/a.jar"), entry("Mod", "/b.jar"), entry("Mod", "/c.jar")});
    ASSERT_TRUE(download());
    const QDir mods(m_instance + "/mods");
    ASSERT_EQ(mods.entryList(QDir::Files), (QStringList{"a.jar", "b.jar", "c.jar"}));

    fetch({entry("Mod", "/a.jar")});
    m_dialogs.confirmAnswer = false;
    ASSERT_TRUE(download());
    ASSERT_EQ(m_dialogs.questions.size(), 1);
    EXPECT_EQ(m_dialogs.questions[0].text,
              "The catalogue no longer lists 2 of the 3 files installed in this instance.\n\n"
              "Move them to the backup folder and go on?");
    EXPECT_EQ(mods.entryList(QDir::Files), (QStringList{"a.jar", "b.jar", "c.jar"}));

    m_dialogs.confirmAnswer = true;
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    // The question, then the batch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 2; }, 20000)) << done.count();
    EXPECT_EQ(mods.entryList(QDir::Files), QStringList{"a.jar"});
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

TEST_F(WindowDownloadTest, DownloadModsIsDisabledWhileABatchRuns)
{
    m_server.route(
        "/slow.jar",
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n").pause(300).send("SLOW"));
    chooseInstance();
    fetch({entry("Mod", "/slow.jar")});
    auto *button = m_window->findChild<QToolButton *>("tbtnDownloadMods");
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(m_window->findChild<QAction *>("mnuFileUndo")->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->progressWindow()->isVisible(); }));
    m_window->tbtnDownloadModsClick(); // ignored: the running batch keeps its items
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(m_window->findChild<QAction *>("mnuFileUndo")->isEnabled());
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(readFile(m_instance + "/mods/slow.jar"), "SLOW");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window->progressWindow()->isVisible(); }));
}

TEST_F(WindowDownloadTest, ClosingDuringABatchCancelsItThenClosesWithTheSettingsSaved)
{
    m_server.route("/stuck.jar",
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n").send("x").hang());
    chooseInstance();
    fetch({entry("Mod", "/stuck.jar"), entry("Mod", "/never.jar")});
    m_window->show();
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    ASSERT_TRUE(m_server.waitForRequests(2)); // the catalogue and the first file
    EXPECT_FALSE(m_window->close());          // waits for the batch to end first
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_window->isVisible(); }));
    m_window.reset();

    EXPECT_TRUE(m_dialogs.messages.isEmpty());
    ASSERT_EQ(m_dialogs.questions.size(), 1); // asked once, before the batch was stopped
    EXPECT_EQ(m_dialogs.questions[0].text,
              "Mods are still downloading. Stop the download and close?");
    EXPECT_EQ(m_server.requests().size(), 2); // the second file was never tried
    EXPECT_FALSE(QFile::exists(m_instance + "/mods/stuck.jar"));
    EXPECT_TRUE(readFile(tempPath("Settings.ini")).contains(m_instance.toUtf8()));
}

TEST_F(WindowDownloadTest, ClosingDuringABatchCanBeCalledOff)
{
    m_server.route(
        "/stuck.jar",
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n").pause(300).send("DONE"));
    chooseInstance();
    fetch({entry("Mod", "/stuck.jar")});
    m_window->show();
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    ASSERT_TRUE(m_server.waitForRequests(2));
    m_dialogs.confirmAnswer = false;
    EXPECT_FALSE(m_window->close());
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
    EXPECT_EQ(m_dialogs.questions.size(), 1);
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(readFile(m_instance + "/mods/stuck.jar"), "DONE"); // the batch went on
}

TEST_F(WindowDownloadTest, RetryFailedDownloadsOnlyTheFailedEntriesAgain)
{
    m_server.route("/good.jar", Reply::ok("GOOD"));
    m_server.enqueue(Reply::status(503, "Service Unavailable"));
    m_server.enqueue(Reply::ok("FLAKY"));
    chooseInstance();
    fetch({entry("Mod", "/good.jar"), entry("Mod", "/flaky.jar")});
    m_dialogs.outcomeAnswers = {OutcomeAnswer::RetryFailed};
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 2; }, 20000));

    ASSERT_EQ(m_dialogs.outcomes.size(), 1); // the retry went well: nothing more to tell
    EXPECT_EQ(readFile(m_instance + "/mods/flaky.jar"), "FLAKY");
    int goodRequests = 0;
    for (const QByteArray &request : m_server.requests())
        goodRequests += request.startsWith("GET /good.jar ");
    EXPECT_EQ(goodRequests, 1);
    EXPECT_EQ(m_window->modGrid()->item(1, 0)->toolTip(), "Installed");
    EXPECT_EQ(m_window->modGrid()->item(0, 0)->toolTip(), "Installed");
    EXPECT_EQ(outcome()->text(), "1 installed");
}

// The retry is a batch like any other: under the progress window, with its Cancel.
TEST_F(WindowDownloadTest, RetryFailedRunsUnderTheProgressWindowAndCanBeCancelled)
{
    m_server.enqueue(Reply::status(503, "Service Unavailable"));
    m_server.enqueue(
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n").send("partial").hang());
    chooseInstance();
    fetch({entry("Mod", "/slow.jar")});
    m_dialogs.outcomeAnswers = {OutcomeAnswer::RetryFailed};
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
    m_window->tbtnDownloadModsClick();
    // The catalogue, the 503, then the retry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().size() == 3; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->progressWindow()->isVisible(); }, 20000));
    EXPECT_TRUE(m_window->installJob().isRunning());

    QTest::keyClick(m_window->progressWindow(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 2; }, 20000));
    EXPECT_FALSE(m_window->installJob().isRunning());
    EXPECT_FALSE(m_window->progressWindow()->isVisible());
}

// However many entries fail, the outcome box says so in a few lines and fits on the screen.
TEST_F(WindowDownloadTest, TwoThousandFailuresGiveABoxNoTallerThanTheScreen)
{
    // A port that nobody listens on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    QList<CatalogueEntry> entries;
    for (int i = 0; i < 2000; ++i)
        entries.append({"m", "Mod", "1", "d", "m",
                        QStringLiteral("http://127.0.0.1:%1/m%2.jar").arg(port).arg(i)});
    chooseInstance();
    fetch(entries);
    ASSERT_TRUE(download());

    ASSERT_EQ(m_dialogs.outcomes.size(), 1);
    const auto &shown = m_dialogs.outcomes[0];
    const QStringList lines = shown.summary.split(u'\n');
    EXPECT_EQ(lines.size(), 3) << shown.summary.toStdString(); // the cause and what to do
    EXPECT_EQ(lines[0],
              QStringLiteral("%1 files were not installed:").arg(QLocale().toString(2000)));
    EXPECT_TRUE(
        lines.value(1).startsWith(QStringLiteral("%1 files: ").arg(QLocale().toString(2000))))
        << shown.summary.toStdString();
    EXPECT_TRUE(lines.value(1).contains(QString::number(port))) << shown.summary.toStdString();
    EXPECT_TRUE(lines.value(2).contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << shown.summary.toStdString();
    EXPECT_EQ(shown.details.count(u'\n') + 1, 2002); // heading, blank line, every file

    const std::unique_ptr<QMessageBox> box =
        makeOutcomeBox(m_window.get(), shown.title, shown.summary, shown.details, shown.offerRetry);
    ASSERT_NE(box->findChild<QPushButton *>("retryFailed"), nullptr);
    box->show();
    QCoreApplication::processEvents();
    const int screenHeight = box->screen()->availableGeometry().height();
    EXPECT_LE(box->frameGeometry().height(), screenHeight);
    // With its details open too.
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::ActionRole)
            button->click();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(box->findChild<QTextEdit *>()->isVisible());
    EXPECT_LE(box->frameGeometry().height(), screenHeight);
    EXPECT_LE(box->sizeHint().height(), screenHeight);
}

// An instance updated from the window: a.jar changes, b.jar is dropped, c.jar is new and
// keep.jar stays as it is.
class WindowUpdateTest : public WindowDownloadTest
{
protected:
    // An entry that declares its file's hash and size, so that the plan knows what changes.
    CatalogueEntry declared(const QString &path, const QByteArray &body)
    {
        m_server.route(path, Reply::ok(body));
        CatalogueEntry e = entry("Mod", path);
        e.extra = QStringLiteral("<SHA256>%1</SHA256><Size>%2</Size>")
                      .arg(QString::fromLatin1(
                          QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()))
                      .arg(body.size());
        return e;
    }

    void installFirst()
    {
        chooseInstance();
        fetch({declared("/a.jar", "AAAA"), declared("/b.jar", "BB"), declared("/keep.jar", "K")});
        ASSERT_TRUE(download());
        ASSERT_TRUE(m_dialogs.plans.isEmpty()); // a first install goes straight on
        ASSERT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAA");
        fetch({declared("/a.jar", "AAAAA"), declared("/keep.jar", "K"), declared("/c.jar", "CCC")});
    }

    // Clicks "Download Mods" and waits until the batch or the plan's "Cancel" ends it.
    bool downloadOrDecline()
    {
        QSignalSpy done(m_window.get(), &TfrmQuarrystone::batchFinished);
        QSignalSpy declined(m_window.get(), &TfrmQuarrystone::downloadDeclined);
        m_window->tbtnDownloadModsClick();
        return QTest::qWaitFor([&] { return done.count() + declined.count() > 0; }, 20000);
    }

    bool undo()
    {
        QSignalSpy done(m_window.get(), &TfrmQuarrystone::undoFinished);
        m_window->findChild<QAction *>("mnuFileUndo")->trigger();
        return done.count() > 0 || done.wait(20000);
    }

    // Every file of the instance, the record included, with its bytes.
    QMap<QString, QByteArray> instanceFiles() const
    {
        QMap<QString, QByteArray> files;
        for (const char *name : {"mods/a.jar", "mods/b.jar", "mods/c.jar", "mods/keep.jar",
                                 ".quarrystone/installed.json"}) {
            if (QFileInfo::exists(m_instance + u'/' + QLatin1String(name)))
                files.insert(name, readFile(m_instance + u'/' + QLatin1String(name)));
        }
        return files;
    }
};

TEST_F(WindowUpdateTest, TheUpdatesPlanIsShownAndCancelChangesNothing)
{
    installFirst();
    const QMap<QString, QByteArray> before = instanceFiles();
    const qsizetype requests = m_server.requests().size();
    m_dialogs.updateAnswer = false;
    ASSERT_TRUE(downloadOrDecline());

    ASSERT_EQ(m_dialogs.plans.size(), 1);
    EXPECT_EQ(m_dialogs.plans[0].title, test::kTestTitle);
    const UpdatePlan &plan = m_dialogs.plans[0].plan;
    const QLocale locale;
    EXPECT_EQ(plan.added, (QList<UpdatePlan::Line>{{"c.jar", ""}}));
    EXPECT_EQ(plan.updated,
              (QList<UpdatePlan::Line>{
                  {"a.jar", locale.formattedDataSize(4) + " -> " + locale.formattedDataSize(5)}}));
    EXPECT_EQ(plan.removed, (QList<UpdatePlan::Line>{{"mods/b.jar", ""}}));
    EXPECT_TRUE(plan.kept.isEmpty());
    EXPECT_EQ(plan.downloadSize, 8);
    EXPECT_EQ(instanceFiles(), before);
    EXPECT_EQ(m_server.requests().size(), requests); // nothing was downloaded
    EXPECT_FALSE(m_window->progressWindow()->isVisible());
    EXPECT_TRUE(m_window->findChild<QToolButton *>("tbtnDownloadMods")->isEnabled());

    // "Update" runs it, with the catalogue's address kept in its generation.
    m_dialogs.updateAnswer = true;
    ASSERT_TRUE(downloadOrDecline());
    EXPECT_EQ(m_dialogs.plans.size(), 2);
    EXPECT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAAA");
    EXPECT_EQ(readFile(m_instance + "/mods/c.jar"), "CCC");
    EXPECT_FALSE(QFileInfo::exists(m_instance + "/mods/b.jar"));
    const InstanceRecord record = InstanceRecord::load(m_instance);
    ASSERT_EQ(record.generations().size(), 2);
    EXPECT_EQ(record.generations().last().catalogueUrl, m_server.url("/mods.xml"));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

TEST_F(WindowUpdateTest, ConfirmUpdatesZeroGoesStraightOn)
{
    m_window.reset();
    ASSERT_TRUE(
        writeSettings(tempPath("Settings.ini"), "[Settings]\nRetries=0\nConfirmUpdates=0\n"));
    m_window = test::makeWindow(m_dialogs, tempPath(), m_server.url("/mods.xml"));
    installFirst();
    ASSERT_TRUE(download());
    EXPECT_TRUE(m_dialogs.plans.isEmpty());
    EXPECT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAAA");
}

TEST_F(WindowUpdateTest, UndoLastUpdatePutsTheFilesBack)
{
    installFirst();
    const QMap<QString, QByteArray> before = instanceFiles();
    ASSERT_TRUE(download());
    ASSERT_EQ(m_window->modGrid()->item(0, 0)->toolTip(), "Installed");
    const QString updateTime = InstanceRecord::load(m_instance).generations().last().time;
    const QString localTime = QDateTime::fromString(updateTime, Qt::ISODate)
                                  .toLocalTime()
                                  .toString("yyyy-MM-dd HH:mm:ss");

    // Asked first; "No" changes nothing.
    m_dialogs.questions.clear();
    m_dialogs.confirmAnswer = false;
    m_window->mnuFileUndoClick();
    ASSERT_EQ(m_dialogs.questions.size(), 1);
    EXPECT_EQ(m_dialogs.questions[0].text,
              "Undo the update of " + localTime +
                  "?\n\nIt puts back 2 files and takes away 1 file that the update added; "
                  "they go to a backup folder.");
    EXPECT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAAA");
    m_dialogs.confirmAnswer = true;

    ASSERT_TRUE(undo());
    ASSERT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors[0].text.toStdString();
    EXPECT_EQ(readFile(m_instance + "/mods/a.jar"), "AAAA");
    EXPECT_EQ(readFile(m_instance + "/mods/b.jar"), "BB");
    EXPECT_FALSE(QFileInfo::exists(m_instance + "/mods/c.jar"));
    EXPECT_EQ(readFile(m_instance + "/mods/keep.jar"), "K");
    ASSERT_EQ(m_dialogs.messages.size(), 1);
    const QString told = m_dialogs.messages[0].text;
    EXPECT_TRUE(told.startsWith("Undid the update of " + localTime + ": ")) << told.toStdString();
    EXPECT_TRUE(told.contains(": 2 restored, 1 removed, 0 kept, 0 failed.\n"))
        << told.toStdString();
    EXPECT_TRUE(told.contains("\nrestored  mods/a.jar")) << told.toStdString();
    EXPECT_TRUE(told.contains("\nremoved  mods/c.jar")) << told.toStdString();
    // The marks of the batch undone are gone.
    EXPECT_EQ(m_window->modGrid()->item(0, 0)->toolTip(), "");
    EXPECT_TRUE(m_window->findChild<QAction *>("mnuFileUndo")->isEnabled());
    for (const char *file : {"mods/a.jar", "mods/b.jar", "mods/keep.jar"})
        EXPECT_EQ(instanceFiles().value(file), before.value(file)) << file;
}

TEST_F(WindowUpdateTest, UndoWithNothingToUndoSaysSo)
{
    chooseInstance();
    // The command cannot act, and its hint says why; run all the same, it says so.
    QAction *undoAction = m_window->findChild<QAction *>("mnuFileUndo");
    EXPECT_FALSE(undoAction->isEnabled());
    EXPECT_EQ(undoAction->toolTip(),
              "Undo Last Update: no update of this instance is recorded yet");
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::undoFinished);
    m_window->mnuFileUndoClick();
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
    EXPECT_TRUE(m_dialogs.messages.isEmpty());
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text, "Nothing to undo: no update of this instance is recorded.");
}

TEST_F(WindowUpdateTest, ConfigsWithANewVersionBesideThemAreToldAndTheirFolderOffered)
{
    const auto config = [&](const QString &path, const QByteArray &body) {
        CatalogueEntry e = declared(path, body);
        e.modType = "Config";
        return e;
    };
    chooseInstance();
    fetch({config("/a.cfg", "one"), config("/b.cfg", "two")});
    ASSERT_TRUE(download());
    // The player changes both; the pack brings new versions of both.
    for (const char *name : {"a.cfg", "b.cfg"})
        ASSERT_TRUE(writeSettings(m_instance + "/config/" + name, "mine"));
    fetch({config("/a.cfg", "one, new"), config("/b.cfg", "two, new")});
    m_dialogs.outcomes.clear();
    m_dialogs.outcomeAnswers = {OutcomeAnswer::OpenFolder};
    ASSERT_TRUE(download());
    ASSERT_EQ(readFile(m_instance + "/config/a.cfg.new"), "one, new");
    ASSERT_EQ(m_dialogs.outcomes.size(), 1);
    EXPECT_TRUE(m_dialogs.outcomes[0].summary.endsWith(
        "\n2 configs have a new version waiting beside them (\".new\")."))
        << m_dialogs.outcomes[0].summary.toStdString();
    EXPECT_TRUE(m_dialogs.outcomes[0].offerOpenFolder);
    EXPECT_EQ(m_dialogs.openedFolders, QStringList({m_instance + "/config"}));
}
