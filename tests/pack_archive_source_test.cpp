// The files of a pack's archive as a source of an install: taken from the archive without a
// request, checked, and from nowhere else; their record treats them as any file.
#include "install_fixture.h"
#include "support/Zip.h"

#include <gtest/gtest.h>

using namespace qs;
using namespace qs::test;

namespace {

class PackArchiveSourceTest : public InstallJobTest
{
protected:
    // A config entry whose bytes are `entry` of the archive. Its address is never asked: the
    // server answers it with other bytes.
    ModEntry fromArchive(const QString &name, const QString &entryName, const QByteArray &bytes)
    {
        ModEntry entry = serve("/" + name, "from the network", QStringLiteral("Config"));
        entry.title = name;
        entry.packFile = entryName;
        entry.sha256 = sha256Of(bytes);
        entry.size = bytes.size();
        return entry;
    }

    static InstallOptions withArchive(const QByteArray &archive, const QString &cache = {})
    {
        InstallOptions options;
        options.packArchive = archive;
        options.cacheFolder = cache;
        options.cacheMaxBytes = cache.isEmpty() ? 0 : 1 << 20;
        return options;
    }
};

TEST_F(PackArchiveSourceTest, ArchiveFilesGoLiveWithoutARequestBesideDownloadsWithAndWithoutCache)
{
    const QByteArray archive = zipOf(
        {{"overrides/config/a.toml", "a = 1\n"}, {"client-overrides/config/b.toml", "b = 2\n"}});
    for (const QString &cache : {QString(), tempPath("cache")}) {
        QDir(instance()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(instance()));
        const QList<ModEntry> entries = {
            fromArchive("a.toml", "overrides/config/a.toml", "a = 1\n"),
            fromArchive("b.toml", "client-overrides/config/b.toml", "b = 2\n"),
            serveHashed("/lantern.jar", "lantern"),
        };
        const InstallResult result = install(entries, withArchive(archive, cache));
        EXPECT_EQ(statuses(result),
                  (QList<Status>{Status::Installed, Status::Installed, Status::Installed}));
        EXPECT_EQ(readFile(at("config/a.toml")), "a = 1\n");
        EXPECT_EQ(readFile(at("config/b.toml")), "b = 2\n");
        EXPECT_EQ(readFile(at("mods/lantern.jar")), "lantern");
        EXPECT_TRUE(result.items[0].reason.isEmpty()) << result.items[0].reason.toStdString();
    }
}

TEST_F(PackArchiveSourceTest, AnArchiveFileUnchangedIsUpToDateAndOneThePlayerChangedIsKept)
{
    const QByteArray archive =
        zipOf({{"overrides/config/a.toml", "a = 1\n"}, {"overrides/config/b.toml", "b = 2\n"}});
    const QList<ModEntry> entries = {fromArchive("a.toml", "overrides/config/a.toml", "a = 1\n"),
                                     fromArchive("b.toml", "overrides/config/b.toml", "b = 2\n")};
    ASSERT_EQ(statuses(install(entries, withArchive(archive))),
              (QList<Status>{Status::Installed, Status::Installed}));
    QFile changed(at("config/b.toml"));
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("mine = true\n");
    changed.close();

    const QByteArray next =
        zipOf({{"overrides/config/a.toml", "a = 1\n"}, {"overrides/config/b.toml", "b = 3\n"}});
    const QList<ModEntry> nextEntries = {
        fromArchive("a.toml", "overrides/config/a.toml", "a = 1\n"),
        fromArchive("b.toml", "overrides/config/b.toml", "b = 3\n")};
    const InstallResult result = install(nextEntries, withArchive(next));
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(result.items[0].status, Status::UpToDate);
    EXPECT_EQ(readFile(at("config/b.toml")), "b = 2\nmine = true\n") << "the player's change";
}

// A Modrinth pack's override that a side folder replaces is two entries for one file, one per
// side: each side installs its own, and the other's entry never takes the file away.
TEST_F(PackArchiveSourceTest, EachSideInstallsItsOwnOverrideOfOneFileAndKeepsIt)
{
    const QByteArray archive = zipOf({{"overrides/config/options.txt", "general\n"},
                                      {"client-overrides/config/options.txt", "client\n"}});
    ModEntry client = fromArchive("options.txt", "client-overrides/config/options.txt", "client\n");
    client.side = Side::Client;
    ModEntry server = fromArchive("options.txt", "overrides/config/options.txt", "general\n");
    server.side = Side::Server;
    for (const Side side : {Side::Client, Side::Server}) {
        QDir(instance()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(instance()));
        InstallOptions options = withArchive(archive);
        options.side = side;
        const QByteArray expected = side == Side::Client ? "client\n" : "general\n";
        install({client, server}, options);
        EXPECT_EQ(readFile(at("config/options.txt")), expected);
        const InstallResult again = install({client, server}, options);
        ASSERT_EQ(again.items.size(), 2);
        EXPECT_EQ(again.items[side == Side::Client ? 0 : 1].status, Status::UpToDate);
        EXPECT_EQ(readFile(at("config/options.txt")), expected)
            << "not retired by the other side's entry";
    }
}

TEST_F(PackArchiveSourceTest, AnArchiveFileNotAsListedFailsAndNothingIsDownloadedForIt)
{
    const QByteArray archive = zipOf({{"overrides/config/a.toml", "a = 1\n"}});
    const QList<ModEntry> entries = {
        fromArchive("a.toml", "overrides/config/a.toml", "a = 2\n"),
        fromArchive("c.toml", "overrides/config/c.toml", "c\n"),
    };
    const InstallResult result = install(entries, withArchive(archive));
    EXPECT_EQ(statuses(result), (QList<Status>{Status::Failed, Status::Failed}));
    EXPECT_TRUE(result.items[0].reason.contains("overrides/config/a.toml"))
        << result.items[0].reason.toStdString();
    EXPECT_FALSE(QFile::exists(at("config/a.toml")));
    EXPECT_FALSE(QFile::exists(at("config/c.toml")));
    EXPECT_EQ(m_server.connectionCount(), 0);
}

} // namespace
