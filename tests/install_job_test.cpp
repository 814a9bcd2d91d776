// The install job end to end against the loopback server, in temporary instance folders: what
// it downloads, what it leaves alone, what it records and what it retires.
#include "install_fixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cstring>

using namespace qs;
using qs::test::LoopbackServer;
using qs::test::Reply;
using Status = EntryResult::Status;

namespace {

using test::InstallJobTest;
using test::sha256Of;

TEST_F(InstallJobTest, ASecondRunOfAnUnchangedCatalogueWithHashesRequestsNothing)
{
    const QList<ModEntry> entries{
        serveHashed(QStringLiteral("/lantern-1.3.jar"), "lantern"),
        serveHashed(QStringLiteral("/core.jar"), "core", QStringLiteral("CoreMod")),
        serveHashed(QStringLiteral("/lantern.cfg"), "glow=1", QStringLiteral("Config")),
    };
    // The first run has nothing on disk, so each of the three hashed entries is downloaded once.
    // The recorded paths show each type going to its own folder: mods, coremod and config.
    const InstallResult first = install(entries);
    EXPECT_EQ(statuses(first), QList<Status>(3, Status::Installed));
    EXPECT_EQ(fileRequests(), 3);
    EXPECT_EQ(recordedPaths(),
              (QStringList{"config/lantern.cfg", "coremod/core.jar", "mods/lantern-1.3.jar"}));
    // Snapshot of the program's own folder after the first run, compared after the second run to
    // show that nothing there changes.
    const auto before = tree(QStringLiteral(".quarrystone"));

    // Nothing is requested again, because every declared hash and size matches the file already on
    // disk.
    const InstallResult second = install(entries);

    EXPECT_EQ(statuses(second), QList<Status>(3, Status::UpToDate));
    EXPECT_EQ(second.items[0].path, at(QStringLiteral("mods/lantern-1.3.jar")));
    // The count is still 3 from the first run, so the second run made no request at all.
    EXPECT_EQ(fileRequests(), 3);
    // An empty backup folder means no file was moved aside in this batch.
    EXPECT_EQ(second.backupFolder, QString());
    // Only the record is written again.
    EXPECT_EQ(tree(QStringLiteral(".quarrystone")), before);
}

// A file already there with the declared bytes is taken as installed: no request, and from
// now on it is in the record.
TEST_F(InstallJobTest, AFileWithTheDeclaredBytesIsAdopted)
{
    // Written before any install, so the file is not in the record and counts as the person's own.
    writeFile(QStringLiteral("mods/lantern-1.3.jar"), "lantern");
    const ModEntry lantern = serveHashed(QStringLiteral("/lantern-1.3.jar"), "lantern");

    // The file on disk has exactly the declared bytes, so it is taken as UpToDate instead of being
    // fetched.
    EXPECT_EQ(statuses(install({lantern})), QList<Status>{Status::UpToDate});
    EXPECT_EQ(fileRequests(), 0);
    EXPECT_EQ(recordedPaths(), QStringList{"mods/lantern-1.3.jar"});
    const RecordedFile recorded =
        *InstanceRecord::load(instance()).find(QStringLiteral("mods/lantern-1.3.jar"));
    EXPECT_EQ(recorded.sha256, sha256Of("lantern"));
    // 7 is the byte length of "lantern", the body the file was written with.
    EXPECT_EQ(recorded.size, 7);
    // The adopted file is recorded with the entry's address, just as if it had been downloaded.
    EXPECT_EQ(recorded.url, lantern.url);
}

TEST_F(InstallJobTest, AnUpdateThatRenamesAModLeavesOnlyTheNewFile)
{
    // The other entry appears unchanged in both catalogues, so it stays UpToDate and only the
    // lantern file moves.
    const ModEntry other = serveHashed(QStringLiteral("/other.jar"), "other");
    install({serveHashed(QStringLiteral("/lantern-1.2.jar"), "lantern 1.2"), other});
    ASSERT_EQ(filesIn(QStringLiteral("mods")), (QStringList{"lantern-1.2.jar", "other.jar"}));

    // The new catalogue names lantern-1.3.jar, so the recorded lantern-1.2.jar no longer belongs
    // to any entry and is retired.
    const InstallResult update =
        install({serveHashed(QStringLiteral("/lantern-1.3.jar"), "lantern 1.3"), other});

    // Results list the catalogue's entries in order, followed by the files retired in this batch.
    EXPECT_EQ(statuses(update),
              (QList<Status>{Status::Installed, Status::UpToDate, Status::Removed}));
    EXPECT_EQ(filesIn(QStringLiteral("mods")), (QStringList{"lantern-1.3.jar", "other.jar"}));
    EXPECT_EQ(readFile(at(QStringLiteral("mods/lantern-1.3.jar"))), "lantern 1.3");
    // Each batch that moves files aside gets exactly one backup folder.
    ASSERT_EQ(backupFolders().size(), 1);
    // The folder is named by a UTC time with dashes in place of colons, for example
    // 2020-01-04T00-00-00Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ$"))
                    .match(backupFolders().first())
                    .hasMatch())
        << backupFolders().first().toStdString();
    const QString backup = at(QStringLiteral(".quarrystone/removed/") + backupFolders().first());
    EXPECT_EQ(update.backupFolder, backup);
    const EntryResult &removed = update.items[2];
    EXPECT_EQ(removed.path, at(QStringLiteral("mods/lantern-1.2.jar")));
    // Inside the batch folder, a retired file keeps its path relative to the instance.
    EXPECT_EQ(removed.backup, backup + QStringLiteral("/mods/lantern-1.2.jar"));
    EXPECT_EQ(readFile(removed.backup), "lantern 1.2");
    // Only the files the current catalogue lists stay recorded. Recorded paths come back sorted.
    EXPECT_EQ(recordedPaths(), (QStringList{"mods/lantern-1.3.jar", "mods/other.jar"}));
}

TEST_F(InstallJobTest, ABodyThatIsNotTheDeclaredOneFailsAndKeepsTheOlderFile)
{
    // Each case pairs a declared size or hash with a body that cannot match it. The older file is
    // either recorded by the job or left untracked.
    const struct
    {
        const char *name;
        bool recorded; // the older file was installed by us, else put there by the person
        qint64 size;   // declared
        bool sha256;   // declared
        // Only a prefix is compared, because the rest of the reason quotes values taken from the
        // served body.
        const char *reason;
    } cases[] = {
        {"SHA-256, our file", true, -1, true, "SHA-256 mismatch: expected "},
        {"SHA-256, the person's file", false, -1, true, "SHA-256 mismatch: expected "},
        {"Size, our file", true, 3, false, "Size mismatch: expected 3 bytes, got "},
        {"Size and SHA-256, the person's file", false, 11, true, "Size mismatch: expected 11"},
    };
    for (const auto &c : cases) {
        // Every case starts from an empty instance, so no record or file from an earlier case is
        // carried over.
        QDir(instance()).removeRecursively();
        QDir().mkpath(instance());
        const QString path = QStringLiteral("/lantern.jar");
        if (c.recorded)
            install({serve(path, "older good")});
        else
            writeFile(QStringLiteral("mods/lantern.jar"), "older good");
        // When the older file was the person's, there is no record to compare against afterwards.
        const QStringList recordBefore = c.recorded ? recordedPaths() : QStringList();

        // The served body differs from what the entry declares, so the download must be rejected.
        ModEntry entry = serve(path, "<html>cached error page</html>");
        // A size of -1 declares no size, which leaves only the hash to check.
        entry.size = c.size;
        if (c.sha256)
            entry.sha256 = sha256Of("the real one");
        const InstallResult result = install({entry});

        ASSERT_EQ(statuses(result), QList<Status>{Status::Failed}) << c.name;
        EXPECT_TRUE(result.items[0].reason.startsWith(QLatin1String(c.reason)))
            << c.name << ": " << result.items[0].reason.toStdString();
        // After a rejected body, the file on disk is left exactly as it was.
        EXPECT_EQ(readFile(at(QStringLiteral("mods/lantern.jar"))), "older good") << c.name;
        // No temporary or partial file is left beside it.
        EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"lantern.jar"}) << c.name;
        // Nothing is moved aside, because nothing was replaced.
        EXPECT_EQ(backupFolders(), QStringList()) << c.name;
        // A failed entry leaves the record exactly as it was before the run.
        EXPECT_EQ(recordedPaths(), recordBefore) << c.name;
    }
}

// A failed download of the new version never leaves the instance without the old one.
TEST_F(InstallJobTest, AFailedEntryBlocksRetiringUntilAnUpdateCompletes)
{
    // Two recorded files, neither of which the next catalogue lists.
    install({serve(QStringLiteral("/lantern-1.2.jar"), "lantern 1.2"),
             serve(QStringLiteral("/old-extra.jar"), "extra")});
    const ModEntry newer = serve(QStringLiteral("/lantern-1.3.jar"), "lantern 1.3");
    // The route now answers 503 in place of the body given to serve, so the new version cannot be
    // downloaded.
    m_server.route(QStringLiteral("/lantern-1.3.jar"), Reply::status(503, "Service Unavailable"));

    const InstallResult failed = install({newer});

    EXPECT_EQ(statuses(failed), QList<Status>{Status::Failed});
    // Both recorded files would be retired, but a failed entry holds them, so they are counted
    // here and left in place.
    EXPECT_EQ(failed.retirePending, 2);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), (QStringList{"lantern-1.2.jar", "old-extra.jar"}));
    EXPECT_EQ(recordedPaths(), (QStringList{"mods/lantern-1.2.jar", "mods/old-extra.jar"}));
    EXPECT_EQ(backupFolders(), QStringList());

    // With the body served again, the same catalogue completes and the held files are retired.
    m_server.route(QStringLiteral("/lantern-1.3.jar"), Reply::ok("lantern 1.3"));
    const InstallResult done = install({newer});

    // The two Removed items are the files that were held back in the failed run.
    EXPECT_EQ(statuses(done), (QList<Status>{Status::Installed, Status::Removed, Status::Removed}));
    EXPECT_EQ(done.retirePending, 0);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"lantern-1.3.jar"});
    EXPECT_EQ(recordedPaths(), QStringList{"mods/lantern-1.3.jar"});
}

// An entry that fails before any request still lists its file: only the dropped one waits.
TEST_F(InstallJobTest, AnEntryWithInvalidHashesStillListsItsFile)
{
    ModEntry kept = serve(QStringLiteral("/kept.jar"), "kept");
    // Both files are installed and recorded before kept is given an invalid hash.
    install({kept, serve(QStringLiteral("/dropped.jar"), "dropped")});
    // With an invalidReason set, the entry fails before any request is made.
    kept.invalidReason = QStringLiteral("SHA256 is not 64 hexadecimal digits");

    const InstallResult failed = install({kept});

    EXPECT_EQ(statuses(failed), QList<Status>{Status::Failed});
    // Only dropped.jar waits. kept.jar still belongs to the failing entry, so it is neither
    // retired nor counted.
    EXPECT_EQ(failed.retirePending, 1);
    EXPECT_EQ(recordedPaths(), (QStringList{"mods/dropped.jar", "mods/kept.jar"}));
}

TEST_F(InstallJobTest, ACancelBlocksRetiringAndKeepsEveryFile)
{
    install({serve(QStringLiteral("/lantern-1.2.jar"), "lantern 1.2")});
    // The body is empty because the route below replaces it.
    const ModEntry newer = serve(QStringLiteral("/lantern-1.3.jar"), {});
    // The reply promises 100000 bytes, sends 1000 and then stalls, so the download stays open
    // until it is cancelled.
    m_server.route(QStringLiteral("/lantern-1.3.jar"),
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
                       .send(Reply::pattern(1000))
                       .hang());

    // The job is driven directly here so that it can be cancelled while a download is still
    // running.
    InstallJob job;
    QSignalSpy finished(&job, &InstallJob::finished);
    job.start({newer, serve(QStringLiteral("/after.jar"), "after")}, instance());
    // Two requests: one from the earlier install, plus the one that is now stalled.
    ASSERT_TRUE(m_server.waitForRequests(2));
    job.cancel();
    ASSERT_TRUE(finished.wait(30000));
    // The finished signal carries the InstallResult as its first argument.
    const InstallResult result = finished.first().at(0).value<InstallResult>();

    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(result.items[0].status, Status::Cancelled);
    // lantern-1.2.jar is held back, because a cancelled batch retires nothing.
    EXPECT_EQ(result.retirePending, 1);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"lantern-1.2.jar"});
    EXPECT_EQ(recordedPaths(), QStringList{"mods/lantern-1.2.jar"});
    // The job stopped at the stalled entry and never reached after.jar.
    EXPECT_EQ(m_server.requests().size(), 2); // the second entry was never asked for
}

// Earlier versions kept the escapes of a URL in the file name; that copy is retired like any
// file the catalogue no longer installs.
TEST_F(InstallJobTest, AFileInstalledUnderItsEscapedNameIsRetired)
{
    // The file name keeps a URL escape, and the file is recorded below as if the job had installed
    // it.
    writeFile(QStringLiteral("mods/My%20Mod.jar"), "my mod");
    const ModEntry entry = serve(QStringLiteral("/My%20Mod.jar"), "my mod");
    const QFileInfo old(at(QStringLiteral("mods/My%20Mod.jar")));
    InstanceRecord record;
    // The recorded size, modification time and hash match the file on disk, so it counts as
    // unedited and ours to retire.
    record.put({QStringLiteral("mods/My%20Mod.jar"), entry.url, old.size(),
                old.lastModified().toMSecsSinceEpoch(), sha256Of("my mod")});
    ASSERT_EQ(record.save(instance()), QString());

    // The entry now installs under the unescaped name, so the escaped file no longer belongs to
    // any entry.
    const InstallResult result = install({entry});

    EXPECT_EQ(statuses(result), (QList<Status>{Status::Installed, Status::Removed}));
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"My Mod.jar"});
    // The retired copy is kept in the backup with its original bytes.
    EXPECT_EQ(readFile(result.items[1].backup), "my mod");
    EXPECT_EQ(recordedPaths(), QStringList{"mods/My Mod.jar"});
}

TEST_F(InstallJobTest, ASkippedEntryDoesNotBlockRetiring)
{
    install({serve(QStringLiteral("/gone.jar"), "gone")});
    ModEntry odd = serve(QStringLiteral("/odd.jar"), "odd");
    // With this modType the entry is Skipped, as the statuses below show.
    odd.modType = QStringLiteral("mod");
    InstallOptions confirmed; // its one file goes
    confirmed.confirmedRemoval = true;

    // The only recorded file, gone.jar, is not in the catalogue, so it is retired in this run.
    const InstallResult result = install({odd}, confirmed);

    EXPECT_EQ(statuses(result), (QList<Status>{Status::Skipped, Status::Removed}));
    // A skipped entry is not a failure, so it holds nothing back from retiring.
    EXPECT_EQ(result.retirePending, 0);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList());
}

TEST_F(InstallJobTest, ALocallyEditedConfigIsKeptAndItsNewVersionGoesBesideIt)
{
    const QString relative = QStringLiteral("config/lantern.cfg");
    install({serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config"))});
    // The edit appends to the installed file, as the expected contents on the next line show.
    edit(relative, "brightness=11\n");
    const QByteArray edited = "glow=1\nbrightness=11\n";

    // Same catalogue as before. The config differs from its record, so the edit is kept and
    // nothing is downloaded.
    const InstallResult kept =
        install({serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config"))});

    EXPECT_EQ(statuses(kept), QList<Status>{Status::Kept});
    EXPECT_EQ(kept.items[0].reason, QStringLiteral("changed since it was installed"));
    EXPECT_EQ(kept.items[0].path, at(relative));
    EXPECT_EQ(readFile(at(relative)), edited);
    // The single request is the one from the first install.
    EXPECT_EQ(fileRequests(), 1);
    EXPECT_EQ(backupFolders(), QStringList());

    // With a new version declared, the download goes beside the edited file as lantern.cfg.new,
    // not over it.
    const ModEntry v2 =
        serveHashed(QStringLiteral("/v2/lantern.cfg"), "glow=2\n", QStringLiteral("Config"));
    const InstallResult beside = install({v2});

    EXPECT_EQ(statuses(beside), QList<Status>{Status::Kept});
    EXPECT_EQ(beside.items[0].reason, QStringLiteral("a new version is in lantern.cfg.new"));
    EXPECT_EQ(beside.items[0].path, at(relative));
    EXPECT_EQ(readFile(at(relative)), edited);
    EXPECT_EQ(readFile(at(relative + ".new")), "glow=2\n");
    EXPECT_EQ(backupFolders(), QStringList());
    EXPECT_EQ(filesIn(QStringLiteral("config")), (QStringList{"lantern.cfg", "lantern.cfg.new"}));

    // The new version is current: nothing is asked for again.
    const int requests = fileRequests();
    // The .new file already matches v2's declared bytes, so it is neither fetched again nor
    // rewritten.
    const InstallResult again = install({v2});
    EXPECT_EQ(statuses(again), QList<Status>{Status::Kept});
    EXPECT_EQ(again.items[0].reason, QStringLiteral("a new version is in lantern.cfg.new"));
    EXPECT_EQ(fileRequests(), requests);
    EXPECT_EQ(readFile(at(relative + ".new")), "glow=2\n");

    // Taken up by the person, it is the entry's file as any other.
    ASSERT_TRUE(QFile::remove(at(relative)));
    ASSERT_TRUE(QFile::rename(at(relative + ".new"), at(relative)));
    const InstallResult taken = install({v2});
    // The file now has v2's declared bytes, so it is adopted without a request.
    EXPECT_EQ(statuses(taken), QList<Status>{Status::UpToDate});
    EXPECT_EQ(fileRequests(), requests);
    EXPECT_EQ(recordedPaths(), QStringList{relative});
    // The record now names v2's address for this path.
    EXPECT_EQ(InstanceRecord::load(instance()).find(relative)->url, v2.url);
    // A further run stays UpToDate with no request, because the record now matches the file.
    EXPECT_EQ(statuses(install({v2})), QList<Status>{Status::UpToDate});
    EXPECT_EQ(fileRequests(), requests);
}

TEST_F(InstallJobTest, ANewVersionWithoutHashesTakenUpIsRecordedAsTheEntrysFile)
{
    const QString relative = QStringLiteral("config/lantern.cfg");
    install({serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config"))});
    edit(relative, "brightness=11\n");
    // Extra response headers are passed as raw header lines. Here that gives the reply an ETag.
    const ModEntry v2 = serve(QStringLiteral("/v2/lantern.cfg"), "glow=2\n",
                              QStringLiteral("Config"), "ETag: \"2\"\r\n");
    // The edited config is kept and v2 is downloaded to lantern.cfg.new.
    install({v2});
    ASSERT_TRUE(QFile::remove(at(relative)));
    ASSERT_TRUE(QFile::rename(at(relative + ".new"), at(relative)));
    const int requests = fileRequests();

    // No hash is declared, yet nothing is requested: the file matches what was downloaded into
    // .new in the earlier run.
    const InstallResult taken = install({v2});

    EXPECT_EQ(statuses(taken), QList<Status>{Status::UpToDate});
    EXPECT_EQ(fileRequests(), requests);
    EXPECT_EQ(recordedPaths(), QStringList{relative});
    const RecordedFile recorded = *InstanceRecord::load(instance()).find(relative);
    EXPECT_EQ(recorded.url, v2.url);
    EXPECT_EQ(recorded.sha256, sha256Of("glow=2\n"));
    // The hash and ETag recorded come from that earlier download of the .new file.
    EXPECT_EQ(recorded.etag, "\"2\"");
}

TEST_F(InstallJobTest, AnEditedConfigsOlderNewVersionGoesToTheBackup)
{
    const QString relative = QStringLiteral("config/lantern.cfg");
    install({serveHashed(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config"))});
    edit(relative, "brightness=11\n");
    // The first .new is written here with v2's bytes.
    install({serveHashed(QStringLiteral("/v2/lantern.cfg"), "glow=2\n", QStringLiteral("Config"))});
    // The person then changes the .new file as well.
    edit(relative + ".new", "# read\n");

    // v3 has to take the .new name, so the older, edited .new moves to this batch's backup folder
    // first.
    const InstallResult result = install(
        {serveHashed(QStringLiteral("/v3/lantern.cfg"), "glow=3\n", QStringLiteral("Config"))});

    EXPECT_EQ(statuses(result), QList<Status>{Status::Kept});
    EXPECT_EQ(result.items[0].reason, QStringLiteral("a new version is in lantern.cfg.new"));
    // The item's backup is empty, because the entry's own file was not moved. The old .new is
    // reached through backupFolder instead.
    EXPECT_EQ(result.items[0].backup, QString());
    EXPECT_EQ(readFile(at(relative)), "glow=1\nbrightness=11\n");
    EXPECT_EQ(readFile(at(relative + ".new")), "glow=3\n");
    ASSERT_EQ(backupFolders().size(), 1);
    EXPECT_EQ(readFile(result.backupFolder + u'/' + relative + ".new"), "glow=2\n# read\n");
}

TEST_F(InstallJobTest, AConfigWhoseNewVersionWouldTakeAnEntrysNameIsReplaced)
{
    const QString relative = QStringLiteral("config/lantern.cfg");
    // This entry's file lands at config/lantern.cfg.new, the name a new version of the edited
    // config would use.
    const ModEntry other =
        serveHashed(QStringLiteral("/lantern.cfg.new"), "other", QStringLiteral("Config"));
    install(
        {serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config")), other});
    edit(relative, "brightness=11\n");

    // The .new name belongs to another entry, so the edited config is backed up and replaced
    // instead of kept.
    const InstallResult result = install(
        {serve(QStringLiteral("/v2/lantern.cfg"), "glow=2\n", QStringLiteral("Config")), other});

    EXPECT_EQ(statuses(result), (QList<Status>{Status::Installed, Status::UpToDate}));
    EXPECT_EQ(readFile(at(relative)), "glow=2\n");
    // The person's edit survives in the backup.
    EXPECT_EQ(readFile(result.items[0].backup), "glow=1\nbrightness=11\n");
    // The other entry's file is untouched.
    EXPECT_EQ(readFile(at(relative + ".new")), "other");
}

TEST_F(InstallJobTest, AnEditedModIsBackedUpWhenItsEntryChanges)
{
    const QString relative = QStringLiteral("mods/lantern.jar");
    // Installed without hashes, then edited by the person.
    install({serve(QStringLiteral("/v1/lantern.jar"), "glow=1\n")});
    edit(relative, "brightness=11\n");
    const QByteArray edited = "glow=1\nbrightness=11\n";

    // Unlike a config, an edited mod is not kept: it is replaced, and the edited copy is backed
    // up.
    const InstallResult replaced = install({serve(QStringLiteral("/v2/lantern.jar"), "glow=2\n")});

    EXPECT_EQ(statuses(replaced), QList<Status>{Status::Installed});
    EXPECT_EQ(readFile(at(relative)), "glow=2\n");
    ASSERT_EQ(backupFolders().size(), 1);
    EXPECT_EQ(replaced.backupFolder,
              at(QStringLiteral(".quarrystone/removed/") + backupFolders().first()));
    // The backup path is the batch folder joined with the file's instance-relative path.
    EXPECT_EQ(replaced.items[0].backup, replaced.backupFolder + u'/' + relative);
    EXPECT_EQ(readFile(replaced.items[0].backup), edited);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"lantern.jar"});
}

TEST_F(InstallJobTest, AFileThePersonPutThereIsNeverTouched)
{
    // Neither file is ever recorded, so both count as the person's.
    writeFile(QStringLiteral("mods/my-own.jar"), "mine");
    writeFile(QStringLiteral("config/my-own.cfg"), "mine too");
    // Combines the stamps of both files, so a change to either one shows up in the comparison.
    const auto mine = [this] {
        return stamp(QStringLiteral("mods/my-own.jar")) +
               stamp(QStringLiteral("config/my-own.cfg"));
    };
    const auto before = mine();

    install({serve(QStringLiteral("/a.jar"), "a"),
             serve(QStringLiteral("/a.cfg"), "a", QStringLiteral("Config"))});
    InstallOptions allowEmpty;
    allowEmpty.allowEmpty = true;
    // An empty catalogue with allowEmpty retires every recorded file.
    const InstallResult dropped = install({}, allowEmpty);

    // Only the two recorded files are retired. The person's files are not listed at all.
    EXPECT_EQ(statuses(dropped), (QList<Status>{Status::Removed, Status::Removed}));
    EXPECT_EQ(mine(), before);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"my-own.jar"});
    EXPECT_EQ(filesIn(QStringLiteral("config")), QStringList{"my-own.cfg"});
    EXPECT_EQ(recordedPaths(), QStringList());
}

TEST_F(InstallJobTest, AnEntryWithoutHashesIsAskedForWithTheServersValidators)
{
    const QString relative = QStringLiteral("mods/lantern.jar");
    // The reply carries both validators, and the record stores them for the next request.
    const ModEntry lantern =
        serve(QStringLiteral("/lantern.jar"), "lantern 1", QStringLiteral("Mod"),
              "ETag: \"v1\"\r\nLast-Modified: Tue, 15 Dec 2026 10:20:30 GMT\r\n");
    install({lantern});
    const std::string before = tree(QStringLiteral(".quarrystone"));

    // The next request is answered 304 with no body.
    m_server.route(QStringLiteral("/lantern.jar"), Reply::status(304, "Not Modified"));
    const InstallResult unchanged = install({lantern});

    EXPECT_EQ(statuses(unchanged), QList<Status>{Status::UpToDate});
    // One request per run. The second is made conditional by the stored validators.
    ASSERT_EQ(fileRequests(), 2);
    const QByteArray request = m_server.requests()[1];
    EXPECT_TRUE(request.contains("\r\nIf-None-Match: \"v1\"\r\n")) << request.constData();
    EXPECT_TRUE(request.contains("\r\nIf-Modified-Since: Tue, 15 Dec 2026 10:20:30 GMT\r\n"))
        << request.constData();
    // After a 304, nothing in the program's folder is rewritten.
    EXPECT_EQ(tree(QStringLiteral(".quarrystone")), before);
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"lantern.jar"});

    // A 200 instead brings the new file and its new validator.
    m_server.route(QStringLiteral("/lantern.jar"),
                   Reply::status(200, "OK", "lantern 2", "ETag: \"v2\"\r\n"));
    EXPECT_EQ(statuses(install({lantern})), QList<Status>{Status::Installed});
    EXPECT_EQ(readFile(at(relative)), "lantern 2");
    EXPECT_EQ(InstanceRecord::load(instance()).find(relative)->etag, "\"v2\"");
    // The file it replaced waits in the backup folder, so that the update can be undone.
    ASSERT_EQ(backupFolders().size(), 1);
    // The backup path uses the same layout: the removed folder, the batch folder, then the
    // relative path.
    EXPECT_EQ(
        readFile(at(
            QStringLiteral(".quarrystone/removed/%1/%2").arg(backupFolders().first(), relative))),
        "lantern 1");
}

TEST_F(InstallJobTest, ABrokenRecordRetiresNothingAndIsWrittenAnew)
{
    const ModEntry lantern = serveHashed(QStringLiteral("/lantern.jar"), "lantern");
    install({lantern, serveHashed(QStringLiteral("/dropped.jar"), "dropped")});
    QFile record(InstanceRecord::filePath(instance()));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    // Truncated JSON, so the record cannot be parsed.
    record.write("{\"format\": 1, \"files\": [");
    record.close();

    // With no usable record, nothing is known to be the job's, so dropped.jar is not retired.
    // lantern.jar matches its hash and is adopted.
    const InstallResult result = install({lantern});

    EXPECT_TRUE(result.recordWarning.contains(QStringLiteral("is not valid JSON")))
        << result.recordWarning.toStdString();
    // The record is written again, this time listing only the entries of this run.
    EXPECT_FALSE(result.recordSaveFailed); // written anew
    EXPECT_EQ(statuses(result), QList<Status>{Status::UpToDate});
    EXPECT_EQ(filesIn(QStringLiteral("mods")), (QStringList{"dropped.jar", "lantern.jar"}));
    EXPECT_EQ(backupFolders(), QStringList());
    EXPECT_EQ(recordedPaths(), QStringList{"mods/lantern.jar"});
    // Both requests come from the first install. The second run downloaded nothing.
    EXPECT_EQ(fileRequests(), 2);
}

// What a batch installed but could not record fails the batch, with the system's reason.
TEST_F(InstallJobTest, ARecordThatCannotBeSavedFailsTheBatch)
{
    const ModEntry lantern = serveHashed(QStringLiteral("/lantern.jar"), "lantern");
    // A folder where the record goes: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(InstanceRecord::filePath(instance())));

    const InstallResult result = install({lantern});

    // The download itself still succeeds. Only saving the record fails.
    EXPECT_EQ(statuses(result), QList<Status>{Status::Installed});
    EXPECT_TRUE(result.recordSaveFailed);
    // EISDIR is the system error for the record's path being a directory.
    EXPECT_TRUE(result.recordWarning.contains(QStringLiteral("could not be saved: ") +
                                              QString::fromLocal8Bit(std::strerror(EISDIR))))
        << result.recordWarning.toStdString();
}

TEST_F(InstallJobTest, OnlyTheThreeNewestBackupFoldersAreKeptAndThePersonsFilesNeverGo)
{
    // Five time-named folders, two of which share a time and differ by a numeric suffix, plus one
    // folder not named by a time.
    for (const char *old : {"2020-01-01T00-00-00Z", "2020-01-02T00-00-00Z", "2020-01-04T00-00-00Z",
                            "2020-01-04T00-00-00Z-9", "2020-01-04T00-00-00Z-10", "notes"})
        writeFile(QStringLiteral(".quarrystone/removed/%1/mods/x.jar").arg(QLatin1String(old)),
                  old);
    install({serve(QStringLiteral("/a.jar"), "a")});
    // Pruning happens only in a batch that creates a backup folder.
    EXPECT_EQ(backupFolders().size(), 6); // nothing was backed up: nothing pruned

    InstallOptions allowEmpty;
    allowEmpty.allowEmpty = true;
    // Retiring a.jar creates this batch's folder, which triggers pruning.
    const InstallResult result = install({}, allowEmpty);

    EXPECT_EQ(statuses(result), QList<Status>{Status::Removed});
    // This batch's folder and the two newest before it, counting "-10" after "-9"; a folder
    // that is not named by a time is not ours to delete.
    QStringList expected{"2020-01-04T00-00-00Z-10", "2020-01-04T00-00-00Z-9", "notes",
                         QFileInfo(result.backupFolder).fileName()};
    // backupFolders comes back sorted, so the expected list is sorted too.
    expected.sort();
    EXPECT_EQ(backupFolders(), expected);
    // The pruned folders held files this program never moved there: they are the person's,
    // and move to "kept", numbered where a name is taken.
    EXPECT_EQ(filesIn(QStringLiteral(".quarrystone/kept/mods")),
              (QStringList{"x (2).jar", "x (3).jar", "x.jar"}));
    // The plain name holds the oldest folder's file, so pruned files are kept oldest first.
    EXPECT_EQ(readFile(at(QStringLiteral(".quarrystone/kept/mods/x.jar"))), "2020-01-01T00-00-00Z");
    // One kept file for each of the three pruned folders.
    EXPECT_EQ(result.keptFiles.size(), 3);
}

TEST_F(InstallJobTest, ForceDownloadsEveryEntryAgain)
{
    // A file the person put where b.jar installs; it is not in the record.
    writeFile(QStringLiteral("mods/b.jar"), "the person's b");
    const QList<ModEntry> entries{serveHashed(QStringLiteral("/a.jar"), "a"),
                                  serve(QStringLiteral("/b.jar"), "b")};
    // Only a.jar is installed and recorded before the forced run.
    install({entries[0]});

    const InstallResult forced = install(entries, {.force = true});

    EXPECT_EQ(statuses(forced), (QList<Status>{Status::Installed, Status::Installed}));
    // One request from the first run, plus one for each entry of the forced run.
    EXPECT_EQ(fileRequests(), 3);
    EXPECT_EQ(forced.items[0].backup, QString()); // ours: replaced without a copy
    // The person's file is backed up before being overwritten.
    EXPECT_EQ(readFile(forced.items[1].backup), "the person's b");
    EXPECT_EQ(readFile(at(QStringLiteral("mods/b.jar"))), "b");
}

TEST_F(InstallJobTest, ADryRunChangesNothingAndDownloadsNothing)
{
    const ModEntry current = serveHashed(QStringLiteral("/current.jar"), "current");
    const ModEntry config = serve(QStringLiteral("/edited.cfg"), "a=1", QStringLiteral("Config"));
    // Three recorded files, one of which the dry-run catalogue drops.
    install({current, config, serve(QStringLiteral("/dropped.jar"), "dropped")});
    edit(QStringLiteral("config/edited.cfg"), "b=2");
    // The person's file sits where the new entry would install.
    writeFile(QStringLiteral("mods/new.jar"), "the person's");
    const int requests = fileRequests();
    const auto before = tree();

    // Planned outcomes are reported in catalogue order, followed by the planned removals.
    const InstallResult result =
        install({current, serve(QStringLiteral("/new.jar"), "new"), config}, {.dryRun = true});

    EXPECT_TRUE(result.dryRun);
    EXPECT_EQ(statuses(result),
              (QList<Status>{Status::UpToDate, Status::Installed, Status::Kept, Status::Removed}));
    // new.jar is reported as Installed even though the person's file is there.
    EXPECT_EQ(result.items[1].path, at(QStringLiteral("mods/new.jar")));
    EXPECT_EQ(result.items[3].path, at(QStringLiteral("mods/dropped.jar")));
    EXPECT_EQ(result.backupFolder, QString());
    EXPECT_EQ(fileRequests(), requests);
    // The whole instance is unchanged, including the record.
    EXPECT_EQ(tree(), before);

    // --no-remove leaves the dropped file out of the plan too.
    const InstallResult keep = install({current}, {.dryRun = true, .noRemove = true});
    EXPECT_EQ(statuses(keep), QList<Status>{Status::UpToDate});
    EXPECT_EQ(tree(), before);
}

TEST_F(InstallJobTest, NoRemoveKeepsDroppedFilesRecorded)
{
    install({serve(QStringLiteral("/a.jar"), "a")});

    // An empty catalogue with noRemove yields no items.
    const InstallResult result = install({}, {.noRemove = true});

    EXPECT_EQ(statuses(result), QList<Status>());
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"a.jar"});
    // The dropped file stays both on disk and in the record.
    EXPECT_EQ(recordedPaths(), QStringList{"mods/a.jar"});
}

} // namespace

namespace {

// The game reads "mods" and "config" where the file system tells case apart.
TEST_F(InstallJobTest, FilesGoToTheTypeFolderTheInstanceHasInAnyCase)
{
    // A launcher's instance: "mods" and "CONFIG" exist, the other two types have no folder.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("mods"))));
    // Upper-case CONFIG already exists, so configs go there instead of into a new config folder.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("CONFIG"))));
    const QList<ModEntry> entries{
        serveHashed(QStringLiteral("/a.jar"), "a"),
        serveHashed(QStringLiteral("/a.cfg"), "a=1", QStringLiteral("Config")),
        serveHashed(QStringLiteral("/core.jar"), "core", QStringLiteral("CoreMod")),
        serveHashed(QStringLiteral("/jar.zip"), "jar", QStringLiteral("JarMod")),
    };
    // Types without a folder get a lower-case one created: coremod and jarmods.
    install(entries);
    EXPECT_EQ(recordedPaths(),
              (QStringList{"CONFIG/a.cfg", "coremod/core.jar", "jarmods/jar.zip", "mods/a.jar"}));

    // An older run put a file into "Mods" beside the game's "mods": it is retired from there
    // (kept in the backup) and installed where the game reads it.
    QDir(instance()).removeRecursively();
    // Only "Mods" exists, so the first install uses it.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("Mods"))));
    install({entries[0]});
    ASSERT_EQ(recordedPaths(), QStringList{"Mods/a.jar"});
    // Now both "Mods" and "mods" exist. The next run moves the file to the lower-case one, as
    // asserted below.
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("mods"))));

    const InstallResult moved = install({entries[0]});

    // Installed into "mods", while the copy in "Mods" is retired and backed up.
    EXPECT_EQ(statuses(moved), (QList<Status>{Status::Installed, Status::Removed}));
    EXPECT_EQ(filesIn(QStringLiteral("mods")), QStringList{"a.jar"});
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList());
    EXPECT_EQ(readFile(moved.items[1].backup), "a");
    EXPECT_EQ(recordedPaths(), QStringList{"mods/a.jar"});
}

} // namespace

namespace {

using test::InstallJobTest;
using test::sha256Of;

// The request line and If-None-Match of each request the server received.
QStringList asked(const LoopbackServer &server)
{
    QStringList lines;
    for (const QByteArray &request : server.requests()) {
        // Keeps everything before " HTTP/1.1", which leaves the method and the path.
        QByteArray line = request.left(request.indexOf(" HTTP/1.1"));
        // Splitting on '\n' leaves '\r' at the end of each header, which trimmed() then removes.
        for (const QByteArray &header : request.split('\n'))
            if (header.startsWith("If-None-Match: "))
                line += ' ' + header.mid(15).trimmed();
        lines.append(QString::fromLatin1(line));
    }
    return lines;
}

// A mirror that served a file is named in the record, and the next run asks it whether its
// copy is current.
TEST_F(InstallJobTest, TheRecordNamesTheAddressThatServedAFile)
{
    // The catalogue address answers 404, so the job must fall back to the mirror.
    m_server.route(QStringLiteral("/a.jar"), Reply::status(404, "Not Found"));
    m_server.route(QStringLiteral("/m/a.jar"),
                   Reply::status(200, "OK", "from the mirror", "ETag: \"m1\"\r\n"));
    // serve only supplies a ModEntry here. Its url and mirrors are replaced below.
    ModEntry entry = serve(QStringLiteral("/b.jar"), "b");
    entry.url = m_server.url(QStringLiteral("/a.jar"));
    entry.mirrors = {m_server.url(QStringLiteral("/m/a.jar"))};

    EXPECT_EQ(statuses(install({entry})), QList<Status>{Status::Installed});
    EXPECT_EQ(readFile(at(QStringLiteral("mods/a.jar"))), "from the mirror");
    const RecordedFile recorded =
        *InstanceRecord::load(instance()).find(QStringLiteral("mods/a.jar"));
    // The record keeps the catalogue's address, and servedFrom names the mirror that actually
    // delivered the file.
    EXPECT_EQ(recorded.url, entry.url);
    EXPECT_EQ(recorded.servedFrom, entry.mirrors[0]);
    EXPECT_EQ(recorded.etag, "\"m1\"");

    // The mirror answers 304 and repeats its ETag.
    m_server.route(QStringLiteral("/m/a.jar"),
                   Reply::raw("HTTP/1.1 304 Not Modified\r\nETag: \"m1\"\r\n\r\n"));
    EXPECT_EQ(statuses(install({entry})), QList<Status>{Status::UpToDate});
    // The second run goes straight to the mirror with its stored ETag, without asking the primary
    // address again.
    EXPECT_EQ(asked(m_server), (QStringList{"GET /a.jar", "GET /m/a.jar", "GET /m/a.jar \"m1\""}));
    EXPECT_EQ(InstanceRecord::load(instance()).find(QStringLiteral("mods/a.jar"))->servedFrom,
              entry.mirrors[0]);
}

// An entry whose every address fails is one failure, naming each address and its reason.
TEST_F(InstallJobTest, AnEntryFailsOnlyWhenEveryAddressHas)
{
    m_server.route(QStringLiteral("/a.jar"), Reply::status(404, "Not Found"));
    m_server.route(QStringLiteral("/m/a.jar"), Reply::status(410, "Gone"));
    ModEntry entry = serve(QStringLiteral("/b.jar"), "b");
    entry.url = m_server.url(QStringLiteral("/a.jar"));
    entry.mirrors = {m_server.url(QStringLiteral("/m/a.jar"))};

    const InstallResult result = install({entry});

    ASSERT_EQ(statuses(result), QList<Status>{Status::Failed});
    // The reason lists each address with its status line, in the order tried, separated by "; ".
    EXPECT_EQ(result.items[0].reason,
              QStringLiteral("Every address failed: %1: HTTP/1.1 404 Not Found; "
                             "%2: HTTP/1.1 410 Gone")
                  .arg(entry.url, entry.mirrors[0]));
    // Nothing is recorded for an entry that failed.
    EXPECT_EQ(recordedPaths(), QStringList());
}

// With a signed catalogue every entry must declare a SHA-256 (or SHA-512) and a size; one
// that does not fails without a request, the others install.
TEST_F(InstallJobTest, AnEntryOfASignedCatalogueMustGiveItsHashAndSize)
{
    const QByteArray body = "bytes";
    // serveHashed declares both the SHA-256 and the size.
    ModEntry both = serveHashed(QStringLiteral("/both.jar"), body);
    ModEntry sha512 = serve(QStringLiteral("/sha512.jar"), body);
    sha512.sha512 =
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha512).toHex());
    sha512.size = body.size();
    // The hash alone, without a size, is not enough for a signed catalogue.
    ModEntry noSize = serveHashed(QStringLiteral("/no-size.jar"), body);
    noSize.size = -1;
    ModEntry noHash = serve(QStringLiteral("/no-hash.jar"), body);
    noHash.size = body.size();
    // A SHA-1 does not count as a declared hash here.
    ModEntry sha1Only = serve(QStringLiteral("/sha1.jar"), body);
    sha1Only.sha1 =
        QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex());
    sha1Only.size = body.size();
    InstallOptions options;
    options.signedCatalogue = true;

    const InstallResult result = install({both, sha512, noSize, noHash, sha1Only}, options);

    EXPECT_EQ(statuses(result), (QList<Status>{Status::Installed, Status::Installed, Status::Failed,
                                               Status::Failed, Status::Failed}));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(result.items[i].reason,
                  QStringLiteral("A signed catalogue must give this file's hash and size"));
    // The three failing entries are never requested.
    EXPECT_EQ(asked(m_server), (QStringList{"GET /both.jar", "GET /sha512.jar"}));
    EXPECT_EQ(filesIn(QStringLiteral("mods")), (QStringList{"both.jar", "sha512.jar"}));
}

} // namespace
