// Digests computed in pieces and over files, against the standard test vectors.
#include "platform/hash/Hash.h"
#include "platform/hash/StreamDigests.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace qs::hash;

namespace {

const struct
{
    Algorithm algorithm;
    const char *abc;
} kVectors[] = {
    {Algorithm::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {Algorithm::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {Algorithm::Sha512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                        "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {Algorithm::Md5, "900150983cd24fb0d6963f7d28e17f72"},
};

TEST(StreamHash, PiecesGiveTheDigestOfTheWhole)
{
    for (const auto &v : kVectors) {
        StreamHash hash(v.algorithm);
        hash.add("a", 1);
        hash.add("", 0);
        hash.add(QByteArray("bc"));
        EXPECT_EQ(hash.hex(), v.abc) << algorithmName(v.algorithm).toStdString();
        hash.add("abc", 3); // hex() started over
        EXPECT_EQ(hash.hex(), v.abc);
    }
}

class FileDigest : public TempDirTest
{
};

TEST_F(FileDigest, ReadsTheWholeFileOrSaysWhyNot)
{
    QFile file(tempPath("abc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("abc");
    file.close();
    EXPECT_EQ(fileDigest(file.fileName(), Algorithm::Sha256), kVectors[1].abc);

    QString error;
    EXPECT_EQ(fileDigest(tempPath("missing"), Algorithm::Sha256, &error), "");
    EXPECT_FALSE(error.isEmpty());
}

// Bytes that differ from block to block, so a block hashed twice or left out shows.
QByteArray bytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 4093) & 0xff);
    return data;
}

std::vector<QString> digestsOf(const QByteArray &data)
{
    std::vector<QString> digests;
    for (const Algorithm algorithm : {Algorithm::Sha256, Algorithm::Sha512, Algorithm::Sha1}) {
        StreamHash hash(algorithm);
        hash.add(data);
        digests.push_back(hash.hex());
    }
    return digests;
}

// This process's threads, as the system counts them.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

const std::vector<Algorithm> kAll{Algorithm::Sha256, Algorithm::Sha512, Algorithm::Sha1};
constexpr qint64 kInline = StreamDigests::kInlineBytes;
constexpr qint64 kBlock = StreamDigests::kBlockBytes;

TEST(StreamDigests, GiveTheDigestsOfTheWholeWhereverTheyAreComputed)
{
    const struct
    {
        const char *name;
        qint64 size;
        qint64 expected; // the size announced beforehand
        qint64 piece;    // bytes per add()
        bool threaded;   // whether a thread hashes the end of the stream
    } cases[] = {
        {"empty", 0, -1, 1000, false},
        {"small", 10 * 1024, 10 * 1024, 1000, false},
        {"exactly the inline bytes", kInline, -1, 4096, false},
        {"one byte past them", kInline + 1, -1, 4096, true},
        {"past them within one add", kInline + 5, -1, kInline + 5, true},
        {"announced large", kInline + 3 * kBlock, kInline + 3 * kBlock, 16384, true},
        {"more than the ring, odd pieces", 4 * StreamDigests::kBlocks * kBlock + 12345, -1, 7777,
         true},
        {"announced small, longer", kInline + 3 * kBlock, 10, 65536, true},
        {"one add of several blocks", kInline + 5 * kBlock + 1, kInline + 5 * kBlock + 1,
         kInline + 5 * kBlock + 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = bytes(c.size);
        StreamDigests digests(kAll, c.expected);
        for (qint64 at = 0; at < data.size(); at += c.piece)
            digests.add(data.constData() + at, std::min<qint64>(c.piece, data.size() - at));
        EXPECT_EQ(digests.threaded(), c.threaded);
        EXPECT_EQ(digests.hex(), digestsOf(data));
        EXPECT_FALSE(digests.threaded());
        // The next stream starts from nothing.
        digests.add("abc", 3);
        EXPECT_EQ(digests.hex()[0], kVectors[1].abc);
    }
}

TEST(StreamDigests, RestartForgetsWhatTheThreadHadNotHashedYet)
{
    // Longer than every cut: the one past the inline bytes has started the thread.
    const QByteArray data = bytes(kInline + 6 * kBlock + 99);
    for (const qint64 cut : {qint64(100), kInline + kBlock / 2, 5 * kBlock}) {
        SCOPED_TRACE(cut);
        StreamDigests digests(kAll);
        digests.add(data.constData(), cut);
        digests.restart();
        EXPECT_FALSE(digests.threaded());
        digests.add(data.constData(), 4 * kBlock);
        digests.add(data.constData() + 4 * kBlock, data.size() - 4 * kBlock);
        EXPECT_EQ(digests.hex(), digestsOf(data));
    }
}

TEST(StreamDigests, EndingMidStreamLeavesNoThread)
{
    const int before = threadCount();
    const QByteArray data = bytes(kInline + 8 * kBlock);
    {
        StreamDigests digests(kAll, data.size());
        digests.add(data.constData(), data.size());
        ASSERT_TRUE(digests.threaded());
        EXPECT_EQ(threadCount(), before + 1);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return threadCount() == before; }, 5000))
        << threadCount() << " threads, " << before << " before";
}

} // namespace
