// Signed catalogues that cannot be replayed or frozen, end to end: catalogues signed by the real
// minisign, served by a loopback server, installed by the program with the key pinned, and the
// pack author's stamp and check.
#include "TestConfig.h"
#include "support/BuildPaths.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/MinisignKey.h"
#include "support/Program.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <gtest/gtest.h>

using namespace qs::test;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every file under `folder` with its bytes: what "nothing changed on disk" compares.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

// A copy of the program installed under a prefix of the test's (so that it keeps its settings
// in XDG_CONFIG_HOME and its state in XDG_STATE_HOME, both temporary), an instance, and a
// loopback server publishing the pack.
class CliFreshnessTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_author.valid()) << "minisign -G failed";
        m_program = tempPath(QStringLiteral("prefix/bin/quarrystone"));
        ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("prefix/bin"))));
        ASSERT_TRUE(QFile::copy(qs::test::quarrystoneExe(), m_program));
        writeFile(tempPath(QStringLiteral("prefix/share/metainfo/" QUARRYSTONE_APPLICATION_ID
                                          ".metainfo.xml")),
                  "<component/>\n");
        ASSERT_TRUE(QDir().mkpath(instance()));
        m_server.route(QStringLiteral("/lantern-1.jar"), Reply::ok("lantern one"));
        m_server.route(QStringLiteral("/lantern-2.jar"), Reply::ok("lantern two, brighter"));
    }

    QString instance() const { return tempPath(QStringLiteral("instance")); }
    QString stateFile() const
    {
        return tempPath(QStringLiteral("state/quarrystone/catalogues.json"));
    }
    QString published() const { return tempPath(QStringLiteral("site/mods.xml")); }

    Outcome run(const QStringList &args, const QString &program = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tempPath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), tempPath(QStringLiteral("state")));
        env.insert(QStringLiteral("HOME"), tempPath(QStringLiteral("home")));
        return runProgram(program.isEmpty() ? m_program : program, args, env);
    }

    // A catalogue of one mod, version 1 or 2, with these root attributes ("" for none).
    QByteArray catalogue(int version, const QString &serial, const QString &expires = {},
                         const QString &pack = {}, const QString &description = {})
    {
        const QByteArray file = version == 1 ? "lantern one" : "lantern two, brighter";
        QString root = QStringLiteral("<Mods");
        if (!serial.isEmpty())
            root += QStringLiteral(" Serial=\"%1\"").arg(serial);
        if (!expires.isEmpty())
            root += QStringLiteral(" Expires=\"%1\"").arg(expires);
        if (!pack.isEmpty())
            root += QStringLiteral(" PackId=\"%1\"").arg(pack);
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n%1>\n<ModList>\n"
                              "<Mod Title=\"Lantern\"><ModType>Mod</ModType>"
                              "<Description>%2</Description><URL>%3</URL>"
                              "<SHA256>%4</SHA256><Size>%5</Size></Mod>\n</ModList>\n</Mods>\n")
            .arg(root, description, m_server.url(QStringLiteral("/lantern-%1.jar").arg(version)),
                 sha256(file))
            .arg(file.size())
            .toUtf8();
    }

    // Writes the catalogue where the author keeps it, signs it with minisign and serves both.
    void publish(const QByteArray &bytes)
    {
        writeFile(published(), bytes);
        ASSERT_FALSE(m_author.sign(published(), QStringLiteral("lantern pack")).isEmpty());
        serveAsPublished();
    }

    // Serves the author's files as they are now.
    void serveAsPublished()
    {
        m_server.route(QStringLiteral("/mods.xml"),
                       Reply::ok(readFile(published()), "application/xml"));
        m_server.route(QStringLiteral("/mods.xml.minisig"),
                       Reply::ok(readFile(published() + QStringLiteral(".minisig"))));
    }

    QStringList pinned() const
    {
        return {QStringLiteral("--catalogue"), m_server.url(QStringLiteral("/mods.xml")),
                QStringLiteral("--catalogue-key"), m_author.publicKey()};
    }

    Outcome install(const QStringList &more = {})
    {
        return run(
            QStringList{QStringLiteral("install"), QStringLiteral("--instance"), instance()} +
            pinned() + more);
    }

    // What the instance's record remembers of signed catalogues.
    QJsonArray recordedCatalogues() const
    {
        return QJsonDocument::fromJson(
                   readFile(
                       QDir(instance()).filePath(QStringLiteral(".quarrystone/installed.json"))))
            .object()["catalogues"]
            .toArray();
    }

    QString m_program;
    LoopbackServer m_server;
    MinisignKey m_author{tempPath(), QStringLiteral("author")};
};

QString refusal(const char *text)
{
    return QStringLiteral("quarrystone: %1\n").arg(QLatin1String(text));
}

} // namespace

TEST_F(CliFreshnessTest, AReplayOfAnOlderSerialIsRefusedWithNothingChangedOnDisk)
{
    publish(catalogue(2, QStringLiteral("2")));
    const Outcome first = install();
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(readFile(QDir(instance()).filePath(QStringLiteral("mods/lantern-2.jar"))),
              "lantern two, brighter");
    // Remembered in the user's state folder and in the instance's record.
    const QJsonArray state =
        QJsonDocument::fromJson(readFile(stateFile())).object()["catalogues"].toArray();
    ASSERT_EQ(state.size(), 1);
    EXPECT_EQ(state[0].toObject()["serial"].toString(), QStringLiteral("2"));
    EXPECT_EQ(state[0].toObject()["key"].toString(), m_author.keyId());
    EXPECT_EQ(state[0].toObject()["sha256"].toString(), sha256(readFile(published())));
    EXPECT_EQ(recordedCatalogues(), state);
    const QMap<QString, QByteArray> instanceBefore = snapshot(instance());
    const QByteArray stateBefore = readFile(stateFile());

    // The older publication, validly signed, served again.
    publish(catalogue(1, QStringLiteral("1")));
    const char *older =
        "This catalogue is older (serial 1) than one already installed (serial 2): refusing to "
        "go back.";
    for (const QString &command : {QStringLiteral("install"), QStringLiteral("list")}) {
        const Outcome replay = command == QLatin1String("install")
                                   ? install()
                                   : run(QStringList{QStringLiteral("list")} + pinned());
        EXPECT_EQ(replay.exitCode, 3) << command.toStdString();
        EXPECT_TRUE(replay.err.endsWith(refusal(older))) << replay.err.toStdString();
        EXPECT_EQ(replay.out, QString()) << command.toStdString();
    }
    EXPECT_EQ(snapshot(instance()), instanceBefore);
    EXPECT_EQ(readFile(stateFile()), stateBefore);

    // A deliberate downgrade, once; it is remembered, so the same catalogue then installs as is.
    const Outcome downgrade = install({QStringLiteral("--allow-older")});
    EXPECT_EQ(downgrade.exitCode, 0) << downgrade.err.toStdString();
    EXPECT_TRUE(downgrade.err.contains(
        QStringLiteral("quarrystone: This catalogue is older (serial 1) than one already "
                       "installed (serial 2): going back to it, as --allow-older asks.\n")))
        << downgrade.err.toStdString();
    EXPECT_EQ(readFile(QDir(instance()).filePath(QStringLiteral("mods/lantern-1.jar"))),
              "lantern one");
    EXPECT_EQ(recordedCatalogues()[0].toObject()["serial"].toString(), QStringLiteral("1"));
    const Outcome again = install();
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
}

TEST_F(CliFreshnessTest, TheSameSerialChangedOrAnotherPackIsRefused)
{
    publish(catalogue(1, QStringLiteral("5"), {}, QStringLiteral("lantern")));
    ASSERT_EQ(install().exitCode, 0);
    const QMap<QString, QByteArray> instanceBefore = snapshot(instance());
    const QByteArray stateBefore = readFile(stateFile());

    const struct
    {
        const char *name;
        QByteArray served;
        const char *told;
    } cases[] = {
        {"same serial, other bytes",
         catalogue(2, QStringLiteral("5"), {}, QStringLiteral("lantern"), QStringLiteral("new")),
         "This catalogue was changed without a new serial."},
        {"another pack", catalogue(2, QStringLiteral("6"), {}, QStringLiteral("quarry")),
         "This catalogue is for another pack."},
        {"a pack without its name", catalogue(2, QStringLiteral("6")),
         "This catalogue is for another pack."},
    };
    for (const auto &c : cases) {
        publish(c.served);
        const Outcome refused = install();
        EXPECT_EQ(refused.exitCode, 3) << c.name;
        EXPECT_TRUE(refused.err.endsWith(refusal(c.told))) << c.name << refused.err.toStdString();
        EXPECT_EQ(snapshot(instance()), instanceBefore) << c.name;
        EXPECT_EQ(readFile(stateFile()), stateBefore) << c.name;
    }
}

TEST_F(CliFreshnessTest, AnExpiredCatalogueIsRefusedUntilRestampedAndSignedAgain)
{
    publish(catalogue(1, QStringLiteral("3"), QStringLiteral("2020-01-01T00:00:00Z")));
    const Outcome expired = install();
    EXPECT_EQ(expired.exitCode, 3);
    EXPECT_TRUE(expired.err.endsWith(
        refusal("This catalogue expired on 2020-01-01T00:00:00Z: the server may be serving an "
                "old copy.")))
        << expired.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(instance()).filePath(QStringLiteral("mods"))));
    EXPECT_FALSE(QFileInfo::exists(stateFile()));

    // Stamped but not signed again: the signature no longer holds.
    const Outcome stamped = run({QStringLiteral("catalogue"), QStringLiteral("stamp"), published(),
                                 QStringLiteral("--expires"), QStringLiteral("14d")});
    ASSERT_EQ(stamped.exitCode, 0) << stamped.err.toStdString();
    EXPECT_TRUE(stamped.err.contains(QStringLiteral("set Serial 4, Expires ")))
        << stamped.err.toStdString();
    EXPECT_TRUE(stamped.err.contains(QStringLiteral("sign it again")));
    m_server.route(QStringLiteral("/mods.xml"),
                   Reply::ok(readFile(published()), "application/xml"));
    EXPECT_EQ(install().exitCode, 3);

    ASSERT_FALSE(m_author.sign(published(), QStringLiteral("lantern pack")).isEmpty());
    serveAsPublished();
    const Outcome renewed = install();
    EXPECT_EQ(renewed.exitCode, 0) << renewed.err.toStdString();
    EXPECT_EQ(recordedCatalogues()[0].toObject()["serial"].toString(), QStringLiteral("4"));
}

TEST_F(CliFreshnessTest, A304NeverRenewsAnExpiredCatalogue)
{
    // What an earlier run accepted, now past its expiry.
    writeFile(stateFile(),
              QStringLiteral("{\"format\":1,\"catalogues\":[{\"key\":\"%1\",\"pack\":\"\","
                             "\"serial\":\"7\",\"sha256\":\"00\","
                             "\"expires\":\"2026-01-01T00:00:00Z\"}]}")
                  .arg(m_author.keyId())
                  .toUtf8());
    m_server.route(QStringLiteral("/mods.xml"), Reply::status(304, "Not Modified"));

    const Outcome frozen = install();
    EXPECT_EQ(frozen.exitCode, 3);
    EXPECT_TRUE(frozen.err.endsWith(
        refusal("This catalogue expired on 2026-01-01T00:00:00Z: the server may be serving an "
                "old copy.")))
        << frozen.err.toStdString();
    EXPECT_EQ(entries(instance()), QStringList());

    // Without anything remembered the 304 is the error it always was.
    QFile::remove(stateFile());
    const Outcome plain = install();
    EXPECT_EQ(plain.exitCode, 3);
    EXPECT_TRUE(plain.err.startsWith(QStringLiteral("quarrystone: HTTP/1.1 304 Not Modified")))
        << plain.err.toStdString();
}

TEST_F(CliFreshnessTest, WithoutASerialTheInstallWarnsThatReplaysGoUnnoticed)
{
    publish(catalogue(1, {}));
    const Outcome result = install();
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral(
        "quarrystone: This signed catalogue has no Serial: a replay of an older copy would not "
        "be noticed.\n")))
        << result.err.toStdString();
    // A corrupt state file is told and started anew.
    writeFile(stateFile(), "{ not json");
    const Outcome corrupt = install();
    EXPECT_EQ(corrupt.exitCode, 0) << corrupt.err.toStdString();
    EXPECT_TRUE(corrupt.err.contains(QStringLiteral("is not valid JSON; it is started anew.")))
        << corrupt.err.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(readFile(stateFile())).isObject());
}

TEST_F(CliFreshnessTest, AProgramBesideItsSettingsKeepsItsStateThere)
{
    const QString portable = tempPath(QStringLiteral("portable/quarrystone"));
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("portable"))));
    ASSERT_TRUE(QFile::copy(qs::test::quarrystoneExe(), portable));
    publish(catalogue(1, QStringLiteral("1")));

    const Outcome result = run(
        QStringList{QStringLiteral("install"), QStringLiteral("--instance"), instance()} + pinned(),
        portable);

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tempPath(QStringLiteral("portable/catalogues.json"))));
    EXPECT_FALSE(QFileInfo::exists(stateFile()));
}

TEST_F(CliFreshnessTest, StampSetsTheRootAttributesAndKeepsEveryOtherByte)
{
    const QByteArray original = "<?xml version=\"1.0\"?>\r\n<!-- lantern pack -->\r\n"
                                "<Mods\tlang=\"en\">\r\n  <ModList/>\r\n</Mods>\r\n";
    writeFile(published(), original);
    const QStringList stamp{QStringLiteral("catalogue"), QStringLiteral("stamp"), published()};

    const Outcome first = run(stamp);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(readFile(published()),
              QByteArray(original).replace("lang=\"en\"", "lang=\"en\" Serial=\"1\""));
    EXPECT_EQ(first.err, QStringLiteral("quarrystone: %1: set Serial 1; its signature no longer "
                                        "matches: sign it again (minisign -S -m %1)\n")
                             .arg(published()));

    const Outcome second =
        run(stamp + QStringList{QStringLiteral("--pack-id"), QStringLiteral("lantern"),
                                QStringLiteral("--expires"),
                                QStringLiteral("2027-03-01T12:00:00+01:00")});
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(readFile(published()),
              QByteArray(original).replace("lang=\"en\"",
                                           "lang=\"en\" Serial=\"2\" "
                                           "Expires=\"2027-03-01T11:00:00Z\" PackId=\"lantern\""));

    const Outcome given =
        run(stamp + QStringList{QStringLiteral("--serial"), QStringLiteral("40")});
    EXPECT_EQ(given.exitCode, 0);
    EXPECT_TRUE(readFile(published()).contains("Serial=\"40\""));

    const struct
    {
        const char *name;
        QStringList args;
        int exitCode;
    } bad[] = {
        {"a serial that is no number", stamp + QStringList{"--serial", "x"}, 2},
        {"an expiry that is no time", stamp + QStringList{"--expires", "soon"}, 2},
        {"no such file", {"catalogue", "stamp", tempPath("missing.xml")}, 3},
        {"not a catalogue",
         {"catalogue", "stamp",
          tempPath("prefix/share/metainfo/" QUARRYSTONE_APPLICATION_ID ".metainfo.xml")},
         3},
    };
    const QByteArray before = readFile(published());
    for (const auto &c : bad) {
        const Outcome refused = run(c.args);
        EXPECT_EQ(refused.exitCode, c.exitCode) << c.name << refused.err.toStdString();
        EXPECT_EQ(readFile(published()), before) << c.name;
    }
}

TEST_F(CliFreshnessTest, MakeStampsTheNewCatalogue)
{
    writeFile(tempPath(QStringLiteral("pack/Mods/lantern.jar")), "lantern");
    const Outcome made =
        run({QStringLiteral("catalogue"), QStringLiteral("make"), tempPath(QStringLiteral("pack")),
             QStringLiteral("--base-url"), QStringLiteral("https://mods.example.org/pack/"),
             QStringLiteral("--serial"), QStringLiteral("12"), QStringLiteral("--expires"),
             QStringLiteral("2027-01-05T10:00:00Z"), QStringLiteral("--pack-id"),
             QStringLiteral("lantern")});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    EXPECT_TRUE(made.outBytes.startsWith(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods Serial=\"12\" "
        "Expires=\"2027-01-05T10:00:00Z\" PackId=\"lantern\">\n  <ModList>\n"))
        << made.out.toStdString();
}

TEST_F(CliFreshnessTest, CheckToldOfASignedCatalogueWithoutSerialOrWithAPastExpiry)
{
    const QStringList check{QStringLiteral("catalogue"), QStringLiteral("check"), published()};
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool signedFile;
        int exitCode;
        QStringList lines; // the findings about the catalogue as a whole
    } cases[] = {
        {"signed, nothing stamped",
         catalogue(1, {}),
         true,
         0,
         {"warning: no Serial: players cannot tell a replay of an older copy (catalogue stamp "
          "sets one)",
          "warning: no Expires: players cannot tell a copy that is no longer updated (catalogue "
          "stamp sets one)"}},
        {"signed, expired",
         catalogue(1, "3", "2020-01-01T00:00:00Z"),
         true,
         1,
         {"error: Expires 2020-01-01T00:00:00Z has passed: players refuse the catalogue until it "
          "is stamped and signed again"}},
        {"signed, fresh", catalogue(1, "3", "2099-01-01T00:00:00Z"), true, 0, {}},
        {"not signed", catalogue(1, {}), false, 0, {}},
    };
    for (const auto &c : cases) {
        QFile::remove(published() + QStringLiteral(".minisig"));
        if (c.signedFile)
            publish(c.bytes);
        else
            writeFile(published(), c.bytes);
        const Outcome checked = run(check);
        EXPECT_EQ(checked.exitCode, c.exitCode) << c.name << checked.err.toStdString();
        QStringList told;
        for (const QString &line : checked.out.split(u'\n'))
            if (line.startsWith(QLatin1String("warning: ")) ||
                line.startsWith(QLatin1String("error: ")))
                told.append(line);
        EXPECT_EQ(told, c.lines) << c.name << checked.out.toStdString();
    }
    // With the key given, the signature is checked and the same is told.
    publish(catalogue(1, {}));
    const Outcome keyed =
        run(check + QStringList{QStringLiteral("--catalogue-key"), m_author.publicKey()});
    EXPECT_EQ(keyed.exitCode, 0) << keyed.err.toStdString();
    EXPECT_TRUE(keyed.out.startsWith(QStringLiteral("warning: no Serial")))
        << keyed.out.toStdString();
}
