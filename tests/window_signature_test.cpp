// "Get Mod Info" with a pinned catalogue key: the signature is checked before the grid fills,
// and its trusted comment shows in the status bar.
#include "window_support.h"

#include "app/uMain.h"
#include "catalogue/Freshness.h"
#include "support/LoopbackServer.h"
#include "support/MinisignKey.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace qs;
using qs::test::CatalogueEntry;
using qs::test::LoopbackServer;
using qs::test::MinisignKey;
using qs::test::RecordingDialogs;
using qs::test::Reply;

namespace {

const QList<CatalogueEntry> kTwo{
    {"Alpha", "Mod", "1.0", "First", "alpha.jar", "http://example.invalid/alpha.jar"},
    {"Gamma", "Config", "", "Settings", "gamma.cfg", "http://example.invalid/gamma.cfg"}};

const QString kMismatch =
    QStringLiteral("The catalogue's signature does not match its pinned key.");

} // namespace

class WindowSignatureTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_author.valid()) << "minisign -G failed";
        ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("instance"))));
    }

    // A window whose settings file pins `key` (none: no CatalogueKey line).
    std::unique_ptr<TfrmQuarrystone> window(const std::optional<QString> &key)
    {
        QFile settings(tempPath(QStringLiteral("Settings.ini")));
        EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Settings]\r\nMCFolder=" + tempPath(QStringLiteral("instance")).toUtf8() +
                       "\r\n");
        if (key)
            settings.write("CatalogueKey=" + key->toLatin1() + "\r\n");
        settings.close();
        return test::makeWindow(m_dialogs, tempPath(), m_server.url(QStringLiteral("/mods.xml")));
    }

    void serve(const QByteArray &body, const QByteArray &signatureFile)
    {
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(body, "application/xml"));
        if (!signatureFile.isEmpty())
            m_server.route(QStringLiteral("/mods.xml.minisig"), Reply::ok(signatureFile));
    }

    QByteArray sign(const QByteArray &body, const QString &comment)
    {
        return m_author.signBytes(tempPath(QStringLiteral("signed.xml")), body, comment);
    }

    RecordingDialogs m_dialogs;
    LoopbackServer m_server;
    MinisignKey m_author{tempPath(), QStringLiteral("author")};
};

TEST_F(WindowSignatureTest, AVerifiedCatalogueFillsTheGridAndShowsItsTrustedComment)
{
    const auto w = window(m_author.publicKey());
    const QByteArray body = test::catalogueXml(kTwo);
    serve(body, sign(body, QStringLiteral("Pack 3.1\tfor the spring season")));

    ASSERT_TRUE(test::fetchCatalogue(*w));

    EXPECT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors.value(0).text.toStdString();
    EXPECT_EQ(w->pinnedCatalogueKey(), m_author.publicKey());
    EXPECT_EQ(w->modGrid()->rowCount(), 2);
    EXPECT_EQ(w->statusPanel(2)->text(), QStringLiteral("Pack 3.1 for the spring season"));
    EXPECT_EQ(w->statusPanel(2)->toolTip(),
              QStringLiteral("Signature verified: Pack 3.1 for the spring season"));
}

TEST_F(WindowSignatureTest, ABadOrMissingSignatureIsACatalogueErrorAndNothingIsBound)
{
    const QByteArray body = test::catalogueXml(kTwo);
    QByteArray changed = body;
    changed.replace("Alpha", "Alphb");
    MinisignKey other(tempPath(), QStringLiteral("other"));
    const struct
    {
        const char *name;
        QByteArray served, signatureFile;
        QString key;
    } cases[] = {
        {"one byte changed", changed, sign(body, QStringLiteral("x")), m_author.publicKey()},
        {"another key's signature", body,
         other.signBytes(tempPath(QStringLiteral("o.xml")), body, QStringLiteral("x")),
         m_author.publicKey()},
        {"no signature", body, {}, m_author.publicKey()},
        {"truncated signature", body, sign(body, QStringLiteral("x")).left(90),
         m_author.publicKey()},
        {"malformed key", body, sign(body, QStringLiteral("x")), QStringLiteral("RWQnotakey")},
    };
    for (const auto &c : cases) {
        m_dialogs = RecordingDialogs{};
        m_server.route(QStringLiteral("/mods.xml.minisig"), Reply::status(404, "Not Found"));
        serve(c.served, c.signatureFile);
        const auto w = window(c.key);

        ASSERT_TRUE(test::fetchCatalogue(*w)) << c.name;

        ASSERT_EQ(m_dialogs.errors.size(), 1) << c.name;
        EXPECT_EQ(m_dialogs.errors[0].text, kMismatch) << c.name;
        EXPECT_EQ(w->modList(), nullptr) << c.name;
        EXPECT_EQ(w->modGrid()->rowCount(), 1) << c.name;
        EXPECT_EQ(w->statusPanel(2)->text(), QString()) << c.name;

        // Nothing to install: "Download Mods" refuses and no folder is made.
        w->tbtnDownloadModsClick();
        EXPECT_EQ(m_dialogs.messages.size(), 1) << c.name;
        EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("instance/mods")))) << c.name;
    }
}

TEST_F(WindowSignatureTest, WithoutAPinnedKeyNoSignatureIsFetched)
{
    const auto w = window(std::nullopt);
    serve(test::catalogueXml(kTwo), {});

    ASSERT_TRUE(test::fetchCatalogue(*w));

    EXPECT_TRUE(m_dialogs.errors.isEmpty());
    EXPECT_EQ(w->modGrid()->rowCount(), 2);
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(w->statusPanel(2)->text(), QString());
}

// From a verified catalogue "Download Mods" fetches no file whose entry does not give its hash
// and size: each such entry fails, and says why.
TEST_F(WindowSignatureTest, AnEntryOfAVerifiedCatalogueWithoutItsHashAndSizeFails)
{
    const auto w = window(m_author.publicKey());
    const QByteArray body = test::catalogueXml(kTwo);
    serve(body, sign(body, QStringLiteral("pack")));
    ASSERT_TRUE(test::fetchCatalogue(*w));
    ASSERT_TRUE(m_dialogs.errors.isEmpty()) << m_dialogs.errors.value(0).text.toStdString();

    QSignalSpy done(w.get(), &TfrmQuarrystone::batchFinished);
    w->tbtnDownloadModsClick();
    ASSERT_TRUE(done.count() > 0 || done.wait(20000));

    ASSERT_EQ(m_dialogs.outcomes.size(), 1);
    EXPECT_EQ(m_dialogs.outcomes[0].summary,
              "2 files were not installed:\n"
              "2 files: A signed catalogue must give this file's hash and size\n"
              "Alpha and 1 other: the catalogue's entry cannot be installed as it is; tell the "
              "pack's author.");
    EXPECT_EQ(m_server.requests().size(), 2); // the catalogue and its signature
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("instance/mods/alpha.jar"))));
}

// A validly signed catalogue older than one already accepted under the key: an error box, and
// nothing is bound to the grid or left to download.
TEST_F(WindowSignatureTest, AReplayOfAnOlderSerialIsAnErrorBoxAndNothingIsBound)
{
    AcceptedCatalogues accepted;
    accepted.remember({m_author.keyId(), QString(), 42, QStringLiteral("00"), QString()});
    ASSERT_EQ(saveFreshnessState(tempPath(QStringLiteral("catalogues.json")), accepted), QString());
    QByteArray body = test::catalogueXml(kTwo);
    body.replace("<Mods>", "<Mods Serial=\"41\">");
    serve(body, sign(body, QStringLiteral("Pack 3.0")));
    const auto w = window(m_author.publicKey());

    ASSERT_TRUE(test::fetchCatalogue(*w));

    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text,
              QStringLiteral("This catalogue is older (serial 41) than one already installed "
                             "(serial 42): refusing to go back."));
    EXPECT_EQ(w->modList(), nullptr);
    EXPECT_EQ(w->modGrid()->rowCount(), 1);
    w->tbtnDownloadModsClick();
    EXPECT_EQ(m_dialogs.messages.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("instance/mods"))));

    // The newer publication binds.
    body.replace("Serial=\"41\"", "Serial=\"43\"");
    serve(body, sign(body, QStringLiteral("Pack 3.2")));
    ASSERT_TRUE(test::fetchCatalogue(*w));
    EXPECT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(w->modGrid()->rowCount(), 2);
}

// A reply "304 Not Modified" under the pinned key never makes what was accepted before fresh
// again: once that has expired, the window refuses as the command line does.
TEST_F(WindowSignatureTest, A304NeverRenewsAnExpiredCatalogue)
{
    AcceptedCatalogues accepted;
    accepted.remember(
        {m_author.keyId(), QString(), 7, QStringLiteral("00"), QStringLiteral("2026-01-01")});
    ASSERT_EQ(saveFreshnessState(tempPath(QStringLiteral("catalogues.json")), accepted), QString());
    m_server.route(QStringLiteral("/mods.xml"), Reply::status(304, "Not Modified"));
    const auto w = window(m_author.publicKey());

    ASSERT_TRUE(test::fetchCatalogue(*w));

    ASSERT_EQ(m_dialogs.errors.size(), 1);
    EXPECT_EQ(m_dialogs.errors[0].text,
              QStringLiteral("This catalogue expired on 2026-01-01T00:00:00Z: the server may be "
                             "serving an old copy."));
    EXPECT_EQ(w->modList(), nullptr);

    // Without a pinned key the 304 is the error it always was.
    const auto unpinned = window(std::nullopt);
    ASSERT_TRUE(test::fetchCatalogue(*unpinned));
    ASSERT_EQ(m_dialogs.errors.size(), 2);
    EXPECT_EQ(m_dialogs.errors[1].text, QStringLiteral("HTTP/1.1 304 Not Modified."));
}
