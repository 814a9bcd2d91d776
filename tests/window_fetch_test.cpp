#include "window_support.h"

#include "app/uMain.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::CatalogueEntry;
using qs::test::LoopbackServer;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

const QList<CatalogueEntry> kThree{
    {"Alpha", "Mod", "1.0", "First mod", "alpha-1.0.jar", "http://example.invalid/alpha.jar"},
    {"Beta Core", "CoreMod", "2.13.4", "A much longer description than the others", "beta.jar",
     "http://example.invalid/beta.jar"},
    {"Gamma", "Config", "", "Settings\nsecond line", "gamma.cfg",
     "http://example.invalid/gamma.cfg"}};

QStringList rowTexts(const QTableWidget &grid, int row)
{
    QStringList texts;
    for (int column = 0; column < grid.columnCount(); ++column) {
        const QTableWidgetItem *item = grid.item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

bool rowIsEmpty(const QTableWidget &grid, int row)
{
    return rowTexts(grid, row).join(QString()).isEmpty();
}

} // namespace

class WindowFetchTest : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    LoopbackServer m_server;
    std::unique_ptr<TfrmQuarrystone> m_window =
        test::makeWindow(m_dialogs, tempPath(), m_server.url("/mods.xml"));

    void serve(const QList<CatalogueEntry> &entries)
    {
        m_server.enqueue(Reply::ok(test::catalogueXml(entries), "application/xml"));
    }
};

TEST_F(WindowFetchTest, FillsOneRowPerEntryAndSizesTheCellsToTheirText)
{
    serve(kThree);
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());

    QTableWidget &grid = *m_window->modGrid();
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(rowTexts(grid, 0),
              QStringList({"Alpha", "1.0", "alpha-1.0.jar", "Mod", "First mod"}));
    EXPECT_EQ(rowTexts(grid, 2),
              QStringList({"Gamma", "", "gamma.cfg", "Config", "Settings\nsecond line"}));
    ASSERT_NE(m_window->modList(), nullptr);
    EXPECT_EQ(m_window->modList()->ModList()->count(), 3);

    // Widest first line (header included) + 6, at least 10.
    const QFontMetrics cells(grid.font());
    const QFontMetrics header(grid.horizontalHeader()->font());
    EXPECT_EQ(grid.columnWidth(0), cells.horizontalAdvance("Beta Core") + 6);
    EXPECT_EQ(grid.columnWidth(1),
              std::max(cells.horizontalAdvance("2.13.4"), header.horizontalAdvance("Version")) + 6);
    EXPECT_EQ(grid.columnWidth(4),
              cells.horizontalAdvance("A much longer description than the others") + 6);
    // Single-line rows keep 22 pixels; a two-line text makes its row taller.
    EXPECT_EQ(grid.rowHeight(0), 22);
    EXPECT_EQ(grid.rowHeight(1), 22);
    EXPECT_GE(grid.rowHeight(2), std::max(22, 2 * cells.height() + 6));
}

TEST_F(WindowFetchTest, GetModInfoIsDisabledUntilTheResultIsBack)
{
    m_server.enqueue(Reply::raw().pause(300).send(
        "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: 7\r\n\r\n<Mods/>"));
    auto *button = m_window->findChild<QToolButton *>("tbtnGetModInfo");
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::fetchFinished);
    m_window->tbtnGetModInfoClick();
    EXPECT_FALSE(button->isEnabled());
    m_window->tbtnGetModInfoClick(); // ignored while the first runs
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(done.count(), 1);
}

// Nothing can be downloaded from a catalogue that is still loading; whatever the load's end,
// "Download Mods" is back afterwards.
TEST_F(WindowFetchTest, DownloadModsIsDisabledWhileTheCatalogueLoads)
{
    const struct
    {
        const char *name;
        Reply reply;
        int errors;
        bool enabledAfter; // a failed load leaves no catalogue to install
    } cases[] = {
        {"loaded", Reply::ok(test::catalogueXml(kThree), "application/xml"), 0, true},
        {"failed", Reply::status(500, "Internal Server Error"), 1, false},
    };
    auto *button = m_window->findChild<QToolButton *>("tbtnDownloadMods");
    QAction *action = m_window->findChild<QAction *>("mnuFileDownloadMods");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(action, nullptr);
    // Without an instance it cannot act at all.
    EXPECT_FALSE(button->isEnabled());
    const QString instance = tempPath("instance");
    ASSERT_TRUE(QDir().mkpath(instance));
    m_dialogs.pickerAnswers = {instance};
    m_window->tbtnBrowseFolderClick();
    // Nor before a catalogue has loaded.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(action->toolTip(), "Download Mods: load the pack's mods first (F5)");
    bool enabledBefore = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_server.route("/mods.xml", c.reply);
        QSignalSpy done(m_window.get(), &TfrmQuarrystone::fetchFinished);
        EXPECT_EQ(button->isEnabled(), enabledBefore);
        m_window->tbtnGetModInfoClick(); // the answer comes through the event loop
        EXPECT_FALSE(button->isEnabled());
        EXPECT_FALSE(action->isEnabled());
        ASSERT_TRUE(done.wait(20000));
        EXPECT_EQ(button->isEnabled(), c.enabledAfter);
        EXPECT_EQ(action->isEnabled(), c.enabledAfter);
        enabledBefore = c.enabledAfter;
        EXPECT_EQ(m_dialogs.errors.size(), c.errors);
        m_dialogs.errors.clear();
    }
}

TEST_F(WindowFetchTest, ASecondSmallerCatalogueReplacesTheRows)
{
    serve(kThree);
    serve({kThree[1]});
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    QTableWidget &grid = *m_window->modGrid();
    ASSERT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(rowTexts(grid, 0).first(), "Beta Core");
    EXPECT_EQ(m_window->modList()->ModList()->count(), 1);
}

TEST_F(WindowFetchTest, ACatalogueWithoutEntriesLeavesOneEmptyRowAndIsKept)
{
    for (const QByteArray &body : {QByteArray("<Mods><ModList/></Mods>"), QByteArray()}) {
        serve(kThree);
        m_server.enqueue(Reply::ok(body, "application/xml"));
        ASSERT_TRUE(test::fetchCatalogue(*m_window));
        const IXMLModsTypePtr before = m_window->modList();
        ASSERT_TRUE(test::fetchCatalogue(*m_window));
        EXPECT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors.value(0).text.toStdString();
        ASSERT_NE(m_window->modList(), nullptr);
        EXPECT_NE(m_window->modList(), before);
        EXPECT_EQ(m_window->modList()->ModList()->count(), 0);
        EXPECT_EQ(m_window->modGrid()->rowCount(), 1);
        EXPECT_TRUE(rowIsEmpty(*m_window->modGrid(), 0));
    }
}

struct FetchFailure
{
    const char *name;
    Reply reply;
    QString shown; // "" when only the presence of an error is checked (parser wording)
};

class WindowFetchFailure : public WindowFetchTest, public testing::WithParamInterface<FetchFailure>
{
};

TEST_P(WindowFetchFailure, ShowsTheErrorResetsTheGridAndKeepsTheEarlierCatalogue)
{
    serve(kThree);
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    const IXMLModsTypePtr before = m_window->modList();
    ASSERT_NE(before, nullptr);

    m_server.enqueue(GetParam().reply);
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].title, test::kTestTitle);
    if (!GetParam().shown.isEmpty()) {
        EXPECT_EQ(m_dialogs.errors[0].text, GetParam().shown);
    }
    EXPECT_FALSE(m_dialogs.errors[0].text.isEmpty());

    EXPECT_EQ(m_window->modList(), before);
    EXPECT_EQ(m_window->modGrid()->rowCount(), 1);
    EXPECT_TRUE(rowIsEmpty(*m_window->modGrid(), 0));
    EXPECT_TRUE(m_window->findChild<QToolButton *>("tbtnGetModInfo")->isEnabled());

    // The window goes on: the next fetch works again.
    serve({kThree[0]});
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    EXPECT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_window->modGrid()->rowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Window, WindowFetchFailure,
    testing::Values(
        FetchFailure{"ErrorStatus", Reply::status(404, "Not Found"), "HTTP/1.1 404 Not Found."},
        FetchFailure{"CutShort",
                     Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n"
                                "Content-Length: 100\r\n\r\n<Mods><ModList>")
                         .close(),
                     "The catalogue ended after 15 of 100 bytes."},
        FetchFailure{"NotWellFormed", Reply::ok("<Mods><ModList>", "application/xml"), ""},
        FetchFailure{"OnlyLineBreaks", Reply::ok("\r\n\r\n", "application/xml"), ""},
        FetchFailure{"OtherRoot", Reply::ok("<mods><ModList/></mods>", "application/xml"),
                     "Interface not supported."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowFetchTest, RefusedConnectionShowsTheSocketErrorAndKeepsTheCatalogue)
{
    serve(kThree);
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    const IXMLModsTypePtr before = m_window->modList();

    quint16 closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    auto window = test::makeWindow(m_dialogs, tempPath(),
                                   QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort));
    ASSERT_TRUE(test::fetchCatalogue(*window));
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text, "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(window->modList(), nullptr);
    EXPECT_EQ(m_window->modList(), before);
}

// The described text stays the box's own; a second paragraph names the address and the cause.
TEST_F(WindowFetchTest, ErrorsExplainTheAddressAndTheCause)
{
    quint16 closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    m_server.route("/page.html",
                   Reply::ok("<!DOCTYPE html>\n<html><body>Hello</body></html>", "text/html"));
    m_server.route("/gone.xml", Reply::status(404, "Not Found"));
    m_server.route("/busy.xml", Reply::status(503, "Service Unavailable"));
    const struct
    {
        const char *name;
        QString url;
        QString text; // "" where the parser's words are not checked
        QString explanation;
    } cases[] = {
        {"refused", QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort),
         "Socket Error # 10061\r\nConnection refused.",
         QStringLiteral("Could not connect to 127.0.0.1:%1: nothing is listening there.")
             .arg(closedPort)},
        {"web page", m_server.url("/page.html"), "",
         QStringLiteral("127.0.0.1:%1 answered with a web page, not a catalogue: check the "
                        "address.")
             .arg(m_server.port())},
        {"not found", m_server.url("/gone.xml"), "HTTP/1.1 404 Not Found.",
         QStringLiteral("The server at 127.0.0.1:%1 has nothing at /gone.xml.")
             .arg(m_server.port())},
        {"server error", m_server.url("/busy.xml"), "HTTP/1.1 503 Service Unavailable.",
         QStringLiteral("The server at 127.0.0.1:%1 failed (status 503). Try again later, or "
                        "tell the pack's author.")
             .arg(m_server.port())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.errors.clear();
        auto window = test::makeWindow(m_dialogs, tempPath(), c.url);
        ASSERT_TRUE(test::fetchCatalogue(*window));
        ASSERT_EQ(m_dialogs.errors.size(), 1);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(m_dialogs.errors[0].text, c.text);
        }
        EXPECT_FALSE(m_dialogs.errors[0].text.isEmpty());
        EXPECT_EQ(m_dialogs.errors[0].explanation, c.explanation);
    }
}

TEST_F(WindowFetchTest, AnUnreadableValueStopsTheFillButTheNewCatalogueIsKept)
{
    m_server.enqueue(Reply::ok("<Mods><ModList>"
                               "<Mod Title='One'><Version>1</Version><Description>d</Description>"
                               "<FileName>one.jar</FileName><ModType>Mod</ModType></Mod>"
                               "<Mod Title='Two'><Version>2</Version><FileName>two.jar</FileName>"
                               "<ModType>Mod</ModType><Description>text<!-- note --></Description>"
                               "</Mod><Mod Title='Three'/></ModList></Mods>",
                               "application/xml"));
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text,
              "Element \"Description\" does not contain a single text node.");
    ASSERT_NE(m_window->modList(), nullptr);
    EXPECT_EQ(m_window->modList()->ModList()->count(), 3);
    QTableWidget &grid = *m_window->modGrid();
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(rowTexts(grid, 0), QStringList({"One", "1", "one.jar", "Mod", "d"}));
    EXPECT_EQ(rowTexts(grid, 1), QStringList({"Two", "2", "two.jar", "Mod", ""}));
    EXPECT_TRUE(rowIsEmpty(grid, 2));
}

TEST_F(WindowFetchTest, ClosingTheWindowDuringAFetchEndsItPromptly)
{
    m_server.enqueue(Reply::raw().hang());
    m_window->show();
    m_window->tbtnGetModInfoClick();
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_TRUE(m_window->isFetching());
    EXPECT_TRUE(m_window->close());
    m_window.reset(); // must not wait for the server, which never answers
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

TEST_F(WindowFetchTest, WhileTheCatalogueLoadsTheStatusBarSaysSoAndEscapeStopsIt)
{
    m_server.route("/mods.xml", Reply::raw().hang());
    QAction *cancel = m_window->findChild<QAction *>("mnuFileCancelLoading");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    QSignalSpy done(m_window.get(), &TfrmQuarrystone::fetchFinished);
    m_window->tbtnGetModInfoClick();
    ASSERT_TRUE(m_server.waitForRequests(1));
    EXPECT_EQ(m_window->statusBarWidget()->currentMessage(),
              QStringLiteral("Loading the catalogue from 127.0.0.1:%1 ...").arg(m_server.port()));
    EXPECT_EQ(m_window->cursor().shape(), Qt::BusyCursor);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(cancel->shortcut(), QKeySequence(Qt::Key_Escape));

    cancel->trigger();
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));
    // Stopped on purpose: no error box, the status bar and cursor as before.
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
    EXPECT_EQ(m_window->statusBarWidget()->currentMessage(), QString());
    EXPECT_EQ(m_window->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_TRUE(m_window->findChild<QToolButton *>("tbtnGetModInfo")->isEnabled());

    // A later load that goes well fills the grid as always.
    m_server.route("/mods.xml", Reply::ok(test::catalogueXml(kThree), "application/xml"));
    ASSERT_TRUE(test::fetchCatalogue(*m_window));
    EXPECT_EQ(m_window->modGrid()->rowCount(), 3);
    EXPECT_EQ(m_window->statusBarWidget()->currentMessage(), QString());
}
