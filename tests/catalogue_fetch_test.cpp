#include "TestConfig.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/uXML.h"
#include "platform/Error.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "platform/job/Job.h"
#include "platform/xml/XMLDocument.h"
#include "run/CatalogueFetchJob.h"
#include "run/CatalogueSource.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using qs::CatalogueFetchJob;
using qs::test::LoopbackServer;
using qs::test::Reply;

namespace {

const QString kPath = QStringLiteral("/mods.xml");

// The request of the window's fetch: online, no key, the text as a QString.
qs::CatalogueRequest request(const QString &url)
{
    qs::CatalogueRequest request;
    request.url = url;
    request.form = qs::CatalogueForm::Text;
    return request;
}

// How each run of a fetch job ended: finished (with the body's text) or failed (with the
// error's text and the failure).
class Ends
{
public:
    struct End
    {
        bool ok = false;
        QString text;
        qs::job::Failure failure = {};
    };

    explicit Ends(CatalogueFetchJob &fetch) : m_ended(&fetch, &qs::job::Job::ended)
    {
        QObject::connect(&fetch, &CatalogueFetchJob::finished,
                         [this](const qs::FetchedCatalogue &fetched) {
                             all.append({true, fetched.text});
                         });
        QObject::connect(&fetch, &qs::job::Job::failed, [this](const qs::job::Failure &failure) {
            all.append({false, failure.text, failure});
        });
    }

    // Waits for the run after those already taken to end; how it ended.
    End next()
    {
        if (all.size() <= m_taken && !m_ended.wait(20000))
            return {false, QStringLiteral("<the fetch did not end>")};
        if (all.size() <= m_taken)
            return {false, QStringLiteral("<ended without finished or failed>")};
        return all.at(m_taken++);
    }
    std::pair<bool, QString> result()
    {
        const End end = next();
        return {end.ok, end.text};
    }

    QList<End> all;

private:
    QSignalSpy m_ended;
    qsizetype m_taken = 0;
};

TEST(CatalogueFetch, DeliversTheBodyOnTheOwnersThread)
{
    LoopbackServer server;
    server.route(kPath, Reply::ok("<Mods>caf\xC3\xA9</Mods>", "text/xml"));
    qs::http::HttpClient client;
    CatalogueFetchJob fetch(client);
    Ends ends(fetch);
    QSignalSpy started(&fetch, &CatalogueFetchJob::started); // the job base's
    Qt::HANDLE deliveredOn = nullptr;
    QObject::connect(&fetch, &CatalogueFetchJob::finished,
                     [&] { deliveredOn = QThread::currentThreadId(); });

    EXPECT_FALSE(fetch.isRunning());
    fetch.start(request(server.url(kPath)));
    EXPECT_TRUE(fetch.isRunning());
    fetch.start(request(server.url(kPath))); // ignored while the first runs
    EXPECT_EQ(ends.result(), std::make_pair(true, QStringLiteral("<Mods>caf\u00e9</Mods>")));
    EXPECT_FALSE(fetch.isRunning());
    EXPECT_EQ(deliveredOn, QThread::currentThreadId());

    // Exactly once per start, and the same object fetches again.
    fetch.start(request(server.url(kPath)));
    EXPECT_TRUE(ends.result().first);
    QCoreApplication::processEvents();
    EXPECT_EQ(ends.all.size(), 2);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(started.size(), 2);
}

TEST(CatalogueFetch, DeliversTheErrorText)
{
    LoopbackServer server;
    server.route(kPath, Reply::status(404, "Not Found"));
    qs::http::HttpClient client;
    CatalogueFetchJob fetch(client);
    Ends ends(fetch);
    fetch.start(request(server.url(kPath)));
    EXPECT_EQ(ends.result(), std::make_pair(false, QStringLiteral("HTTP/1.1 404 Not Found")));
}

// A catalogue trickled a byte every 20 ms never falls silent, yet the fetch ends at its limit.
TEST(CatalogueFetch, ACatalogueThatTakesTooLongFails)
{
    LoopbackServer server;
    server.route(kPath, Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")
                            .trickle(QByteArray(100, 'x'), 20));
    qs::http::HttpClient client;
    CatalogueFetchJob fetch(client);
    Ends ends(fetch);
    qs::CatalogueRequest slow = request(server.url(kPath));
    slow.timeout = std::chrono::milliseconds(300);
    fetch.start(slow);
    EXPECT_EQ(ends.result(),
              std::make_pair(false, QStringLiteral("The request took longer than 0.3 seconds.")));
}

// The window decides by the problem (offering the new address of a catalogue that moved),
// which the failure carries typed; a fetch that worked fails nothing, even after one that did.
TEST(CatalogueFetch, DeliversTheProblemOfAFailedRequest)
{
    LoopbackServer server;
    server.route(kPath, Reply::status(302, "Found", {}, "Location: /v2/mods.xml\r\n"));
    server.route("/v2/mods.xml", Reply::ok("<Mods/>", "text/xml"));
    qs::http::HttpClient client;
    CatalogueFetchJob fetch(client);
    Ends ends(fetch);
    fetch.start(request(server.url(kPath)));
    const Ends::End first = ends.next();
    fetch.start(request(server.url("/v2/mods.xml")));
    const Ends::End second = ends.next();
    ASSERT_FALSE(first.ok);
    EXPECT_EQ(first.failure.code, qs::ErrorCode::Request);
    const auto moved = first.failure.detail.value<qs::http::Problem>();
    EXPECT_EQ(moved.cause, qs::http::Cause::Redirect);
    EXPECT_EQ(moved.url, server.url(kPath));
    EXPECT_EQ(moved.location, server.url("/v2/mods.xml"));
    EXPECT_EQ(first.failure.explanation, qs::http::explanation(moved));
    EXPECT_TRUE(second.ok);
    EXPECT_EQ(ends.all.size(), 2);
}

TEST(CatalogueFetch, AbortEndsAFetchThatWouldWaitForever)
{
    LoopbackServer server;
    server.route(kPath, Reply::raw().hang());
    qs::http::HttpClient client;
    CatalogueFetchJob fetch(client);
    Ends ends(fetch);
    fetch.start(request(server.url(kPath)));
    ASSERT_TRUE(server.waitForRequests(1));
    fetch.abort();
    EXPECT_EQ(ends.result(), std::make_pair(false, QStringLiteral("Operation aborted.")));
}

TEST(CatalogueFetch, AbortRightAfterStartEndsTheFetch)
{
    LoopbackServer server;
    server.route(kPath, Reply::raw().hang());
    qs::http::HttpClient client;
    CatalogueFetchJob fetch(client);
    Ends ends(fetch);
    fetch.start(request(server.url(kPath)));
    fetch.abort();
    EXPECT_EQ(ends.result(), std::make_pair(false, QStringLiteral("Operation aborted.")));
}

TEST(CatalogueFetch, DestroyingARunningFetchAbortsAndWaits)
{
    LoopbackServer server;
    server.route(kPath, Reply::raw().hang());
    qs::http::HttpClient client;
    bool delivered = false;
    {
        CatalogueFetchJob fetch(client);
        QObject::connect(&fetch, &CatalogueFetchJob::finished, [&] { delivered = true; });
        QObject::connect(&fetch, &qs::job::Job::failed, [&] { delivered = true; });
        fetch.start(request(server.url(kPath)));
        ASSERT_TRUE(server.waitForRequests(1));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered); // nothing reaches a destroyed object
}

class CatalogueUrl : public TempDirTest
{
protected:
    QString settings(const QByteArray &text)
    {
        const QString path = tempPath(QStringLiteral("Settings.ini"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
};

TEST_F(CatalogueUrl, ComesFromTheSettingsFileOrTheBuiltInDefault)
{
    EXPECT_EQ(qs::defaultCatalogueUrl(), QStringLiteral(QUARRYSTONE_CATALOGUE_URL_FOR_TEST));
    EXPECT_EQ(qs::catalogueUrl(tempPath(QStringLiteral("missing.ini"))), qs::defaultCatalogueUrl());
    EXPECT_EQ(qs::catalogueUrl(settings("[Settings]\nMCFolder=C:\\x\n")),
              qs::defaultCatalogueUrl());
    EXPECT_EQ(qs::catalogueUrl(settings("[Settings]\nCatalogueURL=  \n")),
              qs::defaultCatalogueUrl());
    EXPECT_EQ(qs::catalogueUrl(settings("[settings]\ncatalogueurl=http://mirror:8080/m.xml\n")),
              QStringLiteral("http://mirror:8080/m.xml"));
}

TEST(LoadCatalogue, BindsTheTextAndReportsParseErrors)
{
    qs::xml::XMLDocument document;
    const qs::IXMLModsTypePtr mods = qs::loadCatalogue(
        document, QStringLiteral("<Mods><ModList><Mod Title=\"Caf\u00e9\"><Version>1</Version>"
                                 "</Mod></ModList></Mods>"));
    ASSERT_TRUE(mods);
    ASSERT_EQ(mods->ModList()->count(), 1);
    EXPECT_EQ(mods->ModList()->Mod(0)->Title(), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(mods->ModList()->Mod(0)->Version(), QStringLiteral("1"));

    EXPECT_THROW(qs::loadCatalogue(document, QStringLiteral("<Mods>")), qs::Error);
    EXPECT_EQ(qs::loadCatalogue(document, QString())->ModList()->count(), 0);
}

// A body cut short of its Content-Length: a failure names the cut, a complete document loads.
TEST(LoadCatalogue, ACutBodyThatFailsSaysWhereItEnded)
{
    const qs::http::HttpClient::BodyCut cut{15, 100};
    qs::xml::XMLDocument document;
    try {
        qs::loadCatalogue(document, QStringLiteral("<Mods><ModList>"), cut);
        ADD_FAILURE() << "a cut catalogue loaded";
    } catch (const qs::Error &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The catalogue ended after 15 of 100 bytes."));
    }
    const qs::IXMLModsTypePtr mods = qs::loadCatalogue(
        document, QStringLiteral("<Mods><ModList><Mod Title=\"A\"/></ModList></Mods>"), cut);
    ASSERT_TRUE(mods);
    EXPECT_EQ(mods->ModList()->count(), 1);
}

// Given the address it came from, a text that is no catalogue is explained naming its server
// and what to do: a web page, a document of another kind, a cut body.
TEST(LoadCatalogue, AFailureNamesTheServerItCameFrom)
{
    const QString address = QStringLiteral("https://mods.example.org/pack/mods.xml");
    const struct
    {
        const char *name;
        QString text;
        std::optional<qs::http::HttpClient::BodyCut> cut;
        QString message; // "" where the parser's words are not checked
        QString explanation;
    } cases[] = {
        {"web page",
         "<html><body>Sign in</body></html>",
         {},
         "Interface not supported",
         "mods.example.org:443 answered with a web page, not a catalogue: check the address."},
        {"another root",
         "<mods><ModList/></mods>",
         {},
         "Interface not supported",
         "What mods.example.org:443 sent is not a catalogue: check the address, or tell the "
         "pack's author."},
        {"not XML",
         "{\"mods\": []}",
         {},
         "",
         "What mods.example.org:443 sent is not a catalogue: check the address, or tell the "
         "pack's author."},
        {"cut", "<Mods><ModList>", qs::http::HttpClient::BodyCut{15, 100},
         "The catalogue ended after 15 of 100 bytes.",
         "mods.example.org:443 stopped before the end of the catalogue. Try again later, or "
         "tell the pack's author."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qs::xml::XMLDocument document;
        try {
            qs::loadCatalogue(document, c.text, c.cut, address);
            ADD_FAILURE() << "it loaded";
        } catch (const qs::Error &error) {
            if (!c.message.isEmpty()) {
                EXPECT_EQ(error.message(), c.message);
            }
            EXPECT_EQ(error.explanation(), c.explanation);
        }
    }
}

// A web page where the catalogue should be keeps the parser's or binding's words and says,
// in plain ones, what came; a document that is no catalogue but no page either adds nothing.
TEST(LoadCatalogue, AWebPageIsToldAsSuch)
{
    const struct
    {
        const char *name;
        QString text;
        QString message; // "" where the parser's words are not checked
        QString explanation;
    } cases[] = {
        {"well-formed page", "<html><body>Sign in</body></html>", "Interface not supported",
         "The address answered with a web page, not a catalogue: check the address."},
        {"page that is no XML", "<!DOCTYPE html>\n<html><head><meta charset=utf-8></head>", "",
         "The address answered with a web page, not a catalogue: check the address."},
        {"another root", "<mods><ModList/></mods>", "Interface not supported", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qs::xml::XMLDocument document;
        try {
            qs::loadCatalogue(document, c.text);
            ADD_FAILURE() << "it loaded";
        } catch (const qs::Error &error) {
            if (!c.message.isEmpty()) {
                EXPECT_EQ(error.message(), c.message);
            }
            EXPECT_FALSE(error.message().isEmpty());
            EXPECT_EQ(error.explanation(), c.explanation);
        }
    }
}

} // namespace

namespace {

// A catalogue of more than 8 MiB whose last entry's line ends in a tag that is not
// well-formed (or does not), and that line's number: the parse rewrites the line's "&amp;"
// before it finds the error.
struct LargeCatalogue
{
    QByteArray text;
    int badLine = 0;
};

LargeCatalogue largeCatalogue(bool wellFormed)
{
    LargeCatalogue catalogue;
    catalogue.text = "<Mods><ModList>\n";
    int lines = 1;
    const QByteArray entry =
        "<Mod Title=\"Pad &amp; more\"><URL>http://x.invalid/a.jar</URL></Mod>\n";
    while (catalogue.text.size() < (qsizetype(17) << 19)) {
        catalogue.text += entry;
        ++lines;
    }
    catalogue.badLine = lines + 1;
    catalogue.text += wellFormed ? "<Mod Title=\"Bad &amp; worse\"><URL>u</URL></Mod>\n"
                                 : "<Mod Title=\"Bad &amp; worse\"><URL>u</URL></Mod><Oops a=b/>\n";
    catalogue.text += "</ModList></Mods>\n";
    return catalogue;
}

} // namespace

// A large catalogue from a server that is not kept for working offline is parsed in its own
// bytes. One that is not well-formed is still quoted as it came, from the copy set aside in
// the cache folder, and nothing is left there; without a cache folder the copy stays in memory.
TEST(CatalogueSource, ALargeCatalogueIsQuotedAsItCameWhereverItsCopyWaits)
{
    const LargeCatalogue bad = largeCatalogue(false);
    const LargeCatalogue good = largeCatalogue(true);
    LoopbackServer server;
    server.route(QStringLiteral("/bad.xml"), Reply::ok(bad.text, "application/xml"));
    server.route(QStringLiteral("/good.xml"), Reply::ok(good.text, "application/xml"));
    for (const bool withCache : {true, false}) {
        SCOPED_TRACE(withCache ? "cache folder" : "no cache folder");
        QTemporaryDir cache;
        qs::CatalogueRequest request;
        request.url = server.url(QStringLiteral("/bad.xml"));
        request.cacheFolder = withCache ? cache.path() : QString();
        qs::CatalogueNotes notes;
        qs::xml::XMLDocument document;
        try {
            qs::CatalogueSource(request).get(document, notes);
            ADD_FAILURE() << "it loaded";
        } catch (const qs::Error &error) {
            EXPECT_TRUE(error.message().endsWith(
                QStringLiteral("\r\nLine: %1\r\n<Mod Title=\"Bad &amp; worse\"><URL>u</URL")
                    .arg(bad.badLine)))
                << qPrintable(error.message());
        }
        request.url = server.url(QStringLiteral("/good.xml"));
        const qs::LoadedCatalogue loaded = qs::CatalogueSource(request).get(document, notes);
        const int count = loaded.mods->ModList()->count();
        EXPECT_EQ(count, bad.badLine - 1);
        EXPECT_EQ(loaded.mods->ModList()->Mod(0)->Title(), QStringLiteral("Pad & more"));
        EXPECT_EQ(loaded.mods->ModList()->Mod(count - 1)->Title(), QStringLiteral("Bad & worse"));
        EXPECT_TRUE(QDir(cache.path())
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
}
