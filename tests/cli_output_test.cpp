#include "cli/Arguments.h"
#include "cli/Output.h"
#include "cli/ProgressReporter.h"
#include "run/ProgressText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <variant>

using namespace qs::cli;

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
using qs::EntryResult;
using Status = EntryResult::Status;

namespace {

QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// A command line that must be refused, with the message and the command whose help it names.
struct UsageCase
{
    const char *name;
    QStringList args;
    const char *message, *command;
};

void expectUsageError(const UsageCase &c)
{
    SCOPED_TRACE(c.name);
    try {
        parseArguments(c.args);
        ADD_FAILURE() << "no usage error";
    } catch (const UsageError &error) {
        EXPECT_EQ(error.message, QString::fromUtf8(c.message));
        EXPECT_EQ(error.command, QString::fromUtf8(c.command));
    }
}

// The options of the command `text` parses as; a failure when it is another command.
template <typename T> T parsedAs(const char *text)
{
    const Command parsed = parseArguments(words(text));
    if (const T *options = std::get_if<T>(&parsed))
        return *options;
    ADD_FAILURE() << text << ": another command";
    return {};
}

template <typename T> bool isA(const Command &command)
{
    return std::holds_alternative<T>(command);
}

} // namespace

TEST(CliArguments, ParsesCommandsAndOptions)
{
    struct Case
    {
        const char *name;
        const char *args;
        bool (*command)(const Command &);
        const char *topic, *catalogue, *instance;
    };
    const Case cases[] = {
        {"no arguments", "", isA<HelpArguments>, "", "", ""},
        {"help option", "--help", isA<HelpArguments>, "", "", ""},
        {"help word with topic", "help install", isA<HelpArguments>, "install", "", ""},
        {"command help", "list -h", isA<HelpArguments>, "list", "", ""},
        {"version", "--version", isA<VersionArguments>, "", "", ""},
        {"list", "list", isA<ListArguments>, "", "", ""},
        {"list with catalogue", "list --catalogue http://h/m.xml", isA<ListArguments>, "",
         "http://h/m.xml", ""},
        {"install, = form", "install --instance=/i --catalogue=http://h/", isA<InstallArguments>,
         "", "http://h/", "/i"},
        {"install, last option wins", "install --instance /a --instance /b", isA<InstallArguments>,
         "", "", "/b"},
        {"install, remembered instance", "install", isA<InstallArguments>, "", "", ""},
        {"instances", "instances --json", isA<InstancesArguments>, "", "", ""},
        {"instances help", "instances --help", isA<HelpArguments>, "instances", "", ""},
        {"help word for instances", "help instances", isA<HelpArguments>, "instances", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Command parsed = parseArguments(words(c.args));
        EXPECT_TRUE(c.command(parsed));
        const auto *help = std::get_if<HelpArguments>(&parsed);
        const auto *list = std::get_if<ListArguments>(&parsed);
        const auto *install = std::get_if<InstallArguments>(&parsed);
        EXPECT_EQ(help ? help->topic : QString(), QString::fromUtf8(c.topic));
        EXPECT_EQ(list      ? list->source.catalogue
                  : install ? install->source.catalogue
                            : QString(),
                  QString::fromUtf8(c.catalogue));
        EXPECT_EQ(install ? install->instance : QString(), QString::fromUtf8(c.instance));
    }
}

TEST(CliArguments, RejectsWhatCannotRun)
{
    const UsageCase cases[] = {
        {"unknown command", words("frobnicate"), "unknown command 'frobnicate'", ""},
        {"unknown top option", words("--verbose list"), "unknown option '--verbose'", ""},
        {"unknown option", words("list --bogus"), "unknown option '--bogus'", "list"},
        {"instance is install only", words("list --instance /i"), "unknown option '--instance'",
         "list"},
        {"stray argument", words("list extra"), "unexpected argument 'extra'", "list"},
        {"missing value", words("list --catalogue"), "option '--catalogue' needs a value", "list"},
        {"empty value", {"install", "--instance="}, "option '--instance' needs a value", "install"},
        {"unknown option after Qt's", words("-platform offscreen --foo"), "unknown option '--foo'",
         ""},
        {"stray word after Qt's", words("-style fusion extra"), "unexpected argument 'extra'", ""},
        {"help for nothing", words("help frobnicate"), "no help for 'frobnicate'", ""},
        {"version with extra", words("--version now"), "unexpected argument 'now'", ""},
        {"instances takes no word", words("instances all"), "unexpected argument 'all'",
         "instances"},
        {"instances, mistyped option", words("instances --jsn"),
         "unknown option '--jsn'; did you mean '--json'?", "instances"},
        {"a mistyped instances", words("instance"),
         "unknown command 'instance'; did you mean 'instances'?", ""},
    };
    for (const UsageCase &c : cases)
        expectUsageError(c);
}

// A mistyped command or option names the one meant, when one is close; the text before the
// suggestion and the command whose help it points at stay as they were.
TEST(CliArguments, AMistypedWordNamesTheOneMeant)
{
    const UsageCase cases[] = {
        {"command, one letter left out", words("lst"),
         "unknown command 'lst'; did you mean 'list'?", ""},
        {"command cut short", words("instal --instance /i"),
         "unknown command 'instal'; did you mean 'install'?", ""},
        {"command in capitals", words("LIST"), "unknown command 'LIST'; did you mean 'list'?", ""},
        {"command, two letters swapped", words("catalgoue make d"),
         "unknown command 'catalgoue'; did you mean 'catalogue'?", ""},
        {"install option without its dash", words("install --dryrun"),
         "unknown option '--dryrun'; did you mean '--dry-run'?", "install"},
        {"option with one dash", words("install -no-remove"),
         "unknown option '-no-remove'; did you mean '--no-remove'?", "install"},
        {"option with a value", words("install --instanse=/i"),
         "unknown option '--instanse=/i'; did you mean '--instance'?", "install"},
        {"option cut short", words("install --allow"),
         "unknown option '--allow'; did you mean '--allow-empty'?", "install"},
        {"list's own options", words("list --jsno"),
         "unknown option '--jsno'; did you mean '--json'?", "list"},
        {"program option", words("--verison"),
         "unknown option '--verison'; did you mean '--version'?", ""},
        {"catalogue command", words("catalogue mkae d"),
         "unknown catalogue command 'mkae' (make, check, stamp or import); did you mean 'make'?",
         "catalogue"},
        {"check option", words("catalogue check f.xml --fecth"),
         "unknown option '--fecth'; did you mean '--fetch'?", "catalogue"},
        {"make option", words("catalogue make d --base-ulr http://h/"),
         "unknown option '--base-ulr'; did you mean '--base-url'?", "catalogue"},
        // Nothing is offered when no word is near enough to be the one meant.
        {"far from every command", words("frobnicate"), "unknown command 'frobnicate'", ""},
        {"short and unknown", words("install -x"), "unknown option '-x'", "install"},
        {"another command's option", words("list --instance /i"), "unknown option '--instance'",
         "list"},
        {"close to no option", words("install --verbose"), "unknown option '--verbose'", "install"},
    };
    for (const UsageCase &c : cases)
        expectUsageError(c);
}

TEST(CliArguments, ClosestMatchOffersOnlyANearWord)
{
    const QStringList options = {QStringLiteral("--catalogue"), QStringLiteral("--catalogue-key"),
                                 QStringLiteral("--jobs"), QStringLiteral("--json")};
    const struct
    {
        const char *typed, *meant;
    } cases[] = {
        {"--catalog", "--catalogue"},         // a beginning: the shortest word it begins
        {"--catalogue-k", "--catalogue-key"}, // only one begins so
        {"--jsn", "--json"},                  // one letter left out
        {"--josn", "--json"},                 // two neighbours swapped: one edit
        {"--jbos", "--jobs"},
        {"--jo", ""},   // two letters: too few to go by a beginning; both are two edits away
        {"--j", ""},    // one letter is too little to go by
        {"--xyzw", ""}, // four edits from "--json"
        {"", ""},
        {"--json", "--json"}, // an exact word is its own match
    };
    for (const auto &c : cases)
        EXPECT_EQ(closestMatch(QString::fromUtf8(c.typed), options), QString::fromUtf8(c.meant))
            << c.typed;
}

// The pack choices of install: the side, single entries in the order given, and every optional
// entry at once; what cannot be meant is refused before anything is fetched.
TEST(CliArguments, InstallTakesThePackChoices)
{
    const InstallArguments parsed = parsedAs<InstallArguments>(
        "install --side Server --with Minimap --without=Shaders --with Lib --all-optional");
    EXPECT_EQ(parsed.side, qs::Side::Server);
    EXPECT_EQ(parsed.allOptional, true);
    const QList<std::pair<QString, bool>> chosen{
        {"Minimap", true}, {"Shaders", false}, {"Lib", true}};
    EXPECT_EQ(parsed.choose, chosen);
    const InstallArguments plain =
        parsedAs<InstallArguments>("install --side=client --no-optional --no-optional");
    EXPECT_EQ(plain.side, qs::Side::Client);
    EXPECT_EQ(plain.allOptional, false);
    const InstallArguments none = parsedAs<InstallArguments>("install");
    EXPECT_EQ(none.side, std::nullopt);
    EXPECT_EQ(none.allOptional, std::nullopt);
    EXPECT_TRUE(none.choose.isEmpty());

    const UsageCase cases[] = {
        {"side both", words("install --side both"),
         "option '--side' takes client or server, not 'both'", "install"},
        {"side unknown", words("install --side=sever"),
         "option '--side' takes client or server, not 'sever'", "install"},
        {"side without a value", words("install --side"), "option '--side' needs a value",
         "install"},
        {"with without a title",
         {"install", "--with="},
         "option '--with' needs a value",
         "install"},
        {"all and none", words("install --all-optional --no-optional"),
         "options '--all-optional' and '--no-optional' exclude each other", "install"},
        {"none and all", words("install --no-optional --all-optional"),
         "options '--all-optional' and '--no-optional' exclude each other", "install"},
        {"choices are install's", words("list --side server"), "unknown option '--side'", "list"},
        {"a mistyped choice", words("install --witout Shaders"),
         "unknown option '--witout'; did you mean '--without'?", "install"},
    };
    for (const UsageCase &c : cases)
        expectUsageError(c);
}

TEST(CliArguments, JsonIsTakenByListInstallAndCheck)
{
    EXPECT_TRUE(parsedAs<ListArguments>("list --json").json);
    EXPECT_TRUE(parsedAs<InstallArguments>("install --json").json);
    EXPECT_TRUE(parsedAs<CatalogueCheckArguments>("catalogue check f.xml --json").json);
    EXPECT_THROW(parseArguments(words("catalogue make d --base-url http://h/ --json")), UsageError);
}

TEST(CliArguments, CommandWordsAndOwnOptionsLeaveTheWindowAlone)
{
    EXPECT_FALSE(isCommandLine({}));
    EXPECT_FALSE(isCommandLine(words("-platform offscreen")));
    EXPECT_FALSE(isCommandLine(words("--style fusion")));
    EXPECT_FALSE(isCommandLine(words("-style=fusion -reverse --qwindowtitle Mods -widgetcount")));
    for (const char *args :
         {"list", "install --instance /i", "help", "--help", "-h", "--version", "instal", "--foo",
          "-platform offscreen --foo", "-style fusion extra", "-platform=offscreen", "-"})
        EXPECT_TRUE(isCommandLine(words(args))) << args;
    EXPECT_EQ(strayWindowArgument(words("-platform offscreen --foo -style x")), "--foo");
    EXPECT_EQ(strayWindowArgument(words("-platform offscreen")), QString());
}

TEST(CliOutput, EscapesTheFourSpecialCharacters)
{
    EXPECT_EQ(escapeField(QStringLiteral("a\\b\tc\rd\ne")), QStringLiteral("a\\\\b\\tc\\rd\\ne"));
    EXPECT_EQ(escapeField(QStringLiteral("Café \"q\" / ok")), QStringLiteral("Café \"q\" / ok"));
    EXPECT_EQ(tableLine({QStringLiteral("x\ty"), QString(), QStringLiteral("z")}),
              QStringLiteral("x\\ty\t\tz\n"));
    EXPECT_EQ(listHeader(),
              QStringLiteral("Name\tVersion\tFile Name\tFile Type\tDescription\tSide\tOptional\n"));
    EXPECT_EQ(escapeField(QStringLiteral("\x1b[31m\\x") + QChar(0) + QChar(0x85)),
              QStringLiteral("\\x1B[31m\\\\x\\x00\\x85"));
}

TEST(CliOutput, DisplayTextFollowsTheErrorBoxFullStopRule)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("HTTP/1.1 404 Not Found"), QStringLiteral("HTTP/1.1 404 Not Found.")},
        {QStringLiteral("Read timed out."), QStringLiteral("Read timed out.")},
        {QStringLiteral("Ends with a digit 7"), QStringLiteral("Ends with a digit 7.")},
        {QStringLiteral("Ends with a bracket)"), QStringLiteral("Ends with a bracket)")},
        {QStringLiteral("Ends with a blank "), QStringLiteral("Ends with a blank ")},
        {QString(), QString()},
        {QStringLiteral("Socket Error # 10061\r\nConnection refused."),
         QStringLiteral("Socket Error # 10061\nConnection refused.")},
        {QStringLiteral("HTTP/1.1 500 \x1b]0;x\x07\tlone\rcr"),
         QStringLiteral("HTTP/1.1 500 \\x1B]0;x\\x07\\x09lone\\x0Dcr.")},
    };
    for (const auto &[message, shown] : cases)
        EXPECT_EQ(consoleText(message), shown) << message.toStdString();
}

TEST(CliOutput, ItemLinesAndSummary)
{
    const QList<EntryResult> items = {
        {Status::Installed, QStringLiteral("http://h/a.jar"), QStringLiteral("/i/Mods/a.jar"), {}},
        {Status::Failed, QStringLiteral("http://h/b.jar"), QStringLiteral("/i/Mods/b.jar"),
         QStringLiteral("HTTP/1.1 404 Not Found")},
        {Status::Skipped, QStringLiteral("http://h/c"), {}, QStringLiteral("line\r\nbreak")},
    };
    EXPECT_EQ(itemLine(items[0]), QStringLiteral("ok\t/i/Mods/a.jar\n"));
    EXPECT_EQ(itemLine(items[1]),
              QStringLiteral("failed\thttp://h/b.jar\tHTTP/1.1 404 Not Found\n"));
    EXPECT_EQ(itemLine(items[2]), QStringLiteral("skipped\thttp://h/c\tline\\r\\nbreak\n"));
    EXPECT_EQ(
        summaryLine(items, false),
        QStringLiteral("1 installed, 0 up to date, 0 kept, 0 removed, 1 failed, 1 skipped\n"));
    EXPECT_EQ(
        summaryLine({}, true),
        QStringLiteral(
            "0 installed, 0 up to date, 0 kept, 0 removed, 0 failed, 0 skipped, cancelled\n"));
}

// An item a cancel stopped counts as failed while it downloaded, as skipped before it started.
TEST(CliOutput, CountsLineCountsACancelAsAFailureOrASkip)
{
    const EntryResult installed{Status::Installed, "http://h/a.jar", "a.jar", {}};
    const EntryResult failed{Status::Failed, "http://h/b.jar", "b.jar", "x"};
    const EntryResult upToDate{Status::UpToDate, "http://h/c.jar", "c.jar", {}};
    const EntryResult removed{Status::Removed, "http://h/d.jar", "d.jar", {}};
    const EntryResult cancelled{Status::Cancelled, "http://h/e.jar", "e.jar", "Cancelled"};
    EXPECT_EQ(countsLine({installed, upToDate, removed, cancelled, failed}),
              "1 installed, 1 up to date, 0 kept, 1 removed, 2 failed, 0 skipped");
    EXPECT_EQ(countsLine({installed, removed}, true),
              "1 to download, 0 up to date, 0 kept, 1 to remove, 0 failed, 0 skipped");
}

// The entries a cancel stopped before they began are counted in one line; the dropped files
// --no-remove kept are listed each with its own first word.
TEST(CliOutput, NotStartedAndKeptDroppedLines)
{
    const EntryResult notStarted{
        Status::NotStarted, QStringLiteral("http://h/a.jar"), {}, qs::cancelledBeforeStartReason()};
    const EntryResult unknownType{
        Status::Skipped, QStringLiteral("http://h/b"), {}, QStringLiteral("Unknown mod type")};
    const EntryResult stopped{
        Status::Cancelled, QStringLiteral("http://h/c.jar"), {}, qs::cancelledBeforeStartReason()};
    EXPECT_TRUE(isNotStarted(notStarted));
    EXPECT_FALSE(isNotStarted(unknownType));
    EXPECT_FALSE(isNotStarted(stopped)); // it had begun: it keeps its own failed line

    const std::pair<qsizetype, const char *> counts[] = {
        {0, ""}, {1, "1 entry not started\n"}, {2, "2 entries not started\n"}};
    for (const auto &[count, line] : counts)
        EXPECT_EQ(notStartedLine(count), QString::fromUtf8(line)) << count;

    EXPECT_EQ(keptDroppedLine(QStringLiteral("/i/Mods/old\tab.jar")),
              QStringLiteral("kept-dropped\t/i/Mods/old\\tab.jar\n"));
}

TEST(CliOutput, EveryJsonRecordCarriesItsFormatAndTheEntrysIndexAndTitle)
{
    const auto parsed = [](const QString &line) {
        EXPECT_TRUE(line.endsWith(u'\n'));
        EXPECT_EQ(line.count(u'\n'), 1);
        return QJsonDocument::fromJson(line.toUtf8()).object();
    };
    const EntryResult installed{
        Status::Installed, QStringLiteral("http://h/a.jar"), QStringLiteral("/i/Mods/a.jar"), {}};
    const QJsonObject entry = parsed(jsonItemLine(installed, 3, QStringLiteral("Lantern")));
    EXPECT_EQ(entry[QStringLiteral("format")], QJsonValue(1));
    EXPECT_EQ(entry[QStringLiteral("index")], QJsonValue(3));
    EXPECT_EQ(entry[QStringLiteral("title")], QJsonValue(QStringLiteral("Lantern")));
    EXPECT_EQ(entry[QStringLiteral("status")], QJsonValue(QStringLiteral("ok")));

    // A retired file and a kept dropped file belong to no entry.
    const EntryResult removed{
        Status::Removed, QStringLiteral("http://h/old.jar"), QStringLiteral("/i/Mods/old.jar"), {}};
    for (const QJsonObject &file :
         {parsed(jsonItemLine(removed, std::nullopt, QStringLiteral("x"))),
          parsed(jsonKeptDroppedLine(QStringLiteral("/i/Mods/old.jar")))}) {
        EXPECT_EQ(file[QStringLiteral("format")], QJsonValue(1));
        EXPECT_EQ(file[QStringLiteral("type")], QJsonValue(QStringLiteral("entry")));
        EXPECT_TRUE(file[QStringLiteral("index")].isNull());
        EXPECT_TRUE(file[QStringLiteral("title")].isNull());
        EXPECT_EQ(file[QStringLiteral("path")], QJsonValue(QStringLiteral("/i/Mods/old.jar")));
    }
    EXPECT_EQ(parsed(jsonKeptDroppedLine(QStringLiteral("/p")))[QStringLiteral("status")],
              QJsonValue(QStringLiteral("kept-dropped")));

    EXPECT_EQ(parsed(jsonSummaryLine({}))[QStringLiteral("format")], QJsonValue(1));

    const QJsonObject listed = parsed(jsonListLine(
        0, {QStringLiteral("Lantern"), QStringLiteral("1.2"), QStringLiteral("lantern.jar"),
            QStringLiteral("Mod"), QStringLiteral("Light\nin caves"),
            QStringLiteral("http://h/lantern.jar")}));
    EXPECT_EQ(listed,
              (QJsonObject{{QStringLiteral("format"), 1},
                           {QStringLiteral("type"), QStringLiteral("entry")},
                           {QStringLiteral("index"), 0},
                           {QStringLiteral("title"), QStringLiteral("Lantern")},
                           {QStringLiteral("name"), QStringLiteral("Lantern")},
                           {QStringLiteral("version"), QStringLiteral("1.2")},
                           {QStringLiteral("fileName"), QStringLiteral("lantern.jar")},
                           {QStringLiteral("fileType"), QStringLiteral("Mod")},
                           {QStringLiteral("description"), QStringLiteral("Light\nin caves")},
                           {QStringLiteral("url"), QStringLiteral("http://h/lantern.jar")},
                           {QStringLiteral("side"), QStringLiteral("both")},
                           {QStringLiteral("optional"), QStringLiteral("no")},
                           {QStringLiteral("requires"), QJsonArray()},
                           {QStringLiteral("path"), QString()}}));
}

TEST(CliOutput, FormatSizeUsesDecimalUnits)
{
    EXPECT_EQ(formatSize(0), QStringLiteral("0 bytes"));
    EXPECT_EQ(formatSize(999), QStringLiteral("999 bytes"));
    EXPECT_EQ(formatSize(1500), QStringLiteral("1.50 kB"));
    EXPECT_EQ(formatSize(2'000'000), QStringLiteral("2.00 MB"));
    EXPECT_EQ(formatSize(1.2e9), QStringLiteral("1.20 GB"));
}

TEST(CliProgress, BarShowsTheBatchAndFitsItsWidth)
{
    qs::download::Progress progress;
    progress.fileNumber = 3;
    progress.fileCount = 12;
    progress.filesDone = 2;
    progress.fileName = QStringLiteral("big-biomes-forge-1.20.1-extended-edition.jar");
    progress.received = 500'000;
    progress.total = 1'000'000;
    progress.bytesPerSecond = 2'500'000;
    progress.batchReceived = 3'000'000;
    progress.batchTotal = 12'000'000;
    progress.batchBytesPerSecond = 2'000'000;
    // 38 s to go.
    EXPECT_EQ(ProgressReporter::barText(progress, 120, 38),
              QStringLiteral("[####                ] 3/12 3.00 MB of 12.00 MB 2.00 MB/s 0:38 left "
                             "big-biomes-forge-1.20.1-extended-edition.jar"));
    EXPECT_EQ(ProgressReporter::barText(progress, 79, 38),
              QStringLiteral("[####                ] 3/12 3.00 MB of 12.00 MB 2.00 MB/s 0:38 left "
                             "big-bi\u2026.jar"));
    // At 60 columns (59 usable) the bar narrows and the rate goes before the name does.
    EXPECT_EQ(ProgressReporter::barText(progress, 59, 38),
              QStringLiteral("[##        ] 3/12 3.00 MB of 12.00 MB 0:38 left big-bi\u2026.jar"));
    // Under a rate limit the cap follows the rate, in the words the window uses too.
    EXPECT_EQ(ProgressReporter::barText(progress, 200, 38, qint64(2) << 20),
              QStringLiteral("[####                ] 3/12 3.00 MB of 12.00 MB 2.00 MB/s (") +
                  qs::rateCapText(qint64(2) << 20) +
                  QStringLiteral(") 0:38 left big-biomes-forge-1.20.1-extended-edition.jar"));
    EXPECT_EQ(qs::rateCapText(qint64(2) << 20), QStringLiteral("cap 2.10 MB/s"));
    for (int width : {200, 79, 59, 40, 30, 20}) {
        const QString line = ProgressReporter::barText(progress, width, 38);
        EXPECT_LE(line.size(), width) << width;
        EXPECT_TRUE(line.contains(QStringLiteral("3/12"))) << line.toStdString();
    }

    // No time left before it can be told; the file's own bytes before the batch has any.
    progress.batchReceived = 0;
    progress.batchTotal = -1;
    progress.batchBytesPerSecond = 0;
    progress.total = -1;
    progress.fileName = QStringLiteral("a.jar");
    EXPECT_EQ(ProgressReporter::barText(progress, 79),
              QStringLiteral("[###                 ] 3/12 500.00 kB 2.50 MB/s a.jar"));

    // Several files in flight are named together, with a passing remark.
    progress.inFlight = {QStringLiteral("a.jar"), QStringLiteral("b.jar")};
    progress.note = QStringLiteral("retrying in 2 s (503 Service Unavailable)");
    EXPECT_EQ(ProgressReporter::barText(progress, 200),
              QStringLiteral("[###                 ] 3/12 500.00 kB 2.50 MB/s a.jar, b.jar: "
                             "retrying in 2 s (503 Service Unavailable)"));
}

// Without a terminal each file gets one line when it starts; a report between files, when
// none is in flight, names none and prints nothing.
TEST(ProgressLines, NameEachFileOnceAndNeverAnEmptyOne)
{
    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ProgressReporter reporter(stream, false);
    qs::download::Progress progress;
    progress.fileCount = 3;
    progress.fileNumber = 1;
    progress.fileName = QStringLiteral("a.jar");
    progress.host = QStringLiteral("example.org");
    reporter.update(progress);
    reporter.update(progress);
    progress.fileNumber = 2;
    progress.fileName.clear();
    progress.host.clear();
    reporter.update(progress);
    progress.fileName = QStringLiteral("b.jar");
    progress.host = QStringLiteral("example.org");
    reporter.update(progress);
    std::rewind(stream);
    QByteArray written;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        written.append(buffer, qsizetype(n));
    std::fclose(stream);
    EXPECT_EQ(written, QByteArray("downloading 1 of 3: a.jar from example.org\n"
                                  "downloading 2 of 3: b.jar from example.org\n"));
}

// The options of a signed catalogue's freshness: install --allow-older, and the root attributes
// that catalogue make and catalogue stamp set.
TEST(CliArguments, FreshnessOptionsOfInstallMakeAndStamp)
{
    EXPECT_TRUE(parsedAs<InstallArguments>("install --allow-older").allowOlder);
    EXPECT_FALSE(parsedAs<InstallArguments>("install").allowOlder);

    const CatalogueStampArguments stamp = parsedAs<CatalogueStampArguments>(
        "catalogue stamp m.xml --serial 7 --expires 14d --pack-id lantern");
    EXPECT_EQ(stamp.file, QStringLiteral("m.xml"));
    EXPECT_EQ(stamp.freshness.serial, QStringLiteral("7"));
    EXPECT_EQ(stamp.freshness.expires, QStringLiteral("14d"));
    EXPECT_EQ(stamp.freshness.packId, QStringLiteral("lantern"));
    const CatalogueMakeArguments make = parsedAs<CatalogueMakeArguments>(
        "catalogue make d --base-url http://h/ --expires=2027-01-05 --serial 3");
    EXPECT_EQ(make.freshness.expires, QStringLiteral("2027-01-05"));
    EXPECT_EQ(make.freshness.serial, QStringLiteral("3"));

    const UsageCase cases[] = {
        {"stamp without a file", words("catalogue stamp"), "missing the catalogue FILE",
         "catalogue"},
        {"stamp with check's option", words("catalogue stamp m.xml --fetch"),
         "unknown option '--fetch'", "catalogue"},
        {"stamp option mistyped", words("catalogue stamp m.xml --seriel 3"),
         "unknown option '--seriel'; did you mean '--serial'?", "catalogue"},
        {"check with stamp's option", words("catalogue check m.xml --serial 3"),
         "unknown option '--serial'", "catalogue"},
        {"allow-older is install's", words("list --allow-older"), "unknown option '--allow-older'",
         "list"},
        {"stamp with two files", words("catalogue stamp a.xml b.xml"),
         "unexpected argument 'b.xml'", "catalogue"},
    };
    for (const UsageCase &c : cases)
        expectUsageError(c);
}

// cache --info's sizes: units of 1024 with one decimal, the same whatever the locale.
TEST(CliOutput, SizesForPeople)
{
    const struct
    {
        qint64 bytes;
        const char *shown;
    } cases[] = {
        {0, "0 bytes"},
        {6, "6 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {qint64(2) << 30, "2.0 GiB"},
        {(qint64(5) << 40) + 1, "5.0 TiB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sizeForPeople(c.bytes), QLatin1String(c.shown)) << c.bytes;
}
