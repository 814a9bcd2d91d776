#include "TestConfig.h"
#include "platform/fs/FileLock.h"
#include "support/BuildPaths.h"
#include "support/Catalogue.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/Program.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qs::test;

namespace {

Outcome quarrystone(const QStringList &args, const QString &program = qs::test::quarrystoneExe())
{
    return runProgram(program, args);
}

// Lines of the install report: each split into its tab-separated fields.
QList<QStringList> reportLines(const QString &out)
{
    QList<QStringList> lines;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts))
        lines.append(line.split(u'\t'));
    return lines;
}

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

class CliTest : public TempDirTest
{
protected:
    LoopbackServer m_server;

    QString serve(const QByteArray &xml)
    {
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(xml, "application/xml"));
        return m_server.url(QStringLiteral("/mods.xml"));
    }
    QString instance() const { return tempPath(); }
};

} // namespace

TEST_F(CliTest, ListPrintsTheGridAsTabSeparatedLinesWithEscapes)
{
    const QString url = serve(catalogue({
        mod(QStringLiteral("Back\\slash"), QStringLiteral("Mod"), QStringLiteral("http://h/a.jar"),
            QStringLiteral("<Version>1.0\tbeta</Version><FileName>a.jar</FileName>"
                           "<Description>line one\nline two&#13;</Description>")),
        mod(QStringLiteral("Café Lumière"), QStringLiteral("Texture"), QStringLiteral("http://h/b"),
            QStringLiteral("<Version>2</Version><FileName>b.zip</FileName>"
                           "<Description>Ünïcode — ok</Description>")),
        mod(QStringLiteral("Bare"), QStringLiteral("Config"), QStringLiteral("http://h/c")),
    }));

    const Outcome run = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"), url});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(
        run.out,
        QStringLiteral("Name\tVersion\tFile Name\tFile Type\tDescription\tSide\tOptional\n"
                       "Back\\\\slash\t1.0\\tbeta\ta.jar\tMod\tline one\\nline two\\r\tboth\tno\n"
                       "Café Lumière\t2\tb.zip\tTexture\tÜnïcode — ok\tboth\tno\n"
                       "Bare\t\t\tConfig\t\tboth\tno\n"));
}

// `list` reads the catalogue's bytes as the window decodes its text: UTF-8 as it came (a
// byte-order mark skipped), other charsets and broken UTF-8 decoded first.
TEST_F(CliTest, ListReadsTheCatalogueInItsEncoding)
{
    const QByteArray body = "<Mods><ModList><Mod Title=\"Caf\xC3\xA9\"><ModType>Mod</ModType>"
                            "</Mod></ModList></Mods>";
    const QByteArray latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Mods><ModList>"
        "<Mod Title=\"Caf\xE9\"><ModType>Mod</ModType></Mod></ModList></Mods>";
    const struct
    {
        const char *name;
        QByteArray body;
        QByteArray contentType;
        QString title;
    } cases[] = {
        {"UTF-8", body, "application/xml", QStringLiteral("Café")},
        {"byte-order mark", "\xEF\xBB\xBF" + body, "application/xml", QStringLiteral("Café")},
        {"byte-order mark, named charset", "\xEF\xBB\xBF" + body, "text/html; charset=utf-8",
         QStringLiteral("Café")},
        {"declared Latin-1", latin1, "application/xml", QStringLiteral("Café")},
        {"Latin-1 by its type", QByteArray(body).replace("\xC3\xA9", "\xE9"),
         "text/xml; charset=iso-8859-1", QStringLiteral("Café")},
        {"broken UTF-8", QByteArray(body).replace("\xC3\xA9", "\xE9"), "application/xml",
         QStringLiteral("Caf\uFFFD")},
    };
    for (const auto &c : cases) {
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(c.body, c.contentType));
        const Outcome run = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"),
                                         m_server.url(QStringLiteral("/mods.xml"))});
        EXPECT_EQ(run.exitCode, 0) << c.name << run.err.toStdString();
        EXPECT_EQ(run.out.section(u'\n', 1), c.title + QStringLiteral("\t\t\tMod\t\tboth\tno\n"))
            << c.name;
    }
}

// The pack choices in the catalogue's words, whatever their case and blanks; a word the
// program does not know as it stands, so that the author sees it.
TEST_F(CliTest, ListShowsEachEntrysSideOptionalAndRequirements)
{
    const QString url = serve(catalogue({
        mod(QStringLiteral("Minimap"), QStringLiteral("Mod"), QStringLiteral("http://h/m.jar"),
            QStringLiteral("<Side> Client </Side>")),
        mod(QStringLiteral("Shaders"), QStringLiteral("Mod"), QStringLiteral("http://h/s.jar"),
            QStringLiteral("<Optional>OFF</Optional><Requires>Lib</Requires>"
                           "<Requires> </Requires><Requires> Core </Requires>")),
        mod(QStringLiteral("Odd"), QStringLiteral("Mod"), QStringLiteral("http://h/o.jar"),
            QStringLiteral("<Side>sideways</Side><Optional>on</Optional>")),
    }));

    const Outcome text = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"), url});
    const Outcome json = quarrystone(
        {QStringLiteral("list"), QStringLiteral("--catalogue"), url, QStringLiteral("--json")});

    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_EQ(text.out.section(u'\n', 1), QStringLiteral("Minimap\t\t\tMod\t\tclient\tno\n"
                                                         "Shaders\t\t\tMod\t\tboth\toff\n"
                                                         "Odd\t\t\tMod\t\tsideways\ton\n"));
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QStringList lines = json.out.split(u'\n');
    ASSERT_EQ(lines.size(), 4) << json.out.toStdString();
    const struct
    {
        const char *side, *optional;
        QStringList needs;
    } expected[] = {{"client", "no", {}}, {"both", "off", {"Lib", "Core"}}, {"sideways", "on", {}}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject record = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(record[QStringLiteral("side")], QJsonValue(QLatin1String(expected[i].side)));
        EXPECT_EQ(record[QStringLiteral("optional")],
                  QJsonValue(QLatin1String(expected[i].optional)));
        EXPECT_EQ(record[QStringLiteral("requires")],
                  QJsonValue(QJsonArray::fromStringList(expected[i].needs)));
    }
}

// A catalogue value or a server's status line must not reach the terminal as a control sequence.
TEST_F(CliTest, ListJsonGivesOneRecordPerEntryInCatalogueOrder)
{
    const QString url = serve(catalogue({
        mod(QStringLiteral("Lantern"), QStringLiteral("Mod"), QStringLiteral("http://h/l.jar"),
            QStringLiteral("<Version>1.2</Version><FileName>l.jar</FileName>"
                           "<Description>light\tin caves</Description>")),
        mod(QStringLiteral("Bare"), QStringLiteral("Texture"), QStringLiteral("http://h/b")),
        mod(QStringLiteral("Placed"), QStringLiteral("Config"), QStringLiteral("http://h/p?v=2"),
            QStringLiteral("<Path>Config\\mod/./x.toml</Path>")),
        mod(QStringLiteral("Shaders"), QStringLiteral("ShaderPack"),
            QStringLiteral("http://h/s.zip")),
    }));

    const Outcome run = quarrystone(
        {QStringLiteral("list"), QStringLiteral("--catalogue"), url, QStringLiteral("--json")});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(u'\n');
    ASSERT_EQ(lines.size(), 5) << run.out.toStdString(); // no header; one line per entry
    EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object(),
              (QJsonObject{{QStringLiteral("format"), 1},
                           {QStringLiteral("type"), QStringLiteral("entry")},
                           {QStringLiteral("index"), 0},
                           {QStringLiteral("title"), QStringLiteral("Lantern")},
                           {QStringLiteral("name"), QStringLiteral("Lantern")},
                           {QStringLiteral("version"), QStringLiteral("1.2")},
                           {QStringLiteral("fileName"), QStringLiteral("l.jar")},
                           {QStringLiteral("fileType"), QStringLiteral("Mod")},
                           {QStringLiteral("description"), QStringLiteral("light\tin caves")},
                           {QStringLiteral("url"), QStringLiteral("http://h/l.jar")},
                           {QStringLiteral("side"), QStringLiteral("both")},
                           {QStringLiteral("optional"), QStringLiteral("no")},
                           {QStringLiteral("requires"), QJsonArray()},
                           {QStringLiteral("path"), QStringLiteral("mods/l.jar")}}));
    const QJsonObject bare = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(bare[QStringLiteral("index")], QJsonValue(1));
    EXPECT_EQ(bare[QStringLiteral("fileType")], QJsonValue(QStringLiteral("Texture")));
    EXPECT_EQ(bare[QStringLiteral("version")], QJsonValue(QString()));
    EXPECT_EQ(bare[QStringLiteral("path")], QJsonValue(QString())); // no folder for its type
    // The Path, normalised, its type folder in lower case; else the type folder and the name
    // the address gives.
    EXPECT_EQ(QJsonDocument::fromJson(lines[2].toUtf8()).object()[QStringLiteral("path")],
              QJsonValue(QStringLiteral("config/mod/x.toml")));
    EXPECT_EQ(QJsonDocument::fromJson(lines[3].toUtf8()).object()[QStringLiteral("path")],
              QJsonValue(QStringLiteral("shaderpacks/s.zip")));
    EXPECT_EQ(lines[4], QString());
}

TEST_F(CliTest, ControlCharactersFromOutsideArePrintedAsHex)
{
    const QString url = serve(catalogue({
        mod(QStringLiteral("Title\x1b]0;renamed\x07"), QStringLiteral("Mod"),
            QStringLiteral("http://h/a.jar"),
            QStringLiteral("<Description>") + QChar(0x9B) +
                QStringLiteral("31mred\x01</Description>")),
    }));
    const Outcome list = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"), url});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.section(u'\n', 1, 1),
              QStringLiteral("Title\\x1B]0;renamed\\x07\t\t\tMod\t\\x9B31mred\\x01\tboth\tno"));

    m_server.route(QStringLiteral("/bad.xml"),
                   Reply::raw("HTTP/1.1 500 \x1b[2JGone\r\nContent-Length: 0\r\n\r\n"));
    const Outcome failed = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"),
                                        m_server.url(QStringLiteral("/bad.xml"))});
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.err, QStringLiteral("quarrystone: HTTP/1.1 500 \\x1B[2JGone.\n"
                                         "The server at 127.0.0.1:%1 failed (status 500). Try "
                                         "again later, or tell the pack's author.\n")
                              .arg(m_server.port()));
}

TEST_F(CliTest, InstallPlacesEveryTypeInItsFolderAndExitsZero)
{
    const struct
    {
        const char *type, *file, *folder;
        QByteArray body;
    } files[] = {
        {"Mod", "a.jar", "mods", "mod bytes"},
        {"CoreMod", "b.jar", "coremod", "core bytes"},
        {"JarMod", "c.zip", "jarmods", "jar bytes"},
        {"Config", "d.cfg", "config", Reply::pattern(100000)},
    };
    QStringList mods;
    for (const auto &f : files) {
        const QString path = QStringLiteral("/files/") + QLatin1String(f.file);
        m_server.route(path, Reply::ok(f.body, "application/octet-stream"));
        mods << mod(QLatin1String(f.file), QLatin1String(f.type), m_server.url(path));
    }
    const QString url = serve(catalogue(mods));

    const Outcome run = quarrystone({QStringLiteral("install"), QStringLiteral("--instance"),
                                     instance(), QStringLiteral("--catalogue"), url});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QStringList> lines = reportLines(run.out);
    ASSERT_EQ(lines.size(), 5) << run.out.toStdString();
    for (int i = 0; i < 4; ++i) {
        const QString expected =
            QDir(instance())
                .filePath(QLatin1String(files[i].folder) + u'/' + QLatin1String(files[i].file));
        ASSERT_EQ(lines[i].size(), 2) << run.out.toStdString();
        EXPECT_EQ(lines[i][0], QStringLiteral("ok"));
        EXPECT_EQ(canonical(lines[i][1]), canonical(expected));
        EXPECT_EQ(readFile(expected), files[i].body) << files[i].file;
        EXPECT_EQ(entries(QFileInfo(expected).path()), QStringList{QLatin1String(files[i].file)});
    }
    EXPECT_EQ(lines[4].join(u'\t'),
              QStringLiteral("4 installed, 0 up to date, 0 kept, 0 removed, 0 failed, 0 skipped"));
}

TEST_F(CliTest, InstallReportsA404AsFailedAndExitsOne)
{
    m_server.route(QStringLiteral("/good.jar"), Reply::ok("good"));
    m_server.route(QStringLiteral("/gone.jar"), Reply::status(404, "Not Found"));
    const QString gone = m_server.url(QStringLiteral("/gone.jar"));
    const QString url = serve(catalogue({
        mod(QStringLiteral("Gone"), QStringLiteral("Mod"), gone),
        mod(QStringLiteral("Good"), QStringLiteral("Mod"),
            m_server.url(QStringLiteral("/good.jar"))),
    }));

    const Outcome run = quarrystone({QStringLiteral("install"), QStringLiteral("--instance"),
                                     instance(), QStringLiteral("--catalogue"), url});

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QStringList> lines = reportLines(run.out);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    ASSERT_EQ(lines[0].size(), 3);
    EXPECT_EQ(lines[0][0], QStringLiteral("failed"));
    EXPECT_EQ(lines[0][1], gone);
    EXPECT_TRUE(lines[0][2].contains(QStringLiteral("404"))) << lines[0][2].toStdString();
    EXPECT_EQ(lines[1][0], QStringLiteral("ok"));
    EXPECT_EQ(lines[2].join(u'\t'),
              QStringLiteral("1 installed, 0 up to date, 0 kept, 0 removed, 1 failed, 0 skipped"));
    EXPECT_EQ(entries(instance() + QStringLiteral("/mods")),
              QStringList{QStringLiteral("good.jar")});
}

TEST_F(CliTest, InstallSkipsAnUnknownTypeAndExitsOne)
{
    m_server.route(QStringLiteral("/pack.zip"), Reply::ok("pack"));
    m_server.route(QStringLiteral("/lower.jar"), Reply::ok("lower"));
    const QString odd = m_server.url(QStringLiteral("/lower.jar"));
    const QString url = serve(catalogue({
        mod(QStringLiteral("Pack"), QStringLiteral("Config"),
            m_server.url(QStringLiteral("/pack.zip"))),
        mod(QStringLiteral("Lower"), QStringLiteral("mod"), odd),
    }));

    const Outcome run = quarrystone({QStringLiteral("install"), QStringLiteral("--instance"),
                                     instance(), QStringLiteral("--catalogue"), url});

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const QList<QStringList> lines = reportLines(run.out);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_EQ(lines[0][0], QStringLiteral("ok"));
    ASSERT_EQ(lines[1].size(), 3);
    EXPECT_EQ(lines[1][0], QStringLiteral("skipped"));
    EXPECT_EQ(lines[1][1], odd);
    EXPECT_FALSE(lines[1][2].isEmpty());
    EXPECT_EQ(lines[2].join(u'\t'),
              QStringLiteral("1 installed, 0 up to date, 0 kept, 0 removed, 0 failed, 1 skipped"));
    // The unknown type made no folder; the record of what was installed sits beside.
    EXPECT_EQ(entries(instance()), (QStringList{".quarrystone", "config"}));
    EXPECT_EQ(m_server.requests().size(), 2); // the catalogue and the one known entry
}

TEST_F(CliTest, ARefusedCatalogueConnectionExitsThreeWithTheSocketError)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(port);
    closed.close();

    for (const QStringList &args :
         {QStringList{QStringLiteral("list")},
          QStringList{QStringLiteral("install"), QStringLiteral("--instance"), instance()}}) {
        const Outcome run = quarrystone(args + QStringList{QStringLiteral("--catalogue"), url});
        EXPECT_EQ(run.exitCode, 3) << args.first().toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quarrystone: Socket Error # ")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(
            QStringLiteral("\nConnection refused.\n"
                           "Could not connect to 127.0.0.1:%1: nothing is listening there.\n")
                .arg(port)))
            << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }
    EXPECT_EQ(entries(instance()), QStringList());
}

TEST_F(CliTest, AnErrorStatusShowsTheStatusLineAsTheErrorBoxDoes)
{
    m_server.route(QStringLiteral("/mods.xml"), Reply::status(503, "Service Unavailable"));
    const Outcome run = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"),
                                     m_server.url(QStringLiteral("/mods.xml"))});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, QStringLiteral("quarrystone: HTTP/1.1 503 Service Unavailable.\n"
                                      "The server at 127.0.0.1:%1 failed (status 503). Try "
                                      "again later, or tell the pack's author.\n")
                           .arg(m_server.port()));
}

// Output that cannot be written (a full disk) is an error, not a success with nothing written.
TEST_F(CliTest, OutputThatCannotBeWrittenExitsOne)
{
    if (!QFileInfo(QStringLiteral("/dev/full")).isWritable())
        GTEST_SKIP() << "no /dev/full here";
    m_server.route(QStringLiteral("/a.jar"), Reply::ok("a"));
    const QString url = serve(catalogue(
        {mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))}));

    for (const QStringList &args :
         {QStringList{QStringLiteral("list")},
          QStringList{QStringLiteral("install"), QStringLiteral("--instance"), instance()}}) {
        QProcess process;
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(qs::test::quarrystoneExe(),
                      args + QStringList{QStringLiteral("--catalogue"), url});
        const Outcome run = finish(process);
        EXPECT_EQ(run.exitCode, 1) << args.first().toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("quarrystone: cannot write the output: ")))
            << run.err.toStdString();
    }
}

TEST_F(CliTest, UsageErrorsExitTwoBeforeAnyRequest)
{
    const QString url = serve(catalogue({}));
    const struct
    {
        const char *name;
        QStringList args;
    } cases[] = {
        {"unknown option", {QStringLiteral("list"), QStringLiteral("--bogus")}},
        {"unknown command", {QStringLiteral("instal")}},
        {"non-existent --instance",
         {QStringLiteral("install"), QStringLiteral("--instance"), tempPath(QStringLiteral("no")),
          QStringLiteral("--catalogue"), url}},
        {"--catalogue without a value", {QStringLiteral("list"), QStringLiteral("--catalogue")}},
        {"--retries above 10",
         {QStringLiteral("install"), QStringLiteral("--retries"), QStringLiteral("11")}},
        {"--retries below 0", {QStringLiteral("install"), QStringLiteral("--retries=-1")}},
        {"--retries not a number",
         {QStringLiteral("install"), QStringLiteral("--retries"), QStringLiteral("two")}},
        {"--retries on list",
         {QStringLiteral("list"), QStringLiteral("--retries"), QStringLiteral("2")}},
        {"--checks below 1", {QStringLiteral("install"), QStringLiteral("--checks=0")}},
        {"--checks above 16",
         {QStringLiteral("install"), QStringLiteral("--checks"), QStringLiteral("17")}},
        {"--checks on list",
         {QStringLiteral("list"), QStringLiteral("--checks"), QStringLiteral("2")}},
        {"--timeout below 0", {QStringLiteral("list"), QStringLiteral("--timeout=-1")}},
        {"--timeout above a day",
         {QStringLiteral("install"), QStringLiteral("--timeout"), QStringLiteral("86401")}},
        {"--timeout not a number",
         {QStringLiteral("list"), QStringLiteral("--timeout"), QStringLiteral("1m")}},
        {"--timeout on catalogue make",
         {QStringLiteral("catalogue"), QStringLiteral("make"), tempPath(),
          QStringLiteral("--base-url"), QStringLiteral("http://h/"), QStringLiteral("--timeout"),
          QStringLiteral("5")}},
    };
    for (const auto &c : cases) {
        const Outcome run = quarrystone(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quarrystone: "))) << c.name;
        EXPECT_TRUE(run.err.contains(QStringLiteral("Try 'quarrystone"))) << c.name;
        EXPECT_EQ(run.out, QString()) << c.name;
    }
    const Outcome typo = quarrystone({QStringLiteral("install"), QStringLiteral("--dryrun")});
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_EQ(typo.err, QStringLiteral("quarrystone: unknown option '--dryrun'; did you mean "
                                       "'--dry-run'?\nTry 'quarrystone install --help'.\n"));
    EXPECT_EQ(m_server.requests().size(), 0);
}

// Only Qt's own options may come with the window; anything else is refused before any window
// could open (under the offscreen platform a window would keep the program running).
TEST_F(CliTest, AnArgumentThatIsNeitherACommandNorQtsOwnIsAUsageError)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const struct
    {
        QStringList args;
        const char *told;
    } cases[] = {
        {{QStringLiteral("--foo")}, "unknown option '--foo'"},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--foo")},
         "unknown option '--foo'"},
        {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("extra")},
         "unexpected argument 'extra'"},
    };
    for (const auto &c : cases) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(qs::test::quarrystoneExe(), c.args);
        const Outcome run = finish(process);
        EXPECT_EQ(run.exitCode, 2) << c.told;
        EXPECT_EQ(run.err, QStringLiteral("quarrystone: %1\nTry 'quarrystone --help'.\n")
                               .arg(QLatin1String(c.told)));
        EXPECT_EQ(run.out, QString());
    }
}

// A copy of the program in a folder of its own, with its settings file kept out of the build
// folder and of the real configuration folder.
class CliSettingsTest : public CliTest
{
protected:
    QString m_program, m_home;
    void SetUp() override
    {
        m_program = tempPath(QStringLiteral("bin/quarrystone"));
        m_home = tempPath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("bin"))));
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_TRUE(QFile::copy(qs::test::quarrystoneExe(), m_program));
    }
    Outcome run(const QStringList &args, std::function<void()> asUser = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home);
        QProcess process;
        process.setProcessEnvironment(env);
        if (asUser)
            process.setChildProcessModifier(asUser);
        process.start(m_program, args);
        return finish(process);
    }
};

// Redirects are not followed: the error names the new address and the setting that takes it.
TEST_F(CliSettingsTest, ACatalogueThatMovedNamesItsNewAddressAndTheSettingToChange)
{
    m_server.route(QStringLiteral("/mods.xml"),
                   Reply::status(301, "Moved Permanently", {}, "Location: /v2/mods.xml\r\n"));
    const Outcome moved = run({QStringLiteral("list"), QStringLiteral("--catalogue"),
                               m_server.url(QStringLiteral("/mods.xml"))});
    const QString to = m_server.url(QStringLiteral("/v2/mods.xml"));
    EXPECT_EQ(moved.exitCode, 3);
    EXPECT_EQ(moved.err, QStringLiteral("quarrystone: HTTP/1.1 301 Moved Permanently -> %1.\n"
                                        "The catalogue has moved to %1.\n"
                                        "To use it, pass --catalogue %1 or set CatalogueURL in "
                                        "%2.\n")
                             .arg(to, tempPath(QStringLiteral("bin/Settings.ini"))));
    EXPECT_EQ(moved.out, QString());
}

TEST_F(CliSettingsTest, InstallWithoutInstanceUsesTheFolderTheWindowRemembers)
{
    const QString folder = tempPath(QStringLiteral("instance"));
    ASSERT_TRUE(QDir().mkpath(folder));
    m_server.route(QStringLiteral("/a.jar"), Reply::ok("mod bytes", "application/octet-stream"));
    const QString url = serve(catalogue(
        {mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))}));
    const QString settings = tempPath(QStringLiteral("bin/Settings.ini"));

    const Outcome none = run({QStringLiteral("install"), QStringLiteral("--catalogue"), url});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(none.err.startsWith(
        QStringLiteral(
            "quarrystone: missing --instance DIR (no instance folder is remembered in ") +
        settings + u')'))
        << none.err.toStdString();

    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nMCFolder=" + folder.toUtf8() + "\n");
    file.close();
    const Outcome remembered = run({QStringLiteral("install"), QStringLiteral("--catalogue"), url});
    EXPECT_EQ(remembered.exitCode, 0) << remembered.err.toStdString();
    EXPECT_TRUE(remembered.err.startsWith(
        QStringLiteral("quarrystone: using the remembered instance folder %1 (MCFolder in %2)\n")
            .arg(folder, settings)))
        << remembered.err.toStdString();
    EXPECT_EQ(readFile(folder + QStringLiteral("/mods/a.jar")), "mod bytes");
    EXPECT_EQ(m_server.requests().size(), 2); // one catalogue, one file: the first run asked none
}

// Installed where its folder cannot be written, the program keeps its settings in the user's
// configuration folder, and --help says which file that is.
TEST_F(CliSettingsTest, HelpNamesTheSettingsFileInUse)
{
    const Outcome portable = run({QStringLiteral("--help")});
    EXPECT_TRUE(
        portable.out.contains(QStringLiteral("Settings file (shared with the window):\n  ") +
                              tempPath(QStringLiteral("bin/Settings.ini")) + u'\n'))
        << portable.out.toStdString();

    ASSERT_TRUE(QFile::setPermissions(tempPath(), QFile::permissions(tempPath()) |
                                                      QFile::ReadOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(m_home, QFile::permissions(m_home) | QFile::ReadOther |
                                                  QFile::WriteOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(tempPath(QStringLiteral("bin")),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                          QFile::ExeOther));
    // As root, run as an ordinary user; anyone else is one already.
    std::function<void()> ordinaryUser;
    if (geteuid() == 0)
        ordinaryUser = [] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(97);
        };
    const Outcome installed = run({QStringLiteral("--help")}, ordinaryUser);
    EXPECT_EQ(installed.exitCode, 0) << installed.err.toStdString();
    EXPECT_TRUE(
        installed.out.contains(QStringLiteral("Settings file (shared with the window):\n  ") +
                               m_home + QStringLiteral("/quarrystone/Settings.ini\n")))
        << installed.out.toStdString();
}

// Without arguments the window opens; with no display to open it on, the program says so and
// points at the command line instead of aborting.
TEST_F(CliTest, NoDisplayForTheWindowIsToldPlainly)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qs::test::quarrystoneExe(), QStringList());
    const Outcome run = finish(process);
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("quarrystone: no display")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("quarrystone --help"))) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
}

TEST_F(CliTest, HelpAndVersion)
{
    const Outcome help = quarrystone({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Exit codes:")));

    const Outcome install = quarrystone({QStringLiteral("install"), QStringLiteral("--help")});
    EXPECT_EQ(install.exitCode, 0);
    EXPECT_TRUE(install.out.startsWith(QStringLiteral(
        "Usage: quarrystone install [--instance DIR] [--catalogue URL] [--dry-run]\n")));
    EXPECT_TRUE(install.out.contains(QStringLiteral("  3    the catalogue could not be fetched")));

    const Outcome version = quarrystone({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("quarrystone " QUARRYSTONE_VERSION "\n"));
}

#if defined(Q_OS_LINUX)
// The command line starts without the window's libraries: the dynamic loader, asked to tell
// every library it loads, names Qt Core and neither Qt Gui nor Qt Widgets.
TEST_F(CliTest, TheCommandLineLoadsNoWidgetLibraries)
{
    const QString url = serve(
        catalogue({mod(QStringLiteral("Lantern"), QStringLiteral("Mod"), QStringLiteral("x"))}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    const struct
    {
        const char *name;
        QStringList args;
    } cases[] = {
        {"--version", {QStringLiteral("--version")}},
        {"--help", {QStringLiteral("--help")}},
        {"list", {QStringLiteral("list"), QStringLiteral("--catalogue"), url}},
    };
    for (const auto &c : cases) {
        const Outcome run = runProgram(qs::test::quarrystoneExe(), c.args, env);
        EXPECT_EQ(run.exitCode, 0) << c.name << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("libQt6Core.so"))) << c.name;
        EXPECT_FALSE(run.err.contains(QStringLiteral("libQt6Gui.so"))) << c.name;
        EXPECT_FALSE(run.err.contains(QStringLiteral("libQt6Widgets.so"))) << c.name;
    }
}

// A copy of the executable without its window module still runs the command line, and says
// plainly why the window cannot open instead of failing to start at all.
TEST_F(CliTest, AMissingWindowModuleIsToldPlainly)
{
    const QString program = tempPath(QStringLiteral("quarrystone"));
    ASSERT_TRUE(QFile::copy(qs::test::quarrystoneExe(), program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const Outcome window = runProgram(program, {}, env);
    EXPECT_EQ(window.exitCode, 1);
    EXPECT_TRUE(window.err.startsWith(QStringLiteral("quarrystone: cannot open the window: ")))
        << window.err.toStdString();
    EXPECT_TRUE(window.err.contains(tempPath(QStringLiteral("quarrystone-window.so"))))
        << window.err.toStdString();
    EXPECT_EQ(window.out, QString());

    const Outcome version = runProgram(program, {QStringLiteral("--version")}, env);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("quarrystone " QUARRYSTONE_VERSION "\n"));
}
#endif

// The built-in address yields to a CatalogueURL key in the settings file beside the
// executable, which yields to --catalogue. A copy of the program in a temporary folder keeps
// the build folder's own settings file out of it.
TEST_F(CliTest, CatalogueAddressOverrideOrder)
{
    const QString program = tempPath(QStringLiteral("quarrystone"));
    ASSERT_TRUE(QFile::copy(qs::test::quarrystoneExe(), program));
    const QString settings = tempPath(QStringLiteral("Settings.ini"));

    const Outcome builtIn =
        quarrystone({QStringLiteral("list"), QStringLiteral("--help")}, program);
    EXPECT_TRUE(builtIn.out.contains(
        QStringLiteral("  " QUARRYSTONE_BUILT_IN_CATALOGUE "\n  (built in)\n")))
        << builtIn.out.toStdString();

    const QString fromSettings = serve(catalogue(
        {mod(QStringLiteral("From settings"), QStringLiteral("Mod"), QStringLiteral("x"))}));
    LoopbackServer other;
    other.route(QStringLiteral("/mods.xml"),
                Reply::ok(catalogue({mod(QStringLiteral("From option"), QStringLiteral("Mod"),
                                         QStringLiteral("y"))}),
                          "application/xml"));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\r\nMCFolder=/somewhere\r\nCatalogueURL=" + fromSettings.toUtf8() +
               "\r\n");
    file.close();

    const Outcome viaSettings = quarrystone({QStringLiteral("list")}, program);
    EXPECT_EQ(viaSettings.exitCode, 0) << viaSettings.err.toStdString();
    EXPECT_TRUE(viaSettings.out.contains(QStringLiteral("\nFrom settings\t")));

    const Outcome viaOption = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"),
                                           other.url(QStringLiteral("/mods.xml"))},
                                          program);
    EXPECT_EQ(viaOption.exitCode, 0) << viaOption.err.toStdString();
    EXPECT_TRUE(viaOption.out.contains(QStringLiteral("\nFrom option\t")));
    EXPECT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(readFile(settings).count("CatalogueURL"), 1); // read, never rewritten
}

// A NUL in CatalogueURL once cut the address silently; now any control character in the
// address, from the settings file or from --catalogue, is refused before a request is made.
TEST_F(CliTest, AnAddressHoldingAControlCharacterIsRefused)
{
    const QString program = tempPath(QStringLiteral("quarrystone"));
    ASSERT_TRUE(QFile::copy(qs::test::quarrystoneExe(), program));
    const QString url = serve(catalogue({}));
    QFile file(tempPath(QStringLiteral("Settings.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nCatalogueURL=" + url.toUtf8() + QByteArray("\0.evil\n", 7));
    file.close();

    const Outcome viaSettings = quarrystone({QStringLiteral("list")}, program);
    EXPECT_EQ(viaSettings.exitCode, 3);
    EXPECT_EQ(viaSettings.err,
              "quarrystone: Invalid URL, it holds a control character: " + url + "\\x00.evil.\n");
    const Outcome help = quarrystone({QStringLiteral("list"), QStringLiteral("--help")}, program);
    EXPECT_TRUE(help.out.contains("  " + url + "\\x00.evil\n")) << help.out.toStdString();

    const Outcome viaOption = quarrystone(
        {QStringLiteral("list"), QStringLiteral("--catalogue"), url + "\x1b[2J"}, program);
    EXPECT_EQ(viaOption.exitCode, 3);
    EXPECT_EQ(viaOption.err,
              "quarrystone: Invalid URL, it holds a control character: " + url + "\\x1B[2J.\n");
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// Ctrl+C cancels like the window's Cancel: the older file of the same name survives and the
// partial download is gone. The entries it stopped before they began are counted in one line;
// JSON keeps a record for each.
TEST_F(CliTest, InterruptCancelsAndKeepsTheOlderFile)
{
    m_server.route(QStringLiteral("/slow.jar"),
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n")
                       .send(Reply::pattern(1000))
                       .trickle(QByteArray(3000, 'x'), 50));
    const QString slow = m_server.url(QStringLiteral("/slow.jar"));
    const QString url = serve(catalogue({
        mod(QStringLiteral("Slow"), QStringLiteral("Mod"), slow),
        mod(QStringLiteral("Later"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/b.jar"))),
        mod(QStringLiteral("Last"), QStringLiteral("Config"),
            m_server.url(QStringLiteral("/c.cfg"))),
    }));

    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        const QString folder = tempPath(json ? QStringLiteral("json") : QStringLiteral("text"));
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Mods")));
        const QString target = folder + QStringLiteral("/Mods/slow.jar");
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older good file");
        old.close();
        const qsizetype requests = m_server.requests().size();

        QProcess process;
        process.start(qs::test::quarrystoneExe(),
                      QStringList{QStringLiteral("install"), QStringLiteral("--instance"), folder,
                                  QStringLiteral("--catalogue"), url} +
                          (json ? QStringList{QStringLiteral("--json")} : QStringList{}));
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(m_server.waitForRequests(int(requests) + 2));
        ::kill(pid_t(process.processId()), SIGINT);
        const Outcome run = finish(process);

        EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
        EXPECT_EQ(readFile(target), QByteArray("older good file"));
        EXPECT_EQ(entries(folder + QStringLiteral("/Mods")),
                  QStringList{QStringLiteral("slow.jar")});
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), json ? 4 : 3) << run.out.toStdString();
        if (!json) {
            EXPECT_TRUE(lines[0].startsWith(QStringLiteral("failed\t") + slow))
                << run.out.toStdString();
            EXPECT_EQ(lines[1], QStringLiteral("2 entries not started"));
            EXPECT_EQ(lines[2], QStringLiteral("0 installed, 0 up to date, 0 kept, 0 removed, 1 "
                                               "failed, 2 skipped, cancelled"));
            continue;
        }
        for (int i = 1; i <= 2; ++i) {
            const QJsonObject entry = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            EXPECT_EQ(entry[QStringLiteral("index")].toInt(-1), i);
            EXPECT_EQ(entry[QStringLiteral("status")].toString(), QStringLiteral("skipped"));
            EXPECT_EQ(entry[QStringLiteral("reason")].toString(),
                      QStringLiteral("Cancelled before it started"));
        }
        const QJsonObject summary = QJsonDocument::fromJson(lines[3].toUtf8()).object();
        EXPECT_EQ(summary[QStringLiteral("skipped")].toInt(-1), 2);
        EXPECT_EQ(summary[QStringLiteral("cancelled")], QJsonValue(true));
    }
}

TEST_F(CliTest, ACatalogueThatCannotBeReadExitsThree)
{
    const struct
    {
        const char *name;
        QByteArray body;
        const char *shown; // "" when only the prefix is checked
    } cases[] = {
        {"not well-formed", "<Mods><ModList>", ""},
        {"another root", "<mods/>", ""},
        {"a value with a comment",
         "<Mods><ModList><Mod Title=\"x\"><Description>a<!-- c -->b</Description></Mod>"
         "</ModList></Mods>",
         "quarrystone: Element \"Description\" does not contain a single text node.\n"},
    };
    for (const auto &c : cases) {
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(c.body, "application/xml"));
        const Outcome run = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"),
                                         m_server.url(QStringLiteral("/mods.xml"))});
        EXPECT_EQ(run.exitCode, 3) << c.name;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quarrystone: "))) << c.name;
        if (*c.shown) {
            EXPECT_EQ(run.err, QString::fromUtf8(c.shown)) << c.name;
        }
        EXPECT_EQ(run.out, QString()) << c.name; // no half table
    }
}

namespace {

QString sha256Element(const QByteArray &body)
{
    return QStringLiteral("<SHA256>%1</SHA256>")
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
}

// Every file and folder under `folder` with its modification time and contents.
std::string folderTree(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        lines.append(QStringLiteral("%1 %2 %3")
                         .arg(QDir(folder).relativeFilePath(info.filePath()),
                              QString::number(info.lastModified().toMSecsSinceEpoch()),
                              info.isDir() ? QStringLiteral("<folder>")
                                           : QString::fromUtf8(readFile(info.filePath()))));
    }
    lines.sort();
    return lines.join(u'\n').toStdString();
}

} // namespace

class CliUpdateTest : public CliTest
{
protected:
    // Serves the file and returns its catalogue entry, titled by the file's name, with its
    // SHA-256 when `hashed` and the elements `more`.
    QString file(const QString &type, const QString &name, const QByteArray &body, bool hashed,
                 const QString &more = {})
    {
        const QString path = QStringLiteral("/files/") + name;
        m_server.route(path, Reply::ok(body, "application/octet-stream"));
        return mod(name, type, m_server.url(path),
                   (hashed ? sha256Element(body) : QString()) + more);
    }

    // How many requests asked for the file served as /files/`name`.
    qsizetype requestsFor(const QString &name) const
    {
        const QByteArray line = "GET /files/" + name.toUtf8() + " ";
        const QList<QByteArray> all = m_server.requests();
        return std::count_if(all.begin(), all.end(),
                             [&](const QByteArray &request) { return request.startsWith(line); });
    }

    Outcome install(const QStringList &mods, const QStringList &options = {})
    {
        const QString url = serve(catalogue(mods));
        return quarrystone(QStringList{QStringLiteral("install"), QStringLiteral("--instance"),
                                       instance(), QStringLiteral("--catalogue"), url} +
                           options);
    }

    QString report(const QStringList &fields) const { return fields.join(u'\t'); }
    QString at(const QString &relative) const { return QDir(instance()).filePath(relative); }
};

TEST_F(CliUpdateTest, ASecondInstallReportsEveryFileUpToDateAndRequestsOnlyTheCatalogue)
{
    const QStringList mods{
        file(QStringLiteral("Mod"), QStringLiteral("a.jar"), "a", true),
        file(QStringLiteral("Config"), QStringLiteral("b.cfg"), "b", true),
    };
    const Outcome first = install(mods);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const int requests = int(m_server.requests().size());

    const Outcome second = install(mods);

    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(second.out,
              QStringList({report({"uptodate", at("mods/a.jar")}),
                           report({"uptodate", at("config/b.cfg")}),
                           "0 installed, 2 up to date, 0 kept, 0 removed, 0 failed, 0 skipped", ""})
                  .join(u'\n'))
        << second.out.toStdString();
    EXPECT_EQ(second.err, QString());
    EXPECT_EQ(m_server.requests().size(), requests + 1); // the catalogue
}

// A dry run prints the plan the window shows before an update, then the counts; --json gives
// each item's group in it.
TEST_F(CliUpdateTest, ADryRunPrintsThePlanAndChangesNothing)
{
    const QString current = file(QStringLiteral("Mod"), QStringLiteral("current.jar"), "c", true);
    const QString config =
        file(QStringLiteral("Config"), QStringLiteral("edited.cfg"), "a=1", false);
    ASSERT_EQ(install({current, config,
                       file(QStringLiteral("Mod"), QStringLiteral("changed.jar"), "old", true),
                       file(QStringLiteral("Mod"), QStringLiteral("dropped.jar"), "d", false)})
                  .exitCode,
              0);
    {
        QFile edited(at("config/edited.cfg"));
        ASSERT_TRUE(edited.open(QIODevice::Append));
        edited.write("\nb=2");
        ASSERT_TRUE(edited.setFileTime(QFileInfo(edited).lastModified().addSecs(60),
                                       QFileDevice::FileModificationTime));
    }
    const int requests = int(m_server.requests().size());
    const std::string before = folderTree(instance());
    const QStringList update{
        current,
        file(QStringLiteral("Mod"), QStringLiteral("changed.jar"), "newer", true,
             QStringLiteral("<Size>5</Size>")),
        file(QStringLiteral("Mod"), QStringLiteral("new.jar"), "n", false,
             QStringLiteral("<Size>1</Size>")),
        config,
        mod(QStringLiteral("Odd"), QStringLiteral("Texture"), QStringLiteral("http://h/odd.png")),
    };

    const Outcome run = install(update, {QStringLiteral("--dry-run")});

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString(); // the entry that cannot be installed
    const QLocale locale;
    EXPECT_EQ(run.out, QStringList({"To add (1):", "    new.jar", "To update (1):",
                                    "    changed.jar: " + locale.formattedDataSize(3) + " -> " +
                                        locale.formattedDataSize(5),
                                    "To remove to the backup folder (1):", "    mods/dropped.jar",
                                    "Kept, as you changed them (1):", "    config/edited.cfg",
                                    "Cannot be installed (1):", "    Odd: unknown type 'Texture'",
                                    "To download: " + locale.formattedDataSize(6),
                                    "2 to download, 1 up to date, 1 kept, 1 to remove, 0 failed, "
                                    "1 skipped",
                                    ""})
                           .join(u'\n'))
        << run.out.toStdString();

    const Outcome json = install(update, {QStringLiteral("--dry-run"), QStringLiteral("--json")});

    EXPECT_EQ(json.exitCode, 1) << json.err.toStdString();
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << json.out.toStdString();
    QStringList plans;
    for (const QString &line : lines.mid(0, 6)) {
        const QJsonObject record = QJsonDocument::fromJson(line.toUtf8()).object();
        plans.append(record["plan"].isNull() ? QStringLiteral("null") : record["plan"].toString());
        if (record["plan"] == QStringLiteral("update")) {
            EXPECT_EQ(record["change"].toString(),
                      locale.formattedDataSize(3) + " -> " + locale.formattedDataSize(5));
        }
    }
    EXPECT_EQ(plans, (QStringList{"null", "update", "add", "keep", "cannot-install", "remove"}));
    const QJsonObject summary = QJsonDocument::fromJson(lines[6].toUtf8()).object();
    EXPECT_EQ(summary["plan"].toObject(), (QJsonObject{{"add", 1},
                                                       {"update", 1},
                                                       {"remove", 1},
                                                       {"keep", 1},
                                                       {"check", 0},
                                                       {"leaveOut", 0},
                                                       {"cannotInstall", 1},
                                                       {"keepDropped", 0},
                                                       {"downloadSize", 6}}));
    EXPECT_EQ(folderTree(instance()), before);
    EXPECT_EQ(m_server.requests().size(), requests + 2); // the catalogue, twice
}

// A server operator says once that the instance is a server: the client-only mod is never
// fetched, and later runs remember the side. A dry run shows another side without keeping it.
TEST_F(CliUpdateTest, AServerInstallLeavesClientOnlyEntriesOutAndRemembersItsSide)
{
    const QStringList mods{
        file("Mod", "minimap.jar", "m", true, "<Side>client</Side>"),
        file("Mod", "core.jar", "c", true),
        file("Mod", "tools.jar", "t", true, "<Side> Server </Side>"),
    };
    // What a server install prints, `word` saying what became of the two files it takes.
    const auto serverReport = [&](const char *word, const char *counts) {
        return QStringList({report({"skipped", m_server.url(QStringLiteral("/files/minimap.jar")),
                                    "client only"}),
                            report({word, at("mods/core.jar")}),
                            report({word, at("mods/tools.jar")}),
                            QLatin1String(counts) + QStringLiteral(", 0 kept, 0 removed, 0 failed, "
                                                                   "1 skipped"),
                            ""})
            .join(u'\n');
    };

    const Outcome server = install(mods, {QStringLiteral("--side"), QStringLiteral("server")});

    EXPECT_EQ(server.exitCode, 0) << server.err.toStdString(); // left out is no failure
    EXPECT_EQ(server.out, serverReport("ok", "2 installed, 0 up to date"));
    EXPECT_EQ(entries(at("mods")), (QStringList{"core.jar", "tools.jar"}));
    EXPECT_EQ(requestsFor("minimap.jar"), 0);

    const Outcome asClient = install(
        mods, {QStringLiteral("--side"), QStringLiteral("client"), QStringLiteral("--dry-run")});
    EXPECT_EQ(asClient.exitCode, 0) << asClient.err.toStdString();
    EXPECT_EQ(
        asClient.out,
        QStringList({"To add (1):", "    minimap.jar", "To remove to the backup folder (1):",
                     "    mods/tools.jar", "Left out (1):", "    tools.jar: server only",
                     "1 to download, 1 up to date, 0 kept, 1 to remove, 0 failed, 1 skipped", ""})
            .join(u'\n'))
        << asClient.out.toStdString();

    const Outcome again = install(mods);

    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out, serverReport("uptodate", "0 installed, 2 up to date"));
    EXPECT_EQ(entries(at("mods")), (QStringList{"core.jar", "tools.jar"}));
    EXPECT_EQ(requestsFor("minimap.jar"), 0);
}

// A player leaves an optional mod out: its file goes to the backup folder, and it is not
// fetched again until the player chooses it.
TEST_F(CliUpdateTest, APlayerLeavesAnOptionalModOutUntilChoosingItAgain)
{
    const QStringList mods{
        file("Mod", "shaders.jar", "s", true, "<Optional>on</Optional>"),
        file("Mod", "core.jar", "c", true),
    };
    const QString shadersUrl = m_server.url(QStringLiteral("/files/shaders.jar"));
    ASSERT_EQ(install(mods).exitCode, 0);
    ASSERT_EQ(readFile(at("mods/shaders.jar")), "s");

    const Outcome without =
        install(mods, {QStringLiteral("--without"), QStringLiteral(" SHADERS.jar ")});

    EXPECT_EQ(without.exitCode, 0) << without.err.toStdString();
    const QList<QStringList> lines = reportLines(without.out);
    ASSERT_EQ(lines.size(), 5) << without.out.toStdString();
    EXPECT_EQ(lines[0], (QStringList{"skipped", shadersUrl, "not chosen"}));
    EXPECT_EQ(lines[1], (QStringList{"uptodate", at("mods/core.jar")}));
    ASSERT_EQ(lines[2].size(), 3) << without.out.toStdString();
    EXPECT_EQ(lines[2][0], QStringLiteral("removed"));
    EXPECT_EQ(lines[2][1], at("mods/shaders.jar"));
    EXPECT_EQ(readFile(lines[2][2]), "s"); // in the backup folder
    EXPECT_EQ(lines[3].join(u'\t'),
              QStringLiteral("0 installed, 1 up to date, 0 kept, 1 removed, 0 failed, 1 skipped"));
    EXPECT_EQ(entries(at("mods")), QStringList{"core.jar"});

    const Outcome later = install(mods);
    EXPECT_EQ(later.exitCode, 0) << later.err.toStdString();
    EXPECT_EQ(reportLines(later.out).value(0), (QStringList{"skipped", shadersUrl, "not chosen"}));
    EXPECT_EQ(requestsFor("shaders.jar"), 1); // the first install only

    const Outcome with = install(mods, {QStringLiteral("--with"), QStringLiteral("shaders.jar")});

    EXPECT_EQ(with.exitCode, 0) << with.err.toStdString();
    // The file kept in the cache by the first install comes back without a request.
    EXPECT_EQ(reportLines(with.out).value(0),
              (QStringList{"ok", at("mods/shaders.jar"), "from the cache"}));
    EXPECT_EQ(readFile(at("mods/shaders.jar")), "s");
    EXPECT_EQ(requestsFor("shaders.jar"), 1);
}

// --with and --without name entries by their titles: one that no entry has is a usage error
// naming the one meant; leaving out an entry that is not optional changes nothing but is told.
TEST_F(CliUpdateTest, WithAndWithoutNameEntriesByTheirTitles)
{
    const QStringList mods{
        file("Mod", "minimap.jar", "m", true, "<Optional>off</Optional>"),
        file("Mod", "core.jar", "c", true),
    };

    const Outcome typo = install(mods, {QStringLiteral("--with"), QStringLiteral("Minimapp.jar")});

    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_EQ(typo.err, QStringLiteral("quarrystone: no entry is titled 'Minimapp.jar'; did you "
                                       "mean 'minimap.jar'?\nTry 'quarrystone install --help'.\n"));
    EXPECT_EQ(typo.out, QString());
    EXPECT_EQ(entries(instance()), QStringList()); // nothing installed, nothing remembered

    const Outcome far = install(mods, {QStringLiteral("--without"), QStringLiteral("Shaders")});
    EXPECT_EQ(far.exitCode, 2);
    EXPECT_EQ(far.err, QStringLiteral("quarrystone: no entry is titled 'Shaders'\n"
                                      "Try 'quarrystone install --help'.\n"));

    const Outcome notOptional =
        install(mods, {QStringLiteral("--without"), QStringLiteral("core.jar"),
                       QStringLiteral("--with"), QStringLiteral("MINIMAP.JAR")});

    EXPECT_EQ(notOptional.exitCode, 0) << notOptional.err.toStdString();
    EXPECT_TRUE(notOptional.err.startsWith(
        QStringLiteral("quarrystone: 'core.jar' is not optional; it is installed anyway.\n")))
        << notOptional.err.toStdString(); // before the progress lines
    EXPECT_EQ(entries(at("mods")), (QStringList{"core.jar", "minimap.jar"}));
}

TEST_F(CliUpdateTest, NoRemoveKeepsADroppedFileUntilAnInstallWithoutIt)
{
    const QString kept = file(QStringLiteral("Mod"), QStringLiteral("kept.jar"), "k", true);
    ASSERT_EQ(install({kept, file(QStringLiteral("Mod"), QStringLiteral("dropped.jar"), "d", true)})
                  .exitCode,
              0);

    const Outcome noRemove = install({kept}, {QStringLiteral("--no-remove")});

    EXPECT_EQ(noRemove.exitCode, 0) << noRemove.err.toStdString();
    EXPECT_EQ(noRemove.out, report({"uptodate", at("mods/kept.jar")}) + "\n" +
                                report({"kept-dropped", at("mods/dropped.jar")}) +
                                "\n0 installed, 1 up to date, 0 kept, 0 removed, 0 failed, 0 "
                                "skipped\n");
    const Outcome dryRun =
        install({kept}, {QStringLiteral("--no-remove"), QStringLiteral("--dry-run")});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err.toStdString();
    EXPECT_TRUE(dryRun.out.startsWith("Left in place, though the catalogue dropped them (1):\n"
                                      "    mods/dropped.jar\n"))
        << dryRun.out.toStdString();
    EXPECT_EQ(entries(at("mods")), (QStringList{"dropped.jar", "kept.jar"}));

    const Outcome removing = install({kept});

    EXPECT_EQ(removing.exitCode, 0) << removing.err.toStdString();
    const QList<QStringList> lines = reportLines(removing.out);
    ASSERT_EQ(lines.size(), 4) << removing.out.toStdString();
    ASSERT_EQ(lines[1].size(), 3) << removing.out.toStdString();
    EXPECT_EQ(lines[1][0], QStringLiteral("removed"));
    EXPECT_EQ(lines[1][1], at("mods/dropped.jar"));
    EXPECT_EQ(readFile(lines[1][2]), "d");
    EXPECT_EQ(lines[2].join(u'\t'),
              QStringLiteral("0 installed, 1 up to date, 0 kept, 1 removed, 0 failed, 0 skipped"));
    EXPECT_TRUE(lines[3].join(u'\t').startsWith(QStringLiteral("backups in ")))
        << removing.out.toStdString();
    EXPECT_TRUE(lines[1][2].startsWith(lines[3].join(u'\t').mid(11) + u'/'));
    EXPECT_EQ(entries(at("mods")), QStringList{"kept.jar"});
}

TEST_F(CliUpdateTest, ASecondRunOnOneInstanceFailsAtOnceOrWaitsForTheFirst)
{
    const QByteArray whole = Reply::pattern(200000);
    m_server.enqueue(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n")
                         .send(whole.left(1000))
                         .hang());
    m_server.enqueue(Reply::ok(whole, "application/octet-stream"));
    const QString url = serve(catalogue(
        {mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))}));
    const QStringList args = {QStringLiteral("install"), QStringLiteral("--instance"), instance(),
                              QStringLiteral("--catalogue"), url};
    QDir().mkpath(at(QStringLiteral("config")));
    QFile mine(at(QStringLiteral("config/mine.cfg")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the person's own");
    mine.close();

    QProcess first;
    first.start(qs::test::quarrystoneExe(), args);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(m_server.waitForRequests(2, 20000)); // the catalogue, then the file that hangs

    const Outcome second = quarrystone(args);
    EXPECT_EQ(second.exitCode, 4);
    EXPECT_TRUE(second.err.startsWith(
        QStringLiteral(
            "quarrystone: Another Quarrystone is installing into this instance (pid %1).")
            .arg(first.processId())))
        << second.err.toStdString();

    QProcess waiting;
    waiting.start(qs::test::quarrystoneExe(), args + QStringList{QStringLiteral("--wait")});
    ASSERT_TRUE(waiting.waitForStarted());
    QByteArray told;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (told += waiting.readAllStandardError()).contains("Waiting for it"); }, 20000))
        << told.toStdString();
    // A killed run gives up its lock with its life.
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished();
    const Outcome after = finish(waiting);
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_TRUE(readFile(at(QStringLiteral("mods/a.jar"))) == whole);
    EXPECT_EQ(readFile(at(QStringLiteral("config/mine.cfg"))), "the person's own");
    EXPECT_EQ(entries(at(QStringLiteral("mods"))), QStringList{QStringLiteral("a.jar")});
}

TEST_F(CliUpdateTest, AnEmptyCatalogueOverAFullInstanceChangesNothing)
{
    const QStringList mods{file(QStringLiteral("Mod"), QStringLiteral("a.jar"), "a", true),
                           file(QStringLiteral("Config"), QStringLiteral("b.cfg"), "b", true),
                           file(QStringLiteral("Mod"), QStringLiteral("c.jar"), "c", true)};
    ASSERT_EQ(install(mods).exitCode, 0);

    // An empty 200 reply reads as a catalogue without entries.
    m_server.route(QStringLiteral("/mods.xml"), Reply::ok({}, "application/xml"));
    const QStringList args = {QStringLiteral("install"), QStringLiteral("--instance"), instance(),
                              QStringLiteral("--catalogue"),
                              m_server.url(QStringLiteral("/mods.xml"))};
    const Outcome refused = quarrystone(args);
    EXPECT_EQ(refused.exitCode, 5);
    EXPECT_TRUE(refused.err.startsWith(
        QStringLiteral("quarrystone: The catalogue is empty; nothing was changed.")))
        << refused.err.toStdString();
    EXPECT_EQ(readFile(at(QStringLiteral("mods/a.jar"))), "a");
    EXPECT_EQ(readFile(at(QStringLiteral("config/b.cfg"))), "b");

    // One entry of three left: two files would go, which needs --yes.
    const Outcome most = install({mods[0]});
    EXPECT_EQ(most.exitCode, 5);
    EXPECT_TRUE(most.err.startsWith(QStringLiteral(
        "quarrystone: The catalogue no longer lists 2 of the 3 files installed here; nothing was "
        "changed.\n--dry-run lists them; --yes removes them")))
        << most.err.toStdString();
    EXPECT_EQ(readFile(at(QStringLiteral("config/b.cfg"))), "b");
    const Outcome yes = install({mods[0]}, {QStringLiteral("--yes")});
    EXPECT_EQ(yes.exitCode, 0) << yes.err.toStdString();
    EXPECT_EQ(entries(at(QStringLiteral("mods"))), QStringList{QStringLiteral("a.jar")});
    EXPECT_EQ(readFile(at(QStringLiteral("config/b.cfg"))), "<missing>");
}

TEST_F(CliTest, JsonGivesOneObjectPerEntryAndASummary)
{
    m_server.route(QStringLiteral("/good.jar"), Reply::ok("good"));
    m_server.route(QStringLiteral("/gone.jar"), Reply::status(404, "Not Found"));
    const QString gone = m_server.url(QStringLiteral("/gone.jar"));
    const QString url = serve(catalogue({
        mod(QStringLiteral("Good"), QStringLiteral("Mod"),
            m_server.url(QStringLiteral("/good.jar"))),
        mod(QStringLiteral("Gone"), QStringLiteral("Mod"), gone),
        mod(QStringLiteral("Odd"), QStringLiteral("Texture"), QStringLiteral("http://h/odd\t.png")),
    }));

    const Outcome run =
        quarrystone({QStringLiteral("install"), QStringLiteral("--instance"), instance(),
                     QStringLiteral("--catalogue"), url, QStringLiteral("--json")});

    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    QList<QJsonObject> objects;
    for (const QString &line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        ASSERT_TRUE(document.isObject()) << line.toStdString();
        objects.append(document.object());
    }
    ASSERT_EQ(objects.size(), 4) << run.out.toStdString();
    const struct
    {
        int index;
        const char *status;
        QString url;
    } expected[] = {{0, "ok", m_server.url(QStringLiteral("/good.jar"))},
                    {1, "failed", gone},
                    {2, "skipped", QStringLiteral("http://h/odd\t.png")}};
    const char *titles[] = {"Good", "Gone", "Odd"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject &entry = objects[i];
        EXPECT_EQ(entry[QStringLiteral("format")], QJsonValue(1));
        EXPECT_EQ(entry[QStringLiteral("title")].toString(), QLatin1String(titles[i]));
        EXPECT_EQ(entry[QStringLiteral("type")].toString(), QStringLiteral("entry"));
        EXPECT_EQ(entry[QStringLiteral("index")].toInt(-1), expected[i].index);
        EXPECT_EQ(entry[QStringLiteral("status")].toString(), QLatin1String(expected[i].status));
        EXPECT_EQ(entry[QStringLiteral("url")].toString(), expected[i].url);
        for (const char *field : {"path", "reason", "backup"})
            EXPECT_TRUE(entry[QLatin1String(field)].isString()) << field;
    }
    EXPECT_EQ(canonical(objects[0][QStringLiteral("path")].toString()),
              canonical(instance() + QStringLiteral("/mods/good.jar")));
    EXPECT_TRUE(objects[1][QStringLiteral("reason")].toString().contains(QStringLiteral("404")));

    const QJsonObject summary = objects[3];
    EXPECT_EQ(summary[QStringLiteral("format")], QJsonValue(1));
    EXPECT_EQ(summary[QStringLiteral("type")].toString(), QStringLiteral("summary"));
    const std::pair<const char *, int> counts[] = {
        {"installed", 1}, {"uptodate", 0}, {"kept", 0},         {"removed", 0},
        {"failed", 1},    {"skipped", 1},  {"retirePending", 0}};
    for (const auto &[field, count] : counts)
        EXPECT_EQ(summary[QLatin1String(field)].toInt(-1), count) << field;
    EXPECT_EQ(summary[QStringLiteral("cancelled")], QJsonValue(false));
    EXPECT_EQ(summary[QStringLiteral("dryRun")], QJsonValue(false));
    EXPECT_TRUE(summary[QStringLiteral("backupFolder")].isString());
    EXPECT_EQ(summary[QStringLiteral("warning")].toString(), QString());
}

TEST_F(CliTest, QuietPrintsOnlyFailuresAndTheSummary)
{
    m_server.route(QStringLiteral("/good.jar"), Reply::ok("good"));
    m_server.route(QStringLiteral("/gone.jar"), Reply::status(404, "Not Found"));
    const QString gone = m_server.url(QStringLiteral("/gone.jar"));
    const QString url = serve(catalogue({
        mod(QStringLiteral("Good"), QStringLiteral("Mod"),
            m_server.url(QStringLiteral("/good.jar"))),
        mod(QStringLiteral("Gone"), QStringLiteral("Mod"), gone),
    }));

    for (const QStringList &extra :
         {QStringList{QStringLiteral("--quiet")}, QStringList{QStringLiteral("-q")}}) {
        QDir(instance() + QStringLiteral("/mods")).removeRecursively();
        const Outcome run =
            quarrystone(QStringList{QStringLiteral("install"), QStringLiteral("--instance"),
                                    instance(), QStringLiteral("--catalogue"), url} +
                        extra);
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        const QList<QStringList> lines = reportLines(run.out);
        ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
        EXPECT_EQ(lines[0][0], QStringLiteral("failed"));
        EXPECT_EQ(lines[0][1], gone);
        EXPECT_EQ(
            lines[1].join(u'\t'),
            QStringLiteral("1 installed, 0 up to date, 0 kept, 0 removed, 1 failed, 0 skipped"));
        // No progress either.
        EXPECT_EQ(run.err, QString());
    }
}

// An entry's line is printed when the entry ends, while later entries still download.
TEST_F(CliTest, EachEntrysLineComesBeforeTheBatchEnds)
{
    m_server.route(QStringLiteral("/slow.jar"), Reply::raw().hang());
    const QString url = serve(catalogue({
        mod(QStringLiteral("Odd"), QStringLiteral("Texture"), QStringLiteral("http://h/odd.png")),
        mod(QStringLiteral("Slow"), QStringLiteral("Mod"),
            m_server.url(QStringLiteral("/slow.jar"))),
    }));

    QProcess process;
    process.start(qs::test::quarrystoneExe(),
                  {QStringLiteral("install"), QStringLiteral("--instance"), instance(),
                   QStringLiteral("--catalogue"), url});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    while (!out.contains('\n') && process.state() == QProcess::Running &&
           process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("skipped\thttp://h/odd.png\t")) << out.toStdString();
    // The second entry's download is still waiting for the server.
    EXPECT_EQ(process.state(), QProcess::Running);
    ASSERT_TRUE(m_server.waitForRequests(2));
    ::kill(pid_t(process.processId()), SIGINT);
    const Outcome run = finish(process);
    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    const QList<QStringList> lines = reportLines(QString::fromUtf8(out) + run.out);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1][0], QStringLiteral("failed"));
    EXPECT_TRUE(lines[2].join(u'\t').endsWith(QStringLiteral(", cancelled")));
}

// On a terminal 60 columns wide the bar is redrawn in place and never wraps.
TEST_F(CliTest, TheBarFitsANarrowTerminal)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "no script(1) to give the program a terminal";
    const QString name = QStringLiteral("big-biomes-forge-1.20.1-with-a-long-edition-name.jar");
    m_server.route("/" + name, Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1500\r\n\r\n")
                                   .trickle(QByteArray(1500, 'x'), 1));
    const QString url = serve(catalogue(
        {mod(QStringLiteral("Big"), QStringLiteral("Mod"), m_server.url("/" + name)),
         mod(QStringLiteral("Odd"), QStringLiteral("Texture"), QStringLiteral("http://h/a.png"))}));
    const QString command = QStringLiteral("stty cols 60 rows 24; exec '%1' install --instance "
                                           "'%2' --catalogue '%3'")
                                .arg(qs::test::quarrystoneExe(), instance(), url);
    const Outcome run = quarrystone({QStringLiteral("-qfec"), command, QStringLiteral("/dev/null")},
                                    QStringLiteral("script"));
    ASSERT_EQ(run.exitCode, 1) << run.out.toStdString(); // the unknown type is skipped
    int bars = 0;
    for (const QString &piece : run.out.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        if (!piece.startsWith(u'['))
            continue;
        ++bars;
        EXPECT_LE(piece.size(), 59) << piece.toStdString();
        // The files to download are counted; the skipped entry needs none.
        EXPECT_TRUE(piece.contains(QStringLiteral("] 1/1 "))) << piece.toStdString();
    }
    EXPECT_GT(bars, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("skipped\thttp://h/a.png")))
        << run.out.toStdString();
}

TEST_F(CliSettingsTest, RetriesComeFromTheOptionElseFromTheSettingsFile)
{
    const QString folder = tempPath(QStringLiteral("instance"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString url = serve(catalogue(
        {mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))}));
    QFile file(tempPath(QStringLiteral("bin/Settings.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nRetries=0\n");
    file.close();
    const Reply busy = Reply::status(503, "Service Unavailable", {}, "Retry-After: 0\r\n");

    m_server.enqueue(busy);
    const QStringList args = {QStringLiteral("install"), QStringLiteral("--instance"), folder,
                              QStringLiteral("--catalogue"), url};
    const Outcome fromSettings = run(args);
    EXPECT_EQ(fromSettings.exitCode, 1) << fromSettings.out.toStdString();
    EXPECT_TRUE(fromSettings.out.contains(QStringLiteral("HTTP/1.1 503 Service Unavailable")));
    EXPECT_EQ(m_server.requests().size(), 2); // the catalogue and one try

    m_server.enqueue(busy);
    m_server.enqueue(Reply::ok("mod bytes"));
    const Outcome fromOption =
        run(args + QStringList{QStringLiteral("--retries"), QStringLiteral("1")});
    EXPECT_EQ(fromOption.exitCode, 0) << fromOption.out.toStdString();
    EXPECT_EQ(readFile(folder + QStringLiteral("/mods/a.jar")), "mod bytes");
    EXPECT_EQ(m_server.requests().size(), 5);
    EXPECT_EQ(readFile(tempPath(QStringLiteral("bin/Settings.ini"))), "[Settings]\nRetries=0\n");
}

// A server that trickles is never silent for the read time-out: Timeout in the settings file,
// or --timeout over it, ends each request, the catalogue's and the files' alike.
TEST_F(CliSettingsTest, TimeoutComesFromTheOptionElseFromTheSettingsFile)
{
    const QString folder = tempPath(QStringLiteral("instance"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray xml = catalogue(
        {mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))});
    // About two seconds each.
    const auto trickled = [](const QByteArray &body) {
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body.chopped(20))
            .trickle(body.right(20), 100);
    };
    m_server.route(QStringLiteral("/slow.xml"), trickled(xml));
    m_server.route(QStringLiteral("/a.jar"), trickled(QByteArray(30, 'a')));
    const QString slowCatalogue = m_server.url(QStringLiteral("/slow.xml"));
    QFile file(tempPath(QStringLiteral("bin/Settings.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nTimeout=1\n");
    file.close();

    const Outcome fromSettings =
        run({QStringLiteral("list"), QStringLiteral("--catalogue"), slowCatalogue});
    EXPECT_EQ(fromSettings.exitCode, 3);
    EXPECT_EQ(fromSettings.err,
              QStringLiteral("quarrystone: The request took longer than 1 second.\n"
                             "127.0.0.1:%1 sent too slowly to finish in time. Try again later, "
                             "or tell the pack's author.\n")
                  .arg(m_server.port()));

    const Outcome noLimit = run({QStringLiteral("list"), QStringLiteral("--catalogue"),
                                 slowCatalogue, QStringLiteral("--timeout"), QStringLiteral("0")});
    EXPECT_EQ(noLimit.exitCode, 0) << noLimit.err.toStdString();

    const Outcome install = run({QStringLiteral("install"), QStringLiteral("--instance"), folder,
                                 QStringLiteral("--catalogue"), serve(xml),
                                 QStringLiteral("--timeout=1"), QStringLiteral("--retries=1")});
    EXPECT_EQ(install.exitCode, 1);
    EXPECT_TRUE(install.out.startsWith(QStringLiteral("failed\t%1\tThe request took longer than "
                                                      "1 second.\n")
                                           .arg(m_server.url(QStringLiteral("/a.jar")))))
        << install.out.toStdString();
    EXPECT_EQ(entries(folder + QStringLiteral("/Mods")), QStringList());
    // The catalogues, then the file tried twice.
    EXPECT_EQ(m_server.requests().size(), 2 + 1 + 2);
}

// Files installed but not recorded: the next run could not tell them from the player's, so
// the run fails.
TEST_F(CliTest, ARecordThatCannotBeSavedExitsOne)
{
    m_server.route(QStringLiteral("/a.jar"), Reply::ok("a"));
    const QString url = serve(catalogue(
        {mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))}));
    ASSERT_TRUE(QDir().mkpath(instance() + QStringLiteral("/.quarrystone/installed.json")));

    const Outcome run = quarrystone({QStringLiteral("install"), QStringLiteral("--instance"),
                                     instance(), QStringLiteral("--catalogue"), url});

    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("ok\t"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("could not be saved: ") +
                                 QString::fromLocal8Bit(std::strerror(EISDIR))))
        << run.err.toStdString();
}

TEST_F(CliTest, AKilledRunLeavesItsFileForTheNextRunToFinish)
{
    // The part file is written in blocks of 256 KiB: of 600,000 bytes some are on the disk when
    // the run is killed, the rest in its memory, lost with it.
    constexpr qint64 size = 1000000;
    const QByteArray whole = Reply::pattern(size);
    m_server.enqueue(
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nETag: \"v7\"\r\n\r\n")
            .send(whole.left(600000))
            .hang());
    const QString url = serve(catalogue({mod(QStringLiteral("Big"), QStringLiteral("Mod"),
                                             m_server.url(QStringLiteral("/big.jar")))}));
    const QStringList args = {QStringLiteral("install"), QStringLiteral("--instance"), instance(),
                              QStringLiteral("--catalogue"), url};
    // The part file's name ends in a random tag: ".big.jar.<16 hex digits>.part".
    const auto partSize = [this] {
        const QStringList parts =
            QDir(instance() + QStringLiteral("/mods"))
                .entryList({QStringLiteral(".big.jar.*.part")}, QDir::Files | QDir::Hidden);
        return parts.size() == 1
                   ? QFileInfo(instance() + QStringLiteral("/mods/") + parts[0]).size()
                   : -1;
    };

    QProcess first;
    first.start(qs::test::quarrystoneExe(), args);
    ASSERT_TRUE(first.waitForStarted());
    const QString sidecar = instance() + QStringLiteral("/mods/.big.jar.part.json");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return partSize() > 0 && QFileInfo::exists(sidecar); }, 20000))
        << partSize();
    ::kill(pid_t(first.processId()), SIGKILL);
    first.waitForFinished();
    // The next run asks for the rest of what the killed one left on the disk.
    const qint64 onDisk = partSize();
    m_server.enqueue(Reply::raw(
        "HTTP/1.1 206 Partial Content\r\nContent-Length: " + QByteArray::number(size - onDisk) +
        "\r\nContent-Range: bytes " + QByteArray::number(onDisk) +
        "-999999/1000000\r\nETag: \"v7\"\r\n\r\n" + whole.mid(onDisk)));
    const QStringList left = entries(instance() + QStringLiteral("/mods"));
    ASSERT_EQ(left.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\.big\.jar\.[0-9a-f]{16}\.part$)"))
                    .match(left[0])
                    .hasMatch())
        << left[0].toStdString();
    EXPECT_EQ(left[1], QStringLiteral(".big.jar.part.json"));

    const Outcome second = quarrystone(args);
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_TRUE(readFile(instance() + QStringLiteral("/mods/big.jar")) == whole);
    const QByteArray resumed = m_server.requests().last();
    EXPECT_TRUE(resumed.contains("\r\nRange: bytes=" + QByteArray::number(onDisk) + "-\r\n"))
        << resumed.toStdString();
    EXPECT_TRUE(resumed.contains("\r\nIf-Range: \"v7\"\r\n")) << resumed.toStdString();
    EXPECT_EQ(entries(instance() + QStringLiteral("/mods")),
              QStringList{QStringLiteral("big.jar")});
}

TEST_F(CliSettingsTest, JobsComeFromTheOptionElseFromTheSettingsFile)
{
    const QString folder = tempPath(QStringLiteral("instance"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList mods;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        // Each file takes a moment, so files that run at once need connections of their own.
        m_server.route(u'/' + name + QStringLiteral(".jar"),
                       Reply::raw().pause(100).send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" +
                                                    name.toUtf8()));
        mods.append(
            mod(name, QStringLiteral("Mod"), m_server.url(u'/' + name + QStringLiteral(".jar"))));
    }
    const QString url = serve(catalogue(mods));
    QFile file(tempPath(QStringLiteral("bin/Settings.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nJobs=3\n");
    file.close();
    const QStringList args = {QStringLiteral("install"),
                              QStringLiteral("--instance"),
                              folder,
                              QStringLiteral("--catalogue"),
                              url,
                              QStringLiteral("--force")};

    const Outcome fromSettings = run(args);
    EXPECT_EQ(fromSettings.exitCode, 0) << fromSettings.out.toStdString();
    EXPECT_EQ(m_server.connectionCount(), 1 + 3); // the catalogue's, and one per file

    const Outcome fromOption =
        run(args + QStringList{QStringLiteral("--jobs"), QStringLiteral("1")});
    EXPECT_EQ(fromOption.exitCode, 0) << fromOption.out.toStdString();
    EXPECT_EQ(m_server.connectionCount(), 4 + 1 + 1);
    EXPECT_EQ(readFile(folder + QStringLiteral("/mods/c.jar")), "c");
}

TEST_F(CliUpdateTest, UndoAndHistoryTellTheUpdatesAndPutTheLastOneBack)
{
    const QStringList undo{QStringLiteral("undo"), QStringLiteral("--instance"), instance()};
    const QStringList history{QStringLiteral("history"), QStringLiteral("--instance"), instance()};
    const Outcome nothing = quarrystone(undo);
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_EQ(nothing.err,
              QStringLiteral("quarrystone: Nothing to undo: no update of this instance is "
                             "recorded.\n"));
    const QString kept = file(QStringLiteral("Mod"), QStringLiteral("kept.jar"), "k", true);
    ASSERT_EQ(install({kept, file(QStringLiteral("Mod"), QStringLiteral("dropped.jar"), "d", true)})
                  .exitCode,
              0);
    ASSERT_EQ(
        install({kept, file(QStringLiteral("Mod"), QStringLiteral("new.jar"), "n", true)}).exitCode,
        0);
    const QString url = m_server.url(QStringLiteral("/mods.xml"));

    const Outcome listed = quarrystone(history);
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QList<QStringList> lines = reportLines(listed.out);
    ASSERT_EQ(lines.size(), 3) << listed.out.toStdString();
    EXPECT_EQ(lines[0].join(u','), QStringLiteral("Time,Catalogue,Added,Replaced,Removed,Undoes"));
    EXPECT_EQ(lines[1].mid(1).join(u','), url + QStringLiteral(",1,0,1,"));
    EXPECT_EQ(lines[2].mid(1).join(u','), url + QStringLiteral(",2,0,0,"));
    EXPECT_TRUE(QDateTime::fromString(lines[1][0], Qt::ISODate).isValid())
        << lines[1][0].toStdString();
    const Outcome json = quarrystone(history + QStringList{QStringLiteral("--json")});
    const QJsonObject newest =
        QJsonDocument::fromJson(json.out.section(u'\n', 0, 0).toUtf8()).object();
    EXPECT_EQ(newest["format"].toInt(), 1);
    EXPECT_EQ(newest["type"].toString(), QStringLiteral("generation"));
    EXPECT_EQ(newest["removed"].toInt(), 1);

    const Outcome dryRun = quarrystone(undo + QStringList{QStringLiteral("--dry-run")});
    EXPECT_EQ(dryRun.exitCode, 0) << dryRun.err.toStdString();
    EXPECT_EQ(dryRun.out, QStringList({report({"would-restore", at("mods/dropped.jar")}),
                                       report({"would-remove", at("mods/new.jar")}),
                                       "1 to restore, 1 to remove, 0 kept, 0 failed", ""})
                              .join(u'\n'));

    {
        qs::fs::FileLock other(at(QStringLiteral(".quarrystone/lock")));
        ASSERT_TRUE(other.tryLock());
        const Outcome locked = quarrystone(undo);
        EXPECT_EQ(locked.exitCode, 4);
        EXPECT_EQ(locked.out, QString());
    }

    const Outcome undone = quarrystone(undo);
    EXPECT_EQ(undone.exitCode, 0) << undone.err.toStdString();
    const QList<QStringList> told = reportLines(undone.out);
    ASSERT_EQ(told.size(), 4) << undone.out.toStdString();
    EXPECT_EQ(told[0].mid(0, 2), (QStringList{QStringLiteral("restored"), at("mods/dropped.jar")}));
    EXPECT_EQ(told[1].mid(0, 2), (QStringList{QStringLiteral("removed"), at("mods/new.jar")}));
    EXPECT_EQ(readFile(told[1][2]), "n");
    EXPECT_EQ(told[2].join(u'\t'), QStringLiteral("1 restored, 1 removed, 0 kept, 0 failed"));
    EXPECT_TRUE(told[3].join(u'\t').startsWith(QStringLiteral("backups in ")));
    EXPECT_EQ(entries(at("mods")), (QStringList{"dropped.jar", "kept.jar"}));

    // Its backups gone, the undo (a redo now) changes nothing.
    ASSERT_TRUE(QDir(told[3].join(u'\t').mid(11)).removeRecursively());
    const Outcome gone = quarrystone(undo);
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(
        gone.err.startsWith(QStringLiteral("quarrystone: The backup of the last update is gone (")))
        << gone.err.toStdString();
    EXPECT_EQ(entries(at("mods")), (QStringList{"dropped.jar", "kept.jar"}));
}

// The shared cache of downloaded files: where it is, what it holds, and emptying it.
TEST_F(CliTest, CacheInfoAndClear)
{
    const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + "/quarrystone/files";
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash("cached", QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(QDir().mkpath(folder + "/sha256/" + hash.left(2)));
    writeFile(folder + "/sha256/" + hash.left(2) + u'/' + hash, "cached");

    const Outcome info = quarrystone({QStringLiteral("cache"), QStringLiteral("--info")});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_EQ(info.out, "folder\t" + folder + "\nsize\t6 bytes\nfiles\t1\nlimit\t2.0 GiB\n");

    const Outcome clear = quarrystone({QStringLiteral("cache"), QStringLiteral("--clear")});
    EXPECT_EQ(clear.exitCode, 0) << clear.err.toStdString();
    EXPECT_EQ(quarrystone({QStringLiteral("cache"), QStringLiteral("--info")}).out,
              "folder\t" + folder + "\nsize\t0 bytes\nfiles\t0\nlimit\t2.0 GiB\n");

    const struct
    {
        QStringList args;
        const char *told;
    } usage[] = {
        {{"cache"}, "missing --info or --clear"},
        {{"cache", "--info", "--clear"}, "--info and --clear go alone"},
        {{"cache", "--clean"}, "unknown option '--clean'; did you mean '--clear'?"},
    };
    for (const auto &c : usage) {
        const Outcome run = quarrystone(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.told;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quarrystone: ") + c.told))
            << run.err.toStdString();
    }
}

// A second instance of the same pack is installed from the shared cache: no request but the
// catalogue's. A cached file whose bytes went bad is deleted and the file downloaded again.
TEST_F(CliUpdateTest, ASecondInstanceComesFromTheCache)
{
    const QStringList mods{file(QStringLiteral("Mod"), QStringLiteral("a.jar"), "aaa", true),
                           file(QStringLiteral("Config"), QStringLiteral("b.cfg"), "b=1", true),
                           file(QStringLiteral("Mod"), QStringLiteral("plain.jar"), "p", false)};
    const QString url = serve(catalogue(mods));
    const auto installInto = [&](const QString &folder) {
        return quarrystone({QStringLiteral("install"), QStringLiteral("--instance"), folder,
                            QStringLiteral("--catalogue"), url});
    };
    ASSERT_EQ(installInto(instance()).exitCode, 0);
    const QString second = tempPath(QStringLiteral("second"));
    ASSERT_TRUE(QDir().mkpath(second));
    const qsizetype requests = m_server.requests().size();

    const Outcome fromCache = installInto(second);

    EXPECT_EQ(fromCache.exitCode, 0) << fromCache.err.toStdString();
    const QString in = second + u'/';
    EXPECT_EQ(fromCache.out, QStringList({report({"ok", in + "mods/a.jar", "from the cache"}),
                                          report({"ok", in + "config/b.cfg", "from the cache"}),
                                          report({"ok", in + "mods/plain.jar"}),
                                          "3 installed, 0 up to date, 0 kept, 0 removed, 0 "
                                          "failed, 0 skipped",
                                          ""})
                                 .join(u'\n'));
    EXPECT_EQ(m_server.requests().size(), requests + 2); // the catalogue, and the unhashed file
    EXPECT_EQ(readFile(in + "mods/a.jar"), "aaa");
    EXPECT_EQ(readFile(in + "config/b.cfg"), "b=1");
    EXPECT_EQ(QDir(in + "mods").entryList(QDir::Files | QDir::Hidden),
              (QStringList{"a.jar", "plain.jar"})); // no temporary file left behind

    // The cache made no copy of its own: it copied out of the first instance's file.
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash("aaa", QCryptographicHash::Sha256).toHex());
    const QString cached = qEnvironmentVariable("XDG_CACHE_HOME") + "/quarrystone/files/sha256/" +
                           hash.left(2) + u'/' + hash;
    EXPECT_FALSE(QFileInfo::exists(cached));
    // Both installed copies of a.jar go bad, their size and modification time as they were: a
    // third instance downloads it.
    for (const QString &folder : {instance(), second})
        rewriteKeepingTimes(folder + "/mods/a.jar", "bad");
    const QString third = tempPath(QStringLiteral("third"));
    ASSERT_TRUE(QDir().mkpath(third));

    const Outcome repaired = installInto(third);

    EXPECT_EQ(repaired.exitCode, 0) << repaired.err.toStdString();
    EXPECT_TRUE(repaired.out.startsWith(report({"ok", third + "/mods/a.jar"}) + "\n"))
        << repaired.out.toStdString();
    EXPECT_EQ(readFile(third + "/mods/a.jar"), "aaa");
    EXPECT_EQ(requestsFor(QStringLiteral("a.jar")), 2);
}

// --limit-rate caps the batch and the progress says so; a rate that is no byte count is a
// usage error.
TEST_F(CliUpdateTest, LimitRateIsToldWithTheProgress)
{
    const Outcome capped =
        install({file(QStringLiteral("Mod"), QStringLiteral("a.jar"), "a", true)},
                {QStringLiteral("--limit-rate"), QStringLiteral("2M")});

    EXPECT_EQ(capped.exitCode, 0) << capped.err.toStdString();
    EXPECT_TRUE(capped.err.contains(QStringLiteral("downloading 1 of 1: a.jar from 127.0.0.1:%1, "
                                                   "at most 2.10 MB/s\n")
                                        .arg(m_server.port())))
        << capped.err.toStdString();
    EXPECT_EQ(readFile(at(QStringLiteral("mods/a.jar"))), "a");

    const Outcome bad = install({}, {QStringLiteral("--limit-rate"), QStringLiteral("fast")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.startsWith(QStringLiteral(
        "quarrystone: option '--limit-rate' takes bytes per second such as 500K or 2M, not "
        "'fast'\n")))
        << bad.err.toStdString();
}
