#include "platform/zip/ZipArchive.h"

#include "support/Files.h"
#include "support/TempDir.h"
#include "support/Zip.h"

#include <gtest/gtest.h>

#include <optional>

using qs::zip::ErrorKind;
using qs::zip::Limits;
using qs::zip::ZipArchive;
using qs::zip::ZipError;

namespace {

// The kind a call threw, or nothing when it threw no ZipError.
template <typename F> std::optional<ErrorKind> kindThrown(F &&call)
{
    try {
        call();
    } catch (const ZipError &error) {
        return error.kind();
    }
    return std::nullopt;
}

const QList<std::pair<QString, QByteArray>> kFiles = {
    {"modrinth.index.json", R"({"formatVersion": 1})"},
    {"overrides/", {}},
    {"overrides/config/mod/x.toml", "enabled = true\n"},
    {QString::fromUtf8("overrides/caf\xC3\xA9.txt"), QByteArray(100'000, 'c')},
};

void expectSampleEntries(const ZipArchive &archive)
{
    ASSERT_EQ(archive.entries().size(), 4);
    for (qsizetype i = 0; i < kFiles.size(); ++i) {
        const qs::zip::Entry &entry = archive.entries().at(i);
        EXPECT_EQ(entry.name, kFiles.at(i).first);
        EXPECT_EQ(entry.size, kFiles.at(i).second.size());
        EXPECT_EQ(entry.isFolder, entry.name.endsWith('/'));
        EXPECT_EQ(archive.read(entry), kFiles.at(i).second);
    }
    EXPECT_EQ(archive.read("overrides/config/mod/x.toml"), "enabled = true\n");
    EXPECT_EQ(archive.find("overrides/missing"), nullptr);
}

class ZipArchiveTest : public TempDirTest
{
};

TEST_F(ZipArchiveTest, ListsAndReadsEntriesFromBytesAndFromAFile)
{
    const QByteArray bytes = qs::test::zipOf(kFiles);
    expectSampleEntries(ZipArchive::fromBytes(bytes));
    qs::test::writeFile(tempPath("pack.mrpack"), bytes);
    expectSampleEntries(ZipArchive::fromFile(tempPath("pack.mrpack")));
}

TEST_F(ZipArchiveTest, HandsALargeEntryToTheSinkInPieces)
{
    QByteArray large;
    for (int i = 0; i < 200'000; ++i)
        large += QByteArray::number(i);
    const ZipArchive archive = ZipArchive::fromBytes(qs::test::zipOf({{"big.bin", large}}));
    QByteArray got;
    int pieces = 0;
    archive.read(archive.entries().at(0), [&](const char *data, qint64 size) {
        got.append(data, size);
        ++pieces;
    });
    EXPECT_EQ(got, large);
    EXPECT_GT(pieces, 1);
}

TEST_F(ZipArchiveTest, RefusesWhatIsNoArchiveAndNamesWhatIsMissing)
{
    EXPECT_EQ(kindThrown([] { ZipArchive::fromBytes("<Mods></Mods>"); }), ErrorKind::NotAnArchive);
    EXPECT_EQ(kindThrown([] { ZipArchive::fromBytes({}); }), ErrorKind::NotAnArchive);
    qs::test::writeFile(tempPath("empty.zip"), {});
    EXPECT_EQ(kindThrown([this] { ZipArchive::fromFile(tempPath("empty.zip")); }),
              ErrorKind::NotAnArchive);
    EXPECT_EQ(kindThrown([this] { ZipArchive::fromFile(tempPath("nothing.zip")); }),
              ErrorKind::Open);
    const ZipArchive archive = ZipArchive::fromBytes(qs::test::zipOf(kFiles));
    try {
        archive.read("mods/a.jar");
        FAIL() << "read a missing entry";
    } catch (const ZipError &error) {
        EXPECT_EQ(error.kind(), ErrorKind::NoSuchEntry);
        EXPECT_EQ(error.problem().entry, "mods/a.jar");
        EXPECT_EQ(error.message().toStdString(), "The archive holds no entry mods/a.jar.");
    }
}

// Archives that declare what their data is not, or more than may be read: each refused with
// its kind, at opening or when the entry is read, and never inflated past what it declares.
TEST_F(ZipArchiveTest, RefusesHostileArchives)
{
    using qs::test::RawEntry;
    const QByteArray zeros(8 << 20, '\0');
    struct Case
    {
        const char *name;
        QList<RawEntry> entries;
        Limits limits;
        std::optional<ErrorKind> atOpen;
        std::optional<ErrorKind> atRead; // of the first entry
    };
    const Limits small{10, 1000, 2500};
    const Case cases[] = {
        {"well formed", {{"a.txt", "hello"}}, small, {}, {}},
        {"bomb: deflated data inflates far past its declared size",
         {{"bomb.bin", zeros, true, 1000}},
         {},
         {},
         ErrorKind::Inflated},
        {"stored data longer than declared",
         {{"s.bin", QByteArray(5000, 's'), false, 10}},
         {},
         {},
         ErrorKind::Inflated},
        {"declares nothing, holds something",
         {{"empty.bin", zeros, true, 0}},
         {},
         {},
         ErrorKind::Inflated},
        {"declares more than its data holds",
         {{"short.bin", "tiny", true, 900}},
         small,
         {},
         ErrorKind::Damaged},
        {"declares 4 GiB in one entry",
         {{"huge.bin", "x", true, 0xFFFFFFF0u}},
         {},
         ErrorKind::EntryTooLarge,
         {}},
        {"one entry over the entry limit",
         {{"a.bin", "x", true, 1001}},
         small,
         ErrorKind::EntryTooLarge,
         {}},
        {"entries together over the total",
         {{"a.bin", "x", true, 900}, {"b.bin", "x", true, 900}, {"c.bin", "x", true, 900}},
         small,
         ErrorKind::TooLarge,
         {}},
        {"many entries sharing one declared size",
         QList<RawEntry>(11, RawEntry{"same", "x"}),
         small,
         ErrorKind::TooManyEntries,
         {}},
        {"one name twice", {{"a.txt", "one"}, {"a.txt", "two"}}, small, ErrorKind::Damaged, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = qs::test::rawZip(c.entries);
        std::optional<ZipArchive> archive;
        EXPECT_EQ(kindThrown([&] { archive.emplace(ZipArchive::fromBytes(bytes, c.limits)); }),
                  c.atOpen);
        if (!archive)
            continue;
        const qs::zip::Entry &entry = archive->entries().at(0);
        qint64 handedOut = 0;
        EXPECT_EQ(kindThrown([&] {
                      archive->read(entry, [&](const char *, qint64 n) { handedOut += n; });
                  }),
                  c.atRead);
        EXPECT_LE(handedOut, entry.size);
    }
}

TEST_F(ZipArchiveTest, NamesTheEntryAndTheLimitsInItsTexts)
{
    const QByteArray bomb =
        qs::test::rawZip({{"mods/a.jar", QByteArray(1 << 20, 'z'), true, 1024}});
    const ZipArchive archive = ZipArchive::fromBytes(bomb);
    try {
        archive.read("mods/a.jar");
        FAIL() << "read a bomb";
    } catch (const ZipError &error) {
        EXPECT_EQ(error.message().toStdString(),
                  "The archive's entry mods/a.jar holds more than the 1024 bytes it declares.");
    }
    try {
        ZipArchive::fromBytes(qs::test::rawZip({{"big.bin", "x", true, 5000}}),
                              Limits{10, 1000, 2000});
        FAIL() << "opened an archive over its limits";
    } catch (const ZipError &error) {
        EXPECT_EQ(error.message().toStdString(),
                  "The archive's entry big.bin declares 5000 bytes, more "
                  "than the 1000 allowed.");
    }
}

} // namespace
