// What an install does with one entry, decided from the catalogue entry, the instance record
// and the file on disk, with the file read only when its size and time cannot settle it.
#include "install/InstallPlan.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qs;

namespace {

const QString kUrl = QStringLiteral("http://h/lantern-1.3.jar");
const QString kOtherUrl = QStringLiteral("http://h/lantern-1.4.jar");
const QString kWritten = QString(64, u'a'); // SHA-256 of what was installed
const QString kEdited = QString(64, u'e');  // SHA-256 of the person's edit
const QString kNewHash = QString(64, u'b'); // SHA-256 of a newer release
const QString kSha512 = QString(128, u'5');

constexpr qint64 kSize = 1000;
constexpr qint64 kTime = 1'765'000'000'000;

ModEntry entry(const QString &url = kUrl, const QString &sha256 = {}, qint64 size = -1)
{
    ModEntry e;
    e.modType = QStringLiteral("Mod");
    e.url = url;
    e.sha256 = sha256;
    e.size = size;
    return e;
}

// What we wrote for `installedFrom`, as the record holds it.
RecordedFile recorded(const ModEntry &installedFrom, const QByteArray &etag = {},
                      const QByteArray &lastModified = {})
{
    return RecordedFile{QStringLiteral("Mods/lantern-1.3.jar"),
                        installedFrom.url,
                        kSize,
                        kTime,
                        kWritten,
                        installedFrom.sha256,
                        installedFrom.sha512,
                        installedFrom.sha1,
                        installedFrom.size,
                        etag,
                        lastModified};
}

const FileOnDisk kMissing{};
const FileOnDisk kAsWritten{true, kSize, kTime};
const FileOnDisk kTouched{true, kSize, kTime + 5000};     // a new time only
const FileOnDisk kResized{true, kSize + 3, kTime + 5000}; // an edit

struct Case
{
    const char *name;
    ModEntry entry;
    std::optional<RecordedFile> recorded;
    FileOnDisk disk;
    QString diskSha256; // what reading the file gives
    bool force;
    PlannedAction action;
    bool backupFirst;
    bool read; // whether the file had to be read
};

TEST(Decide, EverySituationAndHowOftenTheFileIsRead)
{
    using A = PlannedAction;
    const ModEntry hashed = entry(kUrl, kWritten, kSize);
    ModEntry hashedConfig = hashed;
    hashedConfig.modType = QStringLiteral("Config");
    ModEntry otherConfig = entry(kOtherUrl);
    otherConfig.modType = QStringLiteral("Config");
    const ModEntry plain = entry();
    const ModEntry only512 = [] {
        ModEntry e = entry();
        e.sha512 = kSha512;
        return e;
    }();

    ModEntry withSha512 = hashed;
    withSha512.sha512 = QString(128, u'f');

    const Case cases[] = {
        // name, entry, recorded, disk, disk's SHA-256, force -> action, backup, read
        {"target missing", plain, std::nullopt, kMissing, {}, false, A::Download, false, false},
        {"target missing, recorded",
         hashed,
         recorded(hashed),
         kMissing,
         {},
         false,
         A::Download,
         false,
         false},

        {"hash given, ours as written: no read",
         hashed,
         recorded(hashed),
         kAsWritten,
         {},
         false,
         A::UpToDate,
         false,
         false},
        {"hash given, only SHA-512, ours as written: no read",
         only512,
         recorded(only512),
         kAsWritten,
         {},
         false,
         A::UpToDate,
         false,
         false},
        {"hash given, not recorded, the bytes match (adopted)", hashed, std::nullopt, kAsWritten,
         kWritten, false, A::UpToDate, false, true},
        {"hash given, ours touched but the same bytes", hashed, recorded(hashed), kTouched,
         kWritten, false, A::UpToDate, false, true},
        {"hash given, size differs: no read to tell it is not the file",
         hashed,
         std::nullopt,
         kResized,
         {},
         false,
         A::Download,
         true,
         false},
        {"hash given, not recorded, other bytes", hashed, std::nullopt, kAsWritten, kEdited, false,
         A::Download, true, true},
        {"new hash, ours as written: the record settles it", entry(kUrl, kNewHash),
         recorded(hashed), kAsWritten, kWritten, false, A::Download, false, false},
        {"SHA-512 added, same SHA-256, ours as written: read to tell", withSha512, recorded(hashed),
         kAsWritten, kWritten, false, A::UpToDate, false, true},
        {"new SHA-512 only, ours as written: read to tell", only512, recorded(plain), kAsWritten,
         kWritten, false, A::Download, false, true},

        {"no hash, ours as written, ETag",
         plain,
         recorded(plain, "\"v1\""),
         kAsWritten,
         {},
         false,
         A::ConditionalDownload,
         false,
         false},
        {"no hash, ours as written, Last-Modified",
         plain,
         recorded(plain, {}, "Tue, 15 Dec 2026 10:20:30 GMT"),
         kAsWritten,
         {},
         false,
         A::ConditionalDownload,
         false,
         false},
        {"no hash, ours touched but the same bytes", plain, recorded(plain, "\"v1\""), kTouched,
         kWritten, false, A::ConditionalDownload, false, true},
        {"no hash, ours as written, entry has a new URL",
         entry(kOtherUrl),
         recorded(plain, "\"v1\""),
         kAsWritten,
         {},
         false,
         A::Download,
         false,
         false},
        {"no hash, ours as written, no validators",
         plain,
         recorded(plain),
         kAsWritten,
         {},
         false,
         A::Download,
         false,
         false},

        {"changed locally, entry unchanged", plain, recorded(plain, "\"v1\""), kResized, kEdited,
         false, A::Kept, false, true},
        {"changed locally (same size), entry unchanged", plain, recorded(plain), kTouched, kEdited,
         false, A::Kept, false, true},
        // A mod that lost its declared bytes is damaged (put right); a config was edited.
        {"changed locally, hashed entry unchanged", hashed, recorded(hashed), kResized, kEdited,
         false, A::Download, true, true},
        {"changed locally, hashed config entry unchanged", hashedConfig, recorded(hashedConfig),
         kResized, kEdited, false, A::Kept, false, true},
        {"changed locally, entry changed", entry(kOtherUrl), recorded(plain, "\"v1\""), kResized,
         kEdited, false, A::Download, true, true},
        {"changed locally, entry's hash changed", entry(kUrl, kNewHash), recorded(hashed), kResized,
         kEdited, false, A::Download, true, true},
        // An edited config stays; the new version may go beside it.
        {"changed locally, config entry changed", otherConfig, recorded(plain), kResized, kEdited,
         false, A::Download, true, true},
        {"changed locally, config entry changed, forced", otherConfig, recorded(plain), kResized,
         kEdited, true, A::Download, true, true},

        {"not recorded, no hash",
         plain,
         std::nullopt,
         kAsWritten,
         {},
         false,
         A::Download,
         true,
         false},

        {"force, ours as written",
         hashed,
         recorded(hashed),
         kAsWritten,
         {},
         true,
         A::Download,
         false,
         false},
        {"force, ours touched but the same bytes", plain, recorded(plain), kTouched, kWritten, true,
         A::Download, false, true},
        {"force, changed locally", plain, recorded(plain), kResized, kEdited, true, A::Download,
         true, true},
        {"force, not recorded",
         hashed,
         std::nullopt,
         kAsWritten,
         {},
         true,
         A::Download,
         true,
         false},
        {"force, target missing",
         hashed,
         std::nullopt,
         kMissing,
         {},
         true,
         A::Download,
         false,
         false},
    };

    for (const Case &c : cases) {
        int reads = 0;
        bool askedSha512 = false;
        const DigestReader reader = [&](bool sha512, bool) {
            ++reads;
            askedSha512 = sha512;
            return FileDigests{c.diskSha256, sha512 ? QString(128, u'f') : QString(), {}};
        };
        const Decision d =
            decide(c.entry, c.recorded ? &*c.recorded : nullptr, c.disk, reader, c.force);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.backupFirst, c.backupFirst) << c.name;
        EXPECT_EQ(d.repair, c.name == QLatin1String("changed locally, hashed entry unchanged"))
            << c.name;
        EXPECT_EQ(d.beside, c.name == QLatin1String("changed locally, config entry changed"))
            << c.name;
        EXPECT_EQ(reads, c.read ? 1 : 0) << c.name;
        EXPECT_EQ(d.digests.has_value(), c.read) << c.name;
        if (d.digests) {
            EXPECT_EQ(d.digests->sha256, c.diskSha256) << c.name;
            EXPECT_EQ(askedSha512, !c.entry.sha512.isEmpty()) << c.name;
        }
    }
}

// Planning an entry's path, in an instance of its own.
class PlanPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("Mods")));
    }

    InstallPlan plan(const QList<ModEntry> &entries)
    {
        const InstanceFolders folders(m_dir.path());
        const InstanceRecord record;
        const std::atomic<bool> cancel = false;
        return planInstall(entries, {.instance = m_dir.path(),
                                     .folders = folders,
                                     .record = record,
                                     .backupFolder = m_dir.filePath(QStringLiteral("backup")),
                                     .cancel = cancel});
    }

    static ModEntry at(const QString &path, const QString &type = QStringLiteral("Config"))
    {
        ModEntry e = entry();
        e.modType = type;
        e.path = path;
        return e;
    }

    QTemporaryDir m_dir;
};

// A path that breaks the rule fails its entry with a reason naming it, names no target and
// downloads nothing; what NUL and other controls do is seen here, as no XML document can
// carry a NUL.
TEST_F(PlanPaths, APathThatBreaksTheRuleFailsItsEntryAndPlansNoDownload)
{
    const QString cases[] = {
        QStringLiteral("../x"),
        QStringLiteral("/abs"),
        QStringLiteral("a\\..\\..\\x"),
        QStringLiteral("mods/../../x"),
        QStringLiteral("C:/x"),
        QStringLiteral(".quarrystone/lock"),
        QStringLiteral("config/a") + QChar(0) + QStringLiteral("b.toml"),
        QStringLiteral("config/a\x7f"),
        QStringLiteral("config/.download-1.part"),
        QStringLiteral("Mods"),
    };
    for (const QString &path : cases) {
        SCOPED_TRACE(path.toStdString());
        const InstallPlan planned = plan({at(path)});
        ASSERT_EQ(planned.entries.size(), 1);
        const PlannedEntry &only = planned.entries.first();
        ASSERT_TRUE(only.result);
        EXPECT_EQ(only.result->status, EntryResult::Status::Failed);
        EXPECT_TRUE(only.result->reason.startsWith(QStringLiteral("The path ")))
            << only.result->reason.toStdString();
        EXPECT_FALSE(only.result->reason.contains(QChar(0)));
        EXPECT_EQ(only.relative, QString());
        EXPECT_EQ(only.path, QString());
        EXPECT_TRUE(planned.downloads.isEmpty());
    }
}

// What the grid marks before any download is what planning then tells, word for word: the entry
// alone decides it, no file or server asked.
TEST_F(PlanPaths, WhatCannotInstallIsKnownFromTheEntryAsPlanningTellsIt)
{
    ModEntry badHash = entry();
    badHash.invalidReason = QStringLiteral("SHA256 is not 64 hexadecimal digits");
    ModEntry unknownType = entry();
    unknownType.modType = QStringLiteral("mod");
    ModEntry noFile = entry();
    noFile.url = QStringLiteral("http://h/");
    ModEntry unbounded = entry();
    unbounded.sha256.clear();
    unbounded.size = -1;
    const struct
    {
        const char *name;
        ModEntry entry;
        bool signedCatalogue;
        bool fails;
    } cases[] = {
        {"a good entry", entry(), false, false},
        {"a malformed hash", badHash, false, true},
        {"an unknown type", unknownType, false, true},
        {"a path that leaves the instance", at(QStringLiteral("../x")), false, true},
        {"a path naming a type folder", at(QStringLiteral("Mods")), false, true},
        {"an address naming no file", noFile, false, true},
        {"no hash and size, unsigned", unbounded, false, false},
        {"no hash and size, signed", unbounded, true, true},
        {"hash and size, signed", entry(kUrl, QString(64, u'a'), 10), true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString why = cannotInstallReason(c.entry, c.signedCatalogue);
        EXPECT_EQ(!why.isEmpty(), c.fails) << why.toStdString();
        const InstanceFolders folders(m_dir.path());
        const InstanceRecord record;
        const std::atomic<bool> cancel = false;
        const InstallPlan planned =
            planInstall({c.entry}, {.instance = m_dir.path(),
                                    .folders = folders,
                                    .record = record,
                                    .backupFolder = m_dir.filePath("backup"),
                                    .cancel = cancel,
                                    .signedCatalogue = c.signedCatalogue});
        ASSERT_EQ(planned.entries.size(), 1);
        const PlannedEntry &only = planned.entries.first();
        if (c.fails) {
            ASSERT_TRUE(only.result);
            EXPECT_EQ(only.result->reason, why);
        } else {
            EXPECT_FALSE(only.result && isFailure(*only.result));
        }
    }
}

// A path is normalised, its first folder the instance's folder of that type in any case; the
// download goes into the folder that holds the file, the instance itself for one at its root.
// A second entry for one file fails when either names it by its path.
TEST_F(PlanPaths, APathPlacesTheFileAndASecondEntryForItFails)
{
    ModEntry plain = entry();
    const InstallPlan planned =
        plan({at(QStringLiteral("config\\mod/./x.toml")), at(QStringLiteral("options.txt")),
              at(QStringLiteral("MODS/sub/a.jar"), QStringLiteral("Mod")), plain,
              at(QStringLiteral("mods/lantern-1.3.jar"), QStringLiteral("Mod")),
              at(QStringLiteral("options.txt"))});
    ASSERT_EQ(planned.entries.size(), 6);
    const QDir instance(m_dir.path());
    EXPECT_EQ(planned.entries[0].relative, QStringLiteral("config/mod/x.toml"));
    EXPECT_EQ(planned.entries[1].relative, QStringLiteral("options.txt"));
    EXPECT_EQ(planned.entries[2].relative, QStringLiteral("Mods/sub/a.jar"));
    EXPECT_EQ(planned.entries[3].relative, QStringLiteral("Mods/lantern-1.3.jar"));
    for (int i : {4, 5}) {
        ASSERT_TRUE(planned.entries[i].result) << i;
        EXPECT_EQ(planned.entries[i].result->status, EntryResult::Status::Failed) << i;
        EXPECT_TRUE(planned.entries[i].result->reason.startsWith(
            QStringLiteral("An earlier entry installs the same file")))
            << planned.entries[i].result->reason.toStdString();
    }
    ASSERT_EQ(planned.downloads.size(), 4);
    EXPECT_EQ(planned.downloads[0].folder, instance.filePath(QStringLiteral("config/mod")));
    EXPECT_EQ(planned.downloads[1].folder, m_dir.path());
    EXPECT_EQ(planned.downloads[1].file, instance.filePath(QStringLiteral("options.txt")));
    EXPECT_EQ(planned.downloads[2].folder, instance.filePath(QStringLiteral("Mods/sub")));
    EXPECT_EQ(planned.downloads[3].folder, instance.filePath(QStringLiteral("Mods")));
}

} // namespace
