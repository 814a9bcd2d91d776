#include "install/InstallResult.h"
#include "install/ModTypes.h"
#include "platform/Error.h"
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

TEST(FailureSummary, ListsEveryItemThatWasNotInstalled)
{
    const QList<EntryResult> results{
        {Status::Installed, "http://h/ok.jar", "/i/Mods/ok.jar", {}},
        {Status::Failed, "http://h/gone.jar", "/i/Mods/gone.jar", "HTTP/1.1 404 Not Found"},
        {Status::Skipped, "http://h/odd.jar", {}, "unknown type 'mod'"},
        {Status::Failed, "http://h/", {}, "The URL names no usable file"},
    };
    EXPECT_EQ(failureSummary(results), "3 files were not installed:\n\n"
                                       "gone.jar (http://h/gone.jar): HTTP/1.1 404 Not Found\n"
                                       "odd.jar (http://h/odd.jar): unknown type 'mod'\n"
                                       "http://h/: The URL names no usable file");
    EXPECT_EQ(failureSummary({results[0], results[1]}),
              "1 file was not installed:\n\ngone.jar (http://h/gone.jar): HTTP/1.1 404 Not Found");
    EXPECT_EQ(failureSummary({results[0]}), "");
    // A long URL is shortened in the middle, keeping host and file name; controls show.
    const QString longUrl = "http://mods.example.org/" + QString(200, u'd') + "/x\x01y.jar";
    EXPECT_EQ(failureSummary({{Status::Failed, longUrl, {}, "The URL holds a control character"}}),
              "1 file was not installed:\n\nhttp://mods.example.org/" + QString(62, u'd') +
                  ".../x\\x01y.jar: The URL holds a control character");
    EXPECT_EQ(failureSummary({}), "");
}

TEST(InstalledSummary, CountsTheInstalledFiles)
{
    const EntryResult installed{Status::Installed, "http://h/a.jar", "a.jar", {}};
    const EntryResult failed{Status::Failed, "http://h/b.jar", "b.jar", "x"};
    EXPECT_EQ(installedSummary({}), "0 files installed");
    EXPECT_EQ(installedSummary({installed, installed}), "2 files installed");
    EXPECT_EQ(installedSummary({installed, failed}), "1 file installed, 1 failed");
    const EntryResult upToDate{Status::UpToDate, "http://h/c.jar", "c.jar", {}};
    const EntryResult removed{Status::Removed, "http://h/d.jar", "d.jar", {}};
    const EntryResult cancelled{Status::Cancelled, "http://h/e.jar", "e.jar", "Cancelled"};
    const EntryResult unstarted{
        Status::NotStarted, "http://h/f.jar", {}, cancelledBeforeStartReason()};
    EXPECT_EQ(installedSummary({upToDate, upToDate, removed, cancelled}),
              "0 files installed, 2 up to date, 1 removed, 1 cancelled");
    // A cancel is the person's doing: neither a failure nor a skip.
    EXPECT_EQ(installedSummary({failed, cancelled, unstarted}),
              "0 files installed, 1 failed, 2 cancelled");
    EXPECT_EQ(outcomeCounts({installed, failed, cancelled, unstarted}),
              "1 installed, 1 failed, 2 cancelled");
    EXPECT_EQ(countsLine({installed, upToDate, removed, cancelled, failed}),
              "1 installed, 1 up to date, 0 kept, 1 removed, 2 failed, 0 skipped");
    EXPECT_EQ(countsLine({installed, removed}, true),
              "1 to download, 0 up to date, 0 kept, 1 to remove, 0 failed, 0 skipped");
}

// The panel names only what happened: no zero counts, and a run that changed nothing says so.
TEST(OutcomeCounts, NamesOnlyTheCountsThatAreNotZero)
{
    const auto items = [](std::initializer_list<std::pair<Status, int>> counts) {
        QList<EntryResult> results;
        for (const auto &[status, times] : counts) {
            for (int i = 0; i < times; ++i)
                results.append({status, "http://h/a.jar", "a.jar", {}});
        }
        return results;
    };
    const struct
    {
        const char *name;
        QList<EntryResult> results;
        const char *text;
    } cases[] = {
        {"nothing", {}, "Nothing to install"},
        {"all up to date", items({{Status::UpToDate, 40}}), "All 40 up to date"},
        {"one up to date", items({{Status::UpToDate, 1}}), "All 1 up to date"},
        {"some installed", items({{Status::Installed, 3}, {Status::UpToDate, 37}}),
         "3 installed, 37 up to date"},
        {"all installed", items({{Status::Installed, 2}}), "2 installed"},
        {"only removed", items({{Status::Removed, 2}}), "2 removed"},
        {"every kind",
         items({{Status::Skipped, 1},
                {Status::Failed, 2},
                {Status::Removed, 3},
                {Status::Kept, 4},
                {Status::UpToDate, 5},
                {Status::Installed, 6}}),
         "6 installed, 5 up to date, 4 kept, 3 removed, 2 failed, 1 skipped"},
        {"up to date and failed", items({{Status::UpToDate, 39}, {Status::Failed, 1}}),
         "39 up to date, 1 failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeCounts(c.results), c.text);
    }
}

TEST(OutcomeText, TellsFailuresKeptFilesBackupsAndWhatIsPending)
{
    InstallResult result;
    result.items = {
        {Status::UpToDate, "http://h/a.jar", "/i/Mods/a.jar", {}},
        {Status::Kept, "http://h/c.cfg", "/i/Config/c.cfg", "changed since it was installed"}};
    result.backupFolder = "/i/.quarrystone/removed/2026-12-15T10-20-30Z";
    EXPECT_EQ(outcomeText(result), "1 file kept as you changed them since they were installed:\n\n"
                                   "/i/Config/c.cfg\n\n"
                                   "Replaced and removed files were moved to "
                                   "/i/.quarrystone/removed/2026-12-15T10-20-30Z");
    result.items.append({Status::Failed, "http://h/b.jar", {}, "HTTP/1.1 404 Not Found"});
    result.backupFolder.clear();
    result.retirePending = 2;
    EXPECT_EQ(outcomeText(result),
              "1 file was not installed:\n\nb.jar (http://h/b.jar): HTTP/1.1 404 Not Found\n\n"
              "1 file kept as you changed them since they were installed:\n\n/i/Config/c.cfg\n\n"
              "2 files the catalogue no longer lists will be removed once an update completes "
              "without failures.");
    EXPECT_EQ(outcomeText({}), "");
}

TEST(OutcomeSummary, GroupsCausesMostFrequentFirstAndStaysShort)
{
    InstallResult result;
    const auto fail = [&result](const QString &reason, int times) {
        for (int i = 0; i < times; ++i)
            result.items.append({Status::Failed, "http://h/x.jar", {}, reason});
    };
    fail("HTTP/1.1 404 Not Found", 1);
    fail("Failed to connect to 127.0.0.1 port 9 after 3 ms: Couldn't connect to server", 2);
    fail("Failed to connect to 127.0.0.1 port 9 after 12 ms: Couldn't connect to server", 1);
    result.items.append({Status::Cancelled, "http://h/y.jar", {}, "Cancelled"});
    result.items.append({Status::Kept, "http://h/c.cfg", "/i/Config/c.cfg", "changed"});
    result.retirePending = 1;
    EXPECT_EQ(outcomeSummary(result),
              "4 files were not installed:\n"
              "3 files: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server\n"
              "1 file: HTTP/1.1 404 Not Found\n\n"
              "Cancelled: 1 file was not started or finished.\n\n"
              "1 file kept as you changed them since they were installed.\n\n"
              "1 file the catalogue no longer lists will be removed once an update completes "
              "without failures.");
    // Beyond the causes shown, the rest are counted together.
    EXPECT_EQ(outcomeSummary(result, 1).section(u'\n', 0, 2),
              "4 files were not installed:\n"
              "3 files: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server\n"
              "1 file: other causes");
    // A cause too long for a line is cut.
    InstallResult longCause;
    longCause.items.append({Status::Failed, "http://h/z.jar", {}, QString(5000, u'x')});
    EXPECT_LT(outcomeSummary(longCause).size(), 250);
    EXPECT_EQ(outcomeSummary({}), "");
}

// After a cancel the files it stopped are told as cancelled, apart from those that failed.
TEST(OutcomeSummary, TellsCancelledFilesApartFromFailures)
{
    InstallResult result;
    for (int i = 0; i < 4; ++i)
        result.items.append(
            {Status::NotStarted, "http://h/u.jar", {}, cancelledBeforeStartReason()});
    result.items.append({Status::Cancelled, "http://h/c.jar", {}, "Cancelled"});
    result.items.append({Status::Cancelled, "http://h/d.jar", {}, "Cancelled"});
    result.items.append({Status::Installed, "http://h/i.jar", "/i/mods/i.jar", {}});
    EXPECT_EQ(outcomeSummary(result), "Cancelled: 6 files were not started or finished.");
    EXPECT_EQ(outcomeText(result).section(u'\n', 0, 2),
              "Cancelled: 6 files were not started or finished:\n\nu.jar (http://h/u.jar)");
    EXPECT_FALSE(outcomeText(result).contains("not installed"));

    result.items.append({Status::Failed, "http://h/f.jar", {}, "HTTP/1.1 404 Not Found"});
    EXPECT_EQ(outcomeSummary(result), "1 file was not installed:\n"
                                      "1 file: HTTP/1.1 404 Not Found\n\n"
                                      "Cancelled: 6 files were not started or finished.");
    result.items = {{Status::Cancelled, "http://h/c.jar", {}, "Cancelled"}};
    EXPECT_EQ(outcomeSummary(result), "Cancelled: 1 file was not started or finished.");
}

// A record that could not be read is a remark of the outcome; one that could not be saved is
// an error the window shows apart, so the outcome does not tell it again.
TEST(OutcomeText, TellsARecordWarningButNotAFailedSave)
{
    const struct
    {
        const char *name;
        bool saveFailed;
        const char *text;
    } cases[] = {
        {"unusable record", false, "The instance record is not valid JSON"},
        {"failed save", true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        InstallResult result;
        result.items = {{Status::Installed, "http://h/a.jar", "/i/Mods/a.jar", {}}};
        result.recordWarning = "The instance record is not valid JSON";
        result.recordSaveFailed = c.saveFailed;
        EXPECT_EQ(outcomeText(result), c.text);
        EXPECT_EQ(outcomeSummary(result), c.text);
    }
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
