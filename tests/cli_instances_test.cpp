#include "support/BuildPaths.h"
#include "support/Catalogue.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/Program.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace qs::test;

namespace {

// The program in a folder of its own (its settings file beside it, out of the build folder),
// run with a home, configuration and cache of the test's own: the launchers' folders are laid
// out under that home.
class CliInstancesTest : public TempDirTest
{
protected:
    LoopbackServer m_server;
    QString m_program, m_home;

    void SetUp() override
    {
        m_program = tempPath(QStringLiteral("bin/quarrystone"));
        m_home = tempPath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("bin"))));
        ASSERT_TRUE(QDir().mkpath(m_home));
        ASSERT_TRUE(QFile::copy(quarrystoneExe(), m_program));
    }

    Outcome run(const QStringList &args, const QString &workingFolder = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tempPath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tempPath(QStringLiteral("cache")));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        QProcess process;
        process.setProcessEnvironment(env);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.start(m_program, args);
        return finish(process);
    }

    QString home(const QString &relative) const { return QDir(m_home).filePath(relative); }

    // A Prism Launcher or MultiMC instance folder under the home: its instance.cfg naming it
    // and its game folder `game` beside it.
    void configInstance(const QString &folder, const QByteArray &name, const QString &game)
    {
        writeFile(home(folder + QStringLiteral("/instance.cfg")),
                  "InstanceType=OneSix\nname=" + name + "\n");
        ASSERT_TRUE(QDir().mkpath(home(folder + u'/' + game)));
    }

    QString serve(const QString &path, const QStringList &mods)
    {
        m_server.route(path, Reply::ok(catalogue(mods), "application/xml"));
        return m_server.url(path);
    }

    // The catalogue requests the server has seen, as "GET /path".
    QStringList catalogueRequests() const
    {
        QStringList asked;
        for (const QByteArray &request : m_server.requests())
            if (request.contains(".xml "))
                asked.append(QString::fromLatin1(request.left(request.indexOf(" HTTP/"))));
        return asked;
    }
};

QJsonObject object(const QString &line)
{
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

} // namespace

TEST_F(CliInstancesTest, InstancesListsEachLauncherInstanceUnderTheHome)
{
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/p"), "Prism Pack",
                   QStringLiteral(".minecraft"));
    configInstance(QStringLiteral(".local/share/multimc/instances/m"), "Multi Pack",
                   QStringLiteral("minecraft"));
    ASSERT_TRUE(QDir().mkpath(home(QStringLiteral(".minecraft"))));
    ASSERT_TRUE(QDir().mkpath(home(QStringLiteral(".local/share/ModrinthApp/profiles/Rinth"))));

    const Outcome json = run({QStringLiteral("instances"), QStringLiteral("--json")});

    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    const struct
    {
        const char *name;
        const char *launcher;
        QString path;
    } expected[] = {
        {".minecraft", "Minecraft Launcher", home(QStringLiteral(".minecraft"))},
        {"Prism Pack", "Prism Launcher",
         home(QStringLiteral(".local/share/PrismLauncher/instances/p/.minecraft"))},
        {"Multi Pack", "MultiMC",
         home(QStringLiteral(".local/share/multimc/instances/m/minecraft"))},
        {"Rinth", "Modrinth App", home(QStringLiteral(".local/share/ModrinthApp/profiles/Rinth"))},
    };
    ASSERT_EQ(lines.size(), std::size(expected)) << json.out.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject found = object(lines[i]);
        const auto &want = expected[i];
        EXPECT_EQ(found[QStringLiteral("type")].toString(), QStringLiteral("instance"));
        EXPECT_EQ(found[QStringLiteral("launcher")].toString(), QLatin1String(want.launcher))
            << want.name;
        EXPECT_EQ(found[QStringLiteral("path")].toString(), want.path) << want.name;
        if (i > 0) // the official launcher's one folder is named by the launcher's finder
            EXPECT_EQ(found[QStringLiteral("name")].toString(), QLatin1String(want.name));
    }

    const Outcome table = run({QStringLiteral("instances")});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    const QStringList rows = table.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), lines.size() + 1);
    EXPECT_EQ(rows[0], QStringLiteral("Name\tLauncher\tPath\tSource"));
    EXPECT_EQ(rows[2], QStringLiteral("Prism Pack\tPrism Launcher\t%1\t").arg(expected[1].path));
}

TEST_F(CliInstancesTest, NoInstanceFoundIsSaidOnStderr)
{
    const Outcome table = run({QStringLiteral("instances")});
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_EQ(table.out, QStringLiteral("Name\tLauncher\tPath\tSource\n"));
    EXPECT_TRUE(table.err.contains(QStringLiteral("no launcher's instance was found")))
        << table.err.toStdString();
    const Outcome json = run({QStringLiteral("instances"), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out, QString());
}

// --instance NAME names a listed instance where no folder of that name exists; a folder of
// that name wins; a name two instances share lists them.
TEST_F(CliInstancesTest, InstanceNamesAListedInstanceUnlessAFolderHasThatName)
{
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/a"), "Pack",
                   QStringLiteral(".minecraft"));
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/b"), "Twin",
                   QStringLiteral(".minecraft"));
    configInstance(QStringLiteral(".local/share/multimc/instances/c"), "Twin",
                   QStringLiteral("minecraft"));
    const QString game = home(QStringLiteral(".local/share/PrismLauncher/instances/a/.minecraft"));

    const Outcome history =
        run({QStringLiteral("history"), QStringLiteral("--instance"), QStringLiteral("pack")});
    EXPECT_EQ(history.exitCode, 0) << history.err.toStdString();
    EXPECT_EQ(history.out, QStringLiteral("Time\tCatalogue\tAdded\tReplaced\tRemoved\tUndoes\n"));

    const Outcome undo =
        run({QStringLiteral("undo"), QStringLiteral("--instance"), QStringLiteral("Pack")});
    EXPECT_EQ(undo.exitCode, 1) << undo.err.toStdString(); // nothing to undo, in that folder
    EXPECT_FALSE(QFileInfo::exists(tempPath(QStringLiteral("Pack"))));

    const Outcome twin = run({QStringLiteral("install"), QStringLiteral("--instance"),
                              QStringLiteral("Twin"), QStringLiteral("--dry-run")});
    EXPECT_EQ(twin.exitCode, 2);
    EXPECT_TRUE(twin.err.startsWith(QStringLiteral("quarrystone: 2 instances are named \"Twin\"")))
        << twin.err.toStdString();
    EXPECT_TRUE(
        twin.err.contains(home(QStringLiteral(".local/share/multimc/instances/c/minecraft"))));
    EXPECT_TRUE(twin.err.endsWith(QStringLiteral("Try 'quarrystone install --help'.\n")));

    // A folder named as the instance is, from where the command runs, is that folder.
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("work/Pack"))));
    writeFile(game + QStringLiteral("/.quarrystone/installed.json"), "not json");
    const Outcome folder =
        run({QStringLiteral("history"), QStringLiteral("--instance"), QStringLiteral("Pack")},
            tempPath(QStringLiteral("work")));
    EXPECT_EQ(folder.exitCode, 0) << folder.err.toStdString(); // not the broken record's

    const Outcome none =
        run({QStringLiteral("history"), QStringLiteral("--instance"), QStringLiteral("Nobody")});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err, QStringLiteral("quarrystone: 'Nobody' is not an existing folder\n"
                                       "Try 'quarrystone history --help'.\n"));
}

// A mod's new version under a new file name is one update, whether the instance is given by
// its absolute path or relative to where the command runs.
TEST_F(CliInstancesTest, ARelativeInstanceGivesTheAbsolutePathsPlan)
{
    m_server.route(QStringLiteral("/lib-1.2.0.jar"), Reply::ok("old"));
    m_server.route(QStringLiteral("/lib-1.3.0.jar"), Reply::ok("new"));
    const auto entry = [&](const QString &version) {
        return mod(QStringLiteral("Lib"), QStringLiteral("Mod"),
                   m_server.url(QStringLiteral("/lib-%1.jar").arg(version)),
                   QStringLiteral("<Version>%1</Version>").arg(version));
    };
    const QString instance = home(QStringLiteral(".minecraft"));
    ASSERT_TRUE(QDir().mkpath(instance));
    const QString first = serve(QStringLiteral("/v1.xml"), {entry(QStringLiteral("1.2.0"))});
    const Outcome installed = run({QStringLiteral("install"), QStringLiteral("--instance"),
                                   instance, QStringLiteral("--catalogue"), first});
    ASSERT_EQ(installed.exitCode, 0) << installed.err.toStdString();

    const QString second = serve(QStringLiteral("/v2.xml"), {entry(QStringLiteral("1.3.0"))});
    const QStringList dryRun{QStringLiteral("--catalogue"), second, QStringLiteral("--dry-run")};
    const Outcome absolute = run(
        QStringList{QStringLiteral("install"), QStringLiteral("--instance"), instance} + dryRun);
    const QString plan = QStringLiteral("To update (1):\n    Lib: 1.2.0 -> 1.3.0\n");
    EXPECT_TRUE(absolute.out.startsWith(plan)) << absolute.out.toStdString();
    for (const QString &relative :
         {QStringLiteral("home/.minecraft"), QStringLiteral("./home/../home/.minecraft/")}) {
        const Outcome run = this->run(
            QStringList{QStringLiteral("install"), QStringLiteral("--instance"), relative} + dryRun,
            tempPath());
        EXPECT_EQ(run.exitCode, absolute.exitCode) << relative.toStdString();
        EXPECT_EQ(run.out, absolute.out) << relative.toStdString();
    }
}

// The record keeps the address of each install: a later install without --catalogue asks that
// address (and says so), not the built-in one; --catalogue still wins, and --quiet says nothing.
TEST_F(CliInstancesTest, InstallWithoutCatalogueUsesTheInstancesLastAddress)
{
    m_server.route(QStringLiteral("/a.jar"), Reply::ok("a"));
    const QStringList mods{
        mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))};
    const QString pack = serve(QStringLiteral("/pack.xml"), mods);
    const QString other = serve(QStringLiteral("/other.xml"), mods);
    const QString instance = tempPath(QStringLiteral("instance"));
    ASSERT_TRUE(QDir().mkpath(instance));
    const QStringList install{QStringLiteral("install"), QStringLiteral("--instance"), instance};

    ASSERT_EQ(run(install + QStringList{QStringLiteral("--catalogue"), pack}).exitCode, 0);
    const Outcome again = run(install);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.err.startsWith(
        QStringLiteral("quarrystone: using the instance's last catalogue %1 (in %2)\n")
            .arg(pack, instance + QStringLiteral("/.quarrystone/installed.json"))))
        << again.err.toStdString();
    const Outcome quiet = run(install + QStringList{QStringLiteral("--quiet")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, QString());
    const Outcome given = run(install + QStringList{QStringLiteral("--catalogue"), other});
    EXPECT_EQ(given.exitCode, 0);
    EXPECT_FALSE(given.err.contains(QStringLiteral("last catalogue")));
    EXPECT_EQ(catalogueRequests(),
              QStringList({"GET /pack.xml", "GET /pack.xml", "GET /pack.xml", "GET /other.xml"}));
}

// history tells each update by the time its backup folder is named by, though the batch took
// longer than a second (a file comes slowly).
TEST_F(CliInstancesTest, HistoryTimesAreTheBackupFoldersNames)
{
    m_server.route(QStringLiteral("/a.jar"), Reply::ok("a"));
    m_server.route(QStringLiteral("/b.jar"),
                   Reply::raw().pause(1100).send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb"));
    const QString instance = tempPath(QStringLiteral("instance"));
    ASSERT_TRUE(QDir().mkpath(instance));
    const QStringList install{QStringLiteral("install"), QStringLiteral("--instance"), instance,
                              QStringLiteral("--catalogue")};
    const QString first = serve(
        QStringLiteral("/v1.xml"),
        {mod(QStringLiteral("A"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/a.jar")))});
    ASSERT_EQ(run(install + QStringList{first}).exitCode, 0);
    const QString second = serve(
        QStringLiteral("/v2.xml"),
        {mod(QStringLiteral("B"), QStringLiteral("Mod"), m_server.url(QStringLiteral("/b.jar")))});
    const Outcome updated = run(install + QStringList{second});
    ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();

    const Outcome history = run({QStringLiteral("history"), QStringLiteral("--instance"), instance,
                                 QStringLiteral("--json")});
    ASSERT_EQ(history.exitCode, 0) << history.err.toStdString();
    const QJsonObject newest = object(history.out.section(u'\n', 0, 0));
    const QString folder = newest[QStringLiteral("backupFolder")].toString();
    ASSERT_FALSE(folder.isEmpty()) << history.out.toStdString();
    EXPECT_EQ(QFileInfo(folder).fileName(),
              newest[QStringLiteral("time")].toString().replace(u':', u'-'));
}
