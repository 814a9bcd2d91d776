#include "app/OutcomeText.h"
#include "app/ProgressLines.h"
#include "install/DownloadStep.h"
#include "install/InstallResult.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace qs;
using Status = EntryResult::Status;

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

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
    // The failures as the download engine hands them over: curl tells the time a connection
    // took, which parts no cause.
    const auto fail = [&result](net::ErrorKind kind, const QString &reason, int times) {
        download::ItemResult failed;
        failed.url = "http://h/x.jar";
        failed.reason = reason;
        failed.kind = kind;
        failed.httpStatus = kind == net::ErrorKind::HttpStatus ? 404 : 0;
        for (int i = 0; i < times; ++i)
            result.items.append(fromDownload(failed).result);
    };
    using net::ErrorKind;
    fail(ErrorKind::HttpStatus, "HTTP/1.1 404 Not Found", 1);
    fail(ErrorKind::Connect,
         "Failed to connect to 127.0.0.1 port 9 after 3 ms: Couldn't connect to server", 2);
    fail(ErrorKind::Connect,
         "Failed to connect to 127.0.0.1 port 9 after 12 ms: Couldn't connect to server", 1);
    result.items.append({Status::Cancelled, "http://h/y.jar", {}, "Cancelled"});
    result.items.append({Status::Kept, "http://h/c.cfg", "/i/Config/c.cfg", "changed"});
    result.retirePending = 1;
    EXPECT_EQ(outcomeSummary(result),
              "4 files were not installed:\n"
              "3 files: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server\n"
              "Could not connect to h:80 for x.jar and 2 others. Check the network connection, "
              "or try again later.\n"
              "1 file: HTTP/1.1 404 Not Found\n"
              "h:80 has nothing at the address of x.jar: tell the pack's author.\n\n"
              "Cancelled: 1 file was not started or finished.\n\n"
              "1 file kept as you changed them since they were installed.\n\n"
              "1 file the catalogue no longer lists will be removed once an update completes "
              "without failures.");
    // Beyond the causes shown, the rest are counted together.
    EXPECT_EQ(outcomeSummary(result, 1).section(u'\n', 0, 3),
              "4 files were not installed:\n"
              "3 files: Failed to connect to 127.0.0.1 port 9: Couldn't connect to server\n"
              "Could not connect to h:80 for x.jar and 2 others. Check the network connection, "
              "or try again later.\n"
              "1 file: other causes");
    // A cause too long for a line is cut.
    InstallResult longCause;
    longCause.items.append({Status::Failed, "http://h/z.jar", {}, QString(5000, u'x')});
    for (const QString &line : outcomeSummary(longCause).split(u'\n'))
        EXPECT_LT(line.size(), 200);
    EXPECT_EQ(outcomeSummary({}), "");
}

// Every cause of a failed file gets a line under it naming the entry or the server and what to
// do, decided by the kind (and status), the same words under another kind deciding nothing.
TEST(FailureAdvice, EveryCauseNamesTheEntryOrTheServerAndWhatToDo)
{
    using Kind = net::ErrorKind;
    const QString entry = QStringLiteral("Lantern");
    const QString host = QStringLiteral("mods.example.org:443");
    const struct
    {
        const char *name;
        Kind kind;
        int status;
        const char *names; // "entry", "host" or "both"
        const char *todo;
    } cases[] = {
        {"a malformed hash (install's own)", Kind::None, 0, "entry", "tell the pack's author."},
        {"a path refused", Kind::Other, 0, "entry", "tell the pack's author."},
        {"no connection", Kind::Connect, 0, "both", "try again later."},
        {"no answer in time", Kind::Timeout, 0, "both", "Try again later."},
        {"a stalled server", Kind::ReadTimeout, 0, "both", "tell the pack's author."},
        {"too slow", Kind::Deadline, 0, "both", "Try again later."},
        {"a cut body", Kind::CutBody, 0, "both", "Try again later."},
        {"an untrusted certificate", Kind::Tls, 0, "host", "SSL_CERT_FILE."},
        {"other bytes than declared", Kind::Checksum, 0, "entry", "tell the pack's author."},
        {"a file that cannot be written", Kind::Write, 0, "entry", "permissions."},
        {"404", Kind::HttpStatus, 404, "both", "tell the pack's author."},
        {"410", Kind::HttpStatus, 410, "both", "tell the pack's author."},
        {"503", Kind::HttpStatus, 503, "both", "tell the pack's author."},
        {"403", Kind::HttpStatus, 403, "both", "tell the pack's author."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString line =
            failureAdvice({c.kind, QStringLiteral("Read timed out."), c.status}, entry, host);
        ASSERT_FALSE(line.isEmpty());
        EXPECT_FALSE(line.contains(u'\n'));
        const QString names = QString::fromLatin1(c.names);
        if (names != "host") {
            EXPECT_TRUE(line.contains(entry)) << line.toStdString();
        }
        if (names != "entry") {
            EXPECT_TRUE(line.contains(host)) << line.toStdString();
        }
        EXPECT_TRUE(line.endsWith(QString::fromLatin1(c.todo))) << line.toStdString();
    }
    // Without a server to name, the entry stands in its place.
    EXPECT_TRUE(failureAdvice({Kind::Connect, {}, 0}, entry, {}).contains(entry));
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
                                      "1 file: HTTP/1.1 404 Not Found\n"
                                      "f.jar: the catalogue's entry cannot be installed as it "
                                      "is; tell the pack's author.\n\n"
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

struct SizeCase
{
    double value;
    const char *size;      // in a locale with "." as decimal separator
    const char *sizeComma; // in a locale with ","
    const char *rate;
};

const SizeCase kSizes[] = {
    {0, "0 bytes", "0 bytes", "0 bytes/sec"},
    {999, "999 bytes", "999 bytes", "999 bytes/sec"},
    {1000, "1.00 Kb", "1,00 Kb", "1.00 Kb/sec"},
    {1500, "1.50 Kb", "1,50 Kb", "1.50 Kb/sec"},
    {812340, "812.34 Kb", "812,34 Kb", "812.34 Kb/sec"},
    {999999, "1000.00 Kb", "1000,00 Kb", "1000.00 Kb/sec"},
    {1000000, "1.00 Mb", "1,00 Mb", "1.00 Mb/sec"},
    {1500000, "1.50 Mb", "1,50 Mb", "1.50 Mb/sec"},
    {209715200, "209.72 Mb", "209,72 Mb", "209.72 Mb/sec"},
    {5000000000, "5000.00 Mb", "5000,00 Mb", "5000.00 Mb/sec"},
};

TEST(FormatSize, DecimalUnitsTwoDecimalsNoGrouping)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const SizeCase &c : kSizes) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(formatSize(qint64(c.value), english), c.size);
        EXPECT_EQ(formatSize(qint64(c.value), german), c.sizeComma);
        EXPECT_EQ(formatRate(c.value, english), c.rate);
    }
}

TEST(FormatRate, BelowOneThousandIsTheWholeNumberCut)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(formatRate(999.9, english), "999 bytes/sec");
    EXPECT_EQ(formatRate(12.5, english), "12 bytes/sec");
    EXPECT_EQ(formatRate(1234.567, QLocale(QLocale::French, QLocale::France)), "1,23 Kb/sec");
}

TEST(ProgressLines, AreBuiltFromTheirPieces)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    job::Progress p;
    p.fileNumber = 2;
    p.fileCount = 5;
    p.fileName = "name.jar";
    p.host = "example.com:8080";
    p.received = 1500000;
    p.total = 3000000;
    p.bytesPerSecond = 812340;
    EXPECT_EQ(fileLine(p), "File : 2 of 5: name.jar from example.com:8080");
    EXPECT_EQ(progressLine(p, english), "Progress : 1.50 Mb of 3.00 Mb");
    EXPECT_EQ(rateLine(p, english), "Transfer rate : 812.34 Kb/sec");

    p.total = -1;
    EXPECT_EQ(progressLine(p, english), "Progress : 1.50 Mb");

    p.fileNumber = 1;
    p.fileCount = 1;
    p.host = "example.com";
    EXPECT_EQ(fileLine(p), "File : name.jar from example.com");
}

} // namespace
