// What keeps a player's files safe whatever else runs or breaks: one install at a time, a
// catalogue that lost its entries not believed, one target per file, backups pruned without the
// person's files, leftovers of a killed run cleared, damaged mods put right.
#include "install/InstanceFolder.h"
#include "install_fixture.h"
#include "platform/cache/FileCache.h"
#include "platform/fs/FileLock.h"
#include "support/Files.h"

#include <QSignalSpy>

#include <unistd.h>

using namespace qs;
using qs::test::InstallJobTest;
using qs::test::sha256Of;
using Refused = InstallResult::Refused;
using Status = EntryResult::Status;

namespace {

InstallOptions withJobs(int jobs)
{
    InstallOptions options;
    options.jobs = jobs;
    return options;
}

TEST_F(InstallJobTest, AnotherRunsLockRefusesTheBatchAndWaitingForItInstallsAfterIt)
{
    const ModEntry a = serve(QStringLiteral("/a.jar"), "a");
    writeFile(QStringLiteral("mods/a.jar"), "the person's a");
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral(".quarrystone"))));
    fs::FileLock other(at(QStringLiteral(".quarrystone/lock")));
    ASSERT_TRUE(other.tryLock());
    const std::string before = tree(QStringLiteral(".quarrystone"));

    const InstallResult refused = install({a});

    EXPECT_EQ(refused.refused, Refused::Locked);
    EXPECT_EQ(refused.refusal, lockedText(getpid()));
    EXPECT_EQ(refused.refusal.toStdString(),
              "Another Quarrystone is installing into this instance (pid " +
                  std::to_string(getpid()) + ").");
    EXPECT_TRUE(refused.items.isEmpty());
    EXPECT_EQ(fileRequests(), 0);
    EXPECT_EQ(tree(QStringLiteral(".quarrystone")), before);

    InstallJob job;
    QSignalSpy waiting(&job, &InstallJob::waitingForLock);
    QSignalSpy finished(&job, &InstallJob::finished);
    InstallOptions wait;
    wait.waitForLock = true;
    job.start({a}, instance(), wait);
    ASSERT_TRUE(waiting.wait(10000));
    EXPECT_EQ(waiting.first().at(0).toString(), lockedText(getpid()));
    EXPECT_TRUE(finished.isEmpty());
    other.unlock();
    ASSERT_TRUE(finished.wait(30000));
    const auto result = finished.first().at(0).value<InstallResult>();
    EXPECT_EQ(result.refused, Refused::No);
    EXPECT_EQ(statuses(result), QList<Status>{Status::Installed});
    EXPECT_EQ(readFile(at(QStringLiteral("mods/a.jar"))), "a");
}

TEST_F(InstallJobTest, ACatalogueThatLostItsEntriesChangesNothingUntilConfirmed)
{
    QList<ModEntry> four;
    for (const char *name : {"/a.jar", "/b.jar", "/c.jar", "/d.jar"})
        four.append(serveHashed(QLatin1String(name), name));
    install(four);
    const std::string before = tree(QStringLiteral(".quarrystone/lock"));
    const int requests = fileRequests();

    const InstallResult empty = install({});
    EXPECT_EQ(empty.refused, Refused::EmptyCatalogue);
    EXPECT_EQ(empty.refusal, "The catalogue is empty; nothing was changed.");

    const InstallResult most = install({four[0]});
    EXPECT_EQ(most.refused, Refused::ManyToRemove);
    EXPECT_EQ(
        most.refusal,
        "The catalogue no longer lists 3 of the 4 files installed here; nothing was changed.");
    EXPECT_EQ(most.toRemove, 3);
    EXPECT_EQ(most.recorded, 4);
    EXPECT_TRUE(most.items.isEmpty());
    EXPECT_EQ(tree(QStringLiteral(".quarrystone/lock")), before);
    EXPECT_EQ(fileRequests(), requests);

    // The dry run lists what would go; half of them is no question.
    InstallOptions dryRun;
    dryRun.dryRun = true;
    EXPECT_EQ(statuses(install({four[0]}, dryRun)),
              (QList<Status>{Status::UpToDate, Status::Removed, Status::Removed, Status::Removed}));
    EXPECT_EQ(
        statuses(install({four[0], four[1]})),
        (QList<Status>{Status::UpToDate, Status::UpToDate, Status::Removed, Status::Removed}));

    // An update that renames its files brings as many as it retires: no question.
    const QList<ModEntry> renamed{serveHashed(QStringLiteral("/a-2.jar"), "a2"),
                                  serveHashed(QStringLiteral("/b-2.jar"), "b2")};
    EXPECT_EQ(statuses(install(renamed)), (QList<Status>{Status::Installed, Status::Installed,
                                                         Status::Removed, Status::Removed}));
    InstallOptions confirmed;
    confirmed.confirmedRemoval = true;
    EXPECT_EQ(statuses(install({four[3]}, confirmed)),
              (QList<Status>{Status::Installed, Status::Removed, Status::Removed}));
    InstallOptions allowEmpty; // asks no further question
    allowEmpty.allowEmpty = true;
    EXPECT_EQ(statuses(install({}, allowEmpty)), QList<Status>{Status::Removed});
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList());
}

TEST_F(InstallJobTest, EntriesSharingATargetLeaveTheLaterOneAndClashesFailTheLater)
{
    for (const int jobs : {1, 6}) {
        SCOPED_TRACE(jobs);
        QDir(instance()).removeRecursively();
        QDir().mkpath(instance());
        // The second one's bytes are there already: the first one's download must not
        // replace them after the second was found up to date.
        const ModEntry first = serveHashed(QStringLiteral("/one/a.jar"), "first");
        const ModEntry second = serveHashed(QStringLiteral("/two/a.jar"), "second");
        install({second}, withJobs(jobs));

        const InstallResult result =
            install({first, second, serve(QStringLiteral("/A.JAR"), "upper"),
                     serve(QStringLiteral("/.a.jar.part"), "part"),
                     serve(QStringLiteral("/.b.jar.0123456789abcdef.part"), "part")},
                    withJobs(jobs));

        ASSERT_EQ(statuses(result),
                  (QList<Status>{Status::Installed, Status::Installed, Status::Failed,
                                 Status::Failed, Status::Failed}));
        EXPECT_EQ(result.items[2].reason,
                  "The file name differs from mods/a.jar of an earlier entry only in case");
        EXPECT_EQ(result.items[3].reason,
                  "The file name is one this program uses for its temporary files");
        EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"a.jar"});
        EXPECT_EQ(readFile(at(QStringLiteral("mods/a.jar"))), "second");
        const RecordedFile recorded =
            *InstanceRecord::load(instance()).find(QStringLiteral("mods/a.jar"));
        EXPECT_EQ(recorded.sha256, sha256Of("second"));
        EXPECT_EQ(recorded.size, 6);
        EXPECT_EQ(recorded.url, second.url);
    }
}

TEST_F(InstallJobTest, PruningDeletesOnlyUnchangedFilesOfOursAndKeepsThePersonsEdits)
{
    QList<ModEntry> mods;
    for (const char *name : {"/a.jar", "/b.jar", "/c.jar", "/d.jar", "/e.jar", "/f.jar"})
        mods.append(serveHashed(QLatin1String(name), name));
    InstallOptions confirmed;
    confirmed.confirmedRemoval = true;
    install(mods.mid(0, 4), confirmed);
    edit(QStringLiteral("mods/b.jar"), " with the person's edit");
    // Five updates within a few seconds, each retiring one file into its own backup folder.
    for (int first = 1; first <= 4; ++first)
        install(mods.mid(first, 2), confirmed);
    install({}, [&] {
        InstallOptions options = confirmed;
        options.allowEmpty = true;
        return options;
    }());

    EXPECT_EQ(backupFolders().size(), 3);
    // The two oldest folders went: a and d as this program left them, gone; b with the
    // person's edit, kept.
    EXPECT_EQ(filesIn(QStringLiteral(".quarrystone/kept/mods")), QStringList{"b.jar"});
    EXPECT_EQ(readFile(at(QStringLiteral(".quarrystone/kept/mods/b.jar"))),
              "/b.jar with the person's edit");
    QStringList backedUp;
    for (const QString &folder : backupFolders())
        backedUp += filesIn(QStringLiteral(".quarrystone/removed/%1/mods").arg(folder));
    backedUp.sort();
    EXPECT_EQ(backedUp, (QStringList{"c.jar", "d.jar", "e.jar", "f.jar"}));
}

TEST_F(InstallJobTest, AKilledRunsLeftoversGoWithTheNextRun)
{
    // A sidecar whose part file went, a part file whose sidecar was never written, a record
    // half saved; beside them a part file its sidecar still names, and the person's own file.
    writeFile(
        QStringLiteral("mods/.gone.jar.part.json"),
        R"({"url":"http://x/gone.jar","validator":"\"v\"","bytes":5,"part":".gone.jar.0000000000000001.part"})");
    writeFile(QStringLiteral("mods/.lone.jar.00000000000000ff.part"), "lone");
    writeFile(QStringLiteral("mods/.lone.jar.part.json.x1Y2z3"), "{\"url\"");
    writeFile(QStringLiteral(".quarrystone/installed.json.aB3dE6"), "{\"format\":1");
    writeFile(QStringLiteral(".quarrystone/undo.json.Qw3eR5"), "{\"format\":1");
    // The cache's temporaries too: a copy being kept and a saved catalogue being replaced.
    const QString cache = tempPath(QStringLiteral("cache"));
    qs::test::writeFile(cache + QStringLiteral("/sha256/ab/.keep.Zx81yW"), "half a copy");
    qs::test::writeFile(cache + QStringLiteral("/catalogues/0a1b/catalogue.json.Uv7Rt2"), "{");
    writeFile(QStringLiteral("config/.big.cfg.0000000000000abc.part"), "big");
    writeFile(
        QStringLiteral("config/.big.cfg.part.json"),
        R"({"url":"http://x/big.cfg","validator":"\"v\"","bytes":3,"part":".big.cfg.0000000000000abc.part"})");
    writeFile(QStringLiteral("mods/notes.part"), "mine");

    InstallOptions withCache;
    withCache.cacheFolder = cache;
    withCache.cacheMaxBytes = 1 << 20;
    install({serve(QStringLiteral("/a.jar"), "a")}, withCache);

    EXPECT_EQ(cache::FileCache(cache, 1 << 20).info().temporaryFiles, 0);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), (QStringList{"a.jar", "notes.part"}));
    EXPECT_EQ(filesIn(QStringLiteral("config")),
              (QStringList{".big.cfg.0000000000000abc.part", ".big.cfg.part.json"}));
    EXPECT_EQ(filesIn(QStringLiteral(".quarrystone")), (QStringList{"installed.json", "lock"}));
}

// A killed run leaves its temporary files where the files were going: at the instance's root
// and in a folder an entry's path names too, not only in the type folders.
TEST_F(InstallJobTest, AKilledRunsLeftoversBesideFilesOutsideTheTypeFoldersGoToo)
{
    writeFile(QStringLiteral(".options.txt.00000000000000ff.part"), "half");
    writeFile(QStringLiteral("config/x/.opts.toml.0000000000000abc.part"), "half");
    writeFile(QStringLiteral("config/x/mine.part"), "mine");
    ModEntry options = serve(QStringLiteral("/options.txt"), "fov:1", QStringLiteral("Config"));
    options.path = QStringLiteral("options.txt");
    ModEntry opts = serve(QStringLiteral("/opts.toml"), "a=1", QStringLiteral("Config"));
    opts.path = QStringLiteral("config/x/opts.toml");
    install({options, opts});

    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral(".options.txt.00000000000000ff.part"))));
    EXPECT_EQ(filesIn(QStringLiteral("config/x")), (QStringList{"mine.part", "opts.toml"}));
    EXPECT_EQ(readFile(at(QStringLiteral("options.txt"))), "fov:1");
}

TEST_F(InstallJobTest, ADamagedModIsRepairedWhileAnEditedConfigIsKept)
{
    const QList<ModEntry> entries{
        serveHashed(QStringLiteral("/core.jar"), "core bytes"),
        serveHashed(QStringLiteral("/core.cfg"), "glow=1", QStringLiteral("Config"))};
    install(entries);
    writeFile(QStringLiteral("mods/core.jar"), "core b"); // cut short
    edit(QStringLiteral("config/core.cfg"), "\nglow=2");

    const InstallResult result = install(entries);

    ASSERT_EQ(statuses(result), (QList<Status>{Status::Installed, Status::Kept}));
    EXPECT_EQ(result.items[0].reason, "repaired");
    EXPECT_EQ(readFile(at(QStringLiteral("mods/core.jar"))), "core bytes");
    EXPECT_EQ(readFile(result.items[0].backup), "core b");
    EXPECT_EQ(readFile(at(QStringLiteral("config/core.cfg"))), "glow=1\nglow=2");
}

TEST_F(InstallJobTest, ATypeFolderLinkedElsewhereIsStillOurs)
{
    const QString elsewhere = tempPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, at(QStringLiteral("mods"))));
    const ModEntry a =
        serve(QStringLiteral("/a.jar"), "a", QStringLiteral("Mod"), "ETag: \"1\"\r\n");
    install({a});

    const InstallResult again = install({a});

    // Asked again (the server's validator), but never moved aside as a stranger's file.
    EXPECT_EQ(statuses(again), QList<Status>{Status::Installed});
    EXPECT_EQ(again.items[0].backup, QString());
    EXPECT_EQ(backupFolders(), QStringList());
    ASSERT_EQ(again.notes.size(), 1);
    EXPECT_TRUE(again.notes[0].startsWith(QStringLiteral("mods -> ")))
        << again.notes[0].toStdString();
    EXPECT_EQ(readFile(elsewhere + QStringLiteral("/a.jar")), "a");
}

} // namespace
