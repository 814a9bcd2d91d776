// A dry run foretells the run: the same sources and the same rules decide both, so for the same
// instance, catalogue and options the run ends each entry, and each dropped file, as its dry run
// said it would (what the network may still refuse aside).
#include "install/InstanceRecord.h"
#include "install/UpdatePlan.h"
#include "install_fixture.h"

#include <QDir>
#include <QFile>

using namespace qs;
using Status = EntryResult::Status;

namespace {

class DryRunTest : public test::InstallJobTest
{
protected:
    // What a result says of each item, and of the files that stay.
    static std::string told(const InstallResult &result)
    {
        std::string text;
        for (qsizetype i = 0; i < result.items.size(); ++i) {
            const EntryResult &item = result.items[i];
            text += std::to_string(i < result.entryIndexes.size() ? result.entryIndexes[i] : -1) +
                    ' ' + std::to_string(int(item.status)) + ' ' + item.path.toStdString() + '\n';
        }
        text += "pending " + std::to_string(result.retirePending) + '\n';
        for (const QString &path : result.keptDropped)
            text += "stays " + path.toStdString() + '\n';
        return text;
    }

    // Runs a dry run of `entries` with `options`, then the run, and expects the run to end as
    // the dry run said; returns what the run told.
    std::string expectForetold(const QList<ModEntry> &entries, InstallOptions options)
    {
        options.dryRun = true;
        const InstallResult dryRun = install(entries, options);
        options.dryRun = false;
        const InstallResult run = install(entries, options);
        EXPECT_EQ(told(dryRun), told(run));
        return told(run);
    }

    InstallOptions withCache(bool offline) const
    {
        InstallOptions options;
        options.cacheFolder = tempPath(QStringLiteral("cache"));
        options.cacheMaxBytes = 1 << 20;
        options.offline = offline;
        return options;
    }

    // The instance holds `kept` and `dropped`, and the cache `cached` only (its copy asked for,
    // its file in the instance removed): the catalogue then lists `kept`, `cached` and `fresh`.
    QList<ModEntry> prepare()
    {
        const ModEntry cached = serveHashed(QStringLiteral("/cached.jar"), "cached");
        const ModEntry kept = serveHashed(QStringLiteral("/kept.jar"), "kept");
        InstallOptions copying = withCache(false);
        copying.offlineCopy = true;
        install({cached, kept, serveHashed(QStringLiteral("/dropped.jar"), "dropped")}, copying);
        EXPECT_TRUE(QFile::remove(at(QStringLiteral("mods/cached.jar"))));
        return {kept, cached, serveHashed(QStringLiteral("/fresh.jar"), "fresh")};
    }
};

TEST_F(DryRunTest, OnlineEveryFileComesAndTheDroppedOneGoes)
{
    const QList<ModEntry> entries = prepare();
    const std::string told = expectForetold(entries, withCache(false));
    EXPECT_NE(told.find(std::to_string(int(Status::Removed))), std::string::npos) << told;
    EXPECT_EQ(readFile(at(QStringLiteral("mods/fresh.jar"))), "fresh");
}

TEST_F(DryRunTest, OfflineAFileTheCacheLacksFailsAndTheDroppedOneWaits)
{
    const QList<ModEntry> entries = prepare();
    const std::string told = expectForetold(entries, withCache(true));
    EXPECT_NE(told.find("pending 1"), std::string::npos) << told;
    EXPECT_EQ(readFile(at(QStringLiteral("mods/cached.jar"))), "cached");
    EXPECT_TRUE(QFile::exists(at(QStringLiteral("mods/dropped.jar"))));
}

TEST_F(DryRunTest, WithoutTheCacheOrRemovingTheDroppedFileStays)
{
    const QList<ModEntry> entries = prepare();
    InstallOptions options;
    options.noRemove = true;
    const std::string told = expectForetold(entries, options);
    EXPECT_NE(told.find("stays " + at(QStringLiteral("mods/dropped.jar")).toStdString()),
              std::string::npos)
        << told;
}

// The plan's "to check with the server" is the run's own decision to ask, not a guess of its
// own: a file without a hash whose validators the record keeps is asked about; one that has
// gone, one downloaded again by --force, or one whose server gave no validators is simply
// downloaded.
TEST_F(DryRunTest, ThePlanChecksWithTheServerOnlyWhatTheRunWouldAskAbout)
{
    const ModEntry bare = serve(QStringLiteral("/bare.jar"), "bare");
    install({bare});
    const UpdatePlan noValidators =
        makeUpdatePlan(install({bare},
                               [] {
                                   InstallOptions dry;
                                   dry.dryRun = true;
                                   return dry;
                               }()),
                       {bare}, instance(), InstanceRecord::load(instance()));
    EXPECT_TRUE(noValidators.checked.isEmpty());
    EXPECT_EQ(noValidators.updated.size(), 1);

    const ModEntry unhashed =
        serve(QStringLiteral("/plain.jar"), "plain", QStringLiteral("Mod"), "ETag: \"1\"\r\n");
    install({unhashed});
    const auto plan = [&](const InstallOptions &options) {
        InstallOptions dry = options;
        dry.dryRun = true;
        const InstanceRecord record = InstanceRecord::load(instance());
        return makeUpdatePlan(install({unhashed}, dry), {unhashed}, instance(), record);
    };
    const UpdatePlan asked = plan({});
    EXPECT_EQ(asked.checked.size(), 1);
    EXPECT_TRUE(asked.updated.isEmpty());

    InstallOptions force;
    force.force = true;
    const UpdatePlan forced = plan(force);
    EXPECT_TRUE(forced.checked.isEmpty());
    EXPECT_EQ(forced.updated.size(), 1);

    ASSERT_TRUE(QFile::remove(at(QStringLiteral("mods/plain.jar"))));
    const UpdatePlan gone = plan({});
    EXPECT_TRUE(gone.checked.isEmpty());
    EXPECT_EQ(gone.updated.size(), 1);
}

} // namespace
