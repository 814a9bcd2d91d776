/*
 * Runs a batch downloader against a local HTTP server that plays scripted replies, then checks
 * where files land, what each item's result reports and what is left on disk. The Download fixture
 * owns the server, the downloader and a spy on its finished signal. Tests fill the item list,
 * start the batch, which goes on after the start call returns, and block on that spy for the
 * BatchResult. The cases cover failures and retries, redirects, validators and conditional
 * requests, declared content, resumed part files with their sidecars, cancelling, several
 * downloads at once, mirrors and hashing beside receiving. A derived Checks fixture prepares files
 * on disk for conditional requests, and the last test drives a FileSink directly through its tap.
 */
#include "platform/BlockPipe.h"
#include "platform/Error.h"
#include "platform/download/FileSink.h"
#include "platform/download/WebCopy.h"
#include "support/FullDisk.h"
#include "support/LoopbackServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace qs::download;
using qs::test::LoopbackServer;
using qs::test::Reply;
using Status = ItemResult::Status;
using Kind = qs::net::ErrorKind;

// Lets googletest print a QString in failure messages as quoted text, so an empty or blank reason
// still shows as "" rather than as nothing.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The fixture shared by most tests. Paths are built with tempPath from the base fixture, and one
// server and one WebCopy serve every batch a test runs unless the test makes its own server.
class Download : public TempDirTest
{
protected:
    // A proxy from the environment must not stand between the tests and their server.
    void SetUp() override
    {
        qputenv("no_proxy", "127.0.0.1");
        // The waits between tries are told as they are but last a thousandth of that.
        m_webCopy.setRetryWaitScale(0.001);
    }

    // Starts a batch and blocks until its result arrives. If nothing arrives within the wait, it
    // returns an empty BatchResult, so the size assertions that follow fail instead of indexing
    // nothing.
    BatchResult run(const QList<WebCopyItem> &items)
    {
        start(items);
        return waitForResult();
    }

    // Replaces the item list and starts the batch without waiting for it. Clearing and adding
    // throw while a batch runs, so this may only follow the end of the previous batch.
    void start(const QList<WebCopyItem> &items)
    {
        // The list is cleared so that a second batch on the same fixture does not repeat the first
        // batch's items.
        m_webCopy.clearItems();
        for (const WebCopyItem &item : items)
            m_webCopy.addItem(item);
        // Returns while the batch is still going; its result comes only through the finished
        // signal.
        m_webCopy.ThreadExecute();
    }

    // Takes the oldest finished emission the spy holds and waits for one only when none is queued.
    BatchResult waitForResult()
    {
        // The batch may already have finished before this call, for an empty batch for example.
        // QSignalSpy::wait waits only for a new emission, so calling it then would sit out the
        // whole 30 s.
        if (m_finished.isEmpty()) {
            EXPECT_TRUE(m_finished.wait(30000));
        }
        if (m_finished.isEmpty())
            return {};
        // takeFirst removes the result so that the next batch's wait cannot pick up this one.
        // Argument 0 is the BatchResult carried as a QVariant.
        return m_finished.takeFirst().at(0).value<BatchResult>();
    }

    // Builds an item for a path on the fixture's server; the target folder defaults to "Mods/"
    // under the temporary folder.
    WebCopyItem item(const QString &path, const QString &folder = QStringLiteral("Mods/")) const
    {
        return {m_server.url(path), tempPath(folder)};
    }

    // Writes a file with its parent folders, replacing any earlier contents.
    void writeFile(const QString &path, const QByteArray &bytes) const
    {
        // QFileInfo(path).path() is the parent folder, created first so that nested targets such
        // as "Mods/.a.jar.part" can be written.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // An ASSERT in a helper returns only from the helper, so a failed open stops writing but
        // lets the calling test go on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Returns "<missing>" for a file that cannot be opened. That keeps an absent file apart from
    // an empty one, which the empty-body test needs.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Every file in the folder, hidden ones too, so a left-over temporary file shows.
    QStringList filesIn(const QString &folder) const
    {
        // QDir::Hidden is needed because part files and sidecars begin with a dot. Sorting by name
        // fixes the order the expected lists are written in, and folders are not listed because
        // only QDir::Files is asked for.
        return QDir(tempPath(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Part file names with their random tag shown as "<tag>": ".a.jar.<tag>.part".
    static QStringList withoutTags(QStringList names)
    {
        // Matches a dot, 16 lowercase hex digits and ".part" at the end.
        // ".a.jar.0123456789abcdef.part" becomes ".a.jar.<tag>.part", while ".a.jar.part.json"
        // does not end in ".part" and stays as it is.
        static const QRegularExpression tag(QStringLiteral(R"(\.[0-9a-f]{16}\.part$)"));
        for (QString &name : names)
            name.replace(tag, QStringLiteral(".<tag>.part"));
        return names;
    }

    // Members are built in declaration order and destroyed in reverse. The spy connects to
    // m_webCopy and so must come after it, and m_webCopy goes before m_server, so a batch still
    // running at teardown ends while its server exists.
    LoopbackServer m_server;
    WebCopy m_webCopy;
    QSignalSpy m_finished{&m_webCopy, &WebCopy::finished};
};

// Three files from one server: the name comes from the URL path without its query, a chunked body
// is joined, and a folder given without a trailing slash is created with its parents.
TEST_F(Download, PlacesFilesNamedFromTheUrlOverOneConnection)
{
    m_server.route("/a/one.jar", Reply::ok("first"));
    m_server.route("/b/two.zip?x=1", Reply::ok("second"));
    // The chunked reply sends "thi" and "rd", which must arrive joined as "third".
    m_server.route("/c/three.cfg", Reply::chunked({"thi", "rd"}));
    // The third target folder has two levels that do not exist yet.
    const BatchResult result = run({item("/a/one.jar"), item("/b/two.zip?x=1", "Config/"),
                                    item("/c/three.cfg", "deep/new/folder")});

    ASSERT_EQ(result.items.size(), 3);
    EXPECT_FALSE(result.cancelled);
    for (const ItemResult &item : result.items)
        EXPECT_EQ(item.status, Status::Downloaded)
            << item.url.toStdString() << ": " << item.reason.toStdString();
    // The result names the final path of the file, not the URL.
    EXPECT_EQ(result.items[0].path, tempPath("Mods/one.jar"));
    EXPECT_EQ(readFile(tempPath("Mods/one.jar")), "first");
    EXPECT_EQ(readFile(tempPath("Config/two.zip")), "second");
    EXPECT_EQ(readFile(tempPath("deep/new/folder/three.cfg")), "third");
    // Only the finished file is left, with no part file or sidecar beside it.
    EXPECT_EQ(filesIn("Mods"), QStringList{"one.jar"});
    EXPECT_EQ(filesIn("Config"), QStringList{"two.zip"});

    // All three requests went over one kept-alive connection.
    EXPECT_EQ(m_server.connectionCount(), 1);
    const QByteArray request = m_server.requests().at(0);
    EXPECT_TRUE(request.startsWith("GET /a/one.jar HTTP/1.1\r\n")) << request.toStdString();
    // The first request is checked for its request line and the User-Agent header the downloader
    // sends.
    EXPECT_TRUE(request.contains("\r\nUser-Agent: WebCopy\r\n")) << request.toStdString();
}

// The old contents are longer than the new ones. Writing over the file in place would leave its
// tail behind, so "new" alone shows the file was replaced whole.
TEST_F(Download, GoodDownloadReplacesAnExistingFile)
{
    writeFile(tempPath("Mods/a.jar"), "old contents, longer than the new");
    m_server.route("/a.jar", Reply::ok("new"));
    const BatchResult result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded);
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "new");
    EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
}

// An empty 200 body yields a file of zero bytes, both where nothing was and over an existing file.
TEST_F(Download, EmptyBodyGivesAnEmptyFile)
{
    writeFile(tempPath("Mods/old.jar"), "old");
    m_server.route("/empty.jar", Reply::ok(""));
    m_server.route("/old.jar", Reply::ok(""));
    const BatchResult result = run({item("/empty.jar"), item("/old.jar")});
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(result.items[0].status, Status::Downloaded);
    EXPECT_EQ(result.items[1].status, Status::Downloaded);
    // An empty string and not "<missing>": the file exists with nothing in it.
    EXPECT_EQ(readFile(tempPath("Mods/empty.jar")), "");
    EXPECT_EQ(readFile(tempPath("Mods/old.jar")), "");
}

// One scripted failure for the table below: the reply, the reason and error kind the item must end
// with, and the number of requests it must take.
struct FailureCase
{
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char *label;
    Reply reply;
    const char *reason; // exact, or "" for any network error text
    qs::net::ErrorKind kind;
    int requests; // how many the item took: transient failures are tried 3 more times
};

// Each failing reply must leave the older file as it was, leave no temporary file behind and
// let the batch go on to the next item.
TEST_F(Download, FailedItemKeepsTheOlderFileAndTheBatchGoesOn)
{
    // A 404 and a final 300 are asked once. A 500, a body shorter than its Content-Length, a
    // chunked body broken inside a chunk announced as 0x100 bytes, and a connection closed before
    // any answer are each asked 1 + 3 times.
    const FailureCase cases[] = {
        {"not found", Reply::status(404, "Not Found", "<html>gone</html>"),
         "HTTP/1.1 404 Not Found", Kind::HttpStatus, 1},
        {"server error", Reply::status(500, "Internal Server Error"),
         "HTTP/1.1 500 Internal Server Error", Kind::HttpStatus, 4},
        {"final redirect status without a target", Reply::status(300, "Multiple Choices"),
         "HTTP/1.1 300 Multiple Choices", Kind::HttpStatus, 1},
        {"body shorter than announced",
         Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n").sendPattern(10).close(), "",
         Kind::CutBody, 4},
        {"chunked body broken off",
         Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100\r\nabc").close(), "",
         Kind::CutBody, 4},
        {"connection closed before an answer", Reply::raw().close(), "", Kind::CutBody, 4},
    };
    // A new server per case keeps request counts at zero at the start and keeps one case's routes
    // out of the next.
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackServer server;
        // The older file is written again for each case, so every case starts from the same
        // contents.
        writeFile(tempPath("Mods/a.jar"), "good old file");
        server.route("/a.jar", c.reply);
        server.route("/next.jar", Reply::ok("next"));
        // The folder is given as "Mods" with no slash; items are built inline because the
        // fixture's item() would use the fixture's server.
        const BatchResult result = run({{server.url("/a.jar"), tempPath("Mods")},
                                        {server.url("/next.jar"), tempPath("Mods")}});

        ASSERT_EQ(result.items.size(), 2);
        EXPECT_EQ(result.items[0].status, Status::Failed);
        // *c.reason is the first character: non-zero means an exact reason is expected, zero means
        // any non-empty text.
        if (*c.reason)
            EXPECT_EQ(result.items[0].reason, c.reason);
        else
            EXPECT_FALSE(result.items[0].reason.isEmpty());
        EXPECT_EQ(result.items[0].kind, c.kind)
            << qs::net::kindName(result.items[0].kind).toStdString();
        EXPECT_EQ(result.items[1].status, Status::Downloaded);
        // The failing item's count plus the one request for next.jar.
        EXPECT_EQ(server.requests().size(), c.requests + 1);
        EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "good old file");
        EXPECT_EQ(filesIn("Mods"), (QStringList{"a.jar", "next.jar"}));
        // Removed so the next case's listing again expects next.jar to be newly made.
        QFile::remove(tempPath("Mods/next.jar"));
    }
}

// With no older file, a 404 leaves nothing at the target, not even an empty file.
TEST_F(Download, ErrorStatusCreatesNoFile)
{
    m_server.route("/missing.jar", Reply::status(404, "Not Found"));
    const BatchResult result = run({item("/missing.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].reason, "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(filesIn("Mods").isEmpty());
}

// Connects to a port nothing listens on and expects a Connect failure whose text names the host.
TEST_F(Download, NetworkErrorGivesCurlsText)
{
    // The port of a server that is then closed: nothing listens there unless another process takes
    // the port in the meantime.
    quint16 closedPort;
    {
        // The inner scope closes the server at its end, so only its port number is left.
        LoopbackServer gone;
        closedPort = gone.port();
    }
    const BatchResult result =
        run({{QStringLiteral("http://127.0.0.1:%1/a.jar").arg(closedPort), tempPath("Mods")}});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Failed);
    EXPECT_TRUE(result.items[0].reason.contains("127.0.0.1"))
        << result.items[0].reason.toStdString();
    // A refused connection is a Connect failure, not an HTTP status or a cut body.
    EXPECT_EQ(result.items[0].kind, Kind::Connect);
}

// The loopback server speaks no TLS, but the bundle is read before the handshake: a bundle that
// is not there says that it was the one used.
TEST_F(Download, ChecksCertificatesAgainstTheBundleTheEnvironmentNames)
{
    // Each pass names the bundle through one of the two variables only, so the reason can only
    // have got the path from that one.
    for (const char *variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        SCOPED_TRACE(variable);
        // A bundle file that is never created, under the temporary folder.
        const QByteArray bundle = QFile::encodeName(tempPath("company-roots.pem"));
        // Both variables are scoped to std::nullopt first, so a value from the outer environment
        // cannot decide the case.
        const qs::test::ScopedEnv curlBundle("CURL_CA_BUNDLE", std::nullopt);
        const qs::test::ScopedEnv sslBundle("SSL_CERT_FILE", std::nullopt);
        const qs::test::ScopedEnv named(variable, bundle);
        // An https URL aimed at the plain HTTP loopback server; the item has to fail either way,
        // and only its reason tells which bundle was read.
        const BatchResult result =
            run({{QStringLiteral("https://127.0.0.1:%1/a.jar").arg(m_server.port()),
                  tempPath("Mods")}});
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, Status::Failed);
        EXPECT_TRUE(result.items[0].reason.contains(QString::fromUtf8(bundle)))
            << result.items[0].reason.toStdString();
    }
}

// A 302 with a relative Location is followed, yet the file is named after the listed URL's last
// segment, "a.jar", not "elsewhere.bin".
TEST_F(Download, RedirectIsFollowedAndTheNameComesFromTheListedUrl)
{
    // The fourth argument is extra header text, here the redirect target.
    m_server.route("/old/a.jar",
                   Reply::status(302, "Found", {}, "Location: /new/elsewhere.bin\r\n"));
    m_server.route("/new/elsewhere.bin", Reply::ok("moved"));
    const BatchResult result = run({item("/old/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded);
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "moved");
}

// The validators kept are the final response's: not an interim response's, nor those of the
// redirect that led to it; of a header sent twice the last value given counts.
TEST_F(Download, TheValidatorsKeptAreTheFinalResponses)
{
    // Each case serves its own raw reply at /a.jar and names the validators the result must carry.
    // /b.jar, reached only by the redirect case, sends an ETag and no Last-Modified, so "" is
    // expected there.
    struct Case
    {
        const char *name;
        QByteArray first; // served at /a.jar
        QByteArray etag;
        QByteArray lastModified;
    } const cases[] = {
        {"AfterAnInterimResponse",
         "HTTP/1.1 100 Continue\r\nETag: \"interim\"\r\n\r\n"
         "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nContent-Length: 4\r\n\r\nbody",
         "\"v1\"", ""},
        {"AfterARedirect",
         "HTTP/1.1 302 Found\r\nLocation: /b.jar\r\nETag: \"redirect\"\r\n"
         "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\nContent-Length: 0\r\n\r\n",
         "\"v2\"", ""},
        {"SentTwice",
         "HTTP/1.1 200 OK\r\nETag: \"one\"\r\nETag: \"two\"\r\nETag:\r\n"
         "Content-Length: 4\r\n\r\nbody",
         "\"two\"", ""},
    };
    // The "SentTwice" case ends with an empty ETag header: the expected "\"two\"" shows that an
    // empty value does not replace the last one given.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // The raw bytes go out as the case has them, interim response and all.
        server.route("/a.jar", Reply::raw(c.first));
        // The final answer of the redirect case; its "v2" is the ETag expected there.
        server.route("/b.jar", Reply::raw("HTTP/1.1 200 OK\r\nETag: \"v2\"\r\n"
                                          "Content-Length: 4\r\n\r\nbody"));
        const BatchResult result = run({{server.url("/a.jar"), tempPath("Mods")}});
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, Status::Downloaded)
            << result.items[0].reason.toStdString();
        EXPECT_EQ(result.items[0].etag, c.etag);
        EXPECT_EQ(result.items[0].lastModified, c.lastModified);
    }
}

// Two URLs whose last segments agree write one file; the later item in the list decides what it
// holds.
TEST_F(Download, SecondOfTwoItemsWithTheSameNameWins)
{
    m_server.route("/a/same.jar", Reply::ok("first"));
    m_server.route("/b/same.jar", Reply::ok("second"));
    const BatchResult result = run({item("/a/same.jar"), item("/b/same.jar")});
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(readFile(tempPath("Mods/same.jar")), "second");
}

// A blank in the path goes out as %20, while the file name on disk keeps the blank.
TEST_F(Download, BlankInTheUrlIsSentEscaped)
{
    // The route is the escaped path, so a request sending the literal blank would not be answered
    // with "blank".
    m_server.route("/My%20Mod.jar", Reply::ok("blank"));
    const BatchResult result = run({item("/My Mod.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_EQ(readFile(tempPath("Mods/My Mod.jar")), "blank");
}

// A path ending in a slash, in "..", or in ".." before a query gives no file name, so all three
// fail before any request.
TEST_F(Download, UrlWithoutAFileNameFailsWithoutARequest)
{
    const BatchResult result = run({item("/mods/"), item("/mods/.."), item("/x/..?q")});
    ASSERT_EQ(result.items.size(), 3);
    for (const ItemResult &item : result.items) {
        EXPECT_EQ(item.status, Status::Failed);
        EXPECT_EQ(item.reason, "The URL names no usable file");
    }
    EXPECT_TRUE(m_server.requests().isEmpty());
    // filesIn("") lists the files directly in the temporary folder; folders are not listed, so
    // only stray files would show here.
    EXPECT_TRUE(filesIn("").isEmpty());
}

// An empty target folder fails with this reason before the server is asked.
TEST_F(Download, ItemWithoutATargetFolderFailsWithoutARequest)
{
    const BatchResult result = run({{m_server.url("/a.jar"), QString()}});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Failed);
    EXPECT_EQ(result.items[0].reason, "Unable to create directory");
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// A folder stands where the file should go; the body is fetched, the replacement fails, and the
// part file is removed.
TEST_F(Download, TargetThatIsAFolderFailsAndLeavesNoTemporaryFile)
{
    // The extra "inside" level makes a.jar a folder that is not empty, so it cannot simply be
    // taken over.
    QDir().mkpath(tempPath("Mods/a.jar/inside"));
    m_server.route("/a.jar", Reply::ok("body"));
    const BatchResult result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Failed);
    EXPECT_TRUE(result.items[0].reason.startsWith("Cannot replace the file"))
        << result.items[0].reason.toStdString();
    // The a.jar folder itself does not appear because filesIn lists files only; the check is that
    // no part file stayed.
    EXPECT_TRUE(filesIn("Mods").isEmpty());
}

// The disk fills up mid-file: a file size limit makes every write past it fail as a full
// disk would, whoever runs the test.
TEST_F(Download, WriteErrorKeepsTheOlderFileAndRemovesTheTemporaryOne)
{
    writeFile(tempPath("Mods/big.jar"), "good old file");
    m_server.route(
        "/big.jar",
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 400000\r\n\r\n").sendPattern(400000));
    // Smaller than the blocks the bytes are gathered in: its write fails only once the body
    // has all come, and fails it all the same.
    m_server.route(
        "/mid.jar",
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n").sendPattern(200000));
    m_server.route("/small.jar", Reply::ok("small"));

    // The current limits are saved so the process gets them back after the batch; the limit
    // applies to every write the process makes.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, a write past the limit fails with
    // EFBIG instead.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // A soft limit of 100000 bytes: below the 400000- and 200000-byte bodies, above "small".
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const BatchResult result = run({item("/big.jar"), item("/mid.jar"), item("/small.jar")});
    // Restored right after the batch and before the checks, which only read files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    ASSERT_EQ(result.items.size(), 3);
    for (int i : {0, 1}) {
        EXPECT_EQ(result.items[i].status, Status::Failed) << i;
        // qt_error_string(EFBIG) is the system's text for the error, so the expected reason
        // matches whatever the platform says.
        EXPECT_EQ(result.items[i].reason, "Cannot write the file: " + qt_error_string(EFBIG));
    }
    EXPECT_EQ(result.items[2].status, Status::Downloaded);
    EXPECT_EQ(readFile(tempPath("Mods/big.jar")), "good old file");
    // The older big.jar is kept and small.jar downloaded; the failed mid.jar leaves nothing.
    EXPECT_EQ(filesIn("Mods"), (QStringList{"big.jar", "small.jar"}));
}

// The same on a real full disk, where the machine lets the test mount a small one: a body that
// fills the disk with its first block, and one that fills it many blocks in, while its bytes are
// written on a thread of their own.
TEST_F(Download, FullDiskKeepsTheOlderFile)
{
    // 400000 bytes onto a 64k file system, and 6 << 20 = 6291456 bytes onto a 2m one; the tmpfs
    // size is chosen by size > 1000000.
    for (const qint64 size : {qint64(400000), qint64(6 << 20)}) {
        SCOPED_TRACE(size);
        const QString disk = tempPath("disk");
        QDir().mkpath(disk);
        // Mounting needs privileges the test may not have; GTEST_SKIP then ends this test as
        // skipped.
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0,
                    size > 1000000 ? "size=2m" : "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small file system here";
        // Unmounts at the end of each pass, even after a failed ASSERT. MNT_DETACH detaches at
        // once even if something still holds a file there.
        struct Unmount
        {
            QByteArray path;
            ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
        } unmount{QFile::encodeName(disk)};

        // The older file sits on the small file system itself, where the replacement has to be
        // written.
        writeFile(disk + "/big.jar", "good old file");
        m_server.route("/big.jar", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                              QByteArray::number(size) + "\r\n\r\n")
                                       .sendPattern(size));
        const BatchResult result = run({{m_server.url("/big.jar"), disk}});

        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].reason, "Cannot write the file: " + qt_error_string(ENOSPC));
        EXPECT_EQ(readFile(disk + "/big.jar"), "good old file");
        // Only the older file is left: no part file or sidecar stayed on the full disk.
        EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"big.jar"});
    }
}

// A file that broke off is kept to be resumed only beside a whole sidecar. Here the disk has
// room for the part file but not for its sidecar: neither stays, no empty sidecar either.
TEST_F(Download, APartFileWhoseSidecarCannotBeWrittenIsNotKept)
{
    const QString disk = tempPath("disk");
    QDir().mkpath(disk);
    // FullDisk mounts the small file system and is asked below whether that worked.
    qs::test::FullDisk full(disk, "256k");
    if (!full.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    // 15 pages of the file system, below the size at which a sidecar is written while the
    // body still comes: only the one written when the body breaks off has no room.
    constexpr qint64 kSent = 60 * 1024;
    writeFile(disk + "/big.jar", "good old file");
    // The filling is done before the server is routed, so the 60 KiB body and its sidecar meet the
    // disk as it was left by fill.
    ASSERT_TRUE(full.fill(kSent));
    // The ETag makes the cut body one that could be resumed, which is what would keep a part file
    // with a sidecar.
    m_server.route("/big.jar", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 400000\r\n"
                                          "ETag: \"v1\"\r\n\r\n")
                                   .sendPattern(kSent)
                                   .close());
    // With no retries the single cut ends the item, leaving the keep-or-drop decision as the last
    // thing it does.
    m_webCopy.setRetries(0);
    const BatchResult result = run({{m_server.url("/big.jar"), disk}});

    ASSERT_EQ(result.items.size(), 1);
    // The item is reported as cut off, not as a write failure, even though the sidecar could not
    // be written.
    EXPECT_EQ(result.items[0].kind, Kind::CutBody) << result.items[0].reason.toStdString();
    EXPECT_EQ(readFile(disk + "/big.jar"), "good old file");
    // Besides the older file, only "filler" stays. Neither the part file nor a sidecar, not even
    // an empty one, remains.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"big.jar", "filler"}));
}

// A body that stops after 5000 of 100000 bytes is cancelled; with no validator nothing is kept for
// a resume, and the next item is never started.
TEST_F(Download, CancelStopsTheFileKeepsTheOlderOneAndSkipsTheRest)
{
    writeFile(tempPath("Mods/slow.jar"), "good old file");
    m_server.route(
        "/slow.jar",
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n").sendPattern(5000).hang());
    m_server.route("/later.jar", Reply::ok("later"));
    // The spy is made before the batch starts, so no progress emission is missed.
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    start({item("/slow.jar"), item("/later.jar")});

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(progress.begin(), progress.end(), [](const QList<QVariant> &args) {
                // Any bytes received show the body is under way before cancel is called.
                return args.at(0).value<Progress>().received > 0;
            });
        },
        20000));
    // cancel is called from the test's thread while the batch runs elsewhere.
    m_webCopy.cancel();
    const BatchResult result = waitForResult();

    EXPECT_TRUE(result.cancelled);
    // Only the running item is listed; later.jar, never started, has no result.
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Cancelled);
    // The reason is the text that cancelledReason() gives.
    EXPECT_EQ(result.items[0].reason, cancelledReason());
    EXPECT_EQ(readFile(tempPath("Mods/slow.jar")), "good old file");
    EXPECT_EQ(filesIn("Mods"), QStringList{"slow.jar"});
    // A single request: later.jar was never asked for.
    EXPECT_EQ(m_server.requests().size(), 1);
    // By the time the result is taken, the component no longer reports itself as running.
    EXPECT_FALSE(m_webCopy.isRunning());
}

TEST_F(Download, AServerThatStopsSendingTimesOutAndTheBatchGoesOn)
{
    writeFile(tempPath("Mods/stall.jar"), "good old file");
    // One byte of a 100-byte body, then silence, so only the read time-out can end it.
    m_server.route("/stall.jar",
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n").send("x").hang());
    m_server.route("/next.jar", Reply::ok("next"));
    // A one-second time-out keeps the test short.
    m_webCopy.setReadTimeout(std::chrono::seconds(1));
    m_webCopy.setRetries(0); // each try would wait the whole time-out again

    const BatchResult result = run({item("/stall.jar"), item("/next.jar")});

    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(result.items[0].status, Status::Failed);
    EXPECT_EQ(result.items[0].reason, QStringLiteral("Read timed out."));
    EXPECT_EQ(result.items[1].status, Status::Downloaded);
    EXPECT_EQ(readFile(tempPath("Mods/stall.jar")), "good old file");
    // Sorted listing: next.jar before stall.jar, and no part file of the stalled one.
    EXPECT_EQ(filesIn("Mods"), (QStringList{"next.jar", "stall.jar"}));
}

// A server that trickles a byte every 20 ms is never silent for the read time-out; the limit
// on each request ends it, and the file is tried again like after a time-out, each try with
// the whole limit again.
TEST_F(Download, ARequestThatTakesTooLongIsTriedAgain)
{
    // A 10-byte body; only its pacing differs between the two replies.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";
    const Reply slow = Reply::raw(head).trickle("0123456789", 200);  // two seconds
    const Reply inTime = Reply::raw(head).trickle("0123456789", 30); // 0.3 seconds
    // "every try overruns" takes three requests with two retries and fails with a Deadline; "the
    // second try comes in time" takes two.
    struct Case
    {
        const char *name;
        QList<Reply> replies;
        int retries;
        Status status;
        Kind kind;
        int requests;
    } const cases[] = {
        {"every try overruns", {slow, slow, slow}, 2, Status::Failed, Kind::Deadline, 3},
        {"the second try comes in time", {slow, inTime}, 1, Status::Downloaded, Kind::None, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // enqueue answers requests in order, whatever the path, so each try gets the next reply.
        for (const Reply &reply : c.replies)
            server.enqueue(reply);
        writeFile(tempPath("Mods/slow.jar"), "good old file");
        // 600 ms lies between the 0.3 s and 2 s replies; set on each pass together with the
        // retries, because the fixture keeps them between cases.
        m_webCopy.setTimeout(std::chrono::milliseconds(600));
        m_webCopy.setRetries(c.retries);

        const BatchResult result = run({{server.url("/slow.jar"), tempPath("Mods")}});

        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, c.status) << result.items[0].reason.toStdString();
        EXPECT_EQ(result.items[0].kind, c.kind);
        EXPECT_EQ(server.requests().size(), c.requests);
        if (c.status == Status::Failed) {
            // 600 ms is told as "0.6 seconds".
            EXPECT_EQ(result.items[0].reason, "The request took longer than 0.6 seconds.");
            EXPECT_EQ(readFile(tempPath("Mods/slow.jar")), "good old file");
        } else {
            EXPECT_EQ(readFile(tempPath("Mods/slow.jar")), "0123456789");
        }
        // Either way only slow.jar is left; the body has no validator, so nothing is kept for a
        // resume.
        EXPECT_EQ(filesIn("Mods"), QStringList{"slow.jar"});
    }
}

TEST_F(Download, ItemListIsLockedWhileABatchRunsAndFinishedComesOnce)
{
    // Sends the head and hangs with no body, so the batch stays running for the checks that
    // follow.
    m_server.route("/hang.jar", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n").hang());
    QSignalSpy started(&m_webCopy, &WebCopy::started);
    start({item("/hang.jar")});
    // started has been emitted by the time the start call returns.
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(m_webCopy.isRunning());
    // While a batch runs, changing the list or starting again throws qs::Error and leaves the list
    // as it was.
    EXPECT_THROW(m_webCopy.clearItems(), qs::Error);
    EXPECT_THROW(m_webCopy.addItem(item("/x.jar")), qs::Error);
    EXPECT_THROW(m_webCopy.ThreadExecute(), qs::Error);
    EXPECT_EQ(m_webCopy.items().size(), 1);

    // The request has reached the server, so the cancel below meets a transfer that has begun.
    ASSERT_TRUE(m_server.waitForRequests(1));
    m_webCopy.cancel();
    const BatchResult result = waitForResult();
    EXPECT_TRUE(result.cancelled);
    // Lets any queued emission arrive; a second finished would show up in the spy here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_finished.isEmpty());
    EXPECT_FALSE(m_webCopy.isRunning());

    // A new batch may start once the last one has finished.
    m_server.route("/ok.jar", Reply::ok("ok"));
    // items.value(0) gives a default ItemResult when the list is empty, so a missing result fails
    // the comparison rather than crashing.
    EXPECT_EQ(run({item("/ok.jar")}).items.value(0).status, Status::Downloaded);
}

// The first progress of each file must tell its number, counting from 1, the file count, the host
// with its port and zero bytes received.
TEST_F(Download, ProgressTellsEachFileAtItsStart)
{
    m_server.route("/one.jar", Reply::ok("1111"));
    m_server.route("/two.jar", Reply::chunked({"22", "22"}));
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    run({item("/one.jar"), item("/two.jar")});

    QList<Progress> starts;
    for (const QList<QVariant> &args : progress) {
        const Progress p = args.at(0).value<Progress>();
        // A new entry starts whenever fileNumber changes, so only the first emission of each file
        // is kept.
        if (starts.isEmpty() || starts.last().fileNumber != p.fileNumber)
            starts.append(p);
    }
    ASSERT_EQ(starts.size(), 2);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(starts[i].fileNumber, i + 1);
        EXPECT_EQ(starts[i].fileCount, 2);
        EXPECT_EQ(starts[i].host, host);
        EXPECT_EQ(starts[i].received, 0);
    }
    EXPECT_EQ(starts[0].fileName, "one.jar");
    EXPECT_EQ(starts[1].fileName, "two.jar");
}

// An empty list still emits started and finished, with no items and not cancelled; waitForResult
// finds the finished emission already queued.
TEST_F(Download, EmptyBatchStartsAndFinishes)
{
    QSignalSpy started(&m_webCopy, &WebCopy::started);
    const BatchResult result = run({});
    EXPECT_EQ(started.size(), 1);
    EXPECT_TRUE(result.items.isEmpty());
    EXPECT_FALSE(result.cancelled);
}

// A heap-made WebCopy is deleted mid-batch; this must end the batch without a crash and leave no
// file behind.
TEST_F(Download, DestroyingTheComponentCancelsItsBatch)
{
    m_server.route("/hang.jar",
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n").send("x").hang());
    auto *webCopy = new WebCopy;
    webCopy->addItem(item("/hang.jar"));
    QSignalSpy progress(webCopy, &WebCopy::progress);
    webCopy->ThreadExecute();
    // The request has arrived, so the batch is busy when the object is deleted.
    ASSERT_TRUE(m_server.waitForRequests(1));
    delete webCopy;
    // No part file or finished file is left in the target folder.
    EXPECT_TRUE(filesIn("Mods").isEmpty());
}

} // namespace

namespace {

// The hex SHA-256 of the three bytes "new" that /a.jar serves below, used as the matching
// declaration.
const char kSha256OfNew[] = "11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437";

// Each case declares what the body must be; a -1 size declares none. A mismatch names both digests
// by their first 12 hex digits and an ellipsis, and a body longer than declared is told as "got
// more".
TEST_F(Download, DeclaredContentIsCheckedAsItArrives)
{
    const struct
    {
        const char *name;
        ExpectedContent expected;
        const char *reason; // "" when the file is installed
    } cases[] = {
        {"matching SHA-256 and size", {3, {}, kSha256OfNew, {}}, ""},
        {"other SHA-256",
         {-1, {}, QString(64, u'a'), {}},
         "SHA-256 mismatch: expected aaaaaaaaaaaa\u2026, got 11507a0e2f5e\u2026"},
        {"other SHA-1",
         {-1, QString(40, u'0'), {}, {}},
         "SHA-1 mismatch: expected 000000000000\u2026, "
         "got c2a6b03f190d\u2026"},
        {"matching MD5", {3, {}, {}, {}, "22af645d1859cb5ca6da0c484f1f37ea"}, ""},
        {"other MD5",
         {-1, {}, {}, {}, QString(32, u'0')},
         "MD5 mismatch: expected 000000000000\u2026, got 22af645d1859\u2026"},
        {"shorter than declared", {4, {}, {}, {}}, "Size mismatch: expected 4 bytes, got 3"},
        {"longer than declared", {2, {}, {}, {}}, "Size mismatch: expected 2 bytes, got more"},
    };
    // One route serves every case; only the declaration changes.
    m_server.route("/a.jar", Reply::ok("new"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten each pass so a refused body can be seen to leave "old".
        writeFile(tempPath("Mods/a.jar"), "old");
        WebCopyItem checked = item("/a.jar");
        checked.expected = c.expected;
        const BatchResult result = run({checked});
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].reason, QString::fromUtf8(c.reason));
        // An empty expected reason marks the cases where the file goes live.
        const bool installed = c.reason[0] == '\0';
        EXPECT_EQ(result.items[0].status, installed ? Status::Downloaded : Status::Failed);
        EXPECT_EQ(readFile(tempPath("Mods/a.jar")), installed ? "new" : "old");
        EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"}); // no temporary file left
        if (installed) {
            // The SHA-256 and size are reported even where only an MD5 was declared.
            EXPECT_EQ(result.items[0].sha256, kSha256OfNew);
            EXPECT_EQ(result.items[0].size, 3);
        }
    }
}

// The validators of a 200 are reported, and a later conditional request answered 304 leaves the
// file as it is.
TEST_F(Download, ValidatorsAreKeptAndAConditionalRequestCanLeaveTheFile)
{
    // enqueue serves this reply to the next request whatever its path.
    m_server.enqueue(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nETag: \"v1\"\r\n"
                                "Last-Modified: Tue, 15 Dec 2026 08:00:00 GMT\r\n\r\nnew"));
    BatchResult result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].etag, "\"v1\"");
    EXPECT_EQ(result.items[0].lastModified, "Tue, 15 Dec 2026 08:00:00 GMT");

    // Contents that differ from the served "new", so any rewrite would show.
    writeFile(tempPath("Mods/a.jar"), "mine");
    m_server.enqueue(Reply::raw("HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"));
    WebCopyItem conditional = item("/a.jar");
    conditional.ifNoneMatch = "\"v1\"";
    conditional.ifModifiedSince = "Tue, 15 Dec 2026 08:00:00 GMT";
    result = run({conditional});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::NotModified) << result.items[0].reason.toStdString();
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "mine");
    // Index 1: the server still holds the first batch's request.
    const QByteArray request = m_server.requests().at(1);
    EXPECT_TRUE(request.contains("\r\nIf-None-Match: \"v1\"\r\n")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nIf-Modified-Since: Tue, 15 Dec 2026 08:00:00 GMT\r\n"));

    // Without a conditional request a 304 is no success.
    m_server.enqueue(Reply::raw("HTTP/1.1 304 Not Modified\r\n\r\n"));
    // The same 304 to a request that carried no condition is a failure.
    result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Failed);
    EXPECT_EQ(result.items[0].reason, "HTTP/1.1 304 Not Modified");
}

// A body sent with a Content-Encoding is refused with the encoding named, and the older file
// stays.
TEST_F(Download, ACompressedBodyIsNeverSavedAsItCame)
{
    writeFile(tempPath("Mods/a.jar"), "old");
    m_server.route("/a.jar", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"
                                        "Content-Encoding: br\r\n\r\n\x0b\x01\x80z"));
    const BatchResult result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Failed);
    EXPECT_EQ(result.items[0].reason, "The server sent the file compressed (br)");
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "old");
    EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
}

TEST_F(Download, TheReplacedFileGoesToItsBackupAndLendsItsPermissions)
{
    writeFile(tempPath("Mods/a.jar"), "mine");
    // Owner execute is among the bits set, so finding it on the new file shows the permissions
    // were carried over.
    QFile::setPermissions(tempPath("Mods/a.jar"), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ReadGroup | QFile::ExeOwner);
    m_server.route("/a.jar", Reply::ok("new"));
    WebCopyItem replacing = item("/a.jar");
    // The backup path has folders that do not exist yet; the result must name the backup it made.
    replacing.backupPath = tempPath("backup/2026/Mods/a.jar");
    const BatchResult result = run({replacing});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_EQ(result.items[0].backup, replacing.backupPath);
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "new");
    EXPECT_EQ(readFile(replacing.backupPath), "mine");
    // The new file takes the permissions the replaced one had, which the backup still shows.
    EXPECT_EQ(QFile::permissions(tempPath("Mods/a.jar")), QFile::permissions(replacing.backupPath));
    EXPECT_TRUE(QFile::permissions(tempPath("Mods/a.jar")) & QFile::ExeOwner);

    // With nothing at the target there is nothing to keep.
    QFile::remove(tempPath("Mods/a.jar"));
    // A new backup path, so a backup made now would show there and not at the first one.
    replacing.backupPath = tempPath("backup/2027/Mods/a.jar");
    const BatchResult fresh = run({replacing});
    ASSERT_EQ(fresh.items.size(), 1);
    EXPECT_EQ(fresh.items[0].backup, "");
    EXPECT_FALSE(QFile::exists(replacing.backupPath));
}

// A control character, a name of 300 + 4 bytes against a 255-byte limit, and an encoded slash each
// fail before any request.
TEST_F(Download, AnItemThatCannotBeStoredFailsWithoutARequest)
{
    const struct
    {
        const char *name;
        QString path;
        const char *reason;
    } cases[] = {
        {"control character", "/a\x01.jar", "The URL holds a control character"},
        {"name too long", u'/' + QString(300, u'x') + ".jar",
         "The file name is longer than the file system allows (255 bytes)"},
        {"encoded separator", "/a%2Fb.jar", "The URL names no usable file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const BatchResult result = run({item(c.path)});
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, Status::Failed);
        EXPECT_EQ(result.items[0].reason, c.reason);
    }
    // Checked once after every case: none of the three reached the server.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(Download, AFolderThatCannotBeMadeSaysWhy)
{
    // A plain file named "blocked" stands where a folder has to be made.
    writeFile(tempPath("blocked"), "a file where the folder should be");
    m_server.route("/a.jar", Reply::ok("new"));
    const BatchResult result = run({item("/a.jar", "blocked/Mods")});
    ASSERT_EQ(result.items.size(), 1);
    // The reason names the folder and appends the system's error text for the failure.
    EXPECT_EQ(
        result.items[0].reason,
        QStringLiteral("Cannot create the folder %1: File exists").arg(tempPath("blocked/Mods")));
}

} // namespace

namespace {

// The notes the batch gave while it ran, each once, in order.
QStringList notesOf(const QSignalSpy &progress)
{
    QStringList notes;
    for (const QList<QVariant> &args : progress) {
        const QString note = args.at(0).value<Progress>().note;
        // Consecutive emissions repeat the same note, so only a change appends; a note that comes
        // back after a different one is listed again.
        if (!note.isEmpty() && (notes.isEmpty() || notes.last() != note))
            notes.append(note);
    }
    return notes;
}

// Returns a header's value from a raw request, or an empty array when it is absent, which the
// tests read as "not sent".
QByteArray header(const QByteArray &request, const QByteArray &name)
{
    // Splitting on '\n' leaves the '\r', which trimmed() removes. The name must match in case and
    // sit at the start of a line, and the first match wins.
    for (const QByteArray &line : request.split('\n'))
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    return {};
}

// A 200 whose body breaks off after `sent` of `size` pattern bytes.
Reply cutReply(qint64 size, qint64 sent, const QByteArray &etag)
{
    // Content-Length announces all of `size`, but only the first `sent` pattern bytes go out
    // before the close.
    return Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) +
                      "\r\nETag: " + etag + "\r\n\r\n")
        .send(Reply::pattern(size).left(sent))
        .close();
}

// The rest of the pattern from `from`, as a 206.
Reply rangeReply(qint64 size, qint64 from, const QByteArray &etag)
{
    // For size 200000 from 100000 this gives Content-Length 100000 and "Content-Range: bytes
    // 100000-199999/200000".
    const QByteArray rest = Reply::pattern(size).mid(from);
    return Reply::raw("HTTP/1.1 206 Partial Content\r\nContent-Length: " +
                      QByteArray::number(rest.size()) + "\r\nContent-Range: bytes " +
                      QByteArray::number(from) + "-" + QByteArray::number(size - 1) + "/" +
                      QByteArray::number(size) + "\r\nETag: " + etag + "\r\n\r\n" + rest);
}

QString sha256Of(const QByteArray &bytes)
{
    // Lowercase hex, the form of expected.sha256 and of the sha256 a result reports.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Two 503 answers, then the file: three requests to one path and one retry note per wait.
TEST_F(Download, ATransientStatusIsTriedAgainAfterGrowingWaits)
{
    // Queued replies are taken in order by successive requests.
    m_server.enqueue(Reply::status(503, "Service Unavailable"));
    m_server.enqueue(Reply::status(503, "Service Unavailable"));
    m_server.enqueue(Reply::ok("finally"));
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    const BatchResult result = run({item("/a.jar")});

    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "finally");
    const QList<QByteArray> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 3);
    for (const QByteArray &request : requests)
        EXPECT_TRUE(request.startsWith("GET /a.jar HTTP/1.1\r\n"));
    // 1 s and 2 s, each +-20 %.
    EXPECT_EQ(notesOf(progress), (QStringList{"retrying in 1 s (503 Service Unavailable)",
                                              "retrying in 2 s (503 Service Unavailable)"}));
    // The last progress has an empty note: it is cleared once the retry goes on.
    EXPECT_TRUE(progress.last().at(0).value<Progress>().note.isEmpty());
}

// With a host down, only the first of its files waits through the retries; the others fail
// at their first refusal, and a file from another host is still tried as usual.
TEST_F(Download, AHostThatStayedUnreachableIsNotWaitedForAgain)
{
    // Listening and closing again yields a port with nothing behind it, so connections are
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString down = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();
    m_server.route("/c.jar", Reply::ok("c"));
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);

    // a.jar and b.jar point at the dead port; c.jar is on the live server.
    const BatchResult result = run(
        {{down + "a.jar", tempPath("Mods")}, {down + "b.jar", tempPath("Mods")}, item("/c.jar")});

    ASSERT_EQ(result.items.size(), 3);
    // Both items on the dead host fail as Connect; the second without waiting.
    EXPECT_EQ(result.items[0].kind, Kind::Connect);
    EXPECT_EQ(result.items[1].kind, Kind::Connect);
    EXPECT_EQ(result.items[2].status, Status::Downloaded);
    // The waits of the first file alone (their seconds vary by the jitter).
    const QStringList retries = notesOf(progress);
    // Three notes: the retries of the first file alone. c.jar took none.
    EXPECT_EQ(retries.size(), 3) << retries.join(u'|').toStdString();
    for (const QString &note : retries)
        EXPECT_TRUE(note.startsWith(QStringLiteral("retrying in "))) << note.toStdString();
}

// 404, 403 and 410 are asked once; 408, 425, 429, 500, 502 and 504 are asked again three times; a
// 503 follows the setting, 0 giving one request and 10 giving eleven.
TEST_F(Download, RetriesFollowTheStatusAndTheSetting)
{
    struct Case
    {
        int status;
        int retries;
        int requests;
    } const cases[] = {
        {404, 3, 1}, {403, 3, 1}, {410, 3, 1}, {408, 3, 4}, {425, 3, 4},   {429, 3, 4},
        {500, 3, 4}, {502, 3, 4}, {504, 3, 4}, {503, 0, 1}, {503, 10, 11},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackServer server;
        // The reason phrase "Nope" shows that the reason repeats the server's own status line.
        server.route("/a.jar", Reply::status(c.status, "Nope"));
        // Set on each pass because the fixture keeps the setting between cases.
        m_webCopy.setRetries(c.retries);
        const BatchResult result = run({{server.url("/a.jar"), tempPath("Mods")}});
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, Status::Failed);
        EXPECT_EQ(result.items[0].kind, Kind::HttpStatus);
        EXPECT_EQ(result.items[0].reason, QStringLiteral("HTTP/1.1 %1 Nope").arg(c.status));
        EXPECT_EQ(server.requests().size(), c.requests);
    }
}

TEST_F(Download, RetryAfterSetsTheWait)
{
    // Retry-After 2 is told as "2 s"; the 3600 that follows is told as "60 s". The scale makes the
    // real waits a thousandth of those.
    m_server.enqueue(Reply::status(429, "Too Many Requests", {}, "Retry-After: 2\r\n"));
    m_server.enqueue(Reply::status(503, "Service Unavailable", {}, "Retry-After: 3600\r\n"));
    m_server.enqueue(Reply::ok("done"));
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    const BatchResult result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded);
    // Each note names the status that caused the wait.
    EXPECT_EQ(notesOf(progress), (QStringList{"retrying in 2 s (429 Too Many Requests)",
                                              "retrying in 60 s (503 Service Unavailable)"}));
}

TEST_F(Download, ACancelDuringTheWaitEndsTheBatchAtOnce)
{
    m_webCopy.setRetryWaitScale(1); // the wait is a real minute
    // Only one reply is queued; b.jar is never asked for.
    m_server.enqueue(Reply::status(503, "Service Unavailable", {}, "Retry-After: 60\r\n"));
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    start({item("/a.jar"), item("/b.jar")});
    // A note appearing means the item is in its minute's wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notesOf(progress).isEmpty(); }, 20000));
    m_webCopy.cancel();
    const BatchResult result = waitForResult();
    EXPECT_TRUE(result.cancelled);
    // Only a.jar is listed; b.jar never started.
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Cancelled);
    EXPECT_EQ(m_server.requests().size(), 1);
}

// A body cut at half is continued with a range: the first request has no Range, the second asks
// "bytes=100000-" with the ETag as If-Range, and the declared digest must match the whole file.
TEST_F(Download, ABodyCutShortIsResumedWithARangeRequest)
{
    constexpr qint64 size = 200000;
    const QByteArray whole = Reply::pattern(size);
    m_server.enqueue(cutReply(size, size / 2, "\"v1\""));
    m_server.enqueue(rangeReply(size, size / 2, "\"v1\""));
    WebCopyItem declared = item("/big.jar");
    // The declared size and digest cover the whole file, so the check spans bytes from both
    // responses.
    declared.expected.size = size;
    declared.expected.sha256 = sha256Of(whole);
    const BatchResult result = run({declared});

    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_EQ(result.items[0].sha256, sha256Of(whole));
    // Compared with == inside EXPECT_TRUE, so a failure does not print both 200000-byte buffers.
    EXPECT_TRUE(readFile(tempPath("Mods/big.jar")) == whole);
    const QList<QByteArray> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(header(requests[0], "Range"), "");
    EXPECT_EQ(header(requests[1], "Range"), "bytes=100000-");
    EXPECT_EQ(header(requests[1], "If-Range"), "\"v1\"");
    EXPECT_EQ(filesIn("Mods"), QStringList{"big.jar"});
}

// A weak ETag ("W/...") is not sent as If-Range; Last-Modified is sent in its place.
TEST_F(Download, AWeakETagIsNoValidatorForARange)
{
    constexpr qint64 size = 50000;
    // 1000 of 50000 bytes, then the connection closes.
    m_server.enqueue(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\nETag: W/\"v1\"\r\n"
                                "Last-Modified: Tue, 15 Dec 2026 08:00:00 GMT\r\n\r\n")
                         .send(Reply::pattern(size).left(1000))
                         .close());
    m_server.enqueue(rangeReply(size, 1000, "W/\"v1\""));
    const BatchResult result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == Reply::pattern(size));
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_EQ(header(m_server.requests()[1], "If-Range"), "Tue, 15 Dec 2026 08:00:00 GMT");
}

TEST_F(Download, ABusyAnswerToARangeRequestKeepsTheBytes)
{
    constexpr qint64 size = 50000;
    const QByteArray whole = Reply::pattern(size);
    m_server.enqueue(cutReply(size, 1000, "\"v1\""));
    // A 503 to the range request keeps the 1000 bytes already there, and the next try asks for the
    // same range again.
    m_server.enqueue(Reply::status(503, "Service Unavailable"));
    // A 206 without validators of its own, then cut again.
    m_server.enqueue(Reply::raw("HTTP/1.1 206 Partial Content\r\nContent-Length: 49000\r\n"
                                "Content-Range: bytes 1000-49999/50000\r\n\r\n" +
                                whole.mid(1000, 2000))
                         .close());
    m_server.enqueue(rangeReply(size, 3000, "\"v1\""));
    const BatchResult result = run({item("/a.jar")});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == whole);
    const QList<QByteArray> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(header(requests[1], "Range"), "bytes=1000-");
    EXPECT_EQ(header(requests[2], "Range"), "bytes=1000-");
    // The next range starts at 3000, the bytes now held.
    EXPECT_EQ(header(requests[3], "Range"), "bytes=3000-");
    // The If-Range is still the first response's ETag; the 206 that carried none did not clear it.
    EXPECT_EQ(header(requests[3], "If-Range"), "\"v1\"");
}

// Whatever the second answer, the file ends whole and right.
TEST_F(Download, AnAnswerThatIsNotTheRestStartsOver)
{
    // After a cut at 1000 bytes, the second answer is not the rest the range asked for: a plain
    // 200, a 200 under a new ETag, a 206 from byte 10, or a 416. Each ends with the whole file the
    // server last gave.
    constexpr qint64 size = 50000;
    const QByteArray whole = Reply::pattern(size);
    const QByteArray changed = QByteArray(size, 'n');
    struct Case
    {
        const char *label;
        QList<Reply> replies;
        QByteArray result;
        int requests;
    } const cases[] = {
        {"ranges not served: the whole file comes",
         {cutReply(size, 1000, "\"v1\""), Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n"
                                                     "ETag: \"v1\"\r\n\r\n" +
                                                     whole)},
         whole,
         2},
        {"the file changed between tries",
         {cutReply(size, 1000, "\"v1\""), Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 50000\r\n"
                                                     "ETag: \"v2\"\r\n\r\n" +
                                                     changed)},
         changed,
         2},
        {"a 206 for another range",
         {cutReply(size, 1000, "\"v1\""), rangeReply(size, 10, "\"v1\""), Reply::ok(whole)},
         whole,
         3},
        {"416",
         {cutReply(size, 1000, "\"v1\""), Reply::status(416, "Range Not Satisfiable"),
          Reply::ok(whole)},
         whole,
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackServer server;
        // Replies are served in the order listed.
        for (const Reply &reply : c.replies)
            server.enqueue(reply);
        const BatchResult result = run({{server.url("/a.jar"), tempPath("Mods")}});
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, Status::Downloaded)
            << result.items[0].reason.toStdString();
        EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == c.result);
        const QList<QByteArray> requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        // The second request always asks for the rest from 1000.
        EXPECT_EQ(header(requests[1], "Range"), "bytes=1000-");
        if (c.requests == 3) {
            // Where a third request is made, it asks for the whole file, with no Range.
            EXPECT_EQ(header(requests[2], "Range"), "");
        }
        EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
        // Removed so the next case starts with no a.jar.
        QFile::remove(tempPath("Mods/a.jar"));
    }
}

// A 206 that claims the same ETag but brings other bytes fails the declared digest, and the file
// is then fetched once more without a Range.
TEST_F(Download, AWrongFileAfterAResumeIsFetchedOnceMoreFromTheStart)
{
    constexpr qint64 size = 50000;
    const QByteArray whole = Reply::pattern(size);
    m_server.enqueue(cutReply(size, 1000, "\"v1\""));
    // The server says the file is the same but sends other bytes.
    m_server.enqueue(Reply::raw("HTTP/1.1 206 Partial Content\r\nContent-Length: 49000\r\n"
                                "Content-Range: bytes 1000-49999/50000\r\nETag: \"v1\"\r\n\r\n" +
                                QByteArray(49000, 'x')));
    m_server.enqueue(Reply::ok(whole));
    WebCopyItem declared = item("/a.jar");
    declared.expected.sha256 = sha256Of(whole);
    const BatchResult result = run({declared});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == whole);
    ASSERT_EQ(m_server.requests().size(), 3);
    // The third request starts over, with no Range.
    EXPECT_EQ(header(m_server.requests()[2], "Range"), "");

    // A mismatch over a body that came whole from the start is not tried again.
    m_server.enqueue(Reply::ok(QByteArray(size, 'x')));
    // A mismatch over a body that came whole from the start ends the item as a Checksum failure.
    const BatchResult mismatch = run({declared});
    ASSERT_EQ(mismatch.items.size(), 1);
    EXPECT_EQ(mismatch.items[0].kind, Kind::Checksum);
    // Exactly one more request: the mismatch was not tried again.
    EXPECT_EQ(m_server.requests().size(), 4);
}

// A file cancelled at 100000 of 300000 bytes is kept with a sidecar because it has a
// Last-Modified, and the next batch asks only for the rest.
TEST_F(Download, ACancelledFileIsKeptAndTheNextBatchAsksForTheRest)
{
    constexpr qint64 size = 300000;
    const QByteArray whole = Reply::pattern(size);
    m_server.enqueue(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n"
                                "Last-Modified: Tue, 15 Dec 2026 08:00:00 GMT\r\n\r\n")
                         .send(whole.left(100000))
                         .hang());
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    start({item("/a.jar")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(progress.begin(), progress.end(), [](const QList<QVariant> &args) {
                // All 100000 sent bytes have arrived before the cancel.
                return args.at(0).value<Progress>().received == 100000;
            });
        },
        20000));
    m_webCopy.cancel();
    BatchResult result = waitForResult();
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Cancelled);
    // The sorted listing puts the part file first: after ".a.jar." its tag begins with a hex
    // digit, which sorts before the "p" of ".part.json".
    const QStringList left = filesIn("Mods");
    EXPECT_EQ(withoutTags(left), (QStringList{".a.jar.<tag>.part", ".a.jar.part.json"}));
    // value(0) is that part file, holding the 100000 bytes received.
    EXPECT_EQ(QFileInfo(tempPath("Mods/" + left.value(0))).size(), 100000);

    // The 206 carries no validators of its own.
    m_server.enqueue(Reply::raw("HTTP/1.1 206 Partial Content\r\nContent-Length: 200000\r\n"
                                "Content-Range: bytes 100000-299999/300000\r\n\r\n" +
                                whole.mid(100000)));
    WebCopyItem declared = item("/a.jar");
    declared.expected.sha256 = sha256Of(whole);
    // The digest declared here covers the whole file, both the bytes kept and those received now.
    result = run({declared});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == whole);
    const QByteArray second = m_server.requests().at(1);
    EXPECT_EQ(header(second, "Range"), "bytes=100000-");
    // The If-Range is the Last-Modified kept from the first batch.
    EXPECT_EQ(header(second, "If-Range"), "Tue, 15 Dec 2026 08:00:00 GMT");
    EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
}

// The sidecar here is an older version's: it names no part file, which had a fixed name.
TEST_F(Download, AfterANewSystemStartOnlyTheFlushedBytesAreKept)
{
    // The part file holds 5000 bytes, but its sidecar vouches for 1000 and names a start other
    // than this one; the resume must begin at 1000.
    constexpr qint64 size = 50000;
    const QByteArray whole = Reply::pattern(size);
    // The fixed name ".a.jar.part", with no random tag.
    writeFile(tempPath("Mods/.a.jar.part"), whole.left(5000));
    // The sidecar's JSON carries the URL, the ETag with its quotes escaped, the byte count and the
    // start it was written under.
    writeFile(tempPath("Mods/.a.jar.part.json"),
              "{\"url\":\"" + m_server.url("/a.jar").toUtf8() +
                  "\",\"validator\":\"\\\"v1\\\"\",\"bytes\":1000,\"boot\":\"an earlier start\"}");
    m_server.enqueue(rangeReply(size, 1000, "\"v1\""));
    WebCopyItem declared = item("/a.jar");
    declared.expected.sha256 = sha256Of(whole);
    const BatchResult result = run({declared});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == whole);
    // One request, a range from 1000 under the sidecar's ETag.
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(header(m_server.requests()[0], "Range"), "bytes=1000-");
    EXPECT_EQ(header(m_server.requests()[0], "If-Range"), "\"v1\"");
    EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
}

// A part file whose sidecar names another URL, and one with no sidecar, are both dropped: the
// files come whole and the leftovers are removed.
TEST_F(Download, APartFileOfAnotherUrlOrWithoutSidecarIsDropped)
{
    writeFile(tempPath("Mods/.a.jar.part"), "stale bytes");
    // "stale bytes" is 11 bytes, so the sidecar agrees with its part file and only the URL
    // differs.
    writeFile(tempPath("Mods/.a.jar.part.json"),
              R"({"url":"http://elsewhere/a.jar","validator":"\"v1\"","bytes":11})");
    writeFile(tempPath("Mods/.b.jar.part"), "no sidecar");
    m_server.route("/a.jar", Reply::ok("fresh a"));
    m_server.route("/b.jar", Reply::ok("fresh b"));
    const BatchResult result = run({item("/a.jar"), item("/b.jar")});
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "fresh a");
    EXPECT_EQ(readFile(tempPath("Mods/b.jar")), "fresh b");
    // No request asked for a range.
    for (const QByteArray &request : m_server.requests())
        EXPECT_EQ(header(request, "Range"), "");
    EXPECT_EQ(filesIn("Mods"), (QStringList{"a.jar", "b.jar"}));
}

TEST_F(Download, TemporaryFilesOlderThanAWeekGoAtTheStartOfABatch)
{
    // Four names are aged eight days below. ".keep.jar.part" stays fresh, and "mine.part", though
    // old, does not begin with a dot.
    const QStringList names = {".download-00ff00ff00ff00ff.part", ".old.jar.part",
                               ".old.jar.part.json", ".keep.jar.part", "mine.part"};
    for (const QString &name : names)
        writeFile(tempPath("Mods/" + name), "x");
    // Eight days, more than a week.
    const QDateTime eightDaysAgo = QDateTime::currentDateTimeUtc().addDays(-8);
    for (const QString &name : {names[0], names[1], names[2], names[4]}) {
        QFile file(tempPath("Mods/" + name));
        // Opened for writing because setting the modification time needs a writable file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(eightDaysAgo, QFileDevice::FileModificationTime));
    }
    m_server.route("/a.jar", Reply::ok("a"));
    run({item("/a.jar")});
    // The old hidden temporary names are gone; the fresh one and the unhidden "mine.part" stay.
    EXPECT_EQ(filesIn("Mods"), (QStringList{".keep.jar.part", "a.jar", "mine.part"}));
}

} // namespace

namespace {

// Nine files with four at once: the first three answer 300 ms late, f4 is a 404, and the results
// must still come in list order.
TEST_F(Download, SeveralAtOnceGiveTheResultsInListOrder)
{
    m_webCopy.setJobs(4);
    QList<WebCopyItem> items;
    for (int i = 0; i < 9; ++i) {
        const QString path = QStringLiteral("/f%1.jar").arg(i);
        // The early files answer last, so they end after the later ones.
        Reply reply = Reply::raw().pause(i < 3 ? 300 : 0);
        // The body is i * 11 + 11, two digits for every i from 0 (11) to 8 (99), matching
        // Content-Length 2.
        if (i == 4)
            reply.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        else
            reply.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n" +
                       QByteArray::number(i * 11 + 11));
        m_server.route(path, reply);
        items.append(item(path));
    }
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    const BatchResult result = run(items);

    ASSERT_EQ(result.items.size(), 9);
    EXPECT_FALSE(result.cancelled);
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        // Each result's url is its item's URL in list order, whatever order they finished in.
        EXPECT_EQ(result.items[i].url, items[i].URL);
        if (i == 4) {
            EXPECT_EQ(result.items[i].status, Status::Failed);
            EXPECT_EQ(result.items[i].reason, "HTTP/1.1 404 Not Found");
        } else if (i != 7) {
            EXPECT_EQ(result.items[i].status, Status::Downloaded)
                << result.items[i].reason.toStdString();
            EXPECT_EQ(readFile(tempPath(QStringLiteral("Mods/f%1.jar").arg(i))),
                      QByteArray::number(i * 11 + 11));
        }
    }
    // No more connections than jobs.
    EXPECT_LE(m_server.connectionCount(), 4);
    int mostInFlight = 0;
    for (const QList<QVariant> &args : progress)
        mostInFlight = std::max<int>(mostInFlight, args.at(0).value<Progress>().inFlight.size());
    EXPECT_EQ(mostInFlight, 4);
    // The last progress counts nine files done and none in flight.
    const Progress last = progress.last().at(0).value<Progress>();
    EXPECT_EQ(last.filesDone, 9);
    EXPECT_EQ(last.fileCount, 9);
    EXPECT_TRUE(last.inFlight.isEmpty());
}

// Two items write the same target: the later must not run beside the earlier, so "second", from
// the later item, is what stays.
TEST_F(Download, TwoFilesForOneTargetDoNotRunAtOnce)
{
    m_webCopy.setJobs(4);
    // The earlier reply is held 200 ms, long enough for the later item to overtake it if the two
    // ran at once.
    m_server.route("/x/a.jar",
                   Reply::raw().pause(200).send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n"
                                                "ETag: \"1\"\r\n\r\nfirst"));
    m_server.route("/y/a.jar", Reply::ok("second"));
    m_server.route("/b.jar", Reply::ok("b"));
    // b.jar has a target of its own and may run while a.jar waits.
    const BatchResult result = run({item("/x/a.jar"), item("/y/a.jar"), item("/b.jar")});
    ASSERT_EQ(result.items.size(), 3);
    for (const ItemResult &item : result.items)
        EXPECT_EQ(item.status, Status::Downloaded) << item.reason.toStdString();
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "second");
    EXPECT_EQ(filesIn("Mods"), (QStringList{"a.jar", "b.jar"}));
}

// a.jar gets a 503 and then its body; b.jar and c.jar finish meanwhile, and one retry note is
// given.
TEST_F(Download, ATransientFailureIsTriedAgainWhileOthersRun)
{
    m_webCopy.setJobs(3);
    m_server.enqueue(Reply::status(503, "Service Unavailable"));
    m_server.enqueue(Reply::ok("busy at first"));
    m_server.route("/b.jar", Reply::ok("b"));
    m_server.route("/c.jar", Reply::ok("c"));
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    const BatchResult result = run({item("/a.jar"), item("/b.jar"), item("/c.jar")});
    ASSERT_EQ(result.items.size(), 3);
    for (const ItemResult &item : result.items)
        EXPECT_EQ(item.status, Status::Downloaded) << item.reason.toStdString();
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "busy at first");
    EXPECT_EQ(notesOf(progress), QStringList{"retrying in 1 s (503 Service Unavailable)"});
}

// Six files with four at once: each sends 1000 of 100000 bytes and stops, and the odd ones carry
// an ETag.
TEST_F(Download, ACancelWithFourInFlightLeavesNoLiveFile)
{
    m_webCopy.setJobs(4);
    QList<WebCopyItem> items;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.jar").arg(i);
        writeFile(tempPath("Mods/" + name), "older");
        // Half of them can be resumed later: those stay as part files.
        const QByteArray etag = i % 2 ? "ETag: \"x\"\r\n" : "";
        // The ETag text is empty for even i, so only f1, f3 and f5 could be resumed.
        m_server.route("/" + name,
                       Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n" + etag + "\r\n")
                           .sendPattern(1000)
                           .hang());
        items.append(item("/" + name));
    }
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    start(items);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(progress.begin(), progress.end(), [](const QList<QVariant> &args) {
                const Progress p = args.at(0).value<Progress>();
                // Four in flight with 4 × 1000 bytes received: every running file has sent its
                // first piece.
                return p.inFlight.size() == 4 && p.batchReceived == 4000;
            });
        },
        20000));
    // The first emission at 4000 bytes, taken for its counts.
    const Progress busy =
        std::find_if(progress.begin(), progress.end(),
                     [](const QList<QVariant> &args) {
                         return args.at(0).value<Progress>().batchReceived == 4000;
                     })
            ->at(0)
            .value<Progress>();
    EXPECT_EQ(busy.inFlight, (QStringList{"f0.jar", "f1.jar", "f2.jar", "f3.jar"}));
    // 400000 is the four started files' announced lengths added up, 4 × 100000.
    EXPECT_EQ(busy.batchTotal, 400000);
    EXPECT_EQ(busy.filesDone, 0);
    m_webCopy.cancel();
    const BatchResult result = waitForResult();

    EXPECT_TRUE(result.cancelled);
    // Only the four started files have results.
    ASSERT_EQ(result.items.size(), 4);
    for (const ItemResult &item : result.items)
        EXPECT_EQ(item.status, Status::Cancelled);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(readFile(tempPath(QStringLiteral("Mods/f%1.jar").arg(i))), "older");
    // Part files and sidecars for f1 and f3, the started files with an ETag; f5 has one too but
    // never started.
    EXPECT_EQ(withoutTags(filesIn("Mods")),
              (QStringList{".f1.jar.<tag>.part", ".f1.jar.part.json", ".f3.jar.<tag>.part",
                           ".f3.jar.part.json", "f0.jar", "f1.jar", "f2.jar", "f3.jar", "f4.jar",
                           "f5.jar"}));
}

} // namespace

// ---- checks: conditional requests at once ---------------------------------------------------

namespace {

// Files "c<i>.jar" already on disk in `folder` ("on disk <i>"), each asked about with its ETag.
class Checks : public Download
{
protected:
    // Writes "on disk <i>" for each file and asks about it under the ETag "\"v<i>\"".
    QList<WebCopyItem> checkedFiles(int count, const QString &folder = QStringLiteral("Mods/"))
    {
        QList<WebCopyItem> items;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("c%1.jar").arg(i);
            writeFile(tempPath(folder + name), "on disk " + QByteArray::number(i));
            WebCopyItem checked = item("/" + name, folder);
            // Each check carries its own ETag.
            checked.ifNoneMatch = "\"v" + QByteArray::number(i) + '"';
            items.append(checked);
        }
        return items;
    }

    // A bare 304 with no headers.
    static QByteArray notModified() { return "HTTP/1.1 304 Not Modified\r\n\r\n"; }
};

// Eight checked files per case, twice as many as may run at once, and each answer waits for that
// many requests; one connection each is expected.
TEST_F(Checks, RunAtOnceWhileTheDownloadsComeOneAfterAnother)
{
    // Each answer is held until as many requests are open as may run at once: were they one
    // after another, the first would never be answered and would time out.
    struct Case
    {
        const char *name;
        int jobs;
        int checks; // 0: the default
        int atOnce;
    } cases[] = {
        {"the default, with downloads one after another", 1, 0, kDefaultChecks},
        {"as many as set", 1, 3, 3},
        {"as many as the jobs, when more", 8, 0, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        m_webCopy.setJobs(c.jobs);
        m_webCopy.setChecks(c.checks);
        // A check held for the others times out after 10 s, so concurrency below the case's number
        // fails the case instead of hanging it.
        m_webCopy.setReadTimeout(std::chrono::seconds(10));
        // A folder per case, so one case's files do not count in another's listing.
        const QString folder = QStringLiteral("%1/").arg(c.atOnce);
        QList<WebCopyItem> items = checkedFiles(c.atOnce * 2, folder);
        for (WebCopyItem &checked : items) {
            // checkedFiles built the URLs on the fixture's server; the path is kept and the host
            // swapped for this case's server.
            const QString path = QUrl(checked.URL).path();
            checked.URL = server.url(path);
            // awaitRequests(c.atOnce) holds the 304 until that many requests are open at the
            // server.
            server.route(path, Reply::raw().awaitRequests(c.atOnce).send(notModified()));
        }
        const BatchResult result = run(items);

        ASSERT_EQ(result.items.size(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            EXPECT_EQ(result.items[i].status, Status::NotModified)
                << i << ": " << result.items[i].reason.toStdString();
            EXPECT_EQ(readFile(tempPath(folder + QStringLiteral("c%1.jar").arg(i))),
                      "on disk " + QByteArray::number(i));
        }
        EXPECT_EQ(server.connectionCount(), c.atOnce);   // HTTP/1.1: a connection each
        EXPECT_EQ(filesIn(folder).size(), items.size()); // a 304 moves no file
    }
}

// With checks set to one, three 304s come one after another over a single connection.
TEST_F(Checks, OneAtATimeWhenSetSo)
{
    m_webCopy.setChecks(1);
    const QList<WebCopyItem> items = checkedFiles(3);
    for (int i = 0; i < 3; ++i)
        m_server.route(QStringLiteral("/c%1.jar").arg(i), Reply::raw(notModified()));
    const BatchResult result = run(items);
    ASSERT_EQ(result.items.size(), 3);
    for (const ItemResult &item : result.items)
        EXPECT_EQ(item.status, Status::NotModified) << item.reason.toStdString();
    EXPECT_EQ(m_server.connectionCount(), 1);
}

// Six checks at once: a 404 fails only its own item, and a 200 in answer to a check installs the
// new version with its ETag.
TEST_F(Checks, AFailedCheckAmongManyFailsAloneAndANewVersionComesInItsAnswer)
{
    const QList<WebCopyItem> items = checkedFiles(6);
    for (int i = 0; i < 6; ++i) {
        // Every answer waits until all six requests are open.
        Reply reply = Reply::raw().awaitRequests(6);
        if (i == 2)
            reply.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        else if (i == 4)
            reply.send("HTTP/1.1 200 OK\r\nContent-Length: 11\r\nETag: \"v9\"\r\n\r\nnew version");
        else
            reply.send(notModified());
        m_server.route(QStringLiteral("/c%1.jar").arg(i), reply);
    }
    const BatchResult result = run(items);

    ASSERT_EQ(result.items.size(), 6);
    EXPECT_FALSE(result.cancelled);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QByteArray onDisk = readFile(tempPath(QStringLiteral("Mods/c%1.jar").arg(i)));
        if (i == 2) {
            EXPECT_EQ(result.items[i].status, Status::Failed);
            EXPECT_EQ(result.items[i].reason, "HTTP/1.1 404 Not Found");
            EXPECT_EQ(onDisk, "on disk 2");
        } else if (i == 4) {
            EXPECT_EQ(result.items[i].status, Status::Downloaded)
                << result.items[i].reason.toStdString();
            EXPECT_EQ(result.items[i].etag, "\"v9\"");
            EXPECT_EQ(onDisk, "new version");
        } else {
            EXPECT_EQ(result.items[i].status, Status::NotModified)
                << result.items[i].reason.toStdString();
            EXPECT_EQ(onDisk, "on disk " + QByteArray::number(i));
        }
    }
    // One request per file: the 200 was taken as the download itself.
    EXPECT_EQ(m_server.requests().size(), 6);
    EXPECT_EQ(filesIn("Mods").size(), 6); // nothing left beside them
}

// Every check that may run at once hangs, and the cancel must leave every file as it was.
TEST_F(Checks, ACancelWhileTheyWaitLeavesEveryFileAsItWas)
{
    const QList<WebCopyItem> items = checkedFiles(kDefaultChecks + 2);
    for (int i = 0; i < items.size(); ++i)
        m_server.route(QStringLiteral("/c%1.jar").arg(i), Reply::raw().hang());
    start(items);
    // Every check that may run at once is open before any is answered.
    ASSERT_TRUE(m_server.waitForRequests(kDefaultChecks));
    m_webCopy.cancel();
    const BatchResult result = waitForResult();

    EXPECT_TRUE(result.cancelled);
    // Only the started checks have results.
    ASSERT_EQ(result.items.size(), kDefaultChecks); // the two not started are not listed
    for (const ItemResult &item : result.items)
        EXPECT_EQ(item.status, Status::Cancelled);
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(readFile(tempPath(QStringLiteral("Mods/c%1.jar").arg(i))),
                  "on disk " + QByteArray::number(i));
    EXPECT_EQ(filesIn("Mods").size(), items.size());
    // Only the started checks reached the server.
    EXPECT_EQ(m_server.requests().size(), kDefaultChecks);
}

} // namespace

// ---- mirrors: other addresses of the same file ----------------------------------------------

namespace {

// The request lines a server received, "GET /a.jar" each.
QStringList requestLines(const LoopbackServer &server)
{
    // The text before " HTTP/1.1", e.g. "GET /a.jar" or "GET /copies/a-copy.jar?v=2".
    QStringList lines;
    for (const QByteArray &request : server.requests())
        lines.append(QString::fromLatin1(request.left(request.indexOf(" HTTP/1.1"))));
    return lines;
}

TEST_F(Download, AnAddressThatFailsForGoodLeavesTheFileToTheNextOne)
{
    const QByteArray good = "mirror bytes";
    // The first address fails for good in five ways: still busy after its retries, 404, 410, a
    // digest mismatch, or more bytes than the declared 12.
    const struct
    {
        const char *name;
        Reply first;
        ExpectedContent expected;
        int firstRequests;
    } cases[] = {
        {"busy after its retries", Reply::status(503, "Service Unavailable"), {}, 4},
        {"not found", Reply::status(404, "Not Found"), {}, 1},
        {"gone", Reply::status(410, "Gone"), {}, 1},
        {"other bytes", Reply::ok("wrong bytes!"), {-1, {}, sha256Of(good), {}}, 1},
        {"longer than declared", Reply::ok("far too many bytes"), {good.size(), {}, {}, {}}, 1},
    };
    // Run with one job and with three, so both paths through the downloader are taken.
    for (const int jobs : {1, 3}) {
        m_webCopy.setJobs(jobs);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << jobs << " at once");
            LoopbackServer first, mirror;
            first.route("/pack/a.jar", c.first);
            mirror.route("/copies/a-copy.jar?v=2", Reply::ok(good));
            // Built inline because these servers are not the fixture's; the URL comes first and
            // the folder second.
            WebCopyItem mirrored{first.url("/pack/a.jar"), tempPath("Mods")};
            mirrored.mirrors = {mirror.url("/copies/a-copy.jar?v=2")};
            mirrored.expected = c.expected;
            const BatchResult result = run({mirrored});

            ASSERT_EQ(result.items.size(), 1);
            EXPECT_EQ(result.items[0].status, Status::Downloaded)
                << result.items[0].reason.toStdString();
            // The result keeps the listed URL and names the mirror in servedFrom.
            EXPECT_EQ(result.items[0].url, mirrored.URL);
            EXPECT_EQ(result.items[0].servedFrom, mirrored.mirrors[0]);
            // The name comes from the URL alone.
            EXPECT_EQ(readFile(tempPath("Mods/a.jar")), good);
            EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
            EXPECT_EQ(first.requests().size(), c.firstRequests);
            // The mirror is asked exactly once, with its query kept.
            EXPECT_EQ(requestLines(mirror), QStringList{"GET /copies/a-copy.jar?v=2"});
            // Removed so the next case starts with no a.jar.
            QFile::remove(tempPath("Mods/a.jar"));
        }
    }
}

// A large body whose bytes do not match is refused wherever its verdict comes: for a file that
// another follows, while that one comes; for the last, as the batch ends; for one with a mirror,
// before the mirror is asked, which then serves it; for one whose last address serves it, with
// every address's failure told. No refused file goes live.
TEST_F(Download, ALargeBodyThatDoesNotMatchNeverGoesLiveWhereverItsVerdictComes)
{
    // 1 MiB bodies; wrong is 64 zeros, which never matches. a.jar is refused, the first b.jar is
    // installed, bad.jar fails and its mirror serves it, the second b.jar is refused, and
    // missing.jar fails at both addresses.
    constexpr qint64 size = 1 << 20;
    const QByteArray bytes = Reply::pattern(size);
    const QString wrong(64, u'0');
    LoopbackServer mirror;
    m_server.route("/a.jar", Reply::ok(bytes));
    m_server.route("/b.jar", Reply::ok(bytes));
    m_server.route("/c.jar", Reply::ok(bytes));
    m_server.route("/bad.jar", Reply::ok(QByteArray(size, 'x')));
    mirror.route("/c.jar", Reply::ok(bytes));
    writeFile(tempPath("Mods/b.jar"), "good old file");
    // An item with its size and digest declared; the item name inside refers to the fixture's
    // helper.
    const auto declared = [&](const char *path, const QString &sha256) {
        WebCopyItem item = this->item(path);
        item.expected.size = size;
        item.expected.sha256 = sha256;
        return item;
    };
    // Served under the name bad.jar, so the mirror's bytes must end up in a file of that name.
    WebCopyItem c = declared("/bad.jar", sha256Of(bytes));
    c.mirrors = {mirror.url("/c.jar")};
    // The last address serves bytes that do not match, after the first failed otherwise.
    WebCopyItem d = declared("/missing.jar", sha256Of(bytes));
    d.mirrors = {m_server.url("/bad.jar")};
    // The second b.jar is refused, so the first one's good bytes stay.
    const BatchResult result = run({declared("/a.jar", wrong), declared("/b.jar", sha256Of(bytes)),
                                    c, declared("/b.jar", wrong), d});

    ASSERT_EQ(result.items.size(), 5);
    EXPECT_EQ(result.items[4].status, Status::Failed);
    EXPECT_EQ(result.items[4].kind, Kind::Checksum);
    // The reason begins with the URL and its failure, then gives the mirror's mismatch after "; ".
    EXPECT_TRUE(result.items[4].reason.startsWith("Every address failed: " + d.URL + ": "))
        << result.items[4].reason.toStdString();
    EXPECT_TRUE(result.items[4].reason.contains("; " + d.mirrors[0] + ": SHA-256 mismatch"))
        << result.items[4].reason.toStdString();
    const QString mismatch = QStringLiteral("SHA-256 mismatch: expected 000000000000\u2026");
    EXPECT_EQ(result.items[0].status, Status::Failed);
    EXPECT_TRUE(result.items[0].reason.startsWith(mismatch))
        << result.items[0].reason.toStdString();
    EXPECT_EQ(result.items[0].kind, Kind::Checksum);
    EXPECT_EQ(result.items[1].status, Status::Downloaded) << result.items[1].reason.toStdString();
    EXPECT_EQ(result.items[2].status, Status::Downloaded) << result.items[2].reason.toStdString();
    EXPECT_EQ(result.items[2].servedFrom, c.mirrors[0]);
    EXPECT_EQ(result.items[3].status, Status::Failed);
    EXPECT_TRUE(result.items[3].reason.startsWith(mismatch))
        << result.items[3].reason.toStdString();
    // a.jar never went live.
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "<missing>");
    EXPECT_TRUE(readFile(tempPath("Mods/b.jar")) == bytes);
    EXPECT_TRUE(readFile(tempPath("Mods/bad.jar")) == bytes);
    // Only the two files that went live; no missing.jar and no part file.
    EXPECT_EQ(filesIn("Mods"), (QStringList{"b.jar", "bad.jar"}));
}

// When the listed URL serves, servedFrom names it and the mirror is not asked.
TEST_F(Download, TheUrlThatServesIsNamedAndItsMirrorsAreNotAsked)
{
    LoopbackServer mirror;
    m_server.route("/a.jar", Reply::ok("from the url"));
    WebCopyItem mirrored = item("/a.jar");
    mirrored.mirrors = {mirror.url("/a.jar")};
    const BatchResult result = run({mirrored});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded);
    EXPECT_EQ(result.items[0].servedFrom, mirrored.URL);
    EXPECT_EQ(mirror.requests().size(), 0);
}

// The item fails only when every address has, and its reason tells each one's failure in
// order; the older file stays and nothing temporary is left.
TEST_F(Download, AnItemFailsOnlyWhenEveryAddressHasEachReasonTold)
{
    // The URL answers 503, m1 404, m2 wrong bytes, and m3 has a control character; the reason
    // lists each address's failure in that order.
    const QByteArray good = "the right bytes";
    m_server.route("/a.jar", Reply::status(503, "Service Unavailable"));
    m_server.route("/m1/a.jar", Reply::status(404, "Not Found"));
    m_server.route("/m2/a.jar", Reply::ok("other bytes"));
    writeFile(tempPath("Mods/a.jar"), "old");
    WebCopyItem mirrored = item("/a.jar");
    // The \x01 in the path is the control character.
    const QString controlled = m_server.url("/m3\x01/a.jar");
    mirrored.mirrors = {m_server.url("/m1/a.jar"), m_server.url("/m2/a.jar"), controlled};
    mirrored.expected.sha256 = sha256Of(good);
    const BatchResult result = run({mirrored});

    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Failed);
    // Failures are joined with "; " and each digest is shown by its first 12 hex digits.
    EXPECT_EQ(result.items[0].reason,
              QStringLiteral("Every address failed: %1: HTTP/1.1 503 Service Unavailable; "
                             "%2: HTTP/1.1 404 Not Found; "
                             "%3: SHA-256 mismatch: expected %4\u2026, got %5\u2026; "
                             "%6: The URL holds a control character")
                  .arg(mirrored.URL, mirrored.mirrors[0], mirrored.mirrors[1],
                       sha256Of(good).left(12), sha256Of("other bytes").left(12), controlled));
    // An item that failed was served from nowhere.
    EXPECT_EQ(result.items[0].servedFrom, QString());
    EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "old");
    EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
    // Four requests to the URL (one plus three retries), one to m1 and one to m2; m3 was refused
    // before any request.
    EXPECT_EQ(requestLines(m_server),
              (QStringList{"GET /a.jar", "GET /a.jar", "GET /a.jar", "GET /a.jar", "GET /m1/a.jar",
                           "GET /m2/a.jar"}));
}

// Bytes that came from one address are never continued with a range from another, even under
// the same ETag: the next address starts the file over, in this run and in a later one.
TEST_F(Download, BytesFromOneAddressAreNeverContinuedFromAnother)
{
    constexpr qint64 size = 200000;
    const QByteArray whole = Reply::pattern(size);
    // With no retries, the cut URL passes straight to the mirror.
    m_webCopy.setRetries(0);
    // The header of a whole 200 under the same ETag that the cut reply carries.
    const QByteArray wholeReply =
        "HTTP/1.1 200 OK\r\nContent-Length: 200000\r\nETag: \"v1\"\r\n\r\n";
    m_server.route("/a.jar", cutReply(size, size / 2, "\"v1\""));
    m_server.route("/m/a.jar", Reply::raw(wholeReply + whole));
    WebCopyItem mirrored = item("/a.jar");
    mirrored.mirrors = {m_server.url("/m/a.jar")};
    BatchResult result = run({mirrored});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == whole);
    ASSERT_EQ(m_server.requests().size(), 2);
    // The mirror was asked for the whole file despite the matching ETag.
    EXPECT_EQ(header(m_server.requests()[1], "Range"), "");

    // A part file the mirror left in a failed run is not taken up from the URL.
    QFile::remove(tempPath("Mods/a.jar"));
    // The route is replaced; the URL now answers 404.
    m_server.route("/a.jar", Reply::status(404, "Not Found"));
    m_server.route("/m/a.jar", cutReply(size, size / 2, "\"v1\""));
    result = run({mirrored});
    ASSERT_EQ(result.items.size(), 1);
    ASSERT_EQ(result.items[0].status, Status::Failed);
    // The mirror's cut leaves a part file and sidecar, so the next run has something it could
    // wrongly take up.
    ASSERT_EQ(withoutTags(filesIn("Mods")),
              (QStringList{".a.jar.<tag>.part", ".a.jar.part.json"})); // kept for a resume
    m_server.route("/a.jar", Reply::raw(wholeReply + whole));
    result = run({mirrored});
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Downloaded) << result.items[0].reason.toStdString();
    EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == whole);
    // The URL's request asks for the whole file, not the rest of the mirror's bytes.
    EXPECT_EQ(header(m_server.requests().last(), "Range"), "");
    // The leftover part file and sidecar are gone once the file goes live.
    EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
}

// A conditional request goes to the address whose validators it carries, first; the others
// are asked for the file itself.
TEST_F(Download, AConditionalRequestAsksTheAddressItsValidatorsCameFrom)
{
    // When the mirror that gave the validators says 304, nothing is fetched. When it is gone, the
    // URL is asked without the condition. When the address that gave them is no longer listed,
    // only the URL is asked.
    const struct
    {
        const char *name;
        const char *validatorsFrom;
        Reply mirrorReply;
        Status status;
        QByteArray file;
        QStringList requests; // "<line> <If-None-Match>"
    } cases[] = {
        {"the mirror that served it says it is current", "/m/a.jar",
         Reply::raw("HTTP/1.1 304 Not Modified\r\nETag: \"m1\"\r\n\r\n"), Status::NotModified,
         "mine", QStringList{"GET /m/a.jar \"m1\""}},
        {"the mirror that served it is gone", "/m/a.jar", Reply::status(404, "Not Found"),
         Status::Downloaded, "from the url", QStringList{"GET /m/a.jar \"m1\"", "GET /a.jar "}},
        {"the address that served it is no longer listed", "/old/a.jar",
         Reply::status(404, "Not Found"), Status::Downloaded, "from the url",
         QStringList{"GET /a.jar "}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.route("/a.jar", Reply::ok("from the url"));
        server.route("/m/a.jar", c.mirrorReply);
        writeFile(tempPath("Mods/a.jar"), "mine");
        WebCopyItem conditional{server.url("/a.jar"), tempPath("Mods")};
        conditional.mirrors = {server.url("/m/a.jar")};
        conditional.ifNoneMatch = "\"m1\"";
        // validatorsFrom names the address the ETag came from; in the last case it is one not
        // among the item's addresses.
        conditional.validatorsFrom = server.url(QLatin1String(c.validatorsFrom));
        const BatchResult result = run({conditional});

        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, c.status) << result.items[0].reason.toStdString();
        EXPECT_EQ(readFile(tempPath("Mods/a.jar")), c.file);
        // Each entry reads "<request line> <If-None-Match>", e.g. "GET /a.jar " with a trailing
        // space where the header was absent.
        QStringList requests;
        for (const QByteArray &request : server.requests())
            requests.append(QString::fromLatin1(request.left(request.indexOf(" HTTP/1.1")) + ' ' +
                                                header(request, "If-None-Match")));
        EXPECT_EQ(requests, c.requests);
        // servedFrom is the mirror only where its 304 ended the item; otherwise the URL served.
        const QString served =
            c.status == Status::NotModified ? conditional.mirrors[0] : conditional.URL;
        EXPECT_EQ(result.items[0].servedFrom, served);
    }
}

// A server that sends more than the declared size is cut off as soon as it does: a body
// announced longer is not read at all, and neither is more of an error's body than the file
// may have. (Without the limit each of them would wait for the read time-out.)
TEST_F(Download, NoMoreThanTheDeclaredSizeIsRead)
{
    // A declared size of 1000 ends each reply early. An announced length of 100000 is refused, a
    // body with no length is cut once it passes 1000 bytes, and a 404's long body is not waited
    // for.
    const struct
    {
        const char *name;
        Reply reply;
        const char *reason;
    } cases[] = {
        {"announced longer", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n").hang(),
         "Size mismatch: expected 1000 bytes, got more"},
        {"longer without a length",
         Reply::raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n").sendPattern(5000).hang(),
         "Size mismatch: expected 1000 bytes, got more"},
        {"an error's long body",
         Reply::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 100000\r\n\r\n")
             .sendPattern(5000)
             .hang(),
         "HTTP/1.1 404 Not Found"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.route("/a.jar", c.reply);
        WebCopyItem bounded{server.url("/a.jar"), tempPath("Mods")};
        // All three replies hang, so without this limit each would wait for the read time-out.
        bounded.expected.size = 1000;
        const BatchResult result = run({bounded});
        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, Status::Failed);
        EXPECT_EQ(result.items[0].reason, QString::fromLatin1(c.reason));
        // No file at all; there was none before.
        EXPECT_EQ(filesIn("Mods"), QStringList());
    }
}

} // namespace

// ---- hashing beside receiving: large bodies are hashed on a thread of their own ----------------

namespace {

// This process's threads, as the system counts them.
int threadCount()
{
    // On Linux each entry under /proc/self/task is one thread of the process.
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

// Past the bytes hashed as they come, with the size declared or not, the verdict is the same:
// one wrong byte at the very end (hashed last, on the thread) keeps the file from going live.
TEST_F(Download, ABodyThatFailsItsHashNeverGoesLiveWhateverItsSize)
{
    // A body of 10 KiB, one of 300 KiB with no size declared, and one of 3 MiB + 7 with its size
    // declared; each is sent intact and with its last byte wrong.
    const struct
    {
        const char *name;
        qint64 size;
        bool sizeDeclared;
    } cases[] = {
        {"small", 10 * 1024, true},
        {"past the inline bytes, size unknown", 300 * 1024, false},
        {"large, size declared", 3 * 1024 * 1024 + 7, true},
    };
    for (const auto &c : cases) {
        for (const bool intact : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (intact ? ", intact" : ", last byte wrong"));
            const QByteArray good = Reply::pattern(c.size);
            QByteArray served = good;
            // XOR with 1 flips the lowest bit of the last byte only.
            if (!intact)
                served[served.size() - 1] = char(served.back() ^ 1);
            LoopbackServer server;
            // The second argument is the content type the reply carries.
            server.route("/a.jar", Reply::ok(served, "application/java-archive"));
            writeFile(tempPath("Mods/a.jar"), "old");
            WebCopyItem checked{server.url("/a.jar"), tempPath("Mods")};
            checked.expected.sha256 = sha256Of(good);
            // -1 declares no size.
            checked.expected.size = c.sizeDeclared ? c.size : -1;
            const BatchResult result = run({checked});

            ASSERT_EQ(result.items.size(), 1);
            // Either way only a.jar is left.
            EXPECT_EQ(filesIn("Mods"), QStringList{"a.jar"});
            if (intact) {
                EXPECT_EQ(result.items[0].status, Status::Downloaded)
                    << result.items[0].reason.toStdString();
                EXPECT_EQ(result.items[0].sha256, sha256Of(good));
                EXPECT_TRUE(readFile(tempPath("Mods/a.jar")) == good);
            } else {
                EXPECT_EQ(result.items[0].status, Status::Failed);
                EXPECT_EQ(result.items[0].kind, Kind::Checksum);
                // Both digests are shown by their first 12 hex digits.
                EXPECT_EQ(result.items[0].reason,
                          QStringLiteral("SHA-256 mismatch: expected %1\u2026, got %2\u2026")
                              .arg(sha256Of(good).left(12), sha256Of(served).left(12)));
                EXPECT_EQ(readFile(tempPath("Mods/a.jar")), "old");
            }
        }
    }
}

// A connection cut while the thread still hashes: the bytes kept are continued (a validator) or
// the file starts over (none), and either way the digest is the whole file's.
TEST_F(Download, ACutWhileHashingIsResumedOrStartedOverToTheRightDigest)
{
    // 6 MiB + 3 bytes, cut at 5 MiB = 5242880, the offset the resume must ask for.
    constexpr qint64 size = 6 * 1024 * 1024 + 3;
    const QByteArray whole = Reply::pattern(size);
    const struct
    {
        const char *name;
        Reply first;
        Reply second;
        const char *secondRange;
    } cases[] = {
        {"with a validator", cutReply(size, 5 * 1024 * 1024, "\"v1\""),
         rangeReply(size, 5 * 1024 * 1024, "\"v1\""), "bytes=5242880-"},
        {"without one",
         Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n")
             .send(whole.left(5 * 1024 * 1024))
             .close(),
         Reply::ok(whole), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.enqueue(c.first);
        server.enqueue(c.second);
        WebCopyItem declared{server.url("/big.jar"), tempPath("Mods")};
        declared.expected.size = size;
        declared.expected.sha256 = sha256Of(whole);
        const BatchResult result = run({declared});

        ASSERT_EQ(result.items.size(), 1);
        EXPECT_EQ(result.items[0].status, Status::Downloaded)
            << result.items[0].reason.toStdString();
        EXPECT_EQ(result.items[0].sha256, sha256Of(whole));
        EXPECT_TRUE(readFile(tempPath("Mods/big.jar")) == whole);
        const QList<QByteArray> requests = server.requests();
        ASSERT_EQ(requests.size(), 2);
        // "" where the file was started over, since with no validator no Range is sent.
        EXPECT_EQ(header(requests[1], "Range"), c.secondRange);
        EXPECT_EQ(filesIn("Mods"), QStringList{"big.jar"});
        // Removed so the next case starts with no big.jar.
        QFile::remove(tempPath("Mods/big.jar"));
    }
}

// A 16 MiB body stops after 4 MiB; cancelled while the hashing thread works, it leaves the old
// file and, in the end, no extra thread.
TEST_F(Download, ACancelWhileHashingEndsCleanlyAndLeavesNoThread)
{
    constexpr qint64 size = 16 * 1024 * 1024;
    writeFile(tempPath("Mods/big.jar"), "good old file");
    m_server.route("/big.jar", Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " +
                                          QByteArray::number(size) + "\r\n\r\n")
                                   .sendPattern(4 * 1024 * 1024)
                                   .hang());
    WebCopyItem declared = item("/big.jar");
    declared.expected.size = size;
    // A digest that cannot match, so the file could never go live.
    declared.expected.sha256 = QString(64, u'a');
    // Hashing threads wait between streams; those are not left behind by this one.
    const auto working = [] { return threadCount() - int(qs::BlockPipe::parkedThreads()); };
    // The count before the batch, to compare with once it has ended.
    const int before = working();
    QSignalSpy progress(&m_webCopy, &WebCopy::progress);
    start({declared});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(progress.begin(), progress.end(), [](const QList<QVariant> &args) {
                // Three MiB received means the hashing has been handed bytes.
                return args.at(0).value<Progress>().received >= 3 * 1024 * 1024;
            });
        },
        20000));
    m_webCopy.cancel();
    const BatchResult result = waitForResult();

    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].status, Status::Cancelled);
    EXPECT_EQ(readFile(tempPath("Mods/big.jar")), "good old file");
    // No validator was sent, so no part file or sidecar is kept.
    EXPECT_EQ(filesIn("Mods"), QStringList{"big.jar"}); // no validator: nothing kept
    // The thread may end a little after the result, so the count is awaited for up to 20 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return working() == before; }, 20000))
        << working() << " threads at work, " << before << " before";
}

} // namespace

namespace {

// A tap has every byte a sink takes, in order and each once, however the pieces come and
// wherever they are written: gathered and written as the file goes live (a small body), from
// the sink's own thread (a large one), around the part file made early for a sidecar. A write
// that fails does not stop it: the hash of what was taken is still whole.
TEST(FileSinkTap, HasEveryByteTakenOnceAndInOrder)
{
    // Each case sets the body size, the piece size, the point where createFile is called (or -1)
    // and the size of a small file system to write onto ("" for none).
    const struct
    {
        const char *name;
        qint64 size;
        qint64 piece;
        qint64 createAt;  // createFile() once so many bytes are taken; -1: never
        const char *disk; // the size of a small file system to write onto; "" for none
    } cases[] = {
        {"small body, written as it goes live", 100000, 1000, -1, ""},
        {"large body in small pieces", 3 << 20, 1000, -1, ""},
        {"large body in large pieces", 3 << 20, 100000, -1, ""},
        {"part file made early", 3 << 20, 16384, 70000, ""},
        {"small body, part file made early", 100000, 16384, 70000, ""},
        {"a full disk", 3 << 20, 16384, -1, "1m"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        QString folder = temp.path();
        // Stays empty unless the case asks for a small file system.
        std::optional<qs::test::FullDisk> disk;
        if (*c.disk) {
            folder = temp.filePath("disk");
            QDir().mkpath(folder);
            disk.emplace(folder, c.disk);
            if (!disk->mounted())
                continue; // no small file system can be mounted here
        }
        QByteArray body(c.size, Qt::Uninitialized);
        // Bytes computed from their index, so each case has known contents to compare against.
        for (qint64 i = 0; i < c.size; ++i)
            body[i] = char((i * 131 + i / 4099) & 0xff);
        QByteArray tapped;
        {
            // The sink is built with the folder, the target path "file.jar" and ".file.jar".
            FileSink sink(folder, folder + "/file.jar", ".file.jar");
            // Every byte the sink hands on is appended to tapped.
            sink.tapWith([&](const char *data, qint64 size) { tapped.append(data, size); });
            bool ok = true;
            // The loop stops after the first write that fails.
            for (qint64 at = 0; at < c.size && ok; at += c.piece) {
                ok = sink.write(body.constData() + at, std::min(c.piece, c.size - at));
                // createFile is called after the piece that crosses createAt. With 16384-byte
                // pieces and 70000, the piece at 65536 is the one: 65536 < 70000 and 65536 + 16384
                // = 81920 ≥ 70000.
                if (c.createAt >= 0 && at < c.createAt && at + c.piece >= c.createAt)
                    ok = ok && sink.createFile();
            }
            // wroteAll is asked after the last piece.
            ok = ok && sink.wroteAll();
            if (disk) {
                // The write that finds the failure hands nothing on; those before it all are.
                EXPECT_TRUE(body.startsWith(tapped));
                // tapped may fall short of what was written by at most one piece.
                EXPECT_GE(tapped.size(), sink.written() - c.piece);
                // The test expects more than 1 MiB tapped before the 1m file system filled.
                EXPECT_GT(tapped.size(), qint64(1) << 20);
                EXPECT_FALSE(ok);
                // ENOSPC is the full disk, told in the system's words.
                EXPECT_EQ(sink.error(), "Cannot write the file: " + qt_error_string(ENOSPC));
                // commit is skipped, and the sink leaves scope uncommitted.
                continue;
            }
            EXPECT_TRUE(tapped == body) << tapped.size() << " bytes tapped";
            ASSERT_TRUE(ok) << sink.error().toStdString();
            // commit puts the bytes at file.jar; after the block the file is read back.
            ASSERT_TRUE(sink.commit()) << sink.error().toStdString();
        }
        // Read after the sink's scope has ended and the sink has been destroyed.
        QFile written(folder + "/file.jar");
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll() == body);
    }
}

} // namespace
