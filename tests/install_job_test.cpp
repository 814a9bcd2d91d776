// The install job end to end against the loopback server, in temporary instance folders: what
// it downloads, what it leaves alone, what it records and what it retires.
#include "install/InstallJob.h"
#include "install/InstanceRecord.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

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
using download::ItemResult;
using qs::test::LoopbackServer;
using qs::test::Reply;
using Status = ItemResult::Status;

namespace {

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class InstallJobTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // A proxy from the environment must not stand between the tests and their server.
        qputenv("no_proxy", "127.0.0.1");
        ASSERT_TRUE(QDir().mkpath(instance()));
    }

    QString instance() const { return tempPath(QStringLiteral("instance")); }
    QString at(const QString &relative) const { return QDir(instance()).filePath(relative); }

    // Serves `body` at `path` and returns an entry for it without integrity data.
    ModEntry serve(const QString &path, const QByteArray &body,
                   const QString &type = QStringLiteral("Mod"), const QByteArray &headers = {})
    {
        m_server.route(path, Reply::status(200, "OK", body, headers));
        ModEntry entry;
        entry.title = path;
        entry.modType = type;
        entry.url = m_server.url(path);
        return entry;
    }

    // The same, with the body's SHA-256 and size declared.
    ModEntry serveHashed(const QString &path, const QByteArray &body,
                         const QString &type = QStringLiteral("Mod"))
    {
        ModEntry entry = serve(path, body, type);
        entry.sha256 = sha256Of(body);
        entry.size = body.size();
        return entry;
    }

    InstallResult install(const QList<ModEntry> &entries, const InstallOptions &options = {})
    {
        InstallJob job;
        QSignalSpy finished(&job, &InstallJob::finished);
        job.start(entries, instance(), options);
        if (finished.isEmpty()) {
            EXPECT_TRUE(finished.wait(30000));
        }
        EXPECT_EQ(finished.size(), 1);
        return finished.isEmpty() ? InstallResult{} : finished.first().at(0).value<InstallResult>();
    }

    static QList<Status> statuses(const InstallResult &result)
    {
        QList<Status> list;
        for (const ItemResult &item : result.items)
            list.append(item.status);
        return list;
    }

    int fileRequests() const { return int(m_server.requests().size()); }

    void writeFile(const QString &relative, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(at(relative)).path());
        QFile file(at(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Appends to a file and gives it a later time, as an editor does.
    void edit(const QString &relative, const QByteArray &more) const
    {
        QFile file(at(relative));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(more);
        ASSERT_TRUE(file.setFileTime(QFileInfo(file).lastModified().addSecs(60),
                                     QFileDevice::FileModificationTime));
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList filesIn(const QString &relative) const
    {
        return QDir(at(relative)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QStringList recordedPaths() const
    {
        QString warning;
        QStringList paths;
        for (const RecordedFile &file : InstanceRecord::load(instance(), &warning).files())
            paths.append(file.path);
        EXPECT_EQ(warning, QString());
        paths.sort();
        return paths;
    }

    // The backup folders, oldest first.
    QStringList backupFolders() const
    {
        return QDir(at(QStringLiteral(".quarrystone/removed")))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    // A file's modification time and contents.
    std::string stamp(const QString &relative) const
    {
        return QByteArray::number(QFileInfo(at(relative)).lastModified().toMSecsSinceEpoch())
                   .toStdString() +
               ' ' + readFile(at(relative)).toStdString() + '\n';
    }

    // Every file and folder of the instance, one line each: path, modification time and
    // contents; lines of paths starting with `leftOut` are left out.
    std::string tree(const QString &leftOut = {}) const
    {
        QStringList lines;
        QDirIterator it(instance(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            const QString relative = QDir(instance()).relativeFilePath(info.filePath());
            if (!leftOut.isEmpty() && relative.startsWith(leftOut))
                continue;
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(relative,
                                  QString::number(info.lastModified().toMSecsSinceEpoch()),
                                  info.isDir() ? QStringLiteral("<folder>")
                                               : QString::fromUtf8(readFile(info.filePath()))));
        }
        lines.sort();
        return lines.join(u'\n').toStdString();
    }

    LoopbackServer m_server;
};

TEST_F(InstallJobTest, ASecondRunOfAnUnchangedCatalogueWithHashesRequestsNothing)
{
    const QList<ModEntry> entries{
        serveHashed(QStringLiteral("/lantern-1.3.jar"), "lantern"),
        serveHashed(QStringLiteral("/core.jar"), "core", QStringLiteral("CoreMod")),
        serveHashed(QStringLiteral("/lantern.cfg"), "glow=1", QStringLiteral("Config")),
    };
    const InstallResult first = install(entries);
    EXPECT_EQ(statuses(first), QList<Status>(3, Status::Installed));
    EXPECT_EQ(fileRequests(), 3);
    EXPECT_EQ(recordedPaths(),
              (QStringList{"Config/lantern.cfg", "CoreMod/core.jar", "Mods/lantern-1.3.jar"}));
    const auto before = tree(QStringLiteral(".quarrystone"));

    const InstallResult second = install(entries);

    EXPECT_EQ(statuses(second), QList<Status>(3, Status::UpToDate));
    EXPECT_EQ(second.items[0].path, at(QStringLiteral("Mods/lantern-1.3.jar")));
    EXPECT_EQ(fileRequests(), 3);
    EXPECT_EQ(second.backupFolder, QString());
    // Only the record is written again.
    EXPECT_EQ(tree(QStringLiteral(".quarrystone")), before);
}

// A file already there with the declared bytes is taken as installed: no request, and from
// now on it is in the record.
TEST_F(InstallJobTest, AFileWithTheDeclaredBytesIsAdopted)
{
    writeFile(QStringLiteral("Mods/lantern-1.3.jar"), "lantern");
    const ModEntry lantern = serveHashed(QStringLiteral("/lantern-1.3.jar"), "lantern");

    EXPECT_EQ(statuses(install({lantern})), QList<Status>{Status::UpToDate});
    EXPECT_EQ(fileRequests(), 0);
    EXPECT_EQ(recordedPaths(), QStringList{"Mods/lantern-1.3.jar"});
    const RecordedFile recorded =
        *InstanceRecord::load(instance()).find(QStringLiteral("Mods/lantern-1.3.jar"));
    EXPECT_EQ(recorded.sha256, sha256Of("lantern"));
    EXPECT_EQ(recorded.size, 7);
    EXPECT_EQ(recorded.url, lantern.url);
}

TEST_F(InstallJobTest, AnUpdateThatRenamesAModLeavesOnlyTheNewFile)
{
    const ModEntry other = serveHashed(QStringLiteral("/other.jar"), "other");
    install({serveHashed(QStringLiteral("/lantern-1.2.jar"), "lantern 1.2"), other});
    ASSERT_EQ(filesIn(QStringLiteral("Mods")), (QStringList{"lantern-1.2.jar", "other.jar"}));

    const InstallResult update =
        install({serveHashed(QStringLiteral("/lantern-1.3.jar"), "lantern 1.3"), other});

    EXPECT_EQ(statuses(update),
              (QList<Status>{Status::Installed, Status::UpToDate, Status::Removed}));
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), (QStringList{"lantern-1.3.jar", "other.jar"}));
    EXPECT_EQ(readFile(at(QStringLiteral("Mods/lantern-1.3.jar"))), "lantern 1.3");
    ASSERT_EQ(backupFolders().size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ$"))
                    .match(backupFolders().first())
                    .hasMatch())
        << backupFolders().first().toStdString();
    const QString backup = at(QStringLiteral(".quarrystone/removed/") + backupFolders().first());
    EXPECT_EQ(update.backupFolder, backup);
    const ItemResult &removed = update.items[2];
    EXPECT_EQ(removed.path, at(QStringLiteral("Mods/lantern-1.2.jar")));
    EXPECT_EQ(removed.backup, backup + QStringLiteral("/Mods/lantern-1.2.jar"));
    EXPECT_EQ(readFile(removed.backup), "lantern 1.2");
    EXPECT_EQ(recordedPaths(), (QStringList{"Mods/lantern-1.3.jar", "Mods/other.jar"}));
}

TEST_F(InstallJobTest, ABodyThatIsNotTheDeclaredOneFailsAndKeepsTheOlderFile)
{
    const struct
    {
        const char *name;
        bool recorded; // the older file was installed by us, else put there by the person
        qint64 size;   // declared
        bool sha256;   // declared
        const char *reason;
    } cases[] = {
        {"SHA-256, our file", true, -1, true, "SHA-256 mismatch: expected "},
        {"SHA-256, the person's file", false, -1, true, "SHA-256 mismatch: expected "},
        {"Size, our file", true, 3, false, "Size mismatch: expected 3 bytes, got "},
        {"Size and SHA-256, the person's file", false, 11, true, "Size mismatch: expected 11"},
    };
    for (const auto &c : cases) {
        QDir(instance()).removeRecursively();
        QDir().mkpath(instance());
        const QString path = QStringLiteral("/lantern.jar");
        if (c.recorded)
            install({serve(path, "older good")});
        else
            writeFile(QStringLiteral("Mods/lantern.jar"), "older good");
        const QStringList recordBefore = c.recorded ? recordedPaths() : QStringList();

        ModEntry entry = serve(path, "<html>cached error page</html>");
        entry.size = c.size;
        if (c.sha256)
            entry.sha256 = sha256Of("the real one");
        const InstallResult result = install({entry});

        ASSERT_EQ(statuses(result), QList<Status>{Status::Failed}) << c.name;
        EXPECT_TRUE(result.items[0].reason.startsWith(QLatin1String(c.reason)))
            << c.name << ": " << result.items[0].reason.toStdString();
        EXPECT_EQ(readFile(at(QStringLiteral("Mods/lantern.jar"))), "older good") << c.name;
        EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList{"lantern.jar"}) << c.name;
        EXPECT_EQ(backupFolders(), QStringList()) << c.name;
        EXPECT_EQ(recordedPaths(), recordBefore) << c.name;
    }
}

// A failed download of the new version never leaves the instance without the old one.
TEST_F(InstallJobTest, AFailedEntryBlocksRetiringUntilAnUpdateCompletes)
{
    install({serve(QStringLiteral("/lantern-1.2.jar"), "lantern 1.2"),
             serve(QStringLiteral("/old-extra.jar"), "extra")});
    const ModEntry newer = serve(QStringLiteral("/lantern-1.3.jar"), "lantern 1.3");
    m_server.route(QStringLiteral("/lantern-1.3.jar"), Reply::status(503, "Service Unavailable"));

    const InstallResult failed = install({newer});

    EXPECT_EQ(statuses(failed), QList<Status>{Status::Failed});
    EXPECT_EQ(failed.retirePending, 2);
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), (QStringList{"lantern-1.2.jar", "old-extra.jar"}));
    EXPECT_EQ(recordedPaths(), (QStringList{"Mods/lantern-1.2.jar", "Mods/old-extra.jar"}));
    EXPECT_EQ(backupFolders(), QStringList());

    m_server.route(QStringLiteral("/lantern-1.3.jar"), Reply::ok("lantern 1.3"));
    const InstallResult done = install({newer});

    EXPECT_EQ(statuses(done), (QList<Status>{Status::Installed, Status::Removed, Status::Removed}));
    EXPECT_EQ(done.retirePending, 0);
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList{"lantern-1.3.jar"});
    EXPECT_EQ(recordedPaths(), QStringList{"Mods/lantern-1.3.jar"});
}

// An entry that fails before any request still lists its file: only the dropped one waits.
TEST_F(InstallJobTest, AnEntryWithInvalidHashesStillListsItsFile)
{
    ModEntry kept = serve(QStringLiteral("/kept.jar"), "kept");
    install({kept, serve(QStringLiteral("/dropped.jar"), "dropped")});
    kept.invalidReason = QStringLiteral("SHA256 is not 64 hexadecimal digits");

    const InstallResult failed = install({kept});

    EXPECT_EQ(statuses(failed), QList<Status>{Status::Failed});
    EXPECT_EQ(failed.retirePending, 1);
    EXPECT_EQ(recordedPaths(), (QStringList{"Mods/dropped.jar", "Mods/kept.jar"}));
}

TEST_F(InstallJobTest, ACancelBlocksRetiringAndKeepsEveryFile)
{
    install({serve(QStringLiteral("/lantern-1.2.jar"), "lantern 1.2")});
    const ModEntry newer = serve(QStringLiteral("/lantern-1.3.jar"), {});
    m_server.route(QStringLiteral("/lantern-1.3.jar"),
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
                       .send(Reply::pattern(1000))
                       .hang());

    InstallJob job;
    QSignalSpy finished(&job, &InstallJob::finished);
    job.start({newer, serve(QStringLiteral("/after.jar"), "after")}, instance());
    ASSERT_TRUE(m_server.waitForRequests(2));
    job.cancel();
    ASSERT_TRUE(finished.wait(30000));
    const InstallResult result = finished.first().at(0).value<InstallResult>();

    EXPECT_TRUE(result.cancelled);
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(result.items[0].status, Status::Cancelled);
    EXPECT_EQ(result.retirePending, 1);
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList{"lantern-1.2.jar"});
    EXPECT_EQ(recordedPaths(), QStringList{"Mods/lantern-1.2.jar"});
    EXPECT_EQ(m_server.requests().size(), 2); // the second entry was never asked for
}

// Earlier versions kept the escapes of a URL in the file name; that copy is retired like any
// file the catalogue no longer installs.
TEST_F(InstallJobTest, AFileInstalledUnderItsEscapedNameIsRetired)
{
    writeFile(QStringLiteral("Mods/My%20Mod.jar"), "my mod");
    const ModEntry entry = serve(QStringLiteral("/My%20Mod.jar"), "my mod");
    const QFileInfo old(at(QStringLiteral("Mods/My%20Mod.jar")));
    InstanceRecord record;
    record.put({QStringLiteral("Mods/My%20Mod.jar"), entry.url, old.size(),
                old.lastModified().toMSecsSinceEpoch(), sha256Of("my mod")});
    ASSERT_EQ(record.save(instance()), QString());

    const InstallResult result = install({entry});

    EXPECT_EQ(statuses(result), (QList<Status>{Status::Installed, Status::Removed}));
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList{"My Mod.jar"});
    EXPECT_EQ(readFile(result.items[1].backup), "my mod");
    EXPECT_EQ(recordedPaths(), QStringList{"Mods/My Mod.jar"});
}

TEST_F(InstallJobTest, ASkippedEntryDoesNotBlockRetiring)
{
    install({serve(QStringLiteral("/gone.jar"), "gone")});
    ModEntry odd = serve(QStringLiteral("/odd.jar"), "odd");
    odd.modType = QStringLiteral("mod");

    const InstallResult result = install({odd});

    EXPECT_EQ(statuses(result), (QList<Status>{Status::Skipped, Status::Removed}));
    EXPECT_EQ(result.retirePending, 0);
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList());
}

TEST_F(InstallJobTest, ALocallyEditedConfigIsKeptUntilItsEntryChanges)
{
    const QString relative = QStringLiteral("Config/lantern.cfg");
    install({serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config"))});
    edit(relative, "brightness=11\n");
    const QByteArray edited = "glow=1\nbrightness=11\n";

    const InstallResult kept =
        install({serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config"))});

    EXPECT_EQ(statuses(kept), QList<Status>{Status::Kept});
    EXPECT_EQ(kept.items[0].reason, QStringLiteral("changed since it was installed"));
    EXPECT_EQ(kept.items[0].path, at(relative));
    EXPECT_EQ(readFile(at(relative)), edited);
    EXPECT_EQ(fileRequests(), 1);
    EXPECT_EQ(backupFolders(), QStringList());

    const InstallResult replaced =
        install({serve(QStringLiteral("/v2/lantern.cfg"), "glow=2\n", QStringLiteral("Config"))});

    EXPECT_EQ(statuses(replaced), QList<Status>{Status::Installed});
    EXPECT_EQ(readFile(at(relative)), "glow=2\n");
    ASSERT_EQ(backupFolders().size(), 1);
    EXPECT_EQ(replaced.backupFolder,
              at(QStringLiteral(".quarrystone/removed/") + backupFolders().first()));
    EXPECT_EQ(replaced.items[0].backup, replaced.backupFolder + u'/' + relative);
    EXPECT_EQ(readFile(replaced.items[0].backup), edited);
    EXPECT_EQ(filesIn(QStringLiteral("Config")), QStringList{"lantern.cfg"});
}

TEST_F(InstallJobTest, AFileThePersonPutThereIsNeverTouched)
{
    writeFile(QStringLiteral("Mods/my-own.jar"), "mine");
    writeFile(QStringLiteral("Config/my-own.cfg"), "mine too");
    const auto mine = [this] {
        return stamp(QStringLiteral("Mods/my-own.jar")) +
               stamp(QStringLiteral("Config/my-own.cfg"));
    };
    const auto before = mine();

    install({serve(QStringLiteral("/a.jar"), "a"),
             serve(QStringLiteral("/a.cfg"), "a", QStringLiteral("Config"))});
    const InstallResult dropped = install({});

    EXPECT_EQ(statuses(dropped), (QList<Status>{Status::Removed, Status::Removed}));
    EXPECT_EQ(mine(), before);
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList{"my-own.jar"});
    EXPECT_EQ(filesIn(QStringLiteral("Config")), QStringList{"my-own.cfg"});
    EXPECT_EQ(recordedPaths(), QStringList());
}

TEST_F(InstallJobTest, AnEntryWithoutHashesIsAskedForWithTheServersValidators)
{
    const QString relative = QStringLiteral("Mods/lantern.jar");
    const ModEntry lantern =
        serve(QStringLiteral("/lantern.jar"), "lantern 1", QStringLiteral("Mod"),
              "ETag: \"v1\"\r\nLast-Modified: Tue, 15 Dec 2026 10:20:30 GMT\r\n");
    install({lantern});
    const std::string before = tree(QStringLiteral(".quarrystone"));

    m_server.route(QStringLiteral("/lantern.jar"), Reply::status(304, "Not Modified"));
    const InstallResult unchanged = install({lantern});

    EXPECT_EQ(statuses(unchanged), QList<Status>{Status::UpToDate});
    ASSERT_EQ(fileRequests(), 2);
    const QByteArray request = m_server.requests()[1];
    EXPECT_TRUE(request.contains("\r\nIf-None-Match: \"v1\"\r\n")) << request.constData();
    EXPECT_TRUE(request.contains("\r\nIf-Modified-Since: Tue, 15 Dec 2026 10:20:30 GMT\r\n"))
        << request.constData();
    EXPECT_EQ(tree(QStringLiteral(".quarrystone")), before);
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList{"lantern.jar"});

    // A 200 instead brings the new file and its new validator.
    m_server.route(QStringLiteral("/lantern.jar"),
                   Reply::status(200, "OK", "lantern 2", "ETag: \"v2\"\r\n"));
    EXPECT_EQ(statuses(install({lantern})), QList<Status>{Status::Installed});
    EXPECT_EQ(readFile(at(relative)), "lantern 2");
    EXPECT_EQ(InstanceRecord::load(instance()).find(relative)->etag, "\"v2\"");
    EXPECT_EQ(backupFolders(), QStringList());
}

TEST_F(InstallJobTest, ABrokenRecordRetiresNothingAndIsWrittenAnew)
{
    const ModEntry lantern = serveHashed(QStringLiteral("/lantern.jar"), "lantern");
    install({lantern, serveHashed(QStringLiteral("/dropped.jar"), "dropped")});
    QFile record(InstanceRecord::filePath(instance()));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("{\"format\": 1, \"files\": [");
    record.close();

    const InstallResult result = install({lantern});

    EXPECT_TRUE(result.recordWarning.contains(QStringLiteral("is not valid JSON")))
        << result.recordWarning.toStdString();
    EXPECT_FALSE(result.recordSaveFailed); // written anew
    EXPECT_EQ(statuses(result), QList<Status>{Status::UpToDate});
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), (QStringList{"dropped.jar", "lantern.jar"}));
    EXPECT_EQ(backupFolders(), QStringList());
    EXPECT_EQ(recordedPaths(), QStringList{"Mods/lantern.jar"});
    EXPECT_EQ(fileRequests(), 2);
}

// What a batch installed but could not record fails the batch, with the system's reason.
TEST_F(InstallJobTest, ARecordThatCannotBeSavedFailsTheBatch)
{
    const ModEntry lantern = serveHashed(QStringLiteral("/lantern.jar"), "lantern");
    // A folder where the record goes: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(InstanceRecord::filePath(instance())));

    const InstallResult result = install({lantern});

    EXPECT_EQ(statuses(result), QList<Status>{Status::Installed});
    EXPECT_TRUE(result.recordSaveFailed);
    EXPECT_TRUE(result.recordWarning.contains(QStringLiteral("could not be saved: ") +
                                              QString::fromLocal8Bit(std::strerror(EISDIR))))
        << result.recordWarning.toStdString();
}

TEST_F(InstallJobTest, OnlyTheThreeNewestBackupFoldersAreKept)
{
    for (const char *old : {"2020-01-01T00-00-00Z", "2020-01-02T00-00-00Z", "2020-01-04T00-00-00Z",
                            "2020-01-04T00-00-00Z-9", "2020-01-04T00-00-00Z-10", "notes"})
        writeFile(QStringLiteral(".quarrystone/removed/%1/Mods/x.jar").arg(QLatin1String(old)),
                  "x");
    install({serve(QStringLiteral("/a.jar"), "a")});
    EXPECT_EQ(backupFolders().size(), 6); // nothing was backed up: nothing pruned

    const InstallResult result = install({});

    EXPECT_EQ(statuses(result), QList<Status>{Status::Removed});
    // This batch's folder and the two newest before it, counting "-10" after "-9"; a folder
    // that is not named by a time is not ours to delete.
    QStringList expected{"2020-01-04T00-00-00Z-10", "2020-01-04T00-00-00Z-9", "notes",
                         QFileInfo(result.backupFolder).fileName()};
    expected.sort();
    EXPECT_EQ(backupFolders(), expected);
}

TEST_F(InstallJobTest, ForceDownloadsEveryEntryAgain)
{
    writeFile(QStringLiteral("Mods/b.jar"), "the person's b");
    const QList<ModEntry> entries{serveHashed(QStringLiteral("/a.jar"), "a"),
                                  serve(QStringLiteral("/b.jar"), "b")};
    install({entries[0]});

    const InstallResult forced = install(entries, {.force = true});

    EXPECT_EQ(statuses(forced), (QList<Status>{Status::Installed, Status::Installed}));
    EXPECT_EQ(fileRequests(), 3);
    EXPECT_EQ(forced.items[0].backup, QString()); // ours: replaced without a copy
    EXPECT_EQ(readFile(forced.items[1].backup), "the person's b");
    EXPECT_EQ(readFile(at(QStringLiteral("Mods/b.jar"))), "b");
}

TEST_F(InstallJobTest, ADryRunChangesNothingAndDownloadsNothing)
{
    const ModEntry current = serveHashed(QStringLiteral("/current.jar"), "current");
    const ModEntry config = serve(QStringLiteral("/edited.cfg"), "a=1", QStringLiteral("Config"));
    install({current, config, serve(QStringLiteral("/dropped.jar"), "dropped")});
    edit(QStringLiteral("Config/edited.cfg"), "b=2");
    writeFile(QStringLiteral("Mods/new.jar"), "the person's");
    const int requests = fileRequests();
    const auto before = tree();

    const InstallResult result =
        install({current, serve(QStringLiteral("/new.jar"), "new"), config}, {.dryRun = true});

    EXPECT_TRUE(result.dryRun);
    EXPECT_EQ(statuses(result),
              (QList<Status>{Status::UpToDate, Status::Installed, Status::Kept, Status::Removed}));
    EXPECT_EQ(result.items[1].path, at(QStringLiteral("Mods/new.jar")));
    EXPECT_EQ(result.items[3].path, at(QStringLiteral("Mods/dropped.jar")));
    EXPECT_EQ(result.backupFolder, QString());
    EXPECT_EQ(fileRequests(), requests);
    EXPECT_EQ(tree(), before);

    // --no-remove leaves the dropped file out of the plan too.
    const InstallResult keep = install({current}, {.dryRun = true, .noRemove = true});
    EXPECT_EQ(statuses(keep), QList<Status>{Status::UpToDate});
    EXPECT_EQ(tree(), before);
}

TEST_F(InstallJobTest, NoRemoveKeepsDroppedFilesRecorded)
{
    install({serve(QStringLiteral("/a.jar"), "a")});

    const InstallResult result = install({}, {.noRemove = true});

    EXPECT_EQ(statuses(result), QList<Status>());
    EXPECT_EQ(filesIn(QStringLiteral("Mods")), QStringList{"a.jar"});
    EXPECT_EQ(recordedPaths(), QStringList{"Mods/a.jar"});
}

} // namespace
