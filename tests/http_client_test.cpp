#include "platform/Error.h"
#include "platform/http/ContentCoding.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "support/Compressed.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <thread>

using qs::Error;
using qs::http::HttpClient;
using qs::test::compressed;
using qs::test::LoopbackServer;
using qs::test::Reply;
using qs::test::ScopedEnv;

namespace {

const QString kPath = QStringLiteral("/mods.xml");

// The text of the Error a call throws, or nothing when it succeeds.
template <typename Call> std::optional<QString> errorOf(Call call)
{
    try {
        call();
    } catch (const Error &error) {
        return error.message();
    }
    return std::nullopt;
}

QByteArray expectedRequest(const LoopbackServer &server, const QByteArray &target,
                           const QByteArray &cookie = {})
{
    QByteArray request = "GET " + target + " HTTP/1.1\r\n" +
                         "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n" +
                         "Accept: text/html, */*\r\n"
                         "Accept-Encoding: identity\r\n"
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (!cookie.isEmpty())
        request += "Cookie: " + cookie + "\r\n";
    return request + "\r\n";
}

Reply encoded(const QByteArray &coding, const QByteArray &body)
{
    return Reply::status(200, "OK", body,
                         "Content-Type: text/xml\r\nContent-Encoding: " + coding + "\r\n");
}

const QByteArray kCatalogue = "<Mods><ModList><Mod Title=\"caf\xC3\xA9\"/></ModList></Mods>";
const QString kCatalogueText = QString::fromUtf8(kCatalogue);

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(HttpClient, SendsExactRequestAndReusesTheConnection)
{
    LoopbackServer server;
    server.route(kPath, Reply::ok("<Mods/>", "text/xml"));
    HttpClient client;
    EXPECT_EQ(client.get(server.url(kPath)), "<Mods/>");
    EXPECT_EQ(client.get(server.url(kPath)), "<Mods/>");

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0], expectedRequest(server, "/mods.xml"));
    EXPECT_EQ(server.requests()[1], expectedRequest(server, "/mods.xml"));
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HttpClient, SendsQueryInRequestTarget)
{
    LoopbackServer server;
    server.route("/mods.xml?pack=1", Reply::ok("x"));
    HttpClient client;
    EXPECT_EQ(client.get(server.url("/mods.xml?pack=1")), "x");
    EXPECT_EQ(server.requests().value(0), expectedRequest(server, "/mods.xml?pack=1"));
}

TEST(HttpClient, SendsCookiesLastInOrderIncludingThoseOfErrorReplies)
{
    LoopbackServer server;
    server.enqueue(Reply::status(404, "Not Found", {},
                                 "Set-Cookie: a=1; Path=/\r\n"
                                 "Set-Cookie: b=2; Path=/mods.xml\r\n"));
    server.enqueue(Reply::status(200, "OK", "one", "Set-Cookie: c=3\r\nSet-Cookie: a=9\r\n"));
    server.enqueue(Reply::ok("two"));
    HttpClient client;
    EXPECT_EQ(errorOf([&] { client.get(server.url(kPath)); }), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(client.get(server.url(kPath)), "one");
    EXPECT_EQ(client.get(server.url(kPath)), "two");

    const QList<QByteArray> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0], expectedRequest(server, "/mods.xml"));
    EXPECT_EQ(requests[1], expectedRequest(server, "/mods.xml", "b=2; a=1"));
    // "a" was replaced and keeps its age; "c" has the default path "/".
    EXPECT_EQ(requests[2], expectedRequest(server, "/mods.xml", "b=2; a=9; c=3"));
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HttpClient, ReconnectsSilentlyWhenTheServerClosed)
{
    LoopbackServer server;
    server.enqueue(Reply::ok("first").close());
    server.enqueue(Reply::status(200, "OK", "second", "Connection: close\r\n"));
    server.enqueue(Reply::ok("third"));
    HttpClient client;
    EXPECT_EQ(client.get(server.url(kPath)), "first");
    EXPECT_EQ(client.get(server.url(kPath)), "second");
    EXPECT_EQ(client.get(server.url(kPath)), "third");
    EXPECT_EQ(server.connectionCount(), 3);
}

TEST(HttpClient, RetriesOnANewConnectionWhenAKeptOneClosesUnanswered)
{
    LoopbackServer server;
    server.enqueue(Reply::ok("first"));
    server.enqueue(Reply::raw().close());
    server.enqueue(Reply::ok("second"));
    HttpClient client;
    EXPECT_EQ(client.get(server.url(kPath)), "first");
    EXPECT_EQ(client.get(server.url(kPath)), "second");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpClient, HostHeaderNamesThePortUnlessItIsTheSchemesDefault)
{
    using qs::http::hostHeaderFor;
    EXPECT_EQ(hostHeaderFor(QStringLiteral("http://mods.example.org/mods.xml")),
              "mods.example.org");
    EXPECT_EQ(hostHeaderFor(QStringLiteral("http://mods.example.org:80/mods.xml")),
              "mods.example.org");
    EXPECT_EQ(hostHeaderFor(QStringLiteral("http://mods.example.org:8080/mods.xml")),
              "mods.example.org:8080");
    EXPECT_EQ(hostHeaderFor(QStringLiteral("https://mods.example.org/mods.xml")),
              "mods.example.org");
    EXPECT_EQ(hostHeaderFor(QStringLiteral("https://mods.example.org:80/mods.xml")),
              "mods.example.org:80");
}

TEST(HttpClient, KeepsTheConnectionAfterAnErrorStatus)
{
    LoopbackServer server;
    server.enqueue(Reply::status(500, "Internal Server Error", "a body nobody reads"));
    server.enqueue(Reply::ok("fine"));
    HttpClient client;
    EXPECT_EQ(errorOf([&] { client.get(server.url(kPath)); }),
              "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(client.get(server.url(kPath)), "fine");
    EXPECT_EQ(server.connectionCount(), 1);
}

struct ResponseCase
{
    const char *name;
    Reply reply;
    std::optional<QString> body;  // expected text on success
    std::optional<QString> error; // expected error text on failure
};

void PrintTo(const ResponseCase &c, std::ostream *out)
{
    *out << c.name;
}

ResponseCase success(const char *name, const Reply &reply, const QString &body)
{
    return {name, reply, body, std::nullopt};
}

ResponseCase failure(const char *name, const Reply &reply, const QString &error)
{
    return {name, reply, std::nullopt, error};
}

class Responses : public testing::TestWithParam<ResponseCase>
{
};

TEST_P(Responses, GiveTheExpectedResult)
{
    const ResponseCase &c = GetParam();
    LoopbackServer server;
    server.enqueue(c.reply);
    HttpClient client;
    QString body;
    const std::optional<QString> error = errorOf([&] { body = client.get(server.url(kPath)); });
    EXPECT_EQ(error, c.error);
    if (c.body) {
        EXPECT_EQ(body, *c.body);
    }
    EXPECT_EQ(server.requests().size(), 1); // nothing is followed or retried
}

const QByteArray kLongText(20000, 'x');
const QByteArray kHugeText(200000, 'x');

INSTANTIATE_TEST_SUITE_P(
    HttpClient, Responses,
    testing::Values(
        success("Ok", Reply::ok("hello"), "hello"),
        success("Created", Reply::status(201, "Created", "made"), "made"),
        success("Accepted", Reply::status(202, "Accepted", "later"), "later"),
        success("NoContent", Reply::raw("HTTP/1.1 204 No Content\r\n\r\n"), ""),
        success("ContinueIsSkipped",
                Reply::raw("HTTP/1.1 100 Continue\r\n\r\n"
                           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                "ok"),
        success("Http10", Reply::raw("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), "ok"),
        success("Chunked", Reply::chunked({"<Mods>", "</Mods>"}), "<Mods></Mods>"),
        success("CloseDelimited",
                Reply::raw("HTTP/1.1 200 OK\r\n\r\n").send("until ").send("the end").close(),
                "until the end"),
        success("CutShortBodyIsReturnedAsReceived",
                Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this").close(),
                "only this"),
        success("CutShortChunkedBody",
                Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "5\r\nhello\r\n10\r\nhal")
                    .close(),
                "hellohal"),
        success("ContentLengthShorterThanBodyGivesTheAnnouncedBytes",
                Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA"), "ok"),
        success("GzipIsUnpacked", encoded("gzip", compressed(kCatalogue, 15 + 16)), kCatalogueText),
        success("XGzipIsUnpacked", encoded("X-GZIP", compressed(kCatalogue, 15 + 16)),
                kCatalogueText),
        success("DeflateIsUnpacked", encoded("deflate", compressed(kCatalogue, 15)),
                kCatalogueText),
        success("BareDeflateIsUnpacked", encoded("deflate", compressed(kCatalogue, -15)),
                kCatalogueText),
        success("TwoCodingsAreUndoneLastFirst",
                encoded("deflate, identity, gzip", compressed(compressed(kCatalogue, 15), 15 + 16)),
                kCatalogueText),
        success("IdentityIsNothingToUndo", encoded("identity", kCatalogue), kCatalogueText),
        failure("UnknownCodingIsNamed", encoded("br", "\x1b\x2b\x00"),
                "The catalogue came compressed (br)"),
        failure("UnknownCodingAfterAKnownOne",
                encoded("gzip, zstd", compressed(kCatalogue, 15 + 16)),
                "The catalogue came compressed (zstd)"),
        failure("DamagedGzip", encoded("gzip", compressed(kCatalogue, 15 + 16).left(20)),
                "The catalogue came compressed (gzip) and could not be unpacked"),
        failure("GzipThatIsNotCompressed", encoded("gzip", kCatalogue),
                "The catalogue came compressed (gzip) and could not be unpacked"),
        failure("CompressedBodyCutShort",
                Reply::raw("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 500\r\n"
                           "\r\n" +
                           compressed(kCatalogue, 15 + 16).left(20))
                    .close(),
                "The catalogue ended after 20 of 500 bytes."),
        success("NoContentTypeReadsAsXml",
                Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\ncaf\xC3\xA9"),
                QStringLiteral("caf\u00e9")),
        success("TextXmlUtf8KeepsAccents", Reply::ok("caf\xC3\xA9", "text/xml"),
                QStringLiteral("caf\u00e9")),
        success("TextPlainIsLatin1", Reply::ok("caf\xC3\xA9", "text/plain"),
                QStringLiteral("caf\u00c3\u00a9")),
        failure("NotFound", Reply::status(404, "Not Found"), "HTTP/1.1 404 Not Found"),
        failure("RedirectIsNotFollowedAndNamesItsLocation",
                Reply::status(301, "Moved Permanently", {},
                              "Location: https://mods.example.org/mods.xml\r\n"),
                "HTTP/1.1 301 Moved Permanently -> https://mods.example.org/mods.xml"),
        failure("RedirectWithoutLocation", Reply::status(302, "Found"), "HTTP/1.1 302 Found"),
        failure("RedirectToALongAddressIsShortened",
                Reply::status(307, "Temporary Redirect", {},
                              "Location: https://mods.example.org/" + QByteArray(300, 'p') +
                                  "/mods.xml\r\n"),
                "HTTP/1.1 307 Temporary Redirect -> https://mods.example.org/" + QString(63, u'p') +
                    ".../mods.xml"),
        failure("StatusLineKeptExactly",
                Reply::raw("HTTP/1.0 503  Busy, come back later \r\nContent-Length: 0\r\n\r\n"),
                "HTTP/1.0 503  Busy, come back later "),
        failure("LongHeaderLine",
                Reply::raw("HTTP/1.1 200 OK\r\nX-Long: " + kLongText +
                           "\r\nContent-Length: 0\r\n\r\n"),
                "Max line length exceeded."),
        failure("HugeHeaderLine",
                Reply::raw("HTTP/1.1 200 OK\r\nX-Long: " + kHugeText +
                           "\r\nContent-Length: 0\r\n\r\n"),
                "Max line length exceeded."),
        failure("LongStatusLine", Reply::raw("HTTP/1.1 200 " + kLongText + "\r\n\r\n"),
                "Max line length exceeded."),
        failure("CloseBeforeStatusLine", Reply::raw().close(), "Connection Closed Gracefully."),
        failure("CloseInsideHeaders", Reply::raw("HTTP/1.1 200 OK\r\nContent-Le").close(),
                "Connection Closed Gracefully."),
        failure("GarbageStatusLine", Reply::raw("SSH-2.0-Server\r\nmore\r\n").hang(),
                "SSH-2.0-Server"),
        failure("GarbageThenClose", Reply::raw("garbage").close(), "garbage"),
        // Found by the fuzzer: a reply of blank bytes once failed with an empty text.
        failure("CarriageReturnThenClose", Reply::raw("\r").close(),
                "Connection Closed Gracefully."),
        failure("BlankLinesThenClose", Reply::raw("\r\r\n\n").close(),
                "Connection Closed Gracefully."),
        failure("StrayCarriageReturnsBeforeAStatusLine",
                Reply::raw("\r\r\nHTTP/1.1 404 Not Found\r\n\r\n").close(),
                "HTTP/1.1 404 Not Found"),
        failure("LongGarbage", Reply::raw(kLongText).hang(), "Max line length exceeded."),
        failure("LongGarbageLine", Reply::raw(kLongText + "\r\n").hang(),
                "Max line length exceeded."),
        failure("AnnouncedBodyTooLarge",
                Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 500000000\r\n\r\n").hang(),
                "Response too large"),
        failure(
            "StreamedBodyTooLarge",
            Reply::raw("HTTP/1.1 200 OK\r\n\r\n").sendPattern(HttpClient::kMaxBodySize + 1).close(),
            "Response too large"),
        failure("ErrorWithHugeBodyStillReportsStatus",
                Reply::raw("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 500000000\r\n\r\n").hang(),
                "HTTP/1.1 502 Bad Gateway")),
    [](const testing::TestParamInfo<ResponseCase> &info) { return std::string(info.param.name); });

TEST(HttpClient, ConnectionErrorsUseWindowsSocketNumbers)
{
    HttpClient client;
    EXPECT_EQ(errorOf([&] {
                  client.get(QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort()));
              }),
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(errorOf([&] { client.get(QStringLiteral("http://no-such-host.invalid/mods.xml")); }),
              "Socket Error # 11001\r\nHost not found.");
}

// What a failed get() throws, told apart by what a person can do about it.
TEST(HttpClient, FailuresSayWhyAndWhereInPlainWords)
{
    LoopbackServer server;
    server.route("/moved.xml",
                 Reply::status(301, "Moved Permanently", {}, "Location: /v2/mods.xml\r\n"));
    server.route("/gone.xml", Reply::status(404, "Not Found"));
    server.route("/busy.xml", Reply::status(503, "Service Unavailable"));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort());
    using qs::http::Cause;
    const struct
    {
        const char *name;
        QString url;
        Cause cause;
        QString location;
        QString explanation;
    } cases[] = {
        {"refused", refused, Cause::NothingListening, "",
         QStringLiteral("Could not connect to 127.0.0.1:%1: nothing is listening there.")
             .arg(QUrl(refused).port())},
        {"unknown host", "http://no-such-host.invalid/mods.xml", Cause::UnknownHost, "",
         "The host name no-such-host.invalid is not known."},
        {"redirect", server.url("/moved.xml"), Cause::Redirect, server.url("/v2/mods.xml"),
         "The catalogue has moved to " + server.url("/v2/mods.xml") + "."},
        {"not found", server.url("/gone.xml"), Cause::NotFound, "",
         QStringLiteral("The server at 127.0.0.1:%1 has nothing at /gone.xml.").arg(server.port())},
        {"server error", server.url("/busy.xml"), Cause::ServerError, "",
         QStringLiteral("The server at 127.0.0.1:%1 failed (status 503). Try again later, or "
                        "tell the pack's author.")
             .arg(server.port())},
    };
    HttpClient client;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            client.get(c.url);
            ADD_FAILURE() << "no error";
        } catch (const qs::http::RequestError &error) {
            EXPECT_EQ(error.problem().cause, c.cause);
            EXPECT_EQ(error.problem().url, c.url);
            EXPECT_EQ(error.problem().location, c.location);
            EXPECT_EQ(error.explanation(), c.explanation);
        }
    }
}

// Whatever stops a catalogue request, the person is told where and what to do in a second
// line: the text of the failure alone ("Read timed out.") names neither.
TEST(HttpClient, EveryFailureHasASecondLineNamingTheServer)
{
    LoopbackServer server;
    server.route("/stalled.xml",
                 Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<Mods>").hang());
    server.route("/busy.xml", Reply::status(503, "Service Unavailable"));
    server.route("/forbidden.xml", Reply::status(403, "Forbidden"));
    server.route("/gone.xml", Reply::status(404, "Not Found"));
    server.route("/closed.xml", Reply::raw().close());
    server.route("/cut-headers.xml", Reply::raw("HTTP/1.1 200 OK\r\nContent-Le").close());
    server.route("/garbage.xml", Reply::raw("SSH-2.0-Server\r\nmore\r\n").hang());
    server.route("/huge.xml",
                 Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 500000000\r\n\r\n").hang());
    const QString refused = QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closedPort());
    const QString here = QStringLiteral("127.0.0.1:%1").arg(server.port());
    using qs::http::Cause;
    const struct
    {
        const char *name;
        QString url;
        QString text;
        Cause cause;
        QString advice; // what the line ends with
    } cases[] = {
        {"stalled", server.url("/stalled.xml"), "Read timed out.", Cause::Stalled,
         "stopped sending. Try again later, or tell the pack's author."},
        {"server error", server.url("/busy.xml"), "HTTP/1.1 503 Service Unavailable",
         Cause::ServerError, "Try again later, or tell the pack's author."},
        {"refused by the server", server.url("/forbidden.xml"), "HTTP/1.1 403 Forbidden",
         Cause::Refused, "Check the address, or tell the pack's author."},
        {"not found", server.url("/gone.xml"), "HTTP/1.1 404 Not Found", Cause::NotFound,
         "has nothing at /gone.xml."},
        {"closed before answering", server.url("/closed.xml"), "Connection Closed Gracefully.",
         Cause::Closed, "Try again later, or tell the pack's author."},
        {"closed inside the headers", server.url("/cut-headers.xml"),
         "Connection Closed Gracefully.", Cause::Closed,
         "Try again later, or tell the pack's author."},
        {"not a web server", server.url("/garbage.xml"), "SSH-2.0-Server", Cause::NotHttp,
         "is not a web server: check the address."},
        {"too large", server.url("/huge.xml"), "Response too large", Cause::TooLarge,
         "check the address."},
        {"nothing listening", refused, "", Cause::NothingListening, "nothing is listening there."},
    };
    HttpClient client;
    client.setReadTimeout(std::chrono::milliseconds(200));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            client.get(c.url);
            ADD_FAILURE() << "no error";
        } catch (const qs::http::RequestError &error) {
            if (!c.text.isEmpty()) {
                EXPECT_EQ(error.message(), c.text);
            }
            EXPECT_EQ(error.problem().cause, c.cause);
            const QString host = c.url == refused ? QUrl(refused).authority() : here;
            EXPECT_TRUE(error.explanation().contains(host)) << error.explanation().toStdString();
            EXPECT_TRUE(error.explanation().endsWith(c.advice))
                << error.explanation().toStdString();
        } catch (const qs::Error &error) {
            ADD_FAILURE() << "no second line: " << error.message().toStdString();
        }
    }
}

TEST(HttpClient, RejectsAddressesItCannotFetch)
{
    HttpClient client;
    EXPECT_EQ(errorOf([&] { client.get(QStringLiteral("file:///etc/passwd")); }),
              "Unsupported protocol: file");
    EXPECT_EQ(errorOf([&] { client.get(QStringLiteral("not a url")); }), "Invalid URL: not a url");
}

// A NUL would cut the address where curl reads it; any control character is refused whole.
TEST(HttpClient, RefusesAddressesHoldingControlCharacters)
{
    LoopbackServer server;
    HttpClient client;
    const QString good = server.url(kPath);
    const struct
    {
        const char *name;
        QString url;
        QString shown;
    } cases[] = {
        {"NUL", good + QChar(0) + "evil", good + "\\x00evil"},
        {"escape", good + "\x1b[2J", good + "\\x1B[2J"},
        {"line break", good + "\r\nX-Injected: 1", good + "\\x0D\\x0AX-Injected: 1"},
        {"C1 control", good + QChar(0x85), good + "\\x85"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { client.get(c.url); }),
                  "Invalid URL, it holds a control character: " + c.shown);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(HttpClient, RedirectToARelativeLocationNamesTheWholeAddress)
{
    LoopbackServer server;
    server.route(kPath, Reply::status(302, "Found", {}, "Location: /v2/mods.xml\r\n"));
    HttpClient client;
    EXPECT_EQ(errorOf([&] { client.get(server.url(kPath)); }),
              "HTTP/1.1 302 Found -> " + server.url(QStringLiteral("/v2/mods.xml")));
}

// What lastContentType(), lastETag() and lastModified() hand out is the final reply's: an
// interim reply's headers do not count, and of a header sent twice the last one does.
TEST(HttpClient, TheHeadersHandedOutAreTheFinalReplys)
{
    LoopbackServer server;
    server.route(kPath, Reply::raw("HTTP/1.1 100 Continue\r\nETag: \"interim\"\r\n"
                                   "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n\r\n"
                                   "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                   "Content-Type: text/xml\r\nETag: \"v1\"\r\n"
                                   "Content-Length: 2\r\n\r\nok"));
    HttpClient client;
    EXPECT_EQ(client.get(server.url(kPath)), "ok");
    EXPECT_EQ(client.lastContentType(), "text/xml");
    EXPECT_EQ(client.lastETag(), "\"v1\"");
    EXPECT_EQ(client.lastModified(), "");
}

// The proxies the environment names, and none else: a test machine's own stay out of the way.
struct ProxyEnvironment
{
    ScopedEnv http, https, all, allUpper, none, noneUpper;
    ProxyEnvironment(std::optional<QByteArray> httpProxy, std::optional<QByteArray> httpsProxy,
                     std::optional<QByteArray> noProxy = std::nullopt)
        : http("http_proxy", httpProxy), https("https_proxy", httpsProxy),
          all("all_proxy", std::nullopt), allUpper("ALL_PROXY", std::nullopt),
          none("no_proxy", noProxy), noneUpper("NO_PROXY", std::nullopt)
    {
    }
};

TEST(HttpClient, GoesThroughTheProxyTheEnvironmentNames)
{
    LoopbackServer proxy;
    proxy.enqueue(Reply::ok(kCatalogue, "text/xml; charset=utf-8"));
    const ProxyEnvironment environment(proxy.url({}).toUtf8(), std::nullopt);
    HttpClient client;
    EXPECT_EQ(client.get(QStringLiteral("http://mods.example.org/pack/mods.xml?v=2")),
              kCatalogueText);
    ASSERT_EQ(proxy.requests().size(), 1);
    // The same headers in the same order; only the request line names the whole address.
    EXPECT_EQ(proxy.requests()[0].toStdString(),
              "GET http://mods.example.org/pack/mods.xml?v=2 HTTP/1.1\r\n"
              "Host: mods.example.org\r\n"
              "Accept: text/html, */*\r\n"
              "Accept-Encoding: identity\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "\r\n");
}

TEST(HttpClient, AsksTheHttpsProxyForATunnel)
{
    LoopbackServer proxy;
    proxy.enqueue(Reply::status(403, "Forbidden"));
    const ProxyEnvironment environment(std::nullopt, proxy.url({}).toUtf8());
    HttpClient client;
    EXPECT_TRUE(errorOf([&] { client.get(QStringLiteral("https://mods.example.org/mods.xml")); }));
    ASSERT_EQ(proxy.requests().size(), 1);
    EXPECT_TRUE(proxy.requests()[0].startsWith("CONNECT mods.example.org:443 HTTP/1.1\r\n"))
        << proxy.requests()[0].toStdString();
}

TEST(HttpClient, AnAddressThatNoProxyNamesIsReachedDirectly)
{
    LoopbackServer proxy;
    LoopbackServer server;
    server.route(kPath, Reply::ok("<Mods/>", "text/xml"));
    const ProxyEnvironment environment(proxy.url({}).toUtf8(), proxy.url({}).toUtf8(),
                                       "example.org,127.0.0.1");
    HttpClient client;
    EXPECT_EQ(client.get(server.url(kPath)), "<Mods/>");
    EXPECT_EQ(server.requests().value(0), expectedRequest(server, "/mods.xml"));
    EXPECT_TRUE(proxy.requests().isEmpty());
}

// The loopback server speaks no TLS, but the bundle is read before the handshake: a bundle that
// is not there says that it was the one used.
TEST(HttpClient, ChecksCertificatesAgainstTheBundleTheEnvironmentNames)
{
    for (const char *variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        SCOPED_TRACE(variable);
        QTemporaryDir folder;
        const QByteArray bundle = QFile::encodeName(folder.filePath("company-roots.pem"));
        const ScopedEnv curlBundle("CURL_CA_BUNDLE", std::nullopt);
        const ScopedEnv sslBundle("SSL_CERT_FILE", std::nullopt);
        const ScopedEnv named(variable, bundle);
        const ProxyEnvironment noProxy(std::nullopt, std::nullopt);
        LoopbackServer server;
        HttpClient client;
        const std::optional<QString> error = errorOf([&] {
            client.get(QStringLiteral("https://127.0.0.1:%1/mods.xml").arg(server.port()));
        });
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->contains(QString::fromUtf8(bundle))) << error->toStdString();
    }
}

TEST(HttpClient, ReachesAnIPv6Address)
{
    std::optional<LoopbackServer> server;
    try {
        server.emplace(LoopbackServer::Family::IPv6);
    } catch (const std::runtime_error &) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    server->route(kPath, Reply::ok("<Mods/>", "text/xml"));
    HttpClient client;
    EXPECT_EQ(client.get(server->url(kPath)), "<Mods/>");
    ASSERT_EQ(server->requests().size(), 1);
    const QByteArray port = QByteArray::number(server->port());
    EXPECT_EQ(server->requests()[0], "GET /mods.xml HTTP/1.1\r\n"
                                     "Host: [::1]:" +
                                         port +
                                         "\r\n"
                                         "Accept: text/html, */*\r\n"
                                         "Accept-Encoding: identity\r\n"
                                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                         "\r\n");
}

TEST(HttpClient, TellsHowMuchOfACutBodyArrived)
{
    LoopbackServer server;
    server.enqueue(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this").close());
    server.enqueue(Reply::ok("whole"));
    HttpClient client;
    EXPECT_EQ(client.get(server.url(kPath)), "only this");
    ASSERT_TRUE(client.lastCut().has_value());
    EXPECT_EQ(client.lastCut()->received, 9);
    EXPECT_EQ(client.lastCut()->expected, 100);
    EXPECT_EQ(client.get(server.url(kPath)), "whole");
    EXPECT_FALSE(client.lastCut().has_value());
}

TEST(HttpClient, DoesNotReuseAConnectionWithBytesBeyondTheAnnouncedLength)
{
    LoopbackServer server;
    server.enqueue(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
                              "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"));
    server.enqueue(Reply::ok("fresh"));
    HttpClient client;
    EXPECT_EQ(client.get(server.url(kPath)), "ok");
    EXPECT_EQ(client.get(server.url(kPath)), "fresh");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpClient, ReadWithoutDataTimesOut)
{
    LoopbackServer server;
    server.enqueue(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc").hang());
    server.enqueue(Reply::raw().hang());
    HttpClient client;
    client.setReadTimeout(std::chrono::milliseconds(200));
    EXPECT_EQ(errorOf([&] { client.get(server.url(kPath)); }), "Read timed out.");
    EXPECT_EQ(errorOf([&] { client.get(server.url(kPath)); }), "Read timed out.");
    // A timed-out connection is not reused.
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpClient, SlowButSteadyDataDoesNotTimeOut)
{
    LoopbackServer server;
    server.enqueue(Reply::raw().trickle("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nslow", 5));
    HttpClient client;
    client.setReadTimeout(std::chrono::milliseconds(2000));
    EXPECT_EQ(client.get(server.url(kPath)), "slow");
}

// A server that trickles a byte every 20 ms never falls silent for the read time-out; only
// the limit on the request as a whole ends it. Each get() has a limit of its own.
TEST(HttpClient, ARequestThatTakesTooLongFailsWhateverTheTrickle)
{
    const QByteArray body(100, 'x'); // two seconds at the trickle's pace
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    struct Case
    {
        const char *name;
        std::chrono::milliseconds timeout;
        QByteArray trickled; // of the body
        std::optional<QString> error;
    } const cases[] = {
        {"overrun", std::chrono::milliseconds(300), body,
         QStringLiteral("The request took longer than 0.3 seconds.")},
        {"no limit", std::chrono::milliseconds(0), body.right(10), std::nullopt},
        {"within the limit", std::chrono::milliseconds(5000), body.right(10), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.enqueue(
            Reply::raw(head + body.left(body.size() - c.trickled.size())).trickle(c.trickled, 20));
        server.enqueue(Reply::ok("next"));
        HttpClient client;
        client.setReadTimeout(std::chrono::milliseconds(1000));
        client.setTimeout(c.timeout);
        EXPECT_EQ(errorOf([&] { client.get(server.url(kPath)); }), c.error);
        // The next request starts its own clock.
        EXPECT_EQ(client.get(server.url(kPath)), "next");
    }
}

TEST(HttpClient, AbortFromAnotherThreadEndsARunningGet)
{
    LoopbackServer server;
    server.enqueue(Reply::raw().hang());
    server.enqueue(Reply::ok("after"));
    HttpClient client;
    std::thread aborter([&] {
        if (server.waitForRequests(1))
            client.abort();
    });
    EXPECT_EQ(errorOf([&] { client.get(server.url(kPath)); }), "Operation aborted.");
    aborter.join();
    // The client stays usable; a stray abort() while idle changes nothing.
    client.abort();
    EXPECT_EQ(client.get(server.url(kPath)), "after");
}

TEST(HttpClient, CancelledBeforeStartSendsNothing)
{
    LoopbackServer server;
    HttpClient client;
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(errorOf([&] { client.get(server.url(kPath), cancelled); }), "Operation aborted.");
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace

TEST(ContentCoding, UnpacksNoMoreThanTheLimit)
{
    const QByteArray zeros(100000, '\0');
    const QByteArray packed = compressed(zeros, 15 + 16);
    EXPECT_EQ(qs::http::decodeContent(packed, "gzip", zeros.size()), zeros);
    EXPECT_EQ(errorOf([&] { qs::http::decodeContent(packed, "gzip", zeros.size() - 1); }),
              "Response too large");
    // Two gzip members one after another are one body.
    EXPECT_EQ(qs::http::decodeContent(packed + compressed("tail", 15 + 16), "gzip", 1 << 20),
              zeros + "tail");
    EXPECT_EQ(qs::http::decodeContent({}, "br", 10), QByteArray());
}
