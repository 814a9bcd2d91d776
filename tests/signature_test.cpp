// Catalogue signatures: minisign's format checked against signatures the real minisign program
// makes, and the signed fetch against a loopback server.
#include "catalogue/SignedCatalogue.h"
#include "platform/http/HttpClient.h"
#include "platform/sign/Minisign.h"
#include "support/LoopbackServer.h"
#include "support/MinisignKey.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::LoopbackServer;
using qs::test::MinisignKey;
using qs::test::Reply;

namespace {

const QByteArray kCatalogue = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<Mods><ModList><Mod Title=\"Lantern\"><ModType>Mod</ModType>"
                              "<URL>http://h/lantern.jar</URL></Mod></ModList></Mods>\n";

class SignatureTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_author.valid()) << "minisign -G failed";
        ASSERT_TRUE(m_other.valid());
    }

    QByteArray signature(const QByteArray &bytes, const QString &comment, bool legacy = false)
    {
        return m_author.signBytes(tempPath(QStringLiteral("mods.xml")), bytes, comment, legacy);
    }

    sign::PublicKey authorKey() const { return *sign::parsePublicKey(m_author.publicKey()); }

    MinisignKey m_author{tempPath(), QStringLiteral("author")};
    MinisignKey m_other{tempPath(), QStringLiteral("other")};
};

QByteArray withByteChanged(QByteArray bytes, qsizetype at)
{
    bytes[at] = char(bytes[at] ^ 0x01);
    return bytes;
}

// The signature file with line `index` (from 0) replaced.
QByteArray withLine(const QByteArray &file, int index, const QByteArray &line)
{
    QList<QByteArray> lines = file.split('\n');
    lines[index] = line;
    return lines.join('\n');
}

} // namespace

TEST_F(SignatureTest, BothFormsMinisignWritesVerifyAndGiveTheTrustedComment)
{
    for (const bool legacy : {false, true}) {
        const QByteArray sig = signature(kCatalogue, QStringLiteral("pack 1.4 — été"), legacy);
        ASSERT_FALSE(sig.isEmpty());
        // The signature line starts with its algorithm: "ED" pre-hashed, "Ed" legacy.
        EXPECT_EQ(QByteArray::fromBase64(sig.split('\n').value(1)).left(2),
                  legacy ? QByteArray("Ed") : QByteArray("ED"));

        const sign::Verification result = sign::verify(authorKey(), kCatalogue, sig);

        EXPECT_TRUE(result.valid) << result.problem.toStdString();
        EXPECT_EQ(result.trustedComment, QStringLiteral("pack 1.4 — été"));
        EXPECT_EQ(result.problem, QString());
    }
}

TEST_F(SignatureTest, KeyIdReadsAsMinisignPrintsIt)
{
    EXPECT_EQ(authorKey().keyIdText(), m_author.keyId());
    EXPECT_EQ(m_author.keyId().size(), 16);
}

TEST_F(SignatureTest, AnythingButTheSignedBytesUnderTheirKeyFails)
{
    const QByteArray good = signature(kCatalogue, QStringLiteral("pack"));
    const QByteArray legacy = signature(kCatalogue, QStringLiteral("pack"), true);
    const QByteArray byOther =
        m_other.signBytes(tempPath(QStringLiteral("other.xml")), kCatalogue, QStringLiteral("x"));
    const QList<QByteArray> lines = good.split('\n');
    const struct
    {
        const char *name;
        QByteArray message, signatureFile;
        const char *problem;
    } cases[] = {
        {"one byte of the catalogue changed", withByteChanged(kCatalogue, 40), good,
         "the signature does not match the file"},
        {"one byte changed, legacy form", withByteChanged(kCatalogue, 40), legacy,
         "the signature does not match the file"},
        {"a byte added", kCatalogue + ' ', good, "the signature does not match the file"},
        {"signed by another key", kCatalogue, byOther, "the signature was made by key "},
        {"trusted comment changed", kCatalogue, withLine(good, 2, "trusted comment: pack 2"),
         "the trusted comment's signature does not match"},
        {"truncated after two lines", kCatalogue, lines.mid(0, 2).join('\n'),
         "the signature file is not in minisign's format"},
        {"signature line cut short", kCatalogue, withLine(good, 1, lines[1].left(60)),
         "the signature line is not a minisign signature"},
        {"global signature cut short", kCatalogue, withLine(good, 3, lines[3].left(40)),
         "the trusted comment's signature is not valid base64"},
        {"empty file", kCatalogue, QByteArray(), "the signature file is not in minisign's format"},
        {"not base64", kCatalogue, withLine(good, 1, "!!!!"),
         "the signature line is not a minisign signature"},
    };
    for (const auto &c : cases) {
        const sign::Verification result = sign::verify(authorKey(), c.message, c.signatureFile);
        EXPECT_FALSE(result.valid) << c.name;
        EXPECT_TRUE(result.problem.startsWith(QLatin1String(c.problem)))
            << c.name << ": " << result.problem.toStdString();
        EXPECT_EQ(result.trustedComment, QString()) << c.name;
    }
}

TEST_F(SignatureTest, MalformedKeysAreRefused)
{
    const QString good = m_author.publicKey();
    const QString cases[] = {
        QString(),
        QStringLiteral("not a key"),
        good.left(good.size() - 4),                                    // truncated
        good + QStringLiteral("AAAA"),                                 // too long
        QStringLiteral("X") + good.mid(1),                             // another algorithm
        QString::fromLatin1(QByteArray(42, 'E').toBase64()),           // right size, "EE"
        QStringLiteral("untrusted comment: minisign public key 1234"), // the wrong line
    };
    for (const QString &key : cases)
        EXPECT_FALSE(sign::parsePublicKey(key)) << key.toStdString();
    EXPECT_TRUE(sign::parsePublicKey(QStringLiteral("  ") + good + QStringLiteral("\n")));
}

// ---- the signed fetch ----------------------------------------------------------------------

class SignedFetchTest : public SignatureTest
{
protected:
    LoopbackServer m_server;
    http::HttpClient m_client;
    QString url() const { return m_server.url(QStringLiteral("/mods.xml")); }

    void serve(const QByteArray &body, const QByteArray &contentType = "application/xml")
    {
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(body, contentType));
    }
    void serveSignature(const QByteArray &signatureFile)
    {
        m_server.route(QStringLiteral("/mods.xml.minisig"),
                       Reply::ok(signatureFile, "application/octet-stream"));
    }
    // Runs the fetch and returns SignatureError's detail, "" when it did not throw one.
    QString signatureProblem(const QString &key)
    {
        try {
            fetchCatalogueText(m_client, url(), key);
        } catch (const SignatureError &error) {
            EXPECT_EQ(error.message(),
                      QStringLiteral("The catalogue's signature does not match its pinned key."));
            return error.detail();
        }
        return {};
    }
};

TEST_F(SignedFetchTest, AVerifiedCatalogueComesWithItsCommentOverOneConnection)
{
    serve(kCatalogue);
    serveSignature(signature(kCatalogue, QStringLiteral("timestamp:1\tfile:mods.xml")));

    const FetchedCatalogue fetched = fetchCatalogueText(m_client, url(), m_author.publicKey());

    EXPECT_TRUE(fetched.verified);
    EXPECT_EQ(fetched.text, QString::fromUtf8(kCatalogue));
    EXPECT_EQ(fetched.trustedComment, QStringLiteral("timestamp:1\tfile:mods.xml"));
    EXPECT_EQ(fetched.keyId, authorKey().keyIdText());
    const QList<QByteArray> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].startsWith("GET /mods.xml HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[1].startsWith("GET /mods.xml.minisig HTTP/1.1\r\n"));
    EXPECT_EQ(m_server.connectionCount(), 1);
}

// The signature covers the bytes as served; decoding them to text comes after.
TEST(SignatureUrl, PutsMinisigAfterThePathAndKeepsTheQuery)
{
    const struct
    {
        const char *catalogue;
        const char *signature;
    } cases[] = {
        {"http://h/mods.xml", "http://h/mods.xml.minisig"},
        {"http://h/mods.xml?x=1", "http://h/mods.xml.minisig?x=1"},
        {"http://h/mods.xml?x=1&y=a.b", "http://h/mods.xml.minisig?x=1&y=a.b"},
        {"http://h/mods.xml?next=/other.xml", "http://h/mods.xml.minisig?next=/other.xml"},
        {"http://h/mods.xml#top", "http://h/mods.xml.minisig"},
        {"http://h/mods.xml?x=1#top", "http://h/mods.xml.minisig?x=1"},
        {"https://h:8443/pack/mods.xml", "https://h:8443/pack/mods.xml.minisig"},
        {"  http://h/mods.xml\n", "http://h/mods.xml.minisig"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(signatureUrl(QString::fromUtf8(c.catalogue)).toStdString(), c.signature);
}

// A catalogue whose address has a query is verified: the signature is asked for beside it.
TEST_F(SignedFetchTest, ACatalogueAddressWithAQueryIsVerified)
{
    m_server.route(QStringLiteral("/mods.xml?v=2"), Reply::ok(kCatalogue, "application/xml"));
    m_server.route(
        QStringLiteral("/mods.xml.minisig?v=2"),
        Reply::ok(signature(kCatalogue, QStringLiteral("v2")), "application/octet-stream"));

    const FetchedCatalogue fetched = fetchCatalogueText(
        m_client, m_server.url(QStringLiteral("/mods.xml?v=2#entries")), m_author.publicKey());

    EXPECT_TRUE(fetched.verified);
    EXPECT_EQ(fetched.trustedComment, QStringLiteral("v2"));
}

TEST_F(SignedFetchTest, TheSignatureCoversTheBodyBytesNotTheirDecodedText)
{
    const QByteArray latin1 = "<?xml version=\"1.0\"?><Mods><ModList><Mod Title=\"Caf\xe9\"/>"
                              "</ModList></Mods>";
    serve(latin1, "text/xml; charset=ISO-8859-1");
    serveSignature(signature(latin1, QStringLiteral("latin")));

    const FetchedCatalogue fetched = fetchCatalogueText(m_client, url(), m_author.publicKey());

    EXPECT_TRUE(fetched.verified);
    EXPECT_TRUE(fetched.text.contains(QStringLiteral("Café")));
}

// A server may compress what it sends; the signature covers the file, not how it travelled.
TEST_F(SignedFetchTest, TheSignatureCoversTheFileWhenItCameCompressed)
{
    QByteArray gzipped = qCompress(kCatalogue);
    // qCompress gives a 4-byte length and a zlib stream: as "deflate" the zlib stream is sent.
    gzipped.remove(0, 4);
    m_server.route(QStringLiteral("/mods.xml"),
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n"
                              "Content-Encoding: deflate\r\nContent-Length: " +
                              QByteArray::number(gzipped.size()) + "\r\n\r\n" + gzipped));
    serveSignature(signature(kCatalogue, QStringLiteral("packed")));

    const FetchedCatalogue fetched = fetchCatalogueText(m_client, url(), m_author.publicKey());

    EXPECT_TRUE(fetched.verified);
    EXPECT_EQ(fetched.text, QString::fromUtf8(kCatalogue));
}

TEST_F(SignedFetchTest, WithoutAPinnedKeyNoSignatureIsAskedFor)
{
    serve(kCatalogue);

    const FetchedCatalogue fetched = fetchCatalogueText(m_client, url(), QString());

    EXPECT_FALSE(fetched.verified);
    EXPECT_EQ(fetched.text, QString::fromUtf8(kCatalogue));
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(SignedFetchTest, AChangedCatalogueFails)
{
    serve(withByteChanged(kCatalogue, 60));
    serveSignature(signature(kCatalogue, QStringLiteral("pack")));

    EXPECT_EQ(signatureProblem(m_author.publicKey()),
              QStringLiteral("the signature does not match the file"));
}

TEST_F(SignedFetchTest, ASignatureByAnotherKeyFails)
{
    serve(kCatalogue);
    serveSignature(
        m_other.signBytes(tempPath(QStringLiteral("o.xml")), kCatalogue, QStringLiteral("x")));

    EXPECT_TRUE(signatureProblem(m_author.publicKey()).contains(authorKey().keyIdText()));
}

TEST_F(SignedFetchTest, AMissingSignatureFailsWithItsStatus)
{
    serve(kCatalogue);

    EXPECT_EQ(signatureProblem(m_author.publicKey()),
              QStringLiteral("no signature at %1.minisig: HTTP/1.1 404 Not Found").arg(url()));
}

TEST_F(SignedFetchTest, ATruncatedSignatureFails)
{
    serve(kCatalogue);
    serveSignature(signature(kCatalogue, QStringLiteral("pack")).left(100));

    EXPECT_NE(signatureProblem(m_author.publicKey()), QString());
}

TEST_F(SignedFetchTest, AMalformedPinnedKeyFailsWithoutFetchingASignature)
{
    serve(kCatalogue);
    serveSignature(signature(kCatalogue, QStringLiteral("pack")));

    EXPECT_EQ(signatureProblem(m_author.publicKey().left(20)),
              QStringLiteral("the pinned key is not a minisign public key"));
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(SignedFetchTest, TheKeyIsReadFromTheSettingsFile)
{
    const QString settings = tempPath(QStringLiteral("Settings.ini"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\r\nMCFolder=/x\r\nCatalogueKey=  " + m_author.publicKey().toLatin1() +
               "  \r\n");
    file.close();

    EXPECT_EQ(catalogueKey(settings), m_author.publicKey());
    EXPECT_EQ(catalogueKey(tempPath(QStringLiteral("missing.ini"))), QString());
}
