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
