#include "window_support.h"

#include "app/uMain.h"
#include "platform/ini/IniFile.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QUrl>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::LoopbackServer;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

const QByteArray kOneMod = test::catalogueXml(
    {{"Alpha", "Mod", "1.0", "First mod", "alpha.jar", "http://example.invalid/alpha.jar"}});

quint16 closedPort()
{
    LoopbackServer gone;
    return gone.port();
}

} // namespace

// A window as the installed program opens it: the address from the settings file, else the
// built-in one, which here is a loopback port where nothing listens.
class WindowCatalogueAddress : public TempDirTest
{
protected:
    RecordingDialogs m_dialogs;
    LoopbackServer m_server;
    const QString m_builtIn = QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort());

    std::unique_ptr<TfrmQuarrystone> open()
    {
        WindowSetup setup;
        setup.dialogs = &m_dialogs;
        setup.executableFolder = tempPath();
        setup.executablePath = tempPath(QStringLiteral("QUARRYSTONE.EXE"));
        setup.configHome = tempPath(QStringLiteral("config-home"));
        setup.builtInCatalogueUrl = m_builtIn;
        return std::make_unique<TfrmQuarrystone>(setup);
    }

    QString setting(const QString &key) const
    {
        return ini::IniFile(tempPath(QStringLiteral("Settings.ini")))
            .readString(QStringLiteral("Settings"), key, QStringLiteral("<none>"));
    }

    // Waits for the fetch a window started by itself.
    static bool waitForFetch(TfrmQuarrystone &window)
    {
        QSignalSpy done(&window, &TfrmQuarrystone::fetchFinished);
        return !window.isFetching() || done.wait(20000);
    }
};

TEST_F(WindowCatalogueAddress, AnAddressGivenIsUsedKeptAndOfferedAgain)
{
    m_server.route("/mods.xml", Reply::ok(kOneMod, "application/xml"));
    const QString address = m_server.url("/mods.xml");
    {
        auto window = open();
        EXPECT_EQ(window->catalogueAddress(), m_builtIn);
        m_dialogs.addressAnswers = {"  " + address + " "};
        window->mnuFileCatalogueAddressClick();
        ASSERT_EQ(m_dialogs.addressRequests.size(), 1);
        EXPECT_EQ(m_dialogs.addressRequests[0].title, "Catalogue Address");
        EXPECT_EQ(m_dialogs.addressRequests[0].current, m_builtIn);
        EXPECT_EQ(m_dialogs.addressRequests[0].recent, QStringList());
        EXPECT_EQ(window->catalogueAddress(), address);
        ASSERT_TRUE(test::fetchCatalogue(*window));
        EXPECT_TRUE(m_dialogs.errors.isEmpty());
        EXPECT_EQ(window->modGrid()->rowCount(), 1);
    }
    EXPECT_EQ(setting("CatalogueURL"), address);
    EXPECT_EQ(setting("RecentCatalogues"), address);

    auto next = open();
    EXPECT_EQ(next->catalogueAddress(), address);
    next->mnuFileCatalogueAddressClick(); // cancelled: nothing changes
    ASSERT_EQ(m_dialogs.addressRequests.size(), 2);
    EXPECT_EQ(m_dialogs.addressRequests[1].current, address);
    EXPECT_EQ(m_dialogs.addressRequests[1].recent, QStringList{address});
    EXPECT_EQ(next->catalogueAddress(), address);
}

TEST_F(WindowCatalogueAddress, TheLastFiveAddressesAreOfferedNewestFirst)
{
    auto window = open();
    const QStringList used{"http://a.example/m.xml", "http://b.example/m.xml",
                           "http://c.example/m.xml", "http://d.example/m.xml",
                           "http://e.example/m.xml", "http://f.example/m.xml",
                           "http://b.example/m.xml"};
    for (const QString &address : used) {
        m_dialogs.addressAnswers = {address};
        window->mnuFileCatalogueAddressClick();
    }
    window->mnuFileCatalogueAddressClick();
    const QStringList offered{"http://b.example/m.xml", "http://f.example/m.xml",
                              "http://e.example/m.xml", "http://d.example/m.xml",
                              "http://c.example/m.xml"};
    EXPECT_EQ(m_dialogs.addressRequests.last().recent, offered);
    EXPECT_EQ(setting("RecentCatalogues"), offered.join(u' '));
    EXPECT_EQ(open()->catalogueAddress(), "http://b.example/m.xml");
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

// An address the program cannot fetch is refused with the reason and asked for again, showing
// what was typed; nothing is kept.
TEST_F(WindowCatalogueAddress, AnAddressThatIsNotAWebAddressIsRefused)
{
    const struct
    {
        const char *name;
        QString typed;
        QString told;
    } cases[] = {
        {"no scheme", "mods.example.org/mods.xml",
         "mods.example.org/mods.xml is not a catalogue address: it must begin with http:// or "
         "https://."},
        {"another scheme", "ftp://mods.example.org/mods.xml",
         "ftp://mods.example.org/mods.xml is not a catalogue address: it must begin with http:// "
         "or https://."},
        {"a file", "file:///home/player/mods.xml",
         "file:///home/player/mods.xml is not a catalogue address: it must begin with http:// "
         "or https://."},
        {"no server", "http:///mods.xml",
         "http:///mods.xml is not a catalogue address: it names no server."},
        {"a blank inside", "http://mods.example.org/my mods.xml",
         "http://mods.example.org/my mods.xml is not a catalogue address: an address holds no "
         "blanks or control characters (write a blank as %20)."},
        {"nothing", "  ",
         "Type the address of the catalogue, for example https://mods.example.org/mods.xml."},
    };
    auto window = open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.errors.clear();
        m_dialogs.addressRequests.clear();
        m_dialogs.addressAnswers = {c.typed}; // then a cancel
        window->mnuFileCatalogueAddressClick();
        ASSERT_EQ(m_dialogs.errors.size(), 1);
        EXPECT_EQ(m_dialogs.errors[0].title, test::kTestTitle);
        EXPECT_EQ(m_dialogs.errors[0].text, c.told);
        ASSERT_EQ(m_dialogs.addressRequests.size(), 2);
        EXPECT_EQ(m_dialogs.addressRequests[1].current, c.typed);
        EXPECT_EQ(window->catalogueAddress(), m_builtIn);
    }
    EXPECT_FALSE(QFile::exists(tempPath(QStringLiteral("Settings.ini"))));
}

// A first run: the built-in address has nothing behind it. The box says so and offers to set
// the address; the catalogue then comes from the one given.
TEST_F(WindowCatalogueAddress, NothingAtTheBuiltInAddressOffersToSetIt)
{
    m_server.route("/mods.xml", Reply::ok(kOneMod, "application/xml"));
    auto window = open();
    m_dialogs.addressAnswers = {m_server.url("/mods.xml")};
    ASSERT_TRUE(test::fetchCatalogue(*window));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
    ASSERT_EQ(m_dialogs.questions.size(), 1);
    EXPECT_EQ(m_dialogs.questions[0].title, test::kTestTitle);
    EXPECT_EQ(m_dialogs.questions[0].text,
              QStringLiteral("Socket Error # 10061\r\nConnection refused.\n"
                             "Could not connect to 127.0.0.1:%1: nothing is listening there.\n\n"
                             "Set the catalogue address now?")
                  .arg(QUrl(m_builtIn).port()));
    ASSERT_EQ(m_dialogs.addressRequests.size(), 1);
    EXPECT_EQ(m_dialogs.addressRequests[0].current, m_builtIn);
    ASSERT_TRUE(waitForFetch(*window));
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(window->modGrid()->rowCount(), 1);
    EXPECT_EQ(setting("CatalogueURL"), m_server.url("/mods.xml"));
}

TEST_F(WindowCatalogueAddress, DecliningTheOfferOrAnAddressOfOnesOwnOnlyTells)
{
    auto window = open();
    m_dialogs.confirmAnswer = false;
    ASSERT_TRUE(test::fetchCatalogue(*window));
    EXPECT_EQ(m_dialogs.questions.size(), 1);
    EXPECT_TRUE(m_dialogs.addressRequests.isEmpty());
    EXPECT_FALSE(window->isFetching());

    // An address the player chose is not questioned: the error box tells what is wrong.
    const QString own = QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort());
    m_dialogs.addressAnswers = {own};
    window->mnuFileCatalogueAddressClick();
    m_dialogs.confirmAnswer = true;
    ASSERT_TRUE(test::fetchCatalogue(*window));
    EXPECT_EQ(m_dialogs.questions.size(), 1);
    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text, "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(m_dialogs.errors[0].explanation,
              QStringLiteral("Could not connect to 127.0.0.1:%1: nothing is listening there.")
                  .arg(QUrl(own).port()));
}

// Redirects are not followed; the box names the new address and offers to use it from now on.
// Declined, the catalogue shown before stays, as after any failed fetch.
TEST_F(WindowCatalogueAddress, ACatalogueThatMovedIsFollowedOnlyWhenThePlayerSaysSo)
{
    const Reply movedReply = Reply::status(301, "Moved Permanently", {}, "Location: /new.xml\r\n");
    m_server.enqueue(Reply::ok(kOneMod, "application/xml"));
    m_server.enqueue(movedReply);
    m_server.enqueue(movedReply);
    m_server.route("/new.xml", Reply::ok(kOneMod, "application/xml"));
    const QString old = m_server.url("/mods.xml");
    const QString moved = m_server.url("/new.xml");
    const QString asked = QStringLiteral("HTTP/1.1 301 Moved Permanently -> %1.\n"
                                         "The catalogue has moved to %1.\n\n"
                                         "Use %1 as the catalogue address from now on?")
                              .arg(moved);
    auto window = open();
    m_dialogs.addressAnswers = {old};
    window->mnuFileCatalogueAddressClick();
    ASSERT_TRUE(test::fetchCatalogue(*window));
    const IXMLModsTypePtr before = window->modList();
    ASSERT_NE(before, nullptr);

    m_dialogs.confirmAnswer = false;
    ASSERT_TRUE(test::fetchCatalogue(*window));
    ASSERT_EQ(m_dialogs.questions.size(), 1);
    EXPECT_EQ(m_dialogs.questions[0].title, test::kTestTitle);
    EXPECT_EQ(m_dialogs.questions[0].text, asked);
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
    EXPECT_EQ(window->catalogueAddress(), old);
    EXPECT_EQ(setting("CatalogueURL"), old);
    EXPECT_EQ(window->modList(), before);
    EXPECT_EQ(window->modGrid()->rowCount(), 1);
    EXPECT_FALSE(window->isFetching());

    m_dialogs.confirmAnswer = true;
    ASSERT_TRUE(test::fetchCatalogue(*window));
    ASSERT_EQ(m_dialogs.questions.size(), 2);
    EXPECT_EQ(m_dialogs.questions[1].text, asked);
    EXPECT_EQ(window->catalogueAddress(), moved);
    EXPECT_EQ(setting("CatalogueURL"), moved);
    EXPECT_EQ(setting("RecentCatalogues"), moved + u' ' + old);
    ASSERT_TRUE(waitForFetch(*window));
    EXPECT_NE(window->modList(), before);
    EXPECT_EQ(window->modGrid()->rowCount(), 1);
    ASSERT_EQ(m_server.requests().size(), 4); // the catalogue, moved twice, then from its new place
    EXPECT_TRUE(m_server.requests()[3].startsWith("GET /new.xml HTTP/1.1\r\n"));
    EXPECT_TRUE(m_dialogs.errors.isEmpty());
}

TEST_F(WindowCatalogueAddress, TheStatusBarNamesTheCataloguesServer)
{
    auto window = open();
    QLabel *panel = window->statusPanel(1);
    EXPECT_EQ(panel->text(), QStringLiteral("127.0.0.1:%1").arg(QUrl(m_builtIn).port()));
    EXPECT_EQ(panel->toolTip(), "Catalogue: " + m_builtIn);
    m_dialogs.addressAnswers = {"https://mods.example.org/pack/mods.xml"};
    window->mnuFileCatalogueAddressClick();
    EXPECT_EQ(panel->text(), "mods.example.org");
    EXPECT_EQ(panel->toolTip(), "Catalogue: https://mods.example.org/pack/mods.xml");
}
