// Digests computed in pieces and over files, against the standard test vectors.
#include "platform/hash/Hash.h"
#include "support/TempDir.h"

#include <QFile>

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

} // namespace
