#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <csignal>
#include <gtest/gtest.h>

using qs::test::LoopbackServer;
using qs::test::Reply;

namespace {

struct Outcome
{
    int exitCode = -1; // -1 when the program crashed or did not end
    QString out;
    QString err;
};

Outcome finish(QProcess &process)
{
    Outcome outcome;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

Outcome quarrystone(const QStringList &args,
                    const QString &program = QStringLiteral(QUARRYSTONE_EXE))
{
    QProcess process;
    process.start(program, args);
    return finish(process);
}

// One catalogue entry as XML; the values go in as they stand.
QString mod(const QString &title, const QString &type, const QString &url, const QString &more = {})
{
    return QStringLiteral("<Mod Title=\"%1\"><ModType>%2</ModType><URL>%3</URL>%4</Mod>")
        .arg(title, type, url, more);
}

QByteArray catalogue(const QStringList &mods)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>") +
            mods.join(u'\n') + QStringLiteral("</ModList></Mods>\n"))
        .toUtf8();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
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
    EXPECT_EQ(run.out,
              QStringLiteral("Name\tVersion\tFile Name\tFile Type\tDescription\n"
                             "Back\\\\slash\t1.0\\tbeta\ta.jar\tMod\tline one\\nline two\\r\n"
                             "Café Lumière\t2\tb.zip\tTexture\tÜnïcode — ok\n"
                             "Bare\t\t\tConfig\t\n"));
}

// A catalogue value or a server's status line must not reach the terminal as a control sequence.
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
              QStringLiteral("Title\\x1B]0;renamed\\x07\t\t\tMod\t\\x9B31mred\\x01"));

    m_server.route(QStringLiteral("/bad.xml"),
                   Reply::raw("HTTP/1.1 500 \x1b[2JGone\r\nContent-Length: 0\r\n\r\n"));
    const Outcome failed = quarrystone({QStringLiteral("list"), QStringLiteral("--catalogue"),
                                        m_server.url(QStringLiteral("/bad.xml"))});
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.err, QStringLiteral("quarrystone: HTTP/1.1 500 \\x1B[2JGone.\n"));
}

TEST_F(CliTest, InstallPlacesEveryTypeInItsFolderAndExitsZero)
{
    const struct
    {
        const char *type, *file, *folder;
        QByteArray body;
    } files[] = {
        {"Mod", "a.jar", "Mods", "mod bytes"},
        {"CoreMod", "b.jar", "CoreMod", "core bytes"},
        {"JarMod", "c.zip", "JarMods", "jar bytes"},
        {"Config", "d.cfg", "Config", Reply::pattern(100000)},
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
    EXPECT_EQ(lines[4].join(u'\t'), QStringLiteral("4 installed, 0 failed, 0 skipped"));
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
    EXPECT_EQ(lines[2].join(u'\t'), QStringLiteral("1 installed, 1 failed, 0 skipped"));
    EXPECT_EQ(entries(instance() + QStringLiteral("/Mods")),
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
    EXPECT_EQ(lines[2].join(u'\t'), QStringLiteral("1 installed, 0 failed, 1 skipped"));
    EXPECT_EQ(entries(instance()), QStringList{QStringLiteral("Config")});
    EXPECT_EQ(m_server.requests().size(), 2); // the catalogue and the one known entry
}

TEST_F(CliTest, ARefusedCatalogueConnectionExitsThreeWithTheSocketError)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/mods.xml").arg(closed.serverPort());
    closed.close();

    for (const QStringList &args :
         {QStringList{QStringLiteral("list")},
          QStringList{QStringLiteral("install"), QStringLiteral("--instance"), instance()}}) {
        const Outcome run = quarrystone(args + QStringList{QStringLiteral("--catalogue"), url});
        EXPECT_EQ(run.exitCode, 3) << args.first().toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quarrystone: Socket Error # ")))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("\nConnection refused.\n")))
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
    EXPECT_EQ(run.err, QStringLiteral("quarrystone: HTTP/1.1 503 Service Unavailable.\n"));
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
        process.start(QStringLiteral(QUARRYSTONE_EXE),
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
        {"missing --instance", {QStringLiteral("install"), QStringLiteral("--catalogue"), url}},
        {"non-existent --instance",
         {QStringLiteral("install"), QStringLiteral("--instance"), tempPath(QStringLiteral("no")),
          QStringLiteral("--catalogue"), url}},
        {"--catalogue without a value", {QStringLiteral("list"), QStringLiteral("--catalogue")}},
    };
    for (const auto &c : cases) {
        const Outcome run = quarrystone(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("quarrystone: "))) << c.name;
        EXPECT_TRUE(run.err.contains(QStringLiteral("Try 'quarrystone"))) << c.name;
        EXPECT_EQ(run.out, QString()) << c.name;
    }
    EXPECT_EQ(m_server.requests().size(), 0);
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
    process.start(QStringLiteral(QUARRYSTONE_EXE), QStringList());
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
    EXPECT_TRUE(install.out.startsWith(
        QStringLiteral("Usage: quarrystone install --instance DIR [--catalogue URL]\n")));
    EXPECT_TRUE(install.out.contains(QStringLiteral("  3    the catalogue could not be fetched")));

    const Outcome version = quarrystone({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("quarrystone " QUARRYSTONE_VERSION "\n"));
}

// The built-in address yields to a CatalogueURL key in the settings file beside the
// executable, which yields to --catalogue. A copy of the program in a temporary folder keeps
// the build folder's own settings file out of it.
TEST_F(CliTest, CatalogueAddressOverrideOrder)
{
    const QString program = tempPath(QStringLiteral("quarrystone"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUARRYSTONE_EXE), program));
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
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUARRYSTONE_EXE), program));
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
// partial download is gone.
TEST_F(CliTest, InterruptCancelsAndKeepsTheOlderFile)
{
    ASSERT_TRUE(QDir(instance()).mkpath(QStringLiteral("Mods")));
    const QString target = instance() + QStringLiteral("/Mods/slow.jar");
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older good file");
    old.close();

    m_server.route(QStringLiteral("/slow.jar"),
                   Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 4000\r\n\r\n")
                       .send(Reply::pattern(1000))
                       .trickle(QByteArray(3000, 'x'), 50));
    const QString url = serve(catalogue({mod(QStringLiteral("Slow"), QStringLiteral("Mod"),
                                             m_server.url(QStringLiteral("/slow.jar")))}));

    QProcess process;
    process.start(QStringLiteral(QUARRYSTONE_EXE),
                  {QStringLiteral("install"), QStringLiteral("--instance"), instance(),
                   QStringLiteral("--catalogue"), url});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(m_server.waitForRequests(2));
    ::kill(pid_t(process.processId()), SIGINT);
    const Outcome run = finish(process);

    EXPECT_EQ(run.exitCode, 130) << run.err.toStdString();
    EXPECT_TRUE(run.out.endsWith(QStringLiteral(", cancelled\n"))) << run.out.toStdString();
    EXPECT_EQ(readFile(target), QByteArray("older good file"));
    EXPECT_EQ(entries(instance() + QStringLiteral("/Mods")),
              QStringList{QStringLiteral("slow.jar")});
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
        {"another root", "<mods/>", "quarrystone: Interface not supported.\n"},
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
