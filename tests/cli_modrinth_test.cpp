// Modrinth packs installed by the program end to end, from the loopback server and from a
// file: both sides, optional files, hashes, paths that try to leave the instance, a ZIP bomb,
// CurseForge modpacks refused, an update to the next version, and an offline install.
#include "support/BuildPaths.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/MinisignKey.h"
#include "support/Program.h"
#include "support/TempDir.h"
#include "support/Zip.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <gtest/gtest.h>

using namespace qs::test;

namespace {

QString hex(const QByteArray &bytes, QCryptographicHash::Algorithm algorithm)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

// One of the pack's files[]: served at /files/<its name> with `bytes`.
struct PackFile
{
    QString path;
    QByteArray bytes;
    QString client = QStringLiteral("required");
    QString server = QStringLiteral("required");
    QByteArray listed = {}; // the bytes the index hashes; `bytes` when empty
};

class CliModrinthTest : public TempDirTest
{
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(instance())); }

    QString instance() const { return tempPath(QStringLiteral("instance")); }

    Outcome run(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tempPath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), tempPath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tempPath(QStringLiteral("cache")));
        env.insert(QStringLiteral("HOME"), tempPath(QStringLiteral("home")));
        return runProgram(quarrystoneExe(), args, env);
    }

    Outcome install(const QString &source, const QStringList &more = {})
    {
        return run(QStringList{"install", "--catalogue", source, "--instance", instance()} + more);
    }

    // The pack's archive: its index over `files` (each served by the loopback server) and the
    // archive's other entries.
    QByteArray pack(const QList<PackFile> &files,
                    const QList<std::pair<QString, QByteArray>> &entries = {},
                    const QString &version = QStringLiteral("1.0"))
    {
        QJsonArray list;
        for (const PackFile &file : files) {
            const QByteArray &listed = file.listed.isEmpty() ? file.bytes : file.listed;
            const QString name = file.path.mid(file.path.lastIndexOf(u'/') + 1);
            m_server.route("/files/" + name, Reply::ok(file.bytes, "application/java-archive"));
            list.append(QJsonObject{
                {"path", file.path},
                {"hashes", QJsonObject{{"sha1", hex(listed, QCryptographicHash::Sha1)},
                                       {"sha512", hex(listed, QCryptographicHash::Sha512)}}},
                {"downloads", QJsonArray{m_server.url("/files/" + name)}},
                {"fileSize", listed.size()},
                {"env", QJsonObject{{"client", file.client}, {"server", file.server}}},
            });
        }
        const QJsonObject index{{"formatVersion", 1},
                                {"game", "minecraft"},
                                {"versionId", version},
                                {"name", "Lantern Valley"},
                                {"files", list}};
        QList<std::pair<QString, QByteArray>> all = {
            {"modrinth.index.json", QJsonDocument(index).toJson()}};
        return zipOf(all + entries);
    }

    // Served at /pack.mrpack; its address.
    QString served(const QByteArray &archive)
    {
        m_server.route("/pack.mrpack", Reply::ok(archive, "application/x-modrinth-modpack+zip"));
        return m_server.url("/pack.mrpack");
    }

    // Written to a file; its path.
    QString inFile(const QByteArray &archive, const QString &name = QStringLiteral("pack.mrpack"))
    {
        writeFile(tempPath(name), archive);
        return tempPath(name);
    }

    const QList<PackFile> sides = {
        {"mods/lantern-1.2.jar", "lantern bytes"},
        {"mods/minimap-3.0.jar", "minimap bytes", "required", "unsupported"},
        {"mods/backup-1.1.jar", "backup bytes", "unsupported", "required"},
        {"mods/shaders-2.jar", "shader mod bytes", "optional", "optional"},
    };

    LoopbackServer m_server;
};

TEST_F(CliModrinthTest, AClientInstallFromTheServerTakesTheClientsFilesAndNoOptionalOne)
{
    const Outcome outcome = install(served(pack(sides)));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString() << outcome.out.toStdString();
    EXPECT_EQ(instanceFiles(instance()),
              (QMap<QString, QByteArray>{{"mods/lantern-1.2.jar", "lantern bytes"},
                                         {"mods/minimap-3.0.jar", "minimap bytes"}}));
}

TEST_F(CliModrinthTest, AServerInstallFromAFileTakesTheServersFilesAndAChosenOptionalOne)
{
    const Outcome outcome = install(inFile(pack(sides)), {"--side", "server", "--with", "shaders"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString() << outcome.out.toStdString();
    EXPECT_EQ(instanceFiles(instance()),
              (QMap<QString, QByteArray>{{"mods/lantern-1.2.jar", "lantern bytes"},
                                         {"mods/backup-1.1.jar", "backup bytes"},
                                         {"mods/shaders-2.jar", "shader mod bytes"}}));
}

TEST_F(CliModrinthTest, AFileWhoseBytesAreNotTheListedOnesFailsAndIsNotWritten)
{
    const Outcome outcome = install(served(
        pack({{"mods/lantern-1.2.jar", "other bytes!", "required", "required", "lantern bytes"}})));
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains("failed")) << outcome.out.toStdString();
    EXPECT_TRUE(instanceFiles(instance()).isEmpty());
}

TEST_F(CliModrinthTest, PathsThatLeaveTheInstanceFailByNameAndWriteNothingAnywhere)
{
    const QString root = tempPath(QStringLiteral("instance/a/b"));
    ASSERT_TRUE(QDir().mkpath(root));
    const Outcome outcome = run({"install", "--catalogue",
                                 inFile(pack({{"mods/../../../evil-1.jar", "evil"}},
                                             {{"overrides/../../evil.txt", "evil too"}})),
                                 "--instance", root});
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out.toStdString() << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.contains("mods/../../../evil-1.jar")) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains("../../evil.txt")) << outcome.out.toStdString();
    const QMap<QString, QByteArray> files = instanceFiles(tempPath());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_FALSE(it.value().startsWith("evil")) << it.key().toStdString();
}

TEST_F(CliModrinthTest, AZipBombIsRefusedChangingNothing)
{
    // An override that inflates far past the size its entry declares.
    const QByteArray index = QJsonDocument(QJsonObject{{"formatVersion", 1},
                                                       {"game", "minecraft"},
                                                       {"versionId", "1"},
                                                       {"name", "Bomb"},
                                                       {"files", QJsonArray{}}})
                                 .toJson();
    const QByteArray bomb =
        rawZip({{"modrinth.index.json", index},
                {"overrides/config/big.txt", QByteArray(4 << 20, 'x'), true, quint32(16)}});
    const Outcome outcome = install(served(bomb));
    EXPECT_EQ(outcome.exitCode, 3) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.err.contains("config/big.txt")) << outcome.err.toStdString();
    EXPECT_TRUE(QDir(instance()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(CliModrinthTest, ACurseForgeModpackIsRefusedAtOnceNamingCurseForgeAndWhy)
{
    const QByteArray manifest =
        QJsonDocument(
            QJsonObject{{"manifestType", "minecraftModpack"},
                        {"manifestVersion", 1},
                        {"name", "Elsewhere"},
                        {"files", QJsonArray{QJsonObject{
                                      {"projectID", 1}, {"fileID", 2}, {"required", true}}}}})
            .toJson();
    const QByteArray archive = zipOf({{"manifest.json", manifest}, {"overrides/a.txt", "a"}});
    for (const QString &source : {served(archive), inFile(archive, "pack.zip")}) {
        const Outcome outcome = install(source);
        EXPECT_EQ(outcome.exitCode, 3) << source.toStdString();
        EXPECT_TRUE(outcome.err.contains("CurseForge modpack")) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains("holds no download addresses"))
            << outcome.err.toStdString();
        EXPECT_TRUE(
            QDir(instance()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }
}

TEST_F(CliModrinthTest, TheNextVersionShowsItsRenamedFilesAsOldToNew)
{
    ASSERT_EQ(install(served(pack({{"mods/lantern-1.2.jar", "lantern bytes"}}))).exitCode, 0);
    const QString next =
        served(pack({{"mods/lantern-1.3.jar", "lantern 1.3 bytes"}}, {}, QStringLiteral("1.1")));
    const Outcome plan = install(next, {"--dry-run"});
    ASSERT_EQ(plan.exitCode, 0) << plan.err.toStdString();
    EXPECT_TRUE(plan.out.contains("lantern: 1.2 -> 1.3")) << plan.out.toStdString();
    const Outcome outcome = install(next);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    EXPECT_EQ(instanceFiles(instance()).keys(), QStringList{"mods/lantern-1.3.jar"});
}

TEST_F(CliModrinthTest, APackInstalledBeforeInstallsOfflineFromTheCache)
{
    const QString address = served(pack(sides));
    ASSERT_EQ(install(address, {"--offline-copy"}).exitCode, 0);
    const QMap<QString, QByteArray> installed = instanceFiles(instance());
    ASSERT_TRUE(QFile::remove(instance() + "/mods/lantern-1.2.jar"));
    const Outcome outcome = install(address, {"--offline"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString() << outcome.out.toStdString();
    EXPECT_EQ(instanceFiles(instance()), installed);
}

// A pack's files declare SHA-512 and SHA-1, never a SHA-256: the cache still finds them for a
// second instance, by the SHA-512 its first download was checked against, without a request.
TEST_F(CliModrinthTest, ASecondInstanceOfAPackComesFromTheCacheByItsSha512)
{
    const QString address = served(pack(sides));
    ASSERT_EQ(install(address).exitCode, 0);
    const QMap<QString, QByteArray> first = instanceFiles(instance());
    const QString second = tempPath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(second));
    const Outcome outcome =
        run({"install", "--catalogue", address, "--instance", second, "--offline"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString() << outcome.out.toStdString();
    EXPECT_EQ(instanceFiles(second), first);
}

// Under a pinned key, a pack in a file is installed only with a good signature beside it.
TEST_F(CliModrinthTest, ASignedPackInAFileInstallsOnlyWithItsSignatureHolding)
{
    const MinisignKey author(tempPath(), QStringLiteral("author"));
    ASSERT_TRUE(author.valid());
    const QString file = inFile(pack({{"mods/lantern-1.2.jar", "lantern bytes"}}));
    const QStringList pinned{"--catalogue-key", author.publicKey()};
    const Outcome unsigned_ = install(file, pinned);
    EXPECT_EQ(unsigned_.exitCode, 3) << unsigned_.err.toStdString();
    EXPECT_TRUE(instanceFiles(instance()).isEmpty());
    ASSERT_FALSE(author.sign(file, QStringLiteral("valley")).isEmpty());
    const Outcome outcome = install(file, pinned);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString() << outcome.out.toStdString();
    EXPECT_EQ(instanceFiles(instance()).keys(), QStringList{"mods/lantern-1.2.jar"});
}

TEST_F(CliModrinthTest, CatalogueCheckAndListReadAPackAsAnInstallDoes)
{
    const QByteArray archive =
        pack({{"mods/lantern-1.2.jar", "lantern bytes"}}, {{"overrides/config/a.toml", "a = 1"}});
    for (const QString &source : {served(archive), inFile(archive)}) {
        const Outcome check = run({"catalogue", "check", source});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
        EXPECT_TRUE(check.out.contains("0 errors, 0 warnings in 2 entries"))
            << check.out.toStdString();
        const Outcome list = run({"list", "--catalogue", source});
        EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
        EXPECT_TRUE(list.out.contains("lantern\t1.2\tlantern-1.2.jar\tMod"))
            << list.out.toStdString();
    }
    const QByteArray curseForge =
        zipOf({{"manifest.json", R"({"manifestType": "minecraftModpack", "manifestVersion": 1})"}});
    const Outcome refused = run({"catalogue", "check", inFile(curseForge, "cf.zip")});
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_TRUE(refused.err.contains("CurseForge")) << refused.err.toStdString();
}

TEST_F(CliModrinthTest, OverridesLandByTheirPathsTheSidesOwnWinning)
{
    const QByteArray archive = pack({{"mods/lantern-1.2.jar", "lantern bytes"}},
                                    {{"overrides/config/lantern/lights.toml", "lights = 1"},
                                     {"overrides/options.txt", "fov:70"},
                                     {"overrides/resourcepacks/soft.zip", "soft pack"},
                                     {"overrides/servers.dat", "general servers"},
                                     {"client-overrides/servers.dat", "client servers"},
                                     {"server-overrides/servers.dat", "server servers"},
                                     {"server-overrides/server.properties", "motd=valley"}});
    const QString file = inFile(archive);
    const QMap<QString, QByteArray> common = {{"mods/lantern-1.2.jar", "lantern bytes"},
                                              {"config/lantern/lights.toml", "lights = 1"},
                                              {"options.txt", "fov:70"},
                                              {"resourcepacks/soft.zip", "soft pack"}};
    const Outcome client = install(served(archive));
    ASSERT_EQ(client.exitCode, 0) << client.err.toStdString() << client.out.toStdString();
    QMap<QString, QByteArray> expected = common;
    expected.insert("servers.dat", "client servers");
    EXPECT_EQ(instanceFiles(instance()), expected);

    const QString server = tempPath(QStringLiteral("server"));
    ASSERT_TRUE(QDir().mkpath(server));
    const Outcome outcome =
        run({"install", "--catalogue", file, "--instance", server, "--side", "server"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString() << outcome.out.toStdString();
    expected = common;
    expected.insert("servers.dat", "server servers");
    expected.insert("server.properties", "motd=valley");
    EXPECT_EQ(instanceFiles(server), expected);
}

TEST_F(CliModrinthTest, TheNextVersionKeepsAChangedOverrideAndAnUnchangedOneIsUpToDate)
{
    const QList<PackFile> files = {{"mods/lantern-1.2.jar", "lantern bytes"}};
    ASSERT_EQ(install(served(pack(files, {{"overrides/config/a.toml", "a = 1"},
                                          {"overrides/config/b.toml", "b = 1"}})))
                  .exitCode,
              0);
    writeFile(instance() + "/config/a.toml", "a = mine");
    const Outcome outcome = install(served(
        pack(files, {{"overrides/config/a.toml", "a = 2"}, {"overrides/config/b.toml", "b = 1"}},
             QStringLiteral("1.1"))));
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err.toStdString() << outcome.out.toStdString();
    EXPECT_EQ(instanceFiles(instance()),
              (QMap<QString, QByteArray>{{"mods/lantern-1.2.jar", "lantern bytes"},
                                         {"config/a.toml", "a = mine"},
                                         {"config/a.toml.new", "a = 2"},
                                         {"config/b.toml", "b = 1"}}));
    const QStringList lines = outcome.out.split(u'\n');
    const auto lineOf = [&](const QString &file) {
        for (const QString &line : lines)
            if (line.contains(file + u'\t') || line.endsWith(file))
                return line;
        return QString();
    };
    EXPECT_TRUE(lineOf("config/a.toml").startsWith("kept")) << outcome.out.toStdString();
    EXPECT_TRUE(lineOf("config/b.toml").startsWith("uptodate")) << outcome.out.toStdString();
}

// `catalogue import` writes the catalogue an install of the pack would read, and publishes the
// pack's own files: served from the loopback server, it installs what the pack installs.
TEST_F(CliModrinthTest, AnImportedCatalogueInstallsWhatThePackDoesOnEitherSide)
{
    const QString file = inFile(pack(sides, {{"overrides/config/lantern/a.toml", "a = 1"},
                                             {"overrides/options.txt", "fov:70"},
                                             {"overrides/servers.dat", "general"},
                                             {"client-overrides/servers.dat", "client"},
                                             {"server-overrides/servers.dat", "server"},
                                             {"overrides/../../evil.txt", "evil"}}));
    const QString xml = tempPath(QStringLiteral("published/mods.xml"));
    const QString files = tempPath(QStringLiteral("published/files"));
    const Outcome imported = run({"catalogue", "import", file, "-o", xml, "--files", files,
                                  "--base-url", m_server.url("/files/")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out, "");
    EXPECT_TRUE(imported.err.contains("../../evil.txt")) << imported.err.toStdString();
    const Outcome check = run({"catalogue", "check", xml});
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains("0 errors, 0 warnings")) << check.out.toStdString();

    m_server.route("/mods.xml", Reply::ok(readFile(xml), "application/xml"));
    QDirIterator it(files, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        m_server.route("/files/" + QDir(files).relativeFilePath(path), Reply::ok(readFile(path)));
    }
    for (const QString &side : {QStringLiteral("client"), QStringLiteral("server")}) {
        const QString direct = tempPath("direct-" + side);
        const QString viaCatalogue = tempPath("imported-" + side);
        ASSERT_TRUE(QDir().mkpath(direct) && QDir().mkpath(viaCatalogue));
        const QStringList more{"--side", side, "--with", "shaders"};
        const Outcome fromPack =
            run(QStringList{"install", "--catalogue", file, "--instance", direct} + more);
        EXPECT_EQ(fromPack.exitCode, 1) << fromPack.out.toStdString(); // evil.txt fails
        const Outcome fromCatalogue =
            run(QStringList{"install", "--catalogue", m_server.url("/mods.xml"), "--instance",
                            viaCatalogue} +
                more);
        EXPECT_EQ(fromCatalogue.exitCode, 0)
            << fromCatalogue.out.toStdString() << fromCatalogue.err.toStdString();
        const QMap<QString, QByteArray> installed = instanceFiles(direct);
        EXPECT_EQ(instanceFiles(viaCatalogue), installed) << side.toStdString();
        EXPECT_EQ(installed.value("servers.dat"), side.toUtf8());
        EXPECT_EQ(installed.value("config/lantern/a.toml"), "a = 1");
    }
}

TEST_F(CliModrinthTest, AnImportWithoutAFolderForThePacksOwnFilesNamesEachItLeavesOut)
{
    const QString file = inFile(
        pack({{"mods/lantern-1.2.jar", "lantern bytes"}},
             {{"overrides/config/a.toml", "a = 1"}, {"client-overrides/options.txt", "fov:70"}}));
    const Outcome imported = run({"catalogue", "import", file});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains("config/a.toml is left out")) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains("options.txt is left out")) << imported.err.toStdString();
    EXPECT_TRUE(imported.out.contains("<Path>mods/lantern-1.2.jar</Path>"))
        << imported.out.toStdString();
    EXPECT_TRUE(imported.out.contains(
        "<SHA512>" + hex("lantern bytes", QCryptographicHash::Sha512) + "</SHA512>"));
    EXPECT_FALSE(imported.out.contains("a.toml")) << imported.out.toStdString();
    EXPECT_FALSE(imported.out.contains("options.txt")) << imported.out.toStdString();

    // Our own catalogue, or a CurseForge modpack, is no pack to import.
    const Outcome own = run({"catalogue", "import", inFile(imported.out.toUtf8(), "own.xml")});
    EXPECT_EQ(own.exitCode, 3);
    EXPECT_TRUE(own.err.contains("is not a Modrinth or packwiz pack")) << own.err.toStdString();
    const Outcome curseForge =
        run({"catalogue", "import",
             inFile(zipOf({{"manifest.json",
                            R"({"manifestType": "minecraftModpack", "manifestVersion": 1})"}}),
                    "cf.zip")});
    EXPECT_EQ(curseForge.exitCode, 3);
    EXPECT_TRUE(curseForge.err.contains("CurseForge")) << curseForge.err.toStdString();
}

} // namespace
