// Installs that work offline, end to end: the program saves each catalogue it installs from in
// the cache folder, and `install --offline` uses that catalogue and the file cache only, with
// no request at all (the loopback server counts them).
#include "TestConfig.h"
#include "support/BuildPaths.h"
#include "support/Files.h"
#include "support/FullDisk.h"
#include "support/LoopbackServer.h"
#include "support/MinisignKey.h"
#include "support/Program.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <functional>

using namespace qs::test;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QList<QStringList> reportLines(const QString &out)
{
    QList<QStringList> lines;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        lines.append(line.split(u'\t'));
    return lines;
}

struct Mod
{
    QString type;
    QString name;
    QByteArray bytes;
    bool hashed;
};

// A program whose settings, state and home are the test's own; the cache folder is the one
// every test gets (XDG_CACHE_HOME).
class CliOfflineTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(instance()));
        ASSERT_TRUE(QDir().mkpath(second()));
    }

    QString instance() const { return tempPath(QStringLiteral("instance")); }
    QString second() const { return tempPath(QStringLiteral("second")); }
    QString url() const { return m_server.url(QStringLiteral("/mods.xml")); }
    QString savedFile() const
    {
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(url().toUtf8(), QCryptographicHash::Sha256).toHex());
        return qEnvironmentVariable("XDG_CACHE_HOME") + "/quarrystone/files/catalogues/" + digest +
               "/catalogue.json";
    }

    Outcome run(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tempPath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), tempPath(QStringLiteral("state")));
        env.insert(QStringLiteral("HOME"), tempPath(QStringLiteral("home")));
        return runProgram(qs::test::quarrystoneExe(), args, env);
    }

    // Serves the mods' files and a catalogue listing them (signed when `signedBy`).
    void publish(const QList<Mod> &mods, const MinisignKey *signedBy = nullptr)
    {
        QString xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n");
        for (const Mod &mod : mods) {
            m_server.route(u'/' + mod.name, Reply::ok(mod.bytes));
            xml += QStringLiteral("<Mod Title=\"%1\"><ModType>%2</ModType><URL>%3</URL>")
                       .arg(mod.name, mod.type, m_server.url(u'/' + mod.name));
            if (mod.hashed)
                xml += QStringLiteral("<SHA256>%1</SHA256><Size>%2</Size>")
                           .arg(sha256(mod.bytes))
                           .arg(mod.bytes.size());
            xml += QStringLiteral("</Mod>\n");
        }
        xml += QStringLiteral("</ModList></Mods>\n");
        const QString file = tempPath(QStringLiteral("site/mods.xml"));
        writeFile(file, xml.toUtf8());
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(xml.toUtf8(), "application/xml"));
        if (signedBy) {
            ASSERT_FALSE(signedBy->sign(file, QStringLiteral("pack")).isEmpty());
            m_server.route(QStringLiteral("/mods.xml.minisig"),
                           Reply::ok(readFile(file + QStringLiteral(".minisig"))));
        }
    }

    Outcome install(const QString &folder, const QStringList &more = {})
    {
        return run(QStringList{QStringLiteral("install"), QStringLiteral("--instance"), folder,
                               QStringLiteral("--catalogue"), url()} +
                   more);
    }

    LoopbackServer m_server;
};

} // namespace

// A second instance installs offline from what the first one left: the saved signed catalogue,
// checked against the pinned key again, and the cached files. Not one request is made.
TEST_F(CliOfflineTest, AFullCacheInstallsASecondInstanceWithoutAnyRequest)
{
    const MinisignKey author(tempPath(), QStringLiteral("author"));
    ASSERT_TRUE(author.valid());
    publish({{"Mod", "lantern.jar", "lantern bytes", true},
             {"Config", "lantern.cfg", "bright=1", true}},
            &author);
    const QStringList pinned{QStringLiteral("--catalogue-key"), author.publicKey()};
    const Outcome online = install(instance(), pinned);
    ASSERT_EQ(online.exitCode, 0) << online.err.toStdString();
    const qsizetype requests = m_server.requests().size();

    const Outcome offline = install(second(), pinned + QStringList{QStringLiteral("--offline")});

    EXPECT_EQ(offline.exitCode, 0) << offline.err.toStdString();
    EXPECT_EQ(m_server.requests().size(), requests);
    const QString in = second() + u'/';
    EXPECT_EQ(reportLines(offline.out),
              (QList<QStringList>{{"ok", in + "mods/lantern.jar", "from the cache"},
                                  {"ok", in + "config/lantern.cfg", "from the cache"},
                                  {"2 installed, 0 up to date, 0 kept, 0 removed, 0 failed, "
                                   "0 skipped"}}))
        << offline.out.toStdString();
    EXPECT_TRUE(offline.err.contains(QStringLiteral("catalogue signed by key ") + author.keyId()))
        << offline.err.toStdString();
    EXPECT_EQ(readFile(in + "mods/lantern.jar"), "lantern bytes");
    EXPECT_EQ(readFile(in + "config/lantern.cfg"), "bright=1");
}

// The pack moved on: its new catalogue was loaded (a dry run saves it too), but one new file
// never came. Offline, what the cache and the instance hold is installed, the rest fails, and
// the dropped file stays where it is until an install completes.
TEST_F(CliOfflineTest, APartialCacheFailsWhatItLacksAndRetiresNothing)
{
    publish({{"Mod", "a.jar", "aaa", true}, {"Mod", "old.jar", "old", true}});
    ASSERT_EQ(install(instance()).exitCode, 0);
    publish({{"Mod", "a.jar", "aaa", true},
             {"Mod", "new.jar", "never fetched", true},
             {"Mod", "b.jar", "bbb", true}});
    m_server.route(QStringLiteral("/new.jar"), Reply::status(404, "Not Found"));
    // Another instance loads the new catalogue (it is saved) and brings b.jar into the cache.
    ASSERT_EQ(install(second()).exitCode, 1);
    QMap<QString, QByteArray> expected = instanceFiles(instance());
    expected.insert(QStringLiteral("mods/b.jar"), "bbb");
    const qsizetype requests = m_server.requests().size();

    // A dry run tells what the run will do: old.jar is not among the files to remove.
    const Outcome plan =
        install(instance(), {QStringLiteral("--offline"), QStringLiteral("--dry-run")});
    EXPECT_FALSE(plan.out.contains(QStringLiteral("To remove"))) << plan.out.toStdString();
    EXPECT_TRUE(plan.out.contains(QStringLiteral("1 dropped file(s) will be removed once an "
                                                 "update completes without failures")))
        << plan.out.toStdString();

    const Outcome offline = install(instance(), {QStringLiteral("--offline")});

    EXPECT_EQ(offline.exitCode, 1) << offline.err.toStdString();
    EXPECT_EQ(m_server.requests().size(), requests);
    const QString in = instance() + u'/';
    EXPECT_EQ(
        reportLines(offline.out),
        (QList<QStringList>{{"uptodate", in + "mods/a.jar"},
                            {"failed", m_server.url("/new.jar"), "Not in the cache (offline)"},
                            {"ok", in + "mods/b.jar", "from the cache"},
                            {"1 installed, 1 up to date, 0 kept, 0 removed, 1 failed, "
                             "0 skipped"},
                            {"1 dropped file(s) will be removed once an update completes "
                             "without failures"}}))
        << offline.out.toStdString();
    EXPECT_EQ(instanceFiles(instance()), expected); // old.jar is still there
    EXPECT_EQ(readFile(in + "mods/old.jar"), "old");
}

// The cache holds the file but the instance's disk has no room for it: offline, the entry fails
// for that reason, not as a file the cache lacks, and the cached file stays.
TEST_F(CliOfflineTest, AFullDiskIsToldAsSuchNotAsAFileTheCacheLacks)
{
    FullDisk full(second(), "1m");
    if (!full.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QByteArray big(2 << 20, 'x');
    publish({{"Mod", "big.jar", big, true}});
    ASSERT_EQ(install(instance()).exitCode, 0);

    const Outcome offline = install(second(), {QStringLiteral("--offline")});

    EXPECT_EQ(offline.exitCode, 1) << offline.err.toStdString();
    const QList<QStringList> lines = reportLines(offline.out);
    ASSERT_FALSE(lines.isEmpty()) << offline.out.toStdString();
    ASSERT_EQ(lines[0].size(), 3) << offline.out.toStdString();
    EXPECT_EQ(lines[0][0], QStringLiteral("failed"));
    EXPECT_TRUE(lines[0][2].startsWith(QStringLiteral("Cannot copy the file from the cache: ")))
        << lines[0][2].toStdString();
    EXPECT_FALSE(QFileInfo::exists(second() + QStringLiteral("/mods/big.jar")));
    // The cached copy was not blamed: a second instance with room still gets it.
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("third"))));
    EXPECT_EQ(install(tempPath(QStringLiteral("third")), {QStringLiteral("--offline")}).exitCode,
              0);
    EXPECT_EQ(readFile(tempPath(QStringLiteral("third/mods/big.jar"))), big);
}

// Without a saved catalogue there is nothing to install from: told as a catalogue that cannot
// be fetched, without a request. Emptying the cache takes the saved catalogues with it.
TEST_F(CliOfflineTest, WithoutASavedCatalogueOfflineFailsAsAnUnreachableCatalogue)
{
    publish({{"Mod", "a.jar", "aaa", true}});
    const QString told = QStringLiteral("quarrystone: No catalogue from %1 has been saved for "
                                        "working offline.\nLoad it once while online to work "
                                        "offline.\n")
                             .arg(url());

    const Outcome never = install(instance(), {QStringLiteral("--offline")});

    EXPECT_EQ(never.exitCode, 3);
    EXPECT_EQ(never.err, told);
    EXPECT_EQ(never.out, QString());
    EXPECT_TRUE(m_server.requests().isEmpty());

    ASSERT_EQ(install(instance()).exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(savedFile()));
    const Outcome clear = run({QStringLiteral("cache"), QStringLiteral("--clear")});
    ASSERT_EQ(clear.exitCode, 0) << clear.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(savedFile()));
    const qsizetype requests = m_server.requests().size();

    const Outcome cleared = install(instance(), {QStringLiteral("--offline")});

    EXPECT_EQ(cleared.exitCode, 3);
    EXPECT_EQ(cleared.err, told);
    EXPECT_EQ(m_server.requests().size(), requests);
}

// A saved signed catalogue is checked again offline: bytes changed on the disk since it came
// (one more mod slipped in) are refused, and nothing in the instance changes.
TEST_F(CliOfflineTest, ATamperedSavedCatalogueIsRefusedWhenAKeyIsPinned)
{
    const MinisignKey author(tempPath(), QStringLiteral("author"));
    ASSERT_TRUE(author.valid());
    publish({{"Mod", "a.jar", "aaa", true}}, &author);
    const QStringList pinned{QStringLiteral("--catalogue-key"), author.publicKey(),
                             QStringLiteral("--offline")};
    ASSERT_EQ(install(instance(), pinned.mid(0, 2)).exitCode, 0);
    QJsonObject saved = QJsonDocument::fromJson(readFile(savedFile())).object();
    const QByteArray body = QByteArray::fromBase64(saved["body"].toString().toLatin1());
    ASSERT_TRUE(body.contains("</ModList>"));
    QByteArray tampered = body;
    tampered.replace("</ModList>", "<Mod Title=\"x\"><ModType>Mod</ModType><URL>http://evil/"
                                   "x.jar</URL></Mod></ModList>");
    const QMap<QString, QByteArray> before = instanceFiles(instance());
    const qsizetype requests = m_server.requests().size();

    for (const QByteArray &bytes : {tampered, body}) {
        saved["body"] = QString::fromLatin1(bytes.toBase64());
        writeFile(savedFile(), QJsonDocument(saved).toJson());
        const Outcome offline = install(instance(), pinned);
        if (bytes == tampered) {
            EXPECT_EQ(offline.exitCode, 3);
            EXPECT_TRUE(offline.err.endsWith(
                "quarrystone: The catalogue's signature does not match its pinned key.\n"))
                << offline.err.toStdString();
            EXPECT_TRUE(offline.err.contains("signature check of the saved catalogue: "))
                << offline.err.toStdString();
        } else { // the bytes as they came still hold
            EXPECT_EQ(offline.exitCode, 0) << offline.err.toStdString();
            EXPECT_EQ(reportLines(offline.out).value(0),
                      (QStringList{"uptodate", instance() + "/mods/a.jar"}));
        }
        EXPECT_EQ(instanceFiles(instance()), before);
    }
    EXPECT_EQ(m_server.requests().size(), requests);
}

// A saved catalogue damaged past reading is told as damaged (under a pinned key: a signature
// that cannot be checked), never as one that was not saved.
TEST_F(CliOfflineTest, ADamagedSavedCatalogueIsToldAsSuch)
{
    const MinisignKey author(tempPath(), QStringLiteral("author"));
    ASSERT_TRUE(author.valid());
    publish({{"Mod", "a.jar", "aaa", true}}, &author);
    const QStringList key{QStringLiteral("--catalogue-key"), author.publicKey()};
    ASSERT_EQ(install(instance(), key).exitCode, 0);
    const QByteArray saved = readFile(savedFile());
    writeFile(savedFile(), saved.left(saved.size() / 2));

    const Outcome pinned = install(instance(), key + QStringList{QStringLiteral("--offline")});
    EXPECT_EQ(pinned.exitCode, 3);
    EXPECT_TRUE(pinned.err.contains("the saved catalogue is damaged, so its signature cannot be "
                                    "checked"))
        << pinned.err.toStdString();
    const Outcome plain = install(second(), {QStringLiteral("--offline")});
    EXPECT_EQ(plain.exitCode, 3);
    EXPECT_TRUE(plain.err.contains("is damaged")) << plain.err.toStdString();
    EXPECT_FALSE(plain.err.contains("has been saved")) << plain.err.toStdString();
}

// An entry without a hash: offline, the SHA-256 the record names for its file finds the file in
// the cache (a copy asked for with --offline-copy) when it went missing; one still there as it
// was left is up to date, without the conditional request an online install would make.
TEST_F(CliOfflineTest, TheRecordsHashFindsTheCachedFileOffline)
{
    m_server.route(QStringLiteral("/plain.jar"),
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"p1\"\r\n\r\nplain"));
    publish({{"Mod", "kept.jar", "kept", false}});
    QString xml = QString::fromUtf8(readFile(tempPath(QStringLiteral("site/mods.xml"))));
    xml.replace(QStringLiteral("</ModList>"),
                QStringLiteral("<Mod Title=\"p\"><ModType>Mod</ModType><URL>%1</URL></Mod>"
                               "</ModList>")
                    .arg(m_server.url(QStringLiteral("/plain.jar"))));
    m_server.route(QStringLiteral("/mods.xml"), Reply::ok(xml.toUtf8(), "application/xml"));
    ASSERT_EQ(install(instance(), {QStringLiteral("--offline-copy")}).exitCode, 0);
    const QString in = instance() + u'/';
    ASSERT_TRUE(QFile::remove(in + "mods/plain.jar"));
    const qsizetype requests = m_server.requests().size();

    const Outcome offline = install(instance(), {QStringLiteral("--offline")});

    EXPECT_EQ(offline.exitCode, 0) << offline.err.toStdString();
    EXPECT_EQ(m_server.requests().size(), requests);
    EXPECT_EQ(reportLines(offline.out),
              (QList<QStringList>{{"uptodate", in + "mods/kept.jar"},
                                  {"ok", in + "mods/plain.jar", "from the cache"},
                                  {"1 installed, 1 up to date, 0 kept, 0 removed, 0 failed, "
                                   "0 skipped"}}))
        << offline.out.toStdString();
    EXPECT_EQ(readFile(in + "mods/plain.jar"), "plain");
}

// Online, an entry without a hash whose file went missing is still asked for, with the record's
// validators: the file may have changed on the server. Only "304 Not Modified" takes the cached
// copy (kept with --offline-copy); new bytes are installed as they come.
TEST_F(CliOfflineTest, OnlineTheRecordsHashIsUsedOnlyAfterNotModified)
{
    const struct
    {
        QByteArray answer;
        QByteArray installed;
        QStringList line;
    } cases[] = {
        {"HTTP/1.1 304 Not Modified\r\nETag: \"p1\"\r\n\r\n", "plain", {"from the cache"}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\nETag: \"p2\"\r\n\r\nplain2", "plain2", {}},
    };
    for (const auto &c : cases) {
        const QString folder = tempPath(QString::fromLatin1(c.installed));
        ASSERT_TRUE(QDir().mkpath(folder));
        publish({{"Mod", "plain.jar", {}, false}});
        m_server.route(QStringLiteral("/plain.jar"),
                       Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nETag: \"p1\"\r\n\r\n"
                                  "plain"));
        ASSERT_EQ(install(folder, {QStringLiteral("--offline-copy")}).exitCode, 0);
        ASSERT_TRUE(QFile::remove(folder + "/mods/plain.jar"));
        m_server.route(QStringLiteral("/plain.jar"), Reply::raw(c.answer));
        const qsizetype before = m_server.requests().size();

        const Outcome again = install(folder);

        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        const QStringList expected = QStringList{"ok", folder + "/mods/plain.jar"} + c.line;
        EXPECT_EQ(reportLines(again.out).value(0), expected) << again.out.toStdString();
        EXPECT_EQ(readFile(folder + "/mods/plain.jar"), c.installed);
        const QList<QByteArray> requests = m_server.requests().mid(before);
        ASSERT_EQ(requests.size(), 2); // the catalogue, then the file
        EXPECT_TRUE(requests[1].contains("\r\nIf-None-Match: \"p1\"\r\n"))
            << requests[1].toStdString();
    }
}

// The cache copies out of the files an install left, and trusts none that changed since: a
// file rewritten with its size and modification time as they were fails the check of its
// bytes, one touched or gone is not even read. Online the file is then downloaded; offline it
// fails as one the cache lacks.
TEST_F(CliOfflineTest, AnInstalledFileChangedOrGoneIsNotCopiedFrom)
{
    const struct
    {
        const char *name;
        std::function<void(const QString &)> change;
    } changes[] = {
        {"same size and time, other bytes",
         [](const QString &file) { rewriteKeepingTimes(file, "LANTERN bytes"); }},
        {"other modification time",
         [](const QString &file) {
             QFile touched(file);
             ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
             ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                             QFileDevice::FileModificationTime));
         }},
        {"deleted", [](const QString &file) { ASSERT_TRUE(QFile::remove(file)); }},
    };
    for (const auto &c : changes) {
        for (const bool offline : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (offline ? ", offline" : ", online"));
            const QString first = tempPath(QStringLiteral("first"));
            const QString other = tempPath(QStringLiteral("other"));
            for (const QString &folder : {first, other}) {
                QDir(folder).removeRecursively();
                ASSERT_TRUE(QDir().mkpath(folder));
            }
            ASSERT_EQ(run({QStringLiteral("cache"), QStringLiteral("--clear")}).exitCode, 0);
            publish({{"Mod", "lantern.jar", "lantern bytes", true}});
            ASSERT_EQ(install(first).exitCode, 0);
            c.change(first + "/mods/lantern.jar");
            const qsizetype requests = m_server.requests().size();

            const Outcome again =
                install(other, offline ? QStringList{QStringLiteral("--offline")} : QStringList{});

            const QString target = other + "/mods/lantern.jar";
            if (offline) {
                EXPECT_EQ(again.exitCode, 1) << again.err.toStdString();
                EXPECT_EQ(reportLines(again.out).value(0),
                          (QStringList{"failed", m_server.url("/lantern.jar"),
                                       "Not in the cache (offline)"}))
                    << again.out.toStdString();
                EXPECT_FALSE(QFileInfo::exists(target));
                EXPECT_EQ(m_server.requests().size(), requests);
            } else {
                EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
                EXPECT_EQ(reportLines(again.out).value(0), (QStringList{"ok", target}))
                    << again.out.toStdString();
                EXPECT_EQ(readFile(target), "lantern bytes");
                EXPECT_EQ(m_server.requests().size(), requests + 2); // catalogue and file
            }
        }
    }
}

// A file an update replaces, and one it retires, leave their bytes in the cache before they go
// (the cache knew them only where they were installed): the catalogue they came from still
// installs offline into another instance.
TEST_F(CliOfflineTest, FilesAnUpdateReplacesOrRetiresStayInTheCache)
{
    publish({{"Mod", "a.jar", "version one", true}, {"Mod", "b.jar", "dropped later", true}});
    const QByteArray old = readFile(tempPath(QStringLiteral("site/mods.xml")));
    ASSERT_EQ(install(instance()).exitCode, 0);
    publish({{"Mod", "a.jar", "version two", true}});
    m_server.route(
        QStringLiteral("/new.xml"),
        Reply::ok(readFile(tempPath(QStringLiteral("site/mods.xml"))), "application/xml"));
    m_server.route(QStringLiteral("/mods.xml"), Reply::ok(old, "application/xml"));
    const Outcome update =
        run({QStringLiteral("install"), QStringLiteral("--instance"), instance(),
             QStringLiteral("--catalogue"), m_server.url(QStringLiteral("/new.xml"))});
    ASSERT_EQ(update.exitCode, 0) << update.err.toStdString() << update.out.toStdString();
    ASSERT_EQ(readFile(instance() + "/mods/a.jar"), "version two");
    ASSERT_FALSE(QFileInfo::exists(instance() + "/mods/b.jar"));
    const qsizetype requests = m_server.requests().size();

    // The catalogue saved for /mods.xml is the first one.
    const Outcome offline = install(second(), {QStringLiteral("--offline")});

    EXPECT_EQ(offline.exitCode, 0) << offline.err.toStdString() << offline.out.toStdString();
    EXPECT_EQ(m_server.requests().size(), requests);
    EXPECT_EQ(readFile(second() + "/mods/a.jar"), "version one");
    EXPECT_EQ(readFile(second() + "/mods/b.jar"), "dropped later");
}

// `cache --info` tells the installed files the cache copies out of apart from its own copies;
// `cache --clear` forgets them. `install --offline-copy` makes copies of its own.
TEST_F(CliOfflineTest, CacheInfoTellsInstalledFilesApartFromCopies)
{
    publish({{"Mod", "a.jar", "aaaa", true}, {"Config", "b.cfg", "bb", true}});
    ASSERT_EQ(install(instance()).exitCode, 0);
    const auto info = [this] {
        QMap<QString, QString> lines;
        const Outcome told = run({QStringLiteral("cache"), QStringLiteral("--info")});
        EXPECT_EQ(told.exitCode, 0) << told.err.toStdString();
        for (const QStringList &line : reportLines(told.out))
            lines.insert(line.value(0), line.value(1));
        return lines;
    };
    QMap<QString, QString> told = info();
    EXPECT_EQ(told.value("files"), "0");
    EXPECT_EQ(told.value("size"), "0 bytes");
    EXPECT_EQ(told.value("installed"), "2 files, 6 bytes");

    ASSERT_EQ(install(instance(), {QStringLiteral("--offline-copy")}).exitCode, 0);
    told = info();
    EXPECT_EQ(told.value("files"), "2");
    EXPECT_EQ(told.value("size"), "6 bytes");
    EXPECT_EQ(told.value("installed"), "2 files, 6 bytes");

    ASSERT_EQ(run({QStringLiteral("cache"), QStringLiteral("--clear")}).exitCode, 0);
    told = info();
    EXPECT_EQ(told.value("files"), "0");
    EXPECT_FALSE(told.contains("installed"));
}

// Two installs at once into two instances, sharing the cache: each notes its files under the
// index's lock, and neither loses the other's. A third instance then installs offline from both.
TEST_F(CliOfflineTest, TwoInstallsAtOnceKeepEachOthersPlaces)
{
    QList<Mod> mods;
    for (int i = 0; i < 40; ++i)
        mods.append(
            {"Mod", QStringLiteral("m%1.jar").arg(i), QByteArray::number(i) + " bytes", true});
    publish(mods.mid(0, 20));
    m_server.route(
        QStringLiteral("/one.xml"),
        Reply::ok(readFile(tempPath(QStringLiteral("site/mods.xml"))), "application/xml"));
    publish(mods.mid(20));
    m_server.route(
        QStringLiteral("/two.xml"),
        Reply::ok(readFile(tempPath(QStringLiteral("site/mods.xml"))), "application/xml"));
    publish(mods);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tempPath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), tempPath(QStringLiteral("state")));
    env.insert(QStringLiteral("HOME"), tempPath(QStringLiteral("home")));
    QProcess one;
    QProcess two;
    const std::pair<QProcess *, QString> runs[] = {{&one, QStringLiteral("/one.xml")},
                                                   {&two, QStringLiteral("/two.xml")}};
    for (const auto &[process, address] : runs) {
        process->setProcessEnvironment(env);
        process->start(qs::test::quarrystoneExe(),
                       {QStringLiteral("install"), QStringLiteral("--instance"),
                        process == &one ? instance() : second(), QStringLiteral("--catalogue"),
                        m_server.url(address), QStringLiteral("--quiet")});
    }
    for (QProcess *process : {&one, &two}) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    const QString third = tempPath(QStringLiteral("third"));
    ASSERT_TRUE(QDir().mkpath(third));
    // A dry run saves the catalogue of all forty for working offline.
    ASSERT_EQ(install(third, {QStringLiteral("--dry-run")}).exitCode, 0);
    const qsizetype requests = m_server.requests().size();

    const Outcome offline = install(third, {QStringLiteral("--offline")});

    EXPECT_EQ(offline.exitCode, 0) << offline.err.toStdString() << offline.out.toStdString();
    EXPECT_EQ(m_server.requests().size(), requests);
    for (const Mod &mod : std::as_const(mods))
        EXPECT_EQ(readFile(third + "/mods/" + mod.name), mod.bytes) << mod.name.toStdString();
}

// An undo moves the update's files away: those too leave their bytes in the cache first, so
// the catalogue of the update undone still installs offline.
TEST_F(CliOfflineTest, FilesAnUndoMovesAwayStayInTheCache)
{
    publish({{"Mod", "a.jar", "version one", true}});
    ASSERT_EQ(install(instance()).exitCode, 0);
    publish({{"Mod", "a.jar", "version two", true}, {"Mod", "added.jar", "added", true}});
    ASSERT_EQ(install(instance()).exitCode, 0);
    const Outcome undo = run({QStringLiteral("undo"), QStringLiteral("--instance"), instance()});
    ASSERT_EQ(undo.exitCode, 0) << undo.err.toStdString() << undo.out.toStdString();
    ASSERT_EQ(readFile(instance() + "/mods/a.jar"), "version one");
    ASSERT_FALSE(QFileInfo::exists(instance() + "/mods/added.jar"));
    const qsizetype requests = m_server.requests().size();

    // The catalogue saved last is the second one.
    const Outcome offline = install(second(), {QStringLiteral("--offline")});

    EXPECT_EQ(offline.exitCode, 0) << offline.err.toStdString() << offline.out.toStdString();
    EXPECT_EQ(m_server.requests().size(), requests);
    EXPECT_EQ(readFile(second() + "/mods/a.jar"), "version two");
    EXPECT_EQ(readFile(second() + "/mods/added.jar"), "added");
}
