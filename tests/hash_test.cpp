// Digests computed in pieces and over files, against the standard test vectors.
#include "platform/hash/Hash.h"
#include "platform/hash/StreamDigests.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <thread>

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
constexpr qint64 kBlock = qs::BlockPipe::kBlockBytes;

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
        {"more than the ring, odd pieces", 4 * qs::BlockPipe::kBlocks * kBlock + 12345, -1, 7777,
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
    const QByteArray data = bytes(kInline + 8 * kBlock);
    int during = 0;
    size_t parked = 0;
    {
        StreamDigests digests(kAll, data.size());
        digests.add(data.constData(), data.size());
        ASSERT_TRUE(digests.threaded());
        during = threadCount();
        parked = qs::BlockPipe::parkedThreads();
    }
    // The thread that was still hashing ends; it is not kept for another stream.
    ASSERT_TRUE(QTest::qWaitFor([&] { return threadCount() == during - 1; }, 5000))
        << threadCount() << " threads, " << during << " during the stream";
    EXPECT_EQ(qs::BlockPipe::parkedThreads(), parked);
}

TEST(StreamDigests, AThreadServesOneStreamAfterAnotherAndStreamsSideBySide)
{
    // Streams one after another take the thread the last one left: the count stays.
    const QByteArray data = bytes(kInline + 3 * kBlock + 17);
    const std::vector<QString> expected = digestsOf(data);
    {
        StreamDigests first(kAll, data.size());
        first.add(data.constData(), data.size());
        ASSERT_EQ(first.hex(), expected);
    }
    const int threads = threadCount();
    for (int i = 0; i < 20; ++i) {
        StreamDigests digests(kAll, data.size());
        digests.add(data.constData(), data.size() / 2);
        digests.add(data.constData() + data.size() / 2, data.size() - data.size() / 2);
        ASSERT_EQ(digests.hex(), expected) << "stream " << i;
    }
    EXPECT_EQ(threadCount(), threads);

    // Streams at once, each fed from a thread of its own, with lengths that differ, and a kept
    // thread moving between them: no block lands in another stream's digests.
    std::vector<QByteArray> bodies;
    for (int i = 0; i < 12; ++i)
        bodies.push_back(bytes(kInline + (i % 4) * kBlock + i * 4099).mid(i));
    std::vector<std::vector<QString>> got(bodies.size());
    std::vector<std::thread> feeders;
    for (size_t i = 0; i < bodies.size(); ++i)
        feeders.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) {
                StreamDigests digests(kAll, round % 2 ? bodies[i].size() : -1);
                for (qint64 at = 0; at < bodies[i].size(); at += 65536)
                    digests.add(bodies[i].constData() + at,
                                std::min<qint64>(65536, bodies[i].size() - at));
                got[i] = digests.hex();
                if (got[i] != digestsOf(bodies[i]))
                    return;
            }
        });
    for (std::thread &feeder : feeders)
        feeder.join();
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(got[i], digestsOf(bodies[i])) << "body " << i;
    EXPECT_LE(qs::BlockPipe::parkedThreads(), qs::BlockPipe::kMostParked);
}

} // namespace

namespace {

// A refused block ends its stream: the blocks after it are dropped, finish() says so, and the
// thread, parked, serves the next stream whole and in order.
TEST(BlockPipe, ARefusalEndsItsStreamAndNotTheNext)
{
    constexpr qint64 kBlock = qs::BlockPipe::kBlockBytes;
    const QByteArray data = bytes(6 * kBlock);
    QByteArray seen;
    int calls = 0;
    std::unique_ptr<qs::BlockPipe> pipe = qs::BlockPipe::open([&](const char *block, qint64 size) {
        seen.append(block, size);
        return ++calls < 2;
    });
    ASSERT_TRUE(pipe);
    for (qint64 at = 0; at < data.size(); at += 10000)
        pipe->add(data.constData() + at, std::min<qint64>(10000, data.size() - at));
    EXPECT_FALSE(pipe->finish());
    EXPECT_TRUE(pipe->refused());
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(seen == data.left(2 * kBlock));
    const size_t parked = qs::BlockPipe::parkedThreads();
    qs::BlockPipe::park(std::move(pipe));
    EXPECT_EQ(qs::BlockPipe::parkedThreads(), std::min(parked + 1, qs::BlockPipe::kMostParked));

    const QByteArray next = bytes(3 * kBlock + 17).mid(5);
    QByteArray got;
    pipe = qs::BlockPipe::open([&](const char *block, qint64 size) {
        got.append(block, size);
        return true;
    });
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(pipe->refused());
    pipe->add(next.constData(), next.size());
    EXPECT_TRUE(pipe->finish());
    EXPECT_TRUE(got == next);
    qs::BlockPipe::park(std::move(pipe));
}

} // namespace

namespace {

// Two consumers read the same blocks, each in order and whole, the slower one holding a block
// the faster has done with: none is refilled before both have read it. A refusal ends the
// stream for its consumer only. The pipe keeps its second thread for later streams, which may
// have one consumer or two.
TEST(BlockPipe, TwoConsumersReadTheSameBlocksAndARefusalStopsOnlyItsOwn)
{
    constexpr qint64 kBlock = qs::BlockPipe::kBlockBytes;
    const QByteArray data = bytes(3 * qs::BlockPipe::kBlocks * kBlock + 4321);
    const auto feed = [&](qs::BlockPipe &pipe) {
        for (qint64 at = 0; at < data.size(); at += 7000)
            pipe.add(data.constData() + at, std::min<qint64>(7000, data.size() - at));
    };
    QByteArray fast, slow, refusing;
    std::unique_ptr<qs::BlockPipe> pipe = qs::BlockPipe::open(
        [&](const char *block, qint64 size) {
            fast.append(block, size);
            return true;
        },
        [&](const char *block, qint64 size) {
            // Slower: reads the block over and over before it keeps it.
            quint32 sum = 0;
            for (int round = 0; round < 20; ++round)
                for (qint64 i = 0; i < size; i += 64)
                    sum += quint8(block[i]) * quint32(round + 1);
            slow.append(block, size);
            return sum != 1; // never false in practice; keeps the loop from being dropped
        });
    ASSERT_TRUE(pipe);
    EXPECT_EQ(pipe->threads(), 2u);
    feed(*pipe);
    EXPECT_TRUE(pipe->finish());
    EXPECT_TRUE(fast == data);
    EXPECT_TRUE(slow == data);
    qs::BlockPipe::park(std::move(pipe));

    fast.clear();
    pipe = qs::BlockPipe::open([&](const char *block, qint64 size) {
        fast.append(block, size);
        return true;
    });
    ASSERT_TRUE(pipe);
    feed(*pipe);
    EXPECT_TRUE(pipe->finish());
    EXPECT_TRUE(fast == data);
    qs::BlockPipe::park(std::move(pipe));

    fast.clear();
    int calls = 0;
    pipe = qs::BlockPipe::open(
        [&](const char *block, qint64 size) {
            fast.append(block, size);
            return true;
        },
        [&](const char *block, qint64 size) {
            refusing.append(block, size);
            return ++calls < 3;
        });
    ASSERT_TRUE(pipe);
    feed(*pipe);
    EXPECT_FALSE(pipe->finish());
    EXPECT_TRUE(pipe->refused());
    EXPECT_TRUE(fast == data);
    EXPECT_TRUE(refusing == data.left(3 * kBlock));
    qs::BlockPipe::park(std::move(pipe));
}

} // namespace
