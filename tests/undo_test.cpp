// Generations and undo: every batch that changed an instance is kept in its record with what
// each touched file was before; undo puts the last one back, and undoing that redoes it. A
// backup that is gone, or a file the player changed since, never costs a file.
#include "install/InstanceFolder.h"
#include "install/Undo.h"
#include "install_fixture.h"
#include "platform/fs/FileLock.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

using namespace qs;
using Refused = UndoResult::Refused;
using UndoStatus = UndoItem::Status;
using qs::test::InstallJobTest;

namespace {

class UndoTest : public InstallJobTest
{
protected:
    // The instance at first: a mod that stays, a config the update replaces, a mod it drops.
    void installFirst()
    {
        m_stays = serveHashed(QStringLiteral("/stays.jar"), "stays");
        install({m_stays,
                 serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config")),
                 serveHashed(QStringLiteral("/dropped.jar"), "dropped")});
    }

    // The update: adds a mod, replaces the config, drops the dropped mod.
    InstallResult update()
    {
        InstallOptions options;
        options.catalogueUrl = QStringLiteral("http://h/pack.xml");
        return install(
            {m_stays, serveHashed(QStringLiteral("/new.jar"), "new"),
             serve(QStringLiteral("/v2/lantern.cfg"), "glow=2\n", QStringLiteral("Config"))},
            options);
    }

    static QList<std::pair<UndoStatus, QString>> items(const UndoResult &result)
    {
        QList<std::pair<UndoStatus, QString>> list;
        for (const UndoItem &item : result.items)
            list.append({item.status, item.path});
        return list;
    }

    QList<Generation> generations() const { return InstanceRecord::load(instance()).generations(); }

    // The instance without its lock, whose time a run may touch.
    std::string whole() const { return tree(QStringLiteral(".quarrystone/lock")); }

    // The instance's own files, with their times and contents (a folder's time changes with
    // what moves in and out of it).
    std::string files() const
    {
        QStringList lines =
            QString::fromStdString(tree(QStringLiteral(".quarrystone"))).split(u'\n');
        lines.removeIf(
            [](const QString &line) { return line.endsWith(QLatin1String(" <folder>")); });
        return lines.join(u'\n').toStdString();
    }

    ModEntry m_stays;
};

TEST_F(UndoTest, AGenerationIsSavedWithTheRecordAndReadBack)
{
    InstanceRecord record;
    const RecordedFile before{QStringLiteral("mods/a.jar"), QStringLiteral("http://h/a"), 1, 2,
                              QString(64, u'a')};
    record.put(before);
    ASSERT_EQ(record.save(instance()), QString());
    const QByteArray without = readFile(InstanceRecord::filePath(instance()));
    EXPECT_FALSE(without.contains("generations")); // a record without them is as it was

    const Generation generation{
        QStringLiteral("2026-12-15T10:20:30Z"),
        QStringLiteral("http://h/pack.xml"),
        QStringLiteral(".quarrystone/removed/2026-12-15T10-20-30Z"),
        QStringLiteral("2026-12-15T10:00:00Z"),
        {{QStringLiteral("mods/a.jar"),
          QStringLiteral(".quarrystone/removed/2026-12-15T10-20-30Z/mods/a.jar"), before,
          QString(64, u'b')},
         {QStringLiteral("mods/b.jar"), {}, std::nullopt, QString(64, u'c')},
         {QStringLiteral("config/c.cfg"),
          QStringLiteral(".quarrystone/removed/2026-12-15T10-20-30Z/config/c.cfg")}}};
    EXPECT_EQ(std::make_tuple(generation.added(), generation.replaced(), generation.removed()),
              std::make_tuple(1, 1, 1));
    // The newest three are kept.
    for (int i = 0; i < 4; ++i) {
        Generation numbered = generation;
        numbered.time = QStringLiteral("2026-12-15T10:20:3%1Z").arg(i);
        record.addGeneration(numbered);
    }
    ASSERT_EQ(record.save(instance()), QString());
    const QJsonObject root =
        QJsonDocument::fromJson(readFile(InstanceRecord::filePath(instance()))).object();
    EXPECT_EQ(root["format"].toInt(), 1);

    QString warning;
    const InstanceRecord loaded = InstanceRecord::load(instance(), &warning);
    EXPECT_EQ(warning, QString());
    EXPECT_EQ(loaded, record);
    ASSERT_EQ(loaded.generations().size(), 3);
    EXPECT_EQ(loaded.generations().first().time, QStringLiteral("2026-12-15T10:20:31Z"));
    EXPECT_EQ(loaded.generations().first().files, generation.files);

    // Paths that would reach out of the instance or its backups make a generation unusable.
    for (const char *bad : {"../x.jar", "mods/../../x.jar"}) {
        InstanceRecord odd;
        Generation wrong = generation;
        wrong.files[0].before = QLatin1String(bad);
        odd.addGeneration(wrong);
        ASSERT_EQ(odd.save(instance()), QString());
        EXPECT_TRUE(InstanceRecord::load(instance()).generations().isEmpty()) << bad;
    }
}

TEST_F(UndoTest, UndoOfANewVersionBesideAnEditedConfigRemovesItAndLeavesTheConfig)
{
    const QString relative = QStringLiteral("config/lantern.cfg");
    install({serve(QStringLiteral("/v1/lantern.cfg"), "glow=1\n", QStringLiteral("Config"))});
    edit(relative, "brightness=11\n");
    const std::string edited = files();
    ASSERT_EQ(statuses(install({serveHashed(QStringLiteral("/v2/lantern.cfg"), "glow=2\n",
                                            QStringLiteral("Config"))})),
              QList<test::Status>{test::Status::Kept});
    ASSERT_EQ(generations().size(), 2);
    EXPECT_EQ(generations().last().files.size(), 1);
    EXPECT_EQ(generations().last().files[0].path, relative + ".new");
    EXPECT_EQ(generations().last().added(), 1);

    const UndoResult undone = undoLastGeneration(instance());

    EXPECT_EQ(items(undone), (QList<std::pair<UndoStatus, QString>>{
                                 {UndoStatus::Removed, at(relative + ".new")}}));
    EXPECT_EQ(files(), edited);
    EXPECT_EQ(recordedPaths(), QStringList{relative});
}

TEST_F(UndoTest, UndoPutsTheUpdateBackAndUndoingTheUndoRedoesIt)
{
    installFirst();
    const std::string original = files();
    const InstallResult updated = update();
    ASSERT_FALSE(updated.backupFolder.isEmpty());
    const std::string afterUpdate = files();
    const RecordedFile recordedConfig =
        *InstanceRecord::load(instance()).find(QStringLiteral("config/lantern.cfg"));

    ASSERT_EQ(generations().size(), 2);
    const Generation last = generations().last();
    EXPECT_EQ(last.catalogueUrl, QStringLiteral("http://h/pack.xml"));
    EXPECT_EQ(std::make_tuple(last.added(), last.replaced(), last.removed()),
              std::make_tuple(1, 1, 1));
    EXPECT_EQ(at(last.backupFolder), updated.backupFolder);

    const UndoResult dry = undoLastGeneration(instance(), true);
    EXPECT_EQ(dry.refused, Refused::No);
    EXPECT_EQ(files(), afterUpdate);
    const UndoResult undone = undoLastGeneration(instance());
    EXPECT_EQ(undone.refused, Refused::No);
    EXPECT_EQ(undone.undone, last.time);
    EXPECT_EQ(items(undone), items(dry));
    EXPECT_EQ(items(undone), (QList<std::pair<UndoStatus, QString>>{
                                 {UndoStatus::Restored, at(QStringLiteral("config/lantern.cfg"))},
                                 {UndoStatus::Restored, at(QStringLiteral("mods/dropped.jar"))},
                                 {UndoStatus::Removed, at(QStringLiteral("mods/new.jar"))}}));
    EXPECT_EQ(readFile(undone.items[2].backup), "new");
    EXPECT_EQ(files(), original);
    EXPECT_EQ(recordedPaths(),
              (QStringList{"config/lantern.cfg", "mods/dropped.jar", "mods/stays.jar"}));
    ASSERT_EQ(generations().size(), 3);
    EXPECT_EQ(generations().last().undoes, last.time);

    const UndoResult redone = undoLastGeneration(instance());
    EXPECT_EQ(redone.refused, Refused::No);
    EXPECT_EQ(files(), afterUpdate);
    EXPECT_EQ(*InstanceRecord::load(instance()).find(QStringLiteral("config/lantern.cfg")),
              recordedConfig);
    EXPECT_EQ(recordedPaths(),
              (QStringList{"config/lantern.cfg", "mods/new.jar", "mods/stays.jar"}));

    // An install that changes nothing adds no generation.
    const QList<Generation> before = generations();
    update();
    EXPECT_EQ(generations(), before);
}

// An instance named relative to the working folder, as on a command line: the update's
// generation names its backups within the instance, so it is kept and can be undone.
TEST_F(UndoTest, AnInstanceNamedRelativeToTheWorkingFolderCanBeUndone)
{
    struct WorkingFolder
    {
        const QString before = QDir::currentPath();
        ~WorkingFolder() { QDir::setCurrent(before); }
    } restore;
    ASSERT_TRUE(QDir::setCurrent(tempPath()));
    m_given = QStringLiteral("instance");
    installFirst();
    const std::string original = files();
    update();

    ASSERT_EQ(generations().size(), 2);
    EXPECT_TRUE(
        generations().last().backupFolder.startsWith(QLatin1String(".quarrystone/removed/")))
        << generations().last().backupFolder.toStdString();
    const UndoResult undone = undoLastGeneration(m_given);
    EXPECT_EQ(undone.refused, Refused::No);
    EXPECT_EQ(files(), original);
}

TEST_F(UndoTest, AMissingBackupOrNoGenerationChangesNothing)
{
    const UndoResult nothing = undoLastGeneration(instance());
    EXPECT_EQ(nothing.refused, Refused::Nothing);
    EXPECT_EQ(nothing.refusal, "Nothing to undo: no update of this instance is recorded.");

    installFirst();
    update();
    const Generation last = generations().last();
    const QString backup = at(last.backupFolder + QStringLiteral("/mods/dropped.jar"));
    ASSERT_TRUE(QFile::remove(backup));
    const std::string before = whole();

    const UndoResult refused = undoLastGeneration(instance());

    EXPECT_EQ(refused.refused, Refused::BackupGone);
    EXPECT_EQ(refused.refusal, QStringLiteral("The backup of the last update is gone (%1); "
                                              "nothing was changed.")
                                   .arg(backup));
    EXPECT_TRUE(refused.items.isEmpty());
    EXPECT_EQ(whole(), before);

    ASSERT_TRUE(QDir(at(last.backupFolder)).removeRecursively());
    EXPECT_EQ(undoLastGeneration(instance()).refusal,
              QStringLiteral("The backup of the last update is gone (%1); nothing was changed.")
                  .arg(at(last.backupFolder)));

    fs::FileLock other(at(QStringLiteral(".quarrystone/lock")));
    ASSERT_TRUE(other.tryLock());
    const UndoResult locked = undoLastGeneration(instance());
    EXPECT_EQ(locked.refused, Refused::Locked);
    EXPECT_EQ(locked.refusal, lockedText(getpid()));
}

TEST_F(UndoTest, AFileChangedSinceTheUpdateGoesToTheBackupNotOverwritten)
{
    installFirst();
    update();
    edit(QStringLiteral("config/lantern.cfg"), "brightness=11\n");
    edit(QStringLiteral("mods/new.jar"), " patched");
    writeFile(QStringLiteral("mods/dropped.jar"), "the player's own");

    const UndoResult undone = undoLastGeneration(instance());

    ASSERT_EQ(undone.refused, Refused::No);
    EXPECT_EQ(items(undone), (QList<std::pair<UndoStatus, QString>>{
                                 {UndoStatus::Kept, at(QStringLiteral("config/lantern.cfg"))},
                                 {UndoStatus::Restored, at(QStringLiteral("config/lantern.cfg"))},
                                 {UndoStatus::Kept, at(QStringLiteral("mods/dropped.jar"))},
                                 {UndoStatus::Restored, at(QStringLiteral("mods/dropped.jar"))},
                                 {UndoStatus::Kept, at(QStringLiteral("mods/new.jar"))}}));
    EXPECT_EQ(undone.items[0].reason, QStringLiteral("changed since the update"));
    EXPECT_EQ(readFile(undone.items[4].backup), "new patched");
    EXPECT_EQ(readFile(undone.items[0].backup), "glow=2\nbrightness=11\n");
    EXPECT_EQ(readFile(undone.items[2].backup), "the player's own");
    EXPECT_EQ(readFile(at(QStringLiteral("config/lantern.cfg"))), "glow=1\n");
    EXPECT_EQ(readFile(at(QStringLiteral("mods/dropped.jar"))), "dropped");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("mods/new.jar"))));

    // Redone, the player's files come back as they left them.
    undoLastGeneration(instance());
    EXPECT_EQ(readFile(at(QStringLiteral("config/lantern.cfg"))), "glow=2\nbrightness=11\n");
    EXPECT_EQ(readFile(at(QStringLiteral("mods/new.jar"))), "new patched");
    EXPECT_EQ(readFile(at(QStringLiteral("mods/dropped.jar"))), "the player's own");
}

} // namespace
