#include "install/InstallResult.h"
#include "install/ModTypes.h"
#include "platform/Error.h"
#include "platform/download/WebCopy.h"
#include "platform/ini/IniFile.h"
#include "settings/Settings.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

using namespace qs;
using Status = EntryResult::Status;

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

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

TEST(RetryableEntries, AreTheFailedAndCancelledOnesNotThoseOfAnUnknownType)
{
    InstallResult result;
    EntryResult refused{Status::Failed, "u", {}, "Connection refused"};
    refused.downloadCause = {net::ErrorKind::Connect, "Connection refused"};
    result.items = {{Status::Installed, "u", {}, {}},
                    refused,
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
    EntryResult cut{Status::Failed, "u", {}, {}};
    cut.downloadCause = {net::ErrorKind::CutBody, {}};
    result.items = {{Status::NotStarted, "u", {}, {}},
                    {Status::Skipped, "u", {}, cancelledBeforeStartReason()},
                    {Status::Cancelled, "u", {}, {}},
                    cut,
                    {Status::UpToDate, "u", {}, "Cancelled"},
                    {Status::Kept, "u", {}, {}}};
    result.entryIndexes = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(retryableEntries(result), (QList<qsizetype>{1, 3, 4}));
}

// A retry is offered for what another try may mend: decided by the failure's kind and status,
// the same words under another kind deciding nothing.
TEST(RetryCanMend, GoesByTheFailuresKind)
{
    using Kind = net::ErrorKind;
    struct Case
    {
        const char *what;
        Status status;
        Kind kind;
        int httpStatus;
        bool mends;
    };
    const Case cases[] = {
        {"connection refused", Status::Failed, Kind::Connect, 0, true},
        {"no connection in time", Status::Failed, Kind::Timeout, 0, true},
        {"a stalled server", Status::Failed, Kind::ReadTimeout, 0, true},
        {"a request that overran", Status::Failed, Kind::Deadline, 0, true},
        {"a cut body", Status::Failed, Kind::CutBody, 0, true},
        {"503", Status::Failed, Kind::HttpStatus, 503, true},
        {"500", Status::Failed, Kind::HttpStatus, 500, true},
        {"429", Status::Failed, Kind::HttpStatus, 429, true},
        {"404 with no mirror", Status::Failed, Kind::HttpStatus, 404, false},
        {"403", Status::Failed, Kind::HttpStatus, 403, false},
        {"a hash mismatch", Status::Failed, Kind::Checksum, 0, false},
        {"a certificate", Status::Failed, Kind::Tls, 0, false},
        {"a file that cannot be written", Status::Failed, Kind::Write, 0, false},
        {"a path refused", Status::Failed, Kind::Other, 0, false},
        {"a malformed hash (install's own)", Status::Failed, Kind::None, 0, false},
        {"an unknown type", Status::Skipped, Kind::None, 0, false},
        {"cancelled while downloading", Status::Cancelled, Kind::Cancelled, 0, true},
        {"not started", Status::NotStarted, Kind::None, 0, true},
        {"installed", Status::Installed, Kind::None, 0, false},
    };
    for (const Case &c : cases) {
        EntryResult item{c.status, "u", {}, "Read timed out."};
        item.downloadCause = {c.kind, item.reason, c.httpStatus};
        EXPECT_EQ(retryCanMend(item), c.mends) << c.what;
    }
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
