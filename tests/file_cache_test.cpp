// The store of downloaded files by their SHA-256, shared by every instance.
#include "platform/cache/FileCache.h"
#include "platform/fs/FileLock.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

using namespace qs;
using namespace qs::test;
using cache::FileCache;
using Outcome = FileCache::Outcome;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class FileCacheTest : public TempDirTest
{
protected:
    FileCache cacheOf(qint64 maxBytes = cache::kDefaultMaxBytes) const
    {
        return FileCache(tempPath(QStringLiteral("cache")), maxBytes);
    }

    // Keeps `bytes` in the cache from a file of the test's, and gives their SHA-256.
    QString kept(const FileCache &cache, const QByteArray &bytes)
    {
        const QString source = tempPath(QStringLiteral("source"));
        writeFile(source, bytes);
        const QString hash = sha256(bytes);
        EXPECT_EQ(cache.keep(source, hash), QString());
        QFile::remove(source);
        return hash;
    }

    static void setUsed(const QString &path, qint64 secondsAgo)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    }
};

// The system copies a kept file without it passing through the program: every size comes back
// to the byte, empty and larger than one block of a copy included.
TEST_F(FileCacheTest, AKeptFileOfAnySizeComesBackWhole)
{
    const FileCache cache = cacheOf();
    for (const qint64 size : {qint64(0), qint64(1), qint64(3 << 20) + 5}) {
        SCOPED_TRACE(size);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 7 + i / 1021) & 0xff);
        const QString hash = kept(cache, bytes);
        const QString copy = tempPath(QStringLiteral("copy"));
        EXPECT_EQ(cache.copyTo(hash, copy).outcome, Outcome::Copied);
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == bytes);
        file.remove();
    }
}

TEST_F(FileCacheTest, AKeptFileComesBackAsAnIndependentCopy)
{
    const FileCache cache = cacheOf();
    const QString hash = kept(cache, "lantern bytes");
    EXPECT_EQ(cache.pathOf(hash), tempPath("cache") + "/sha256/" + hash.left(2) + u'/' + hash);
    EXPECT_EQ(cache.pathOf(hash.toUpper()), cache.pathOf(hash));
    EXPECT_EQ(readFile(cache.pathOf(hash)), "lantern bytes");

    const QString target = tempPath(QStringLiteral("lantern.jar"));
    const FileCache::Copy copy = cache.copyTo(hash.toUpper(), target);

    EXPECT_EQ(copy.outcome, Outcome::Copied) << copy.reason.toStdString();
    EXPECT_EQ(readFile(target), "lantern bytes");
    struct stat made
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &made), 0);
    EXPECT_EQ(made.st_nlink, 1u); // never a hard link
    writeFile(target, "edited by the player");
    EXPECT_EQ(readFile(cache.pathOf(hash)), "lantern bytes");
    // Keeping the same bytes again changes nothing.
    EXPECT_EQ(kept(cache, "lantern bytes"), hash);
    EXPECT_EQ(cache.info().files, 1);
}

// What the cache holds is looked up without a look at the disk for a file whose folder it has
// not got (a first install asks for hundreds): a file kept after the first look, by this cache
// or a copy of it, is held all the same, and so is one another program kept before that look.
TEST_F(FileCacheTest, AFileKeptAfterTheFirstLookIsHeld)
{
    const FileCache cache = cacheOf();
    const QString lantern = sha256("lantern bytes");
    const QString other = kept(cacheOf(), "kept by another program");
    EXPECT_FALSE(cache.holds(lantern));
    EXPECT_TRUE(cache.holds(other));
    const FileCache copy = cache;
    EXPECT_EQ(kept(copy, "lantern bytes"), lantern);
    EXPECT_TRUE(cache.holds(lantern));
    EXPECT_TRUE(copy.holds(lantern.toUpper()));
}

TEST_F(FileCacheTest, WhatCannotBeCopiedLeavesNoTarget)
{
    const FileCache cache = cacheOf();
    const QString hash = kept(cache, "good bytes");
    const QString missing = sha256("never kept");
    const QString target = tempPath(QStringLiteral("t.jar"));

    EXPECT_EQ(cache.copyTo(missing, target).outcome, Outcome::Missing);
    EXPECT_EQ(cache.copyTo(QStringLiteral("not a hash"), target).outcome, Outcome::Missing);
    EXPECT_FALSE(QFileInfo::exists(target));

    // A file already at the target is never overwritten.
    writeFile(target, "there first");
    EXPECT_EQ(cache.copyTo(hash, target).outcome, Outcome::Failed);
    EXPECT_EQ(readFile(target), "there first");
    QFile::remove(target);

    // A cached file whose bytes changed is deleted, not handed out.
    writeFile(cache.pathOf(hash), "rotten bytes");
    const FileCache::Copy corrupt = cache.copyTo(hash, target);
    EXPECT_EQ(corrupt.outcome, Outcome::Corrupt);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(cache.pathOf(hash)));
}

TEST_F(FileCacheTest, ACacheOfSizeZeroIsOff)
{
    const FileCache off = cacheOf(0);
    writeFile(tempPath(QStringLiteral("source")), "x");
    EXPECT_FALSE(off.enabled());
    EXPECT_NE(off.keep(tempPath(QStringLiteral("source")), sha256("x")), QString());
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("cache"))));
    EXPECT_EQ(off.copyTo(sha256("x"), tempPath(QStringLiteral("t"))).outcome, Outcome::Missing);
}

// The least recently used go first; a copy out of the cache is a use.
TEST_F(FileCacheTest, TrimDeletesTheLeastRecentlyUsedUntilTheCacheFits)
{
    const FileCache big = cacheOf();
    const QString a = kept(big, "aaaa"), b = kept(big, "bbbb"), c = kept(big, "cccc");
    setUsed(big.pathOf(a), 300);
    setUsed(big.pathOf(b), 200);
    setUsed(big.pathOf(c), 100);
    ASSERT_EQ(big.copyTo(a, tempPath(QStringLiteral("a.jar"))).outcome, Outcome::Copied);
    // A copy another program is still writing is not the cache's yet.
    writeFile(QFileInfo(big.pathOf(a)).path() + "/.keep.abcdef", "half");

    cacheOf(8).trim();

    EXPECT_TRUE(QFileInfo::exists(big.pathOf(a)));
    EXPECT_FALSE(QFileInfo::exists(big.pathOf(b)));
    EXPECT_TRUE(QFileInfo::exists(big.pathOf(c)));
    const cache::Info info = big.info();
    EXPECT_EQ(info.folder, tempPath(QStringLiteral("cache")));
    EXPECT_EQ(info.files, 2);
    EXPECT_EQ(info.bytes, 8);
    EXPECT_EQ(info.temporaryFiles, 1);
    EXPECT_EQ(info.temporaryBytes, 4);
}

// Temporary files a killed run left (a copy being kept, a saved catalogue being replaced) are
// counted, and cleared by the next run and by clear(); one a running program writes stays.
TEST_F(FileCacheTest, TemporariesNoOneWritesAreCountedAndCleared)
{
    const FileCache cache = cacheOf();
    const QString a = kept(cache, "aaaa");
    const QString shard = QFileInfo(cache.pathOf(a)).path();
    const QString left = shard + "/.keep.abcdef";
    const QString catalogue = tempPath("cache/catalogues/0123/catalogue.json.Xy12Zw");
    const QString writing = shard + "/.keep.uvwxyz";
    writeFile(left, "half");
    writeFile(catalogue, "{\"form");
    writeFile(writing, "being written");
    QFile held(writing);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    fs::markInUse(held.handle());

    const cache::Info info = cache.info();
    EXPECT_EQ(info.files, 1);
    EXPECT_EQ(info.temporaryFiles, 3);
    EXPECT_EQ(info.temporaryBytes, 4 + 6 + 13);

    cache.removeTemporaries();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_FALSE(QFileInfo::exists(catalogue));
    EXPECT_TRUE(QFileInfo::exists(writing));
    EXPECT_TRUE(QFileInfo::exists(cache.pathOf(a)));

    held.close(); // its writer was killed
    EXPECT_EQ(cache.clear(), QString());
    EXPECT_EQ(cache.info().files, 0);
    EXPECT_EQ(cache.info().temporaryFiles, 0);
    EXPECT_FALSE(QFileInfo::exists(writing));
}

TEST(FileCacheFolder, FollowsXdgCacheHome)
{
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(cache::defaultFolder(), QStringLiteral("/somewhere/cache/quarrystone/files"));
    qputenv("XDG_CACHE_HOME", "relative/cache"); // not absolute: ignored
    EXPECT_TRUE(cache::defaultFolder().endsWith(QStringLiteral("/quarrystone/files")));
    EXPECT_FALSE(cache::defaultFolder().startsWith(QStringLiteral("relative")));
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
}

} // namespace

// A place of the cache's is a file someone else owns: it is copied out of while it looks as
// noted and its bytes match, never deleted, and forgotten once it does not.
TEST_F(FileCacheTest, APlaceIsCopiedOutOfOnlyWhileItHoldsItsBytes)
{
    const struct
    {
        const char *name;
        std::function<void(const QString &)> change;
        bool held;       // holds() before the copy: only the stamp is looked at
        Outcome outcome; // then copyTo()
    } cases[] = {
        {"unchanged", [](const QString &) {}, true, Outcome::Copied},
        {"same size and time, other bytes",
         [](const QString &file) { rewriteKeepingTimes(file, "PLACED"); }, true, Outcome::Corrupt},
        {"other time",
         [](const QString &file) {
             QFile touched(file);
             ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
             ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                             QFileDevice::FileModificationTime));
         },
         false, Outcome::Missing},
        {"other size", [](const QString &file) { writeFile(file, "placed, longer"); }, false,
         Outcome::Missing},
        {"deleted", [](const QString &file) { ASSERT_TRUE(QFile::remove(file)); }, false,
         Outcome::Missing},
        {"another file in its place",
         [](const QString &file) {
             const QString other = file + QStringLiteral(".new");
             writeFile(other, "placed");
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::rename(other, file));
         },
         false, Outcome::Missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(tempPath(QStringLiteral("cache"))).removeRecursively();
        const QString file = tempPath(QStringLiteral("instance/placed.jar"));
        writeFile(file, "placed");
        const QString hash = sha256("placed");
        cacheOf().noteInstalled({{file, hash}});
        c.change(file);
        const QByteArray after = readFile(file);
        const FileCache cache = cacheOf();
        EXPECT_EQ(cache.holds(hash), c.held);
        const QString target = tempPath(QStringLiteral("target"));
        QFile::remove(target);

        EXPECT_EQ(cache.copyTo(hash, target).outcome, c.outcome);

        EXPECT_EQ(readFile(target), c.outcome == Outcome::Copied ? "placed" : "<missing>");
        EXPECT_EQ(readFile(file), after);                    // never deleted nor changed
        EXPECT_FALSE(QFileInfo::exists(cache.pathOf(hash))); // no copy of its own was made
        if (c.outcome == Outcome::Corrupt)                   // forgotten
            EXPECT_FALSE(cacheOf().holds(hash));
        QFile::remove(file);
    }
}

// The index of places is read as far as it can be: a damaged line is skipped, a cut line
// ignored, a file that is not one read as none. Each SHA-256 keeps its few newest places.
TEST_F(FileCacheTest, TheIndexOfPlacesToleratesDamageAndIsBounded)
{
    const FileCache cache = cacheOf();
    const QString hash = sha256("placed");
    QList<std::pair<QString, QString>> files;
    for (int i = 0; i < cache::PlaceIndex::kMaxPerSha256 + 2; ++i) {
        const QString file = tempPath(QStringLiteral("instance%1/placed.jar").arg(i));
        writeFile(file, "placed");
        files.append({file, hash});
    }
    cache.noteInstalled(files);
    const cache::PlaceIndex index(tempPath(QStringLiteral("cache")));
    QList<cache::Place> places = index.all();
    ASSERT_EQ(places.size(), cache::PlaceIndex::kMaxPerSha256);
    EXPECT_EQ(places.last().path, files.last().first); // the newest kept

    const QByteArray good = readFile(index.file());
    const QList<QByteArray> lines = good.split('\n');
    ASSERT_GE(lines.size(), 3);
    const QByteArray damaged = lines[0] + "\nnot a place\n" + lines[1] + "\nzz\t1\t2\t3\t/x\n" +
                               lines[2] + "\n" + lines[3].left(20);
    writeFile(index.file(), damaged);
    places = cache::PlaceIndex(tempPath(QStringLiteral("cache"))).all();
    EXPECT_EQ(places.size(), 2);
    EXPECT_TRUE(cacheOf().holds(hash));
    const QString target = tempPath(QStringLiteral("target"));
    EXPECT_EQ(cacheOf().copyTo(hash, target).outcome, Outcome::Copied);
    EXPECT_EQ(readFile(target), "placed");

    writeFile(index.file(), "garbage\n" + good);
    EXPECT_TRUE(cache::PlaceIndex(tempPath(QStringLiteral("cache"))).all().isEmpty());
    EXPECT_FALSE(cacheOf().holds(hash));
}

// Only the cache's own copies count toward its bound, and only they are trimmed; a file about
// to leave gets a copy of its own only when it still looks as noted.
TEST_F(FileCacheTest, CopiesOfItsOwnAreMadeBeforeAPlaceLeavesAndOnlyTheyAreTrimmed)
{
    const FileCache cache = cacheOf(4);
    const QString big = tempPath(QStringLiteral("instance/big.jar"));
    const QString edited = tempPath(QStringLiteral("instance/edited.jar"));
    writeFile(big, "big file");
    writeFile(edited, "edited");
    cache.noteInstalled({{big, sha256("big file")}, {edited, sha256("edited")}});
    cache.trim();
    EXPECT_TRUE(cache.holds(sha256("big file"))); // 8 bytes over a bound of 4, yet kept
    cache::Info info = cache.info();
    EXPECT_EQ(info.bytes, 0);
    EXPECT_EQ(info.placedFiles, 2);
    EXPECT_EQ(info.placedBytes, 14);

    writeFile(edited, "EDITED");
    {
        QFile file(edited);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                     QFileDevice::FileModificationTime));
    }
    cache.keepBeforeLeaving(big, sha256("big file"));
    cache.keepBeforeLeaving(edited, sha256("edited"));
    EXPECT_EQ(readFile(cache.pathOf(sha256("big file"))), "big file");
    EXPECT_FALSE(QFileInfo::exists(cache.pathOf(sha256("edited"))));
    info = cache.info();
    EXPECT_EQ(info.files, 1);
    EXPECT_EQ(info.placedFiles, 1); // the edited one no longer counts

    cache.trim();
    EXPECT_FALSE(QFileInfo::exists(cache.pathOf(sha256("big file"))));
    EXPECT_EQ(readFile(big), "big file");
    EXPECT_EQ(cache.clear(), QString());
    EXPECT_FALSE(cache.holds(sha256("big file")));
    EXPECT_EQ(cache.info().placedFiles, 0);
}
