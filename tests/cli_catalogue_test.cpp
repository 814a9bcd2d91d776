// The program end to end for pack authors and for players who pin a catalogue key: catalogue
// make and check, and list/install with signed catalogues made by the real minisign program.
#include "TestConfig.h"
#include "support/BuildPaths.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/MinisignKey.h"
#include "support/Program.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace qs::test;

namespace {

const QString kMismatch =
    QStringLiteral("quarrystone: The catalogue's signature does not match its pinned key.\n");

Outcome quarrystone(const QStringList &args, const QString &program = qs::test::quarrystoneExe(),
                    const QString &tempFolder = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!tempFolder.isEmpty())
        environment.insert(QStringLiteral("TMPDIR"), tempFolder);
    return runProgram(program, args, environment);
}

// The Title attributes of a catalogue, in order.
QStringList titles(const QByteArray &xml)
{
    QStringList result;
    for (const QByteArray &line : xml.split('\n')) {
        const qsizetype at = line.indexOf("<Mod Title=\"");
        if (at >= 0)
            result << QString::fromUtf8(line.mid(at + 12, line.lastIndexOf('"') - at - 12));
    }
    return result;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class CliCatalogueTest : public TempDirTest
{
protected:
    void SetUp() override { ASSERT_TRUE(m_author.valid()) << "minisign -G failed"; }

    QString path(const QString &name) const { return tempPath(name); }

    // Serves `bytes` at /mods.xml with its signature made by `key` (none: no signature).
    QString serveSigned(const QByteArray &bytes, const MinisignKey *key,
                        const QString &comment = QStringLiteral("pack 1"))
    {
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(bytes, "application/xml"));
        if (key)
            m_server.route(
                QStringLiteral("/mods.xml.minisig"),
                Reply::ok(key->signBytes(path(QStringLiteral("signed.xml")), bytes, comment)));
        return m_server.url(QStringLiteral("/mods.xml"));
    }

    // catalogue make over the folder "pack" with --from an old catalogue of `oldXml`.
    Outcome makeFrom(const QByteArray &oldXml)
    {
        writeFile(path("old.xml"), oldXml);
        return quarrystone({"catalogue", "make", path("pack"), "--base-url", "http://h/p", "--from",
                            path("old.xml")});
    }

    LoopbackServer m_server;
    MinisignKey m_author{tempPath(), QStringLiteral("author")};
};

} // namespace

// The README's worked example: make a catalogue from a pack folder, sign it, serve it, and a
// player with the pinned key installs it.
TEST_F(CliCatalogueTest, MadeSignedAndServedACatalogueInstallsWithThePinnedKey)
{
    const QByteArray modBytes = Reply::pattern(300000);
    writeFile(path("pack/Mods/lantern-1.2.jar"), modBytes);
    writeFile(path("pack/Config/lantern.cfg"), "glow=true\n");
    writeFile(path("pack/Mods/.DS_Store"), "x");
    const QString base = m_server.url(QStringLiteral("/pack/"));
    m_server.route(QStringLiteral("/pack/Mods/lantern-1.2.jar"), Reply::ok(modBytes));
    m_server.route(QStringLiteral("/pack/Config/lantern.cfg"), Reply::ok("glow=true\n"));
    QDir().mkpath(path("site"));

    const Outcome made = quarrystone(
        {"catalogue", "make", path("pack"), "--base-url", base, "-o", path("site/mods.xml")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QByteArray xml = readFile(path("site/mods.xml"));
    EXPECT_EQ(entries(path("site")), QStringList{"mods.xml"}); // no temporary file left
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods>\n"));
    EXPECT_TRUE(xml.contains("<SHA256>" + sha256(modBytes).toLatin1() + "</SHA256>"));
    EXPECT_TRUE(xml.contains("<Size>300000</Size>"));
    EXPECT_EQ(titles(xml), QStringList({"lantern-1.2", "lantern"}));
    // The same folder gives the same bytes, on stdout too.
    const Outcome again = quarrystone({"catalogue", "make", path("pack"), "--base-url", base});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.outBytes, xml);

    // Stamped before it is signed, so that players can tell an old copy from it.
    const Outcome stamped = quarrystone(
        {"catalogue", "stamp", path("site/mods.xml"), "--expires", "14d", "--pack-id", "lantern"});
    ASSERT_EQ(stamped.exitCode, 0) << stamped.err.toStdString();
    const QByteArray published = readFile(path("site/mods.xml"));
    EXPECT_TRUE(published.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods Serial=\"1\" Expires=\""));
    EXPECT_TRUE(published.contains("\" PackId=\"lantern\">\n  <ModList>"));
    EXPECT_EQ(published.mid(published.indexOf("<ModList>")), xml.mid(xml.indexOf("<ModList>")));

    const QString url = serveSigned(published, &m_author, QStringLiteral("Lantern pack 1.2"));
    const Outcome checked = quarrystone(
        {"catalogue", "check", url, "--fetch", "--catalogue-key", m_author.publicKey()});
    EXPECT_EQ(checked.exitCode, 0) << checked.err.toStdString();
    EXPECT_EQ(checked.outBytes, "0 errors, 0 warnings in 2 entries\n");

    QDir().mkpath(path("instance"));
    const Outcome installed = quarrystone({"install", "--instance", path("instance"), "--catalogue",
                                           url, "--catalogue-key", m_author.publicKey()});
    EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    EXPECT_TRUE(installed.err.contains(QStringLiteral("trusted comment: Lantern pack 1.2\n")))
        << installed.err.toStdString();
    EXPECT_EQ(readFile(path("instance/mods/lantern-1.2.jar")), modBytes);
    EXPECT_EQ(readFile(path("instance/config/lantern.cfg")), "glow=true\n");
}

TEST_F(CliCatalogueTest, MakeFromAnOldCatalogueKeepsItsTitlesAndOrder)
{
    for (const char *name : {"Mods/a.jar", "Mods/b.jar", "Mods/new.jar", "Config/c.cfg"})
        writeFile(path(QStringLiteral("pack/") + QLatin1String(name)), name);

    const Outcome made =
        makeFrom("<Mods><ModList>"
                 "<Mod Title=\"Settings\"><ModType>Config</ModType><FileName>c.cfg</FileName></Mod>"
                 "<Mod Title=\"Bee\"><ModType>Mod</ModType><Version>2</Version>"
                 "<Description>the b mod</Description><FileName>b.jar</FileName></Mod>"
                 "<Mod Title=\"Gone\"><ModType>Mod</ModType><FileName>gone.jar</FileName></Mod>"
                 "<Mod Title=\"Ay\"><ModType>Mod</ModType><FileName>a.jar</FileName></Mod>"
                 "</ModList></Mods>");

    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_EQ(titles(made.outBytes), QStringList({"Settings", "Bee", "Ay", "new"}));
    EXPECT_TRUE(
        made.outBytes.contains("<Version>2</Version>\n      <Description>the b mod</Description>"));
    EXPECT_TRUE(made.outBytes.contains("<URL>http://h/p/Mods/new.jar</URL>"));
}

// Side, Optional and Requires stay with their file; a word the program does not know cannot be
// written again, and the author is told.
TEST_F(CliCatalogueTest, MakeFromKeepsThePackChoices)
{
    for (const char *name : {"Mods/map.jar", "Mods/lib.jar", "Mods/odd.jar"})
        writeFile(path(QStringLiteral("pack/") + QLatin1String(name)), name);

    const Outcome made =
        makeFrom("<Mods><ModList>"
                 "<Mod Title=\"Map\"><ModType>Mod</ModType><FileName>map.jar</FileName>"
                 "<Side>CLIENT</Side><Optional> on </Optional><Requires>Lib</Requires></Mod>"
                 "<Mod Title=\"Lib\"><ModType>Mod</ModType><FileName>lib.jar</FileName></Mod>"
                 "<Mod Title=\"Odd\"><ModType>Mod</ModType><FileName>odd.jar</FileName>"
                 "<Side>sideways</Side></Mod>"
                 "</ModList></Mods>");

    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.outBytes.contains("<Size>12</Size>\n"
                                       "      <Side>client</Side>\n"
                                       "      <Optional>on</Optional>\n"
                                       "      <Requires>Lib</Requires>\n"
                                       "    </Mod>\n"
                                       "    <Mod Title=\"Lib\">"))
        << made.outBytes.toStdString();
    EXPECT_FALSE(made.outBytes.contains("sideways"));
    EXPECT_EQ(made.outBytes.count("<Side>"), 1);
    EXPECT_EQ(made.err, QStringLiteral("quarrystone: %1: entry #2 (Odd): Side is not one of both, "
                                       "client or server; the new catalogue leaves it out\n")
                            .arg(path("old.xml")));
}

TEST_F(CliCatalogueTest, MakeRefusesWhatItCannotUse)
{
    QDir().mkpath(path("pack/Mods"));
    const struct
    {
        QStringList args;
        int exitCode;
        const char *message;
    } cases[] = {
        {{"catalogue", "make", path("pack")}, 2, "missing --base-url URL"},
        {{"catalogue", "make", path("none"), "--base-url", "http://h/"},
         2,
         "is not an existing folder"},
        {{"catalogue", "make", path("pack"), "--base-url", "mods/"},
         2,
         "is not an http or https address"},
        {{"catalogue", "make", path("pack"), "--base-url", "http://h/", "--mirror", "ftp://m/"},
         2,
         "--mirror 'ftp://m/' is not an http or https address"},
        {{"catalogue", "make", path("pack"), "--base-url", "http://h/", "--mirror"},
         2,
         "option '--mirror' needs a value"},
        {{"catalogue", "make", path("pack"), "--base-url", "http://h/", "--from", path("no.xml")},
         3,
         "Cannot read"},
        {{"catalogue", "make", path("pack"), "--base-url", "http://h/", "-o",
          path("missing/dir/out.xml")},
         1,
         "cannot write"},
        {{"catalogue", "mend"}, 2, "unknown catalogue command 'mend'"},
        {{"catalogue"}, 2, "missing the catalogue command (make, check, stamp or import)"},
    };
    for (const auto &c : cases) {
        const Outcome run = quarrystone(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message;
        EXPECT_TRUE(run.err.contains(QLatin1String(c.message))) << run.err.toStdString();
    }
}

TEST_F(CliCatalogueTest, CheckExitsByWhatItFinds)
{
    const QString hash = QString(64, u'a');
    const struct
    {
        const char *name;
        QByteArray xml;
        int exitCode;
        QByteArray out;
    } cases[] = {
        {"clean",
         "<Mods><ModList><Mod Title=\"A\"><ModType>Mod</ModType><FileName>a.jar</FileName>"
         "<URL>http://h/a.jar</URL><SHA256>" +
             hash.toLatin1() + "</SHA256></Mod></ModList></Mods>",
         0, "0 errors, 0 warnings in 1 entry\n"},
        {"warnings only",
         "<Mods><ModList><Mod Title=\"A\"><ModType>Mod</ModType><FileName>a.jar</FileName>"
         "<URL>http://h/a.jar</URL></Mod></ModList></Mods>",
         0,
         "entry #0 (A): warning: no SHA256: the download cannot be checked\n"
         "0 errors, 1 warning in 1 entry\n"},
        {"an error",
         "<Mods><ModList><Mod Title=\"T&#9;x\"><ModType>Texture</ModType><FileName>t.zip</FileName>"
         "<URL>http://h/t.zip</URL><SHA256>" +
             hash.toLatin1() + "</SHA256></Mod></ModList></Mods>",
         1,
         "entry #0 (T\\tx): error: unknown ModType 'Texture' (Mod, CoreMod, JarMod, Config, "
         "ResourcePack or ShaderPack): the "
         "entry is skipped\n"
         "1 error, 0 warnings in 1 entry\n"},
        {"not well-formed", "<Mods><ModList>", 3, ""},
        {"another root", "<Catalogue/>", 3, ""},
    };
    for (const auto &c : cases) {
        writeFile(path("check.xml"), c.xml);
        const Outcome run = quarrystone({"catalogue", "check", path("check.xml")});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err.toStdString();
        EXPECT_EQ(run.outBytes, c.out) << c.name;
    }

    // --json: the same findings as records, naming the entry by the same index as the text.
    writeFile(path("check.xml"), cases[2].xml);
    const Outcome json = quarrystone({"catalogue", "check", path("check.xml"), "--json"});
    EXPECT_EQ(json.exitCode, 1) << json.err.toStdString();
    const QList<QByteArray> records = json.outBytes.split('\n');
    ASSERT_EQ(records.size(), 3) << json.outBytes.toStdString(); // two records and the final "\n"
    const QJsonObject finding = QJsonDocument::fromJson(records[0]).object();
    EXPECT_EQ(finding[QStringLiteral("format")], QJsonValue(1));
    EXPECT_EQ(finding[QStringLiteral("type")], QJsonValue(QStringLiteral("finding")));
    EXPECT_EQ(finding[QStringLiteral("index")], QJsonValue(0));
    EXPECT_EQ(finding[QStringLiteral("title")], QJsonValue(QStringLiteral("T\tx")));
    EXPECT_EQ(finding[QStringLiteral("severity")], QJsonValue(QStringLiteral("error")));
    const QJsonObject summary = QJsonDocument::fromJson(records[1]).object();
    EXPECT_EQ(summary[QStringLiteral("type")], QJsonValue(QStringLiteral("summary")));
    EXPECT_EQ(summary[QStringLiteral("errors")], QJsonValue(1));
    EXPECT_EQ(summary[QStringLiteral("entries")], QJsonValue(1));
    EXPECT_TRUE(records[2].isEmpty());

    EXPECT_EQ(quarrystone({"catalogue", "check", path("missing.xml")}).exitCode, 3);
    EXPECT_EQ(quarrystone({"catalogue", "check"}).exitCode, 2);
}

// --fetch downloads into a temporary folder that is gone afterwards, and compares each file.
TEST_F(CliCatalogueTest, CheckFetchComparesEveryFileAndKeepsNothing)
{
    const QByteArray good = "good bytes", other = "other bytes";
    m_server.route(QStringLiteral("/good.jar"), Reply::ok(good));
    m_server.route(QStringLiteral("/changed.jar"), Reply::ok(other));
    m_server.route(QStringLiteral("/short.cfg"), Reply::ok(good));
    auto mod = [&](const char *title, const char *type, const char *file, const QString &hash,
                   const QByteArray &extra = {}) {
        return "<Mod Title=\"" + QByteArray(title) + "\"><ModType>" + type +
               "</ModType><FileName>" + file + "</FileName><URL>" +
               m_server.url(QStringLiteral("/") + QLatin1String(file)).toUtf8() + "</URL><SHA256>" +
               hash.toLatin1() + "</SHA256>" + extra + "</Mod>";
    };
    const QByteArray xml = "<Mods><ModList>" + mod("Good", "Mod", "good.jar", sha256(good)) +
                           mod("Changed", "Mod", "changed.jar", sha256(good)) +
                           mod("Gone", "CoreMod", "gone.jar", sha256(good)) +
                           mod("Short", "Config", "short.cfg", sha256(good), "<Size>3</Size>") +
                           mod("Skipped", "Texture", "good.jar", sha256(good)) +
                           "</ModList></Mods>";
    writeFile(path("pack.xml"), xml);
    QDir().mkpath(path("tmp"));

    const Outcome run = quarrystone({"catalogue", "check", path("pack.xml"), "--fetch"},
                                    qs::test::quarrystoneExe(), path("tmp"));

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(
        QString::fromUtf8(run.outBytes),
        QStringLiteral("entry #1 (Changed): error: the file's SHA256 is %1, not the catalogue's\n"
                       "entry #2 (Gone): error: download failed: HTTP/1.1 404 Not Found\n"
                       "entry #3 (Short): error: the file has 10 bytes, Size says 3\n"
                       "entry #4 (Skipped): error: unknown ModType 'Texture' (Mod, CoreMod, "
                       "JarMod, Config, ResourcePack or ShaderPack): the entry is skipped\n"
                       "4 errors, 0 warnings in 5 entries\n")
            .arg(sha256(other)));
    EXPECT_EQ(entries(path("tmp")), QStringList());
}

TEST_F(CliCatalogueTest, CheckVerifiesASignatureBesideAFile)
{
    const QByteArray xml = "<Mods><ModList/></Mods>\n";
    m_author.signBytes(path("mods.xml"), xml, QStringLiteral("empty pack"));

    const Outcome good = quarrystone(
        {"catalogue", "check", path("mods.xml"), "--catalogue-key", m_author.publicKey()});
    EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
    EXPECT_TRUE(good.err.contains(QStringLiteral("trusted comment: empty pack")));

    writeFile(path("mods.xml"), "<Mods><ModList/></Mods> \n");
    const Outcome changed = quarrystone(
        {"catalogue", "check", path("mods.xml"), "--catalogue-key", m_author.publicKey()});
    EXPECT_EQ(changed.exitCode, 3);
    EXPECT_TRUE(changed.err.endsWith(kMismatch)) << changed.err.toStdString();
}

// Every way a signature can fail stops list and install with exit 3 before any mod file is
// asked for; nothing lands in the instance.
TEST_F(CliCatalogueTest, ABadSignatureStopsListAndInstallAndInstallsNothing)
{
    MinisignKey other(tempPath(), QStringLiteral("other"));
    ASSERT_TRUE(other.valid());
    m_server.route(QStringLiteral("/a.jar"), Reply::ok("mod"));
    const QByteArray xml = "<Mods><ModList><Mod Title=\"A\"><ModType>Mod</ModType><URL>" +
                           m_server.url(QStringLiteral("/a.jar")).toUtf8() +
                           "</URL></Mod></ModList></Mods>";
    QByteArray changed = xml;
    changed.replace("Title=\"A\"", "Title=\"B\"");
    const QByteArray signature =
        m_author.signBytes(path("signed.xml"), xml, QStringLiteral("pack"));
    const struct
    {
        const char *name;
        QByteArray served;
        std::optional<QByteArray> signatureFile;
        QString key;
    } cases[] = {
        {"one byte changed", changed, signature, m_author.publicKey()},
        {"another key", xml, other.signBytes(path("o.xml"), xml, QStringLiteral("x")),
         m_author.publicKey()},
        {"missing .minisig", xml, std::nullopt, m_author.publicKey()},
        {"malformed key", xml, signature, m_author.publicKey().mid(4)},
        {"truncated signature", xml, signature.left(signature.size() - 30), m_author.publicKey()},
    };
    QDir().mkpath(path("instance"));
    for (const auto &c : cases) {
        LoopbackServer server;
        server.route(QStringLiteral("/mods.xml"), Reply::ok(c.served, "application/xml"));
        if (c.signatureFile)
            server.route(QStringLiteral("/mods.xml.minisig"), Reply::ok(*c.signatureFile));
        const QString url = server.url(QStringLiteral("/mods.xml"));

        const Outcome list = quarrystone({"list", "--catalogue", url, "--catalogue-key", c.key});
        const Outcome install = quarrystone({"install", "--instance", path("instance"),
                                             "--catalogue", url, "--catalogue-key", c.key});

        EXPECT_EQ(list.exitCode, 3) << c.name;
        EXPECT_EQ(list.outBytes, QByteArray()) << c.name;
        EXPECT_TRUE(list.err.endsWith(kMismatch)) << c.name << ": " << list.err.toStdString();
        EXPECT_EQ(install.exitCode, 3) << c.name;
        EXPECT_TRUE(install.err.endsWith(kMismatch)) << c.name;
        EXPECT_EQ(entries(path("instance")), QStringList()) << c.name;
    }
    EXPECT_EQ(m_server.requests().size(), 0); // the mod file was never asked for
}

// The key comes from CatalogueKey in the settings file beside the program; --catalogue-key
// wins over it; list --help names the pinned key.
TEST_F(CliCatalogueTest, TheSettingsFilesKeyIsUsedAndTheOptionWins)
{
    const QString program = path(QStringLiteral("quarrystone"));
    ASSERT_TRUE(QFile::copy(qs::test::quarrystoneExe(), program));
    const QByteArray xml = "<Mods><ModList><Mod Title=\"A\"><ModType>Mod</ModType>"
                           "<URL>http://h/a.jar</URL></Mod></ModList></Mods>";
    const QString url = serveSigned(xml, &m_author, QStringLiteral("signed in spring"));

    const Outcome unpinned = quarrystone({"list", "--help"}, program);
    EXPECT_TRUE(unpinned.outBytes.contains("No catalogue key is pinned"));

    writeFile(path("Settings.ini"),
              "[Settings]\r\nCatalogueKey=" + m_author.publicKey().toLatin1() + "\r\n");
    const Outcome help = quarrystone({"list", "--help"}, program);
    EXPECT_TRUE(help.outBytes.contains("--catalogue-key KEY"));
    EXPECT_TRUE(help.outBytes.contains(
        QStringLiteral("must verify with minisign key %1").arg(m_author.keyId()).toUtf8()))
        << help.outBytes.toStdString();

    const Outcome pinned = quarrystone({"list", "--catalogue", url}, program);
    EXPECT_EQ(pinned.exitCode, 0) << pinned.err.toStdString();
    EXPECT_TRUE(pinned.outBytes.startsWith("Name\tVersion"));
    EXPECT_TRUE(pinned.err.contains(QStringLiteral("trusted comment: signed in spring")));

    MinisignKey other(tempPath(), QStringLiteral("other"));
    const Outcome overridden =
        quarrystone({"list", "--catalogue", url, "--catalogue-key", other.publicKey()}, program);
    EXPECT_EQ(overridden.exitCode, 3);
}

// Each --mirror gives every entry a Mirror, made as the URL is, in the order given; list
// --json shows them, and an install falls back on them.
TEST_F(CliCatalogueTest, MakeWithMirrorsGivesEveryFileItsOtherAddresses)
{
    writeFile(path("pack/Mods/lantern.jar"), "lantern");
    const QString base = m_server.url(QStringLiteral("/pack/"));
    const QString first = m_server.url(QStringLiteral("/first"));
    const QString second = m_server.url(QStringLiteral("/second/"));
    const Outcome made = quarrystone({"catalogue", "make", path("pack"), "--base-url", base,
                                      "--mirror", first, "--mirror", second});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.outBytes.contains("      <URL>" + base.toUtf8() +
                                       "Mods/lantern.jar</URL>\n"
                                       "      <Mirror>" +
                                       first.toUtf8() +
                                       "/Mods/lantern.jar</Mirror>\n"
                                       "      <Mirror>" +
                                       second.toUtf8() +
                                       "Mods/lantern.jar</Mirror>\n"
                                       "      <SHA256>"))
        << made.outBytes.toStdString();

    const QString url = serveSigned(made.outBytes, nullptr);
    const Outcome listed = quarrystone({"list", "--catalogue", url, "--json"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonObject entry = QJsonDocument::fromJson(listed.outBytes).object();
    EXPECT_EQ(entry.value("mirrors").toVariant().toStringList(),
              (QStringList{first + "/Mods/lantern.jar", second + "Mods/lantern.jar"}));

    // Only the second mirror has the file.
    m_server.route(QStringLiteral("/second/Mods/lantern.jar"), Reply::ok("lantern"));
    QDir().mkpath(path("instance"));
    const Outcome installed =
        quarrystone({"install", "--instance", path("instance"), "--catalogue", url});
    EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    EXPECT_EQ(readFile(path("instance/mods/lantern.jar")), "lantern");
}

// With a pinned key an entry without its hash and size fails, and is never asked for; check
// tells the same. The entries that give both install.
TEST_F(CliCatalogueTest, ASignedCatalogueMustGiveEveryFilesHashAndSize)
{
    m_server.route(QStringLiteral("/a.jar"), Reply::ok("a"));
    m_server.route(QStringLiteral("/b.jar"), Reply::ok("b"));
    auto entry = [this](const char *title, const QString &more) {
        const QString file = QStringLiteral("/%1.jar").arg(QLatin1String(title));
        return "<Mod Title=\"" + QByteArray(title) + "\"><ModType>Mod</ModType><FileName>" +
               file.mid(1).toUtf8() + "</FileName><URL>" + m_server.url(file).toUtf8() + "</URL>" +
               more.toUtf8() + "</Mod>";
    };
    // Stamped as a published catalogue is, so that check has nothing else to say of it.
    const QByteArray xml =
        "<Mods Serial=\"1\" Expires=\"2999-01-01T00:00:00Z\"><ModList>" +
        entry("a", QStringLiteral("<SHA256>%1</SHA256><Size>1</Size>").arg(sha256("a"))) +
        entry("b", QStringLiteral("<SHA256>%1</SHA256>").arg(sha256("b"))) + "</ModList></Mods>";
    const QString url = serveSigned(xml, &m_author);
    QDir().mkpath(path("instance"));

    const Outcome installed = quarrystone({"install", "--instance", path("instance"), "--catalogue",
                                           url, "--catalogue-key", m_author.publicKey()});

    EXPECT_EQ(installed.exitCode, 1) << installed.err.toStdString();
    EXPECT_TRUE(
        installed.outBytes.contains("failed\t" + m_server.url(QStringLiteral("/b.jar")).toUtf8() +
                                    "\tA signed catalogue must give this file's hash and size\n"))
        << installed.outBytes.toStdString();
    EXPECT_EQ(readFile(path("instance/mods/a.jar")), "a");
    EXPECT_EQ(entries(path("instance/mods")), QStringList{"a.jar"});
    for (const QByteArray &request : m_server.requests())
        EXPECT_FALSE(request.startsWith("GET /b.jar")) << request.toStdString();

    const Outcome checked =
        quarrystone({"catalogue", "check", url, "--catalogue-key", m_author.publicKey()});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_EQ(checked.outBytes, "entry #1 (b): error: A signed catalogue must give this file's "
                                "hash and size\n1 error, 0 warnings in 2 entries\n");
}

// check --fetch compares what each mirror serves too, and names the mirror in its findings.
TEST_F(CliCatalogueTest, CheckFetchComparesEveryMirror)
{
    const QByteArray good = "good bytes";
    m_server.route(QStringLiteral("/a.jar"), Reply::ok(good));
    m_server.route(QStringLiteral("/m1/a.jar"), Reply::ok(good));
    m_server.route(QStringLiteral("/m2/get"), Reply::ok("other bytes"));
    const QString wrong = m_server.url(QStringLiteral("/m2/get"));
    const QString gone = m_server.url(QStringLiteral("/m3/a.jar"));
    const QByteArray xml = "<Mods><ModList><Mod Title=\"A\"><ModType>Mod</ModType><FileName>a.jar"
                           "</FileName><URL>" +
                           m_server.url(QStringLiteral("/a.jar")).toUtf8() + "</URL><Mirror>" +
                           m_server.url(QStringLiteral("/m1/a.jar")).toUtf8() +
                           "</Mirror><Mirror>" + wrong.toUtf8() + "</Mirror><Mirror>" +
                           gone.toUtf8() + "</Mirror><SHA256>" + sha256(good).toLatin1() +
                           "</SHA256></Mod></ModList></Mods>";
    writeFile(path("pack.xml"), xml);

    const Outcome run = quarrystone({"catalogue", "check", path("pack.xml"), "--fetch"});

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.outBytes),
              QStringLiteral("entry #0 (A): error: Mirror '%1': the file's SHA256 is %2, not the "
                             "catalogue's\n"
                             "entry #0 (A): error: Mirror '%3': download failed: HTTP/1.1 404 Not "
                             "Found\n"
                             "2 errors, 0 warnings in 1 entry\n")
                  .arg(wrong, sha256("other bytes"), gone));
    EXPECT_EQ(m_server.requests().size(), 4);
}
