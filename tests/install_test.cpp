#include "install/InstallJob.h"
#include "install/InstallResult.h"
#include "install/ModTypes.h"
#include "platform/Error.h"
#include "platform/download/WebCopy.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"
#include "settings/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

using namespace qs;
using download::WebCopy;
using download::WebCopyItem;
using Status = EntryResult::Status;

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// A bound catalogue from entries of (ModType, URL); a URL of "<b>x</b>" is markup, which
// cannot be read as a value.
struct Catalogue
{
    explicit Catalogue(std::initializer_list<std::pair<const char *, const char *>> entries)
    {
        QString text = QStringLiteral("<Mods><ModList>");
        for (const auto &[type, url] : entries)
            text += QStringLiteral("<Mod><Title>t</Title><ModType>%1</ModType><FileName>ignored.jar"
                                   "</FileName><URL>%2</URL></Mod>")
                        .arg(QString::fromUtf8(type), QString::fromUtf8(url));
        document.loadText(text + QStringLiteral("</ModList></Mods>"));
        mods = BindModsDocument(document);
    }

    xml::XMLDocument document;
    IXMLModsTypePtr mods;
};

TEST(InstallSubfolder, MapsTheFourTypesExactly)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"CoreMod", "CoreMod/"}, {"JarMod", "JarMods/"}, {"Mod", "Mods/"},
        {"Config", "Config/"},   {"mod", std::nullopt},  {"Mods", std::nullopt},
        {" Mod", std::nullopt},  {"", std::nullopt},     {"CONFIG", std::nullopt},
    };
    for (const auto &[type, folder] : cases)
        EXPECT_EQ(installSubfolder(type), folder) << type;
}

class InstallBatch : public TempDirTest
{
};

TEST_F(InstallBatch, PreconditionsAreToldInOrder)
{
    Catalogue catalogue{};
    EXPECT_EQ(downloadPrecondition(tempPath("missing"), catalogue.mods.get()),
              "You need to configure a Minecraft instance before you can download any mods.");
    EXPECT_EQ(downloadPrecondition("", nullptr),
              "You need to configure a Minecraft instance before you can download any mods.");
    EXPECT_EQ(downloadPrecondition(tempPath(), nullptr),
              "You need to get the mod info before trying to download the mods.");
    EXPECT_EQ(downloadPrecondition(tempPath(), catalogue.mods.get()), std::nullopt);
}

TEST(RetryableEntries, AreTheFailedAndCancelledOnesNotThoseOfAnUnknownType)
{
    InstallResult result;
    result.items = {{Status::Installed, "u", {}, {}},
                    {Status::Failed, "u", {}, "404"},
                    {Status::Skipped, "u", {}, "unknown type 'mod'"},
                    {Status::Cancelled, "u", {}, "Cancelled"},
                    {Status::NotStarted, "u", {}, "Cancelled before it started"},
                    {Status::Failed, "u", {}, "a retired file that could not be moved"}};
    result.entryIndexes = {0, 2, 3, 5, 7};
    EXPECT_EQ(retryableEntries(result), (QList<qsizetype>{2, 5, 7}));
}

// Retrying goes by the status alone: a reason's words, or none, change nothing.
TEST(RetryableEntries, GoByTheStatusNotTheReason)
{
    InstallResult result;
    result.items = {{Status::NotStarted, "u", {}, {}},
                    {Status::Skipped, "u", {}, cancelledBeforeStartReason()},
                    {Status::Cancelled, "u", {}, {}},
                    {Status::Failed, "u", {}, {}},
                    {Status::UpToDate, "u", {}, "Cancelled"},
                    {Status::Kept, "u", {}, {}}};
    result.entryIndexes = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(retryableEntries(result), (QList<qsizetype>{1, 3, 4}));
}

} // namespace

class TransferSettings : public TempDirTest
{
};

TEST_F(TransferSettings, RetriesAndJobsAreReadWithinTheirRanges)
{
    struct Case
    {
        const char *text;
        int retries;
        int jobs;
    } const cases[] = {
        {"", 3, 1},
        {"[Settings]\nRetries=0\nJobs=16\n", 0, 16},
        {"[Settings]\nRetries= 7 \nJobs=6\n", 7, 6},
        {"[Settings]\nRetries=11\nJobs=17\n", 10, 16},
        {"[Settings]\nRetries=-1\nJobs=0\n", 0, 1},
        {"[Settings]\nRetries=many\nJobs=\n", 3, 1},
        {"[Other]\nRetries=5\nJobs=5\n", 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString path = tempPath(QStringLiteral("Settings.ini"));
        ASSERT_NO_FATAL_FAILURE(test::writeFile(path, c.text));
        const ini::IniFile settings(path);
        EXPECT_EQ(retriesSetting(settings), c.retries);
        EXPECT_EQ(jobsSetting(settings), c.jobs);
    }
}

TEST(ByteCounts, AreReadAsPeopleWriteThem)
{
    const struct
    {
        const char *text;
        std::optional<qint64> bytes;
    } cases[] = {
        {"2048", 2048},
        {"500K", 500 * 1024},
        {"2m", 2 << 20},
        {" 2 MiB ", 2 << 20},
        {"1G", qint64(1) << 30},
        {"7B", 7},
        {"0", 0},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1.5M", std::nullopt},
        {"2T", std::nullopt},
        {"many", std::nullopt},
        {"9223372036854775807G", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseByteCount(QString::fromUtf8(c.text)), c.bytes) << c.text;
}

TEST_F(TransferSettings, CacheAndRateLimitKeys)
{
    const struct
    {
        const char *text;
        const char *folder;
        qint64 cacheSize, rateLimit;
    } cases[] = {
        {"", "", qint64(2) << 30, 0},
        {"[Settings]\nCache= /srv/cache \nCacheSize=0\nRateLimit=2M\n", "/srv/cache", 0, 2 << 20},
        {"[Settings]\nCacheSize=500M\nRateLimit=lots\n", "", 500 << 20, 0},
        {"[Settings]\nCacheSize=big\n", "", qint64(2) << 30, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString path = tempPath(QStringLiteral("Settings.ini"));
        ASSERT_NO_FATAL_FAILURE(test::writeFile(path, c.text));
        const ini::IniFile settings(path);
        EXPECT_EQ(cacheFolderSetting(settings), QString::fromUtf8(c.folder));
        EXPECT_EQ(cacheSizeSetting(settings), c.cacheSize);
        EXPECT_EQ(rateLimitSetting(settings), c.rateLimit);
    }
}
