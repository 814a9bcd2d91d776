// The instance record: written whole and read back, a record that cannot be used counts as
// empty (said once), and paths that could reach outside the type folders are left out.
#include "fs_unprivileged.h"
#include "install/InstanceRecord.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <cstring>

using namespace qs;

namespace {

class InstanceRecordTest : public TempDirTest
{
protected:
    QString instance() const { return tempPath(QStringLiteral("instance")); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(instance())); }

    void writeRecord(const QByteArray &bytes) const
    {
        QDir().mkpath(instance() + QStringLiteral("/.quarrystone"));
        QFile file(InstanceRecord::filePath(instance()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A format 1 record listing the paths, each with a URL only.
    void writePaths(const QStringList &paths) const
    {
        QByteArray files;
        for (const QString &path : paths) {
            if (!files.isEmpty())
                files += ',';
            files += "{\"path\": \"" + path.toUtf8() + "\", \"url\": \"http://h/x\"}";
        }
        writeRecord("{\"format\": 1, \"files\": [" + files + "]}");
    }

    QStringList loadedPaths(QString *warning = nullptr) const
    {
        QStringList paths;
        for (const RecordedFile &file : InstanceRecord::load(instance(), warning).files())
            paths.append(file.path);
        return paths;
    }
};

TEST_F(InstanceRecordTest, SaveAndLoadGiveBackEveryValue)
{
    InstanceRecord record;
    const RecordedFile full{QStringLiteral("Mods/lantern-1.3.jar"),
                            QStringLiteral("http://h/lantern-1.3.jar?x=1"),
                            5'000'000'000, // beyond 32 bits
                            1'765'793'230'123,
                            QString(64, u'a'),
                            QString(64, u'a'),
                            QString(128, u'b'),
                            QString(40, u'c'),
                            5'000'000'000,
                            "\"etag-1\"",
                            "Tue, 15 Dec 2026 10:20:30 GMT",
                            QStringLiteral("https://mirror.example.org/lantern-1.3.jar"),
                            QStringLiteral("Lantern Lights"),
                            QStringLiteral("1.3")};
    const RecordedFile bare{QStringLiteral("Config/Café Lumière.cfg"), QStringLiteral("http://h/c"),
                            0, 0};
    record.put(full);
    record.put(bare);
    ASSERT_EQ(record.save(instance()), QString());

    QString warning;
    const InstanceRecord loaded = InstanceRecord::load(instance(), &warning);
    EXPECT_EQ(warning, QString());
    ASSERT_EQ(loaded.files().size(), 2);
    ASSERT_NE(loaded.find(full.path), nullptr);
    EXPECT_EQ(*loaded.find(full.path), full);
    ASSERT_NE(loaded.find(bare.path), nullptr);
    EXPECT_EQ(*loaded.find(bare.path), bare);

    // Saved again over the old one: the file holds only the new record.
    InstanceRecord smaller;
    smaller.put(bare);
    ASSERT_EQ(smaller.save(instance()), QString());
    EXPECT_EQ(loadedPaths(), QStringList{bare.path});
    EXPECT_EQ(QDir(instance() + QStringLiteral("/.quarrystone")).entryList(QDir::Files),
              QStringList{QStringLiteral("installed.json")});
}

// A record written before the serving address was kept still loads whole; its files count as
// served from their URL, and a file without one is saved as it was.
TEST_F(InstanceRecordTest, ARecordWithoutServingAddressesStillLoads)
{
    writeRecord(
        "{\"format\": 1, \"files\": [{\"path\": \"Mods/a.jar\", \"url\": \"http://h/a.jar\", "
        "\"size\": 3, \"modified\": 7, \"sha256\": \"\", \"declared\": {}, "
        "\"etag\": \"\\\"v1\\\"\"}]}");
    QString warning;
    InstanceRecord record = InstanceRecord::load(instance(), &warning);
    EXPECT_EQ(warning, QString());
    ASSERT_NE(record.find(QStringLiteral("Mods/a.jar")), nullptr);
    const RecordedFile file = *record.find(QStringLiteral("Mods/a.jar"));
    EXPECT_EQ(file.url, QStringLiteral("http://h/a.jar"));
    EXPECT_EQ(file.etag, "\"v1\"");
    EXPECT_EQ(file.servedFrom, QString());
    EXPECT_FALSE(toJson(file).contains(QStringLiteral("servedFrom")));

    RecordedFile mirrored = file;
    mirrored.servedFrom = QStringLiteral("http://m/a.jar");
    EXPECT_EQ(toJson(mirrored)[QStringLiteral("servedFrom")].toString(),
              QStringLiteral("http://m/a.jar"));
}

// A record saved on a full disk: the older record stays to the byte, whatever the size of
// the new one, and the reason is the system's, not "Unknown error".
TEST_F(InstanceRecordTest, ASaveOnAFullDiskKeepsTheOlderRecordAndSaysWhy)
{
    const QString disk = instance() + QStringLiteral("/.quarrystone");
    ASSERT_TRUE(QDir().mkpath(disk));
    test::FullDisk full(disk);
    if (!full.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const auto recordOf = [](int files) {
        InstanceRecord record;
        for (int i = 0; i < files; ++i)
            record.put({QStringLiteral("Mods/mod-%1.jar").arg(i), QStringLiteral("http://h/m"),
                        1000, 0, QString(64, u'a')});
        return record;
    };
    ASSERT_EQ(recordOf(50).save(instance()), QString()); // about 16 KB
    QFile file(InstanceRecord::filePath(instance()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    ASSERT_GT(old.size(), 8 * 1024);
    ASSERT_TRUE(full.fill());

    for (const int files : {1, 50, 1000}) {
        SCOPED_TRACE(files);
        EXPECT_EQ(recordOf(files).save(instance()), QString::fromLocal8Bit(std::strerror(ENOSPC)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == old);
        file.close();
        EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{QStringLiteral("filler"), QStringLiteral("installed.json")}));
    }
}

TEST_F(InstanceRecordTest, AMissingRecordIsEmptyWithoutAWord)
{
    QString warning = QStringLiteral("untouched");
    EXPECT_TRUE(InstanceRecord::load(instance(), &warning).isEmpty());
    EXPECT_EQ(warning, QStringLiteral("untouched"));
    EXPECT_TRUE(InstanceRecord::load(tempPath(QStringLiteral("no such folder"))).isEmpty());
}

TEST_F(InstanceRecordTest, AnUnusableRecordIsEmptyAndSaidOnce)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *why;
    } cases[] = {
        {"cut JSON", "{\"format\": 1, \"files\": [{\"path\": \"Mods/a.jar\"", "is not valid JSON"},
        {"empty file", "", "is not valid JSON"},
        {"not an object", "[{\"format\": 1}]", "is not valid JSON"},
        {"a newer format", "{\"format\": 2, \"files\": [{\"path\": \"Mods/a.jar\"}]}",
         "has a format this version does not know"},
        {"no format", "{\"files\": [{\"path\": \"Mods/a.jar\"}]}",
         "has a format this version does not know"},
        {"format as text", "{\"format\": \"1\", \"files\": []}",
         "has a format this version does not know"},
    };
    for (const auto &c : cases) {
        writeRecord(c.bytes);
        QString warning;
        EXPECT_EQ(loadedPaths(&warning), QStringList()) << c.name;
        EXPECT_TRUE(
            warning.contains(QDir::toNativeSeparators(InstanceRecord::filePath(instance()))))
            << c.name;
        EXPECT_TRUE(warning.contains(QLatin1String(c.why)))
            << c.name << ": " << warning.toStdString();
        EXPECT_TRUE(warning.contains(QStringLiteral("no file is retired"))) << c.name;
    }
}

TEST_F(InstanceRecordTest, AnUnreadableRecordIsEmptyWithAWarning)
{
    writePaths({QStringLiteral("Mods/a.jar")});
    for (const QString &folder :
         {tempPath(), instance(), instance() + QStringLiteral("/.quarrystone")})
        ASSERT_TRUE(openToEveryone(folder));
    ASSERT_TRUE(QFile::setPermissions(InstanceRecord::filePath(instance()), QFile::WriteOwner));
    Unprivileged user;
    if (!user.ok())
        GTEST_SKIP() << "file permissions are not enforced here";
    QString warning;
    EXPECT_EQ(loadedPaths(&warning), QStringList());
    EXPECT_TRUE(warning.contains(QStringLiteral("cannot be read"))) << warning.toStdString();
}

TEST_F(InstanceRecordTest, PathsThatLeaveTheInstanceOrEnterItsOwnFolderAreLeftOut)
{
    const QString outside = QDir(instance()).absoluteFilePath(QStringLiteral("../elsewhere.jar"));
    writePaths({
        QStringLiteral("Mods/kept.jar"),
        QStringLiteral("CoreMod/kept.jar"),
        QStringLiteral("JarMods/kept.zip"),
        QStringLiteral("Config/kept.cfg"),
        outside,                               // absolute
        QStringLiteral("/etc/passwd"),         // absolute
        QStringLiteral("Mods/../options.txt"), // climbs out
        QStringLiteral("Mods/.."),
        QStringLiteral("Mods/."),
        QStringLiteral("../Mods/a.jar"),
        QStringLiteral("Mods/sub/a.jar"),  // deeper than the type folder: an entry's path
        QStringLiteral("Mods/"),           // no name
        QStringLiteral("Mods\\\\a.jar"),   // a back-slash
        QStringLiteral("saves/world.dat"), // not a type folder: an entry's path
        QStringLiteral("mods/a.jar"),      // the type folder in the game's case
        QStringLiteral(".quarrystone/installed.json"),
        QStringLiteral(".Quarrystone./lock"),
        QStringLiteral("config/./x.toml"), // not as the path rule leaves it
        QStringLiteral("C:/x.jar"),
        QStringLiteral("options.txt"), // at the instance's root: an entry's path
        QString(),
    });

    QString warning;
    QStringList paths = loadedPaths(&warning);
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"Config/kept.cfg", "CoreMod/kept.jar", "JarMods/kept.zip",
                                  "Mods/kept.jar", "Mods/sub/a.jar", "mods/a.jar", "options.txt",
                                  "saves/world.dat"}));
}

TEST_F(InstanceRecordTest, ATypeFolderLinkedOutOfTheInstanceIsFollowedAndNamed)
{
    const QString elsewhere = tempPath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir().mkpath(instance() + QStringLiteral("/real-config")));
    ASSERT_TRUE(QFile::link(elsewhere, instance() + QStringLiteral("/Mods")));
    ASSERT_TRUE(QFile::link(instance() + QStringLiteral("/real-config"),
                            instance() + QStringLiteral("/Config")));
    writePaths({QStringLiteral("Mods/a.jar"), QStringLiteral("Config/b.cfg"),
                QStringLiteral("CoreMod/not-yet-made.jar")});

    QStringList paths = loadedPaths();
    paths.sort();
    // The person linked the folder elsewhere on purpose: its files are still ours to update.
    EXPECT_EQ(paths, (QStringList{"Config/b.cfg", "CoreMod/not-yet-made.jar", "Mods/a.jar"}));
    // Only the link out of the instance is named; one that stays inside is its own folder.
    EXPECT_EQ(linkedTypeFolders(instance()),
              QStringList{QStringLiteral("Mods -> ") +
                          QDir::toNativeSeparators(QFileInfo(elsewhere).canonicalFilePath())});

    // The instance itself reached through a link is still the instance.
    const QString viaLink = tempPath(QStringLiteral("link-to-instance"));
    ASSERT_TRUE(QFile::link(instance(), viaLink));
    QStringList viaLinkPaths;
    for (const RecordedFile &file : InstanceRecord::load(viaLink).files())
        viaLinkPaths.append(file.path);
    viaLinkPaths.sort();
    EXPECT_EQ(viaLinkPaths, paths);
}

} // namespace
