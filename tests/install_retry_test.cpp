// The install job on some entries only (a retry of the failed ones), and each entry told as it
// ends.
#include "install/InstallJob.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace qs;
using Status = EntryResult::Status;
using test::LoopbackServer;
using test::Reply;

namespace {

ModEntry modEntry(const QString &url, const QString &type = QStringLiteral("Mod"))
{
    ModEntry entry;
    entry.modType = type;
    entry.url = url;
    return entry;
}

class InstallJobTest : public TempDirTest
{
protected:
    InstallResult install(const QList<ModEntry> &entries, const InstallOptions &options = {})
    {
        InstallJob job;
        QSignalSpy finished(&job, &InstallJob::finished);
        job.start(entries, tempPath(), options);
        EXPECT_TRUE(finished.wait(20000));
        return finished.value(0).value(0).value<InstallResult>();
    }

    bool exists(const QString &relative) const { return QFileInfo::exists(tempPath(relative)); }

    LoopbackServer server;
};

QList<Status> statuses(const InstallResult &result)
{
    QList<Status> list;
    for (const EntryResult &item : result.items)
        list << item.status;
    return list;
}

// A retry of the failed entries passes the whole catalogue with a filter: the entries it leaves
// out are neither downloaded nor reported, and their files are never taken for dropped ones.
TEST_F(InstallJobTest, ARetryOfSomeEntriesNeverRetiresTheFilesOfTheOthers)
{
    server.route("/a.jar", Reply::ok("a"));
    server.route("/c.jar", Reply::ok("c"));
    server.enqueue(Reply::status(404, "Not Found")); // not one a retry would mend
    server.enqueue(Reply::ok("b"));
    const ModEntry a = modEntry(server.url("/a.jar"));
    const ModEntry b = modEntry(server.url("/b.jar"));
    const ModEntry c = modEntry(server.url("/c.jar"));

    EXPECT_EQ(statuses(install({a, c})), (QList<Status>{Status::Installed, Status::Installed}));
    // c leaves the catalogue while b fails: nothing is retired yet.
    const InstallResult failed = install({a, b});
    ASSERT_EQ(failed.items.size(), 2);
    EXPECT_EQ(failed.items[1].status, Status::Failed);
    EXPECT_EQ(failed.retirePending, 1);
    const int requestsBefore = int(server.requests().size());

    InstallOptions retry;
    retry.only = {1};
    const InstallResult retried = install({a, b}, retry);
    // Only b was asked for; c, which the catalogue dropped, goes now that nothing failed.
    EXPECT_EQ(server.requests().size(), requestsBefore + 1);
    ASSERT_EQ(retried.items.size(), 2);
    EXPECT_EQ(retried.entryIndexes, (QList<qsizetype>{1}));
    EXPECT_EQ(retried.items[0].status, Status::Installed);
    EXPECT_EQ(retried.items[1].status, Status::Removed);
    EXPECT_EQ(QFileInfo(retried.items[1].path).fileName(), "c.jar");
    EXPECT_TRUE(exists("mods/a.jar"));
    EXPECT_TRUE(exists("mods/b.jar"));
    EXPECT_FALSE(exists("mods/c.jar"));

    // The next full batch still lists a and b as the catalogue's: nothing is retired.
    server.route("/b.jar", Reply::ok("b"));
    EXPECT_FALSE(statuses(install({a, b})).contains(Status::Removed));
    EXPECT_TRUE(exists("mods/a.jar"));
}

TEST_F(InstallJobTest, ADryRunOfSomeEntriesReportsOnlyThose)
{
    InstallOptions options;
    options.dryRun = true;
    options.only = {0, 2};
    const InstallResult result =
        install({modEntry(server.url("/a.jar")), modEntry(server.url("/b.jar")),
                 modEntry(server.url("/c.jar"), QStringLiteral("Texture"))},
                options);
    EXPECT_EQ(statuses(result), (QList<Status>{Status::Installed, Status::Skipped}));
    EXPECT_EQ(result.entryIndexes, (QList<qsizetype>{0, 2}));
    EXPECT_TRUE(server.requests().isEmpty());
}

// Entries that need no download are told as soon as they are planned, before the batch ends,
// and every entry is told once, in catalogue order.
TEST_F(InstallJobTest, EachEntryIsToldInCatalogueOrderAsItsResultIsKnown)
{
    server.route("/slow.jar", Reply::raw().hang());
    InstallJob job;
    QSignalSpy entries(&job, &InstallJob::entryFinished);
    QSignalSpy finished(&job, &InstallJob::finished);
    job.start({modEntry(server.url("/skin.png"), QStringLiteral("Texture")),
               modEntry(server.url("/slow.jar"))},
              tempPath());
    ASSERT_TRUE(entries.wait(20000));
    EXPECT_TRUE(job.isRunning());
    EXPECT_EQ(entries.value(0).value(0).value<qsizetype>(), 0);
    EXPECT_EQ(entries.value(0).value(1).value<EntryResult>().status, Status::Skipped);
    EXPECT_EQ(finished.count(), 0);

    ASSERT_TRUE(server.waitForRequests(1));
    job.cancel();
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.value(1).value(0).value<qsizetype>(), 1);
    EXPECT_EQ(entries.value(1).value(1).value<EntryResult>().status, Status::Cancelled);
}

// A downloaded entry is told when its file is in place, not when the whole batch has ended.
TEST_F(InstallJobTest, ADownloadedEntryIsToldBeforeTheBatchEnds)
{
    server.route("/quick.jar", Reply::ok("quick"));
    server.route("/slow.jar", Reply::raw().hang());
    InstallJob job;
    QSignalSpy entries(&job, &InstallJob::entryFinished);
    QSignalSpy finished(&job, &InstallJob::finished);
    InstallOptions options;
    options.retries = 0;
    job.start({modEntry(server.url("/quick.jar")), modEntry(server.url("/slow.jar"))}, tempPath(),
              options);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries.size() > 0; }, 20000));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(entries.value(0).value(0).value<qsizetype>(), 0);
    EXPECT_EQ(entries.value(0).value(1).value<EntryResult>().status, Status::Installed);
    QFile quick(tempPath("mods/quick.jar"));
    ASSERT_TRUE(quick.open(QIODevice::ReadOnly));
    EXPECT_EQ(quick.readAll(), "quick");

    job.cancel();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(entries.size(), 2);
}

} // namespace
