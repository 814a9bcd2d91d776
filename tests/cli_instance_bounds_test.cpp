// What an install or an undo may touch, end to end: nothing outside the instance, whatever a
// catalogue's address says or a link in the program's own folder points at; an undo killed
// half way is finished by the next one; a time limit holds under a rate limit.
#include "TestConfig.h"
#include "support/BuildPaths.h"
#include "support/Files.h"
#include "support/LoopbackServer.h"
#include "support/Program.h"
#include "support/TempDir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace qs::test;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Every entry below `folder`, links not followed, with what it holds: a file's bytes, a link's
// target, "<folder>". Paths starting with one of `skip` are left out.
QMap<QString, QByteArray> snapshot(const QString &folder, const QStringList &skip = {})
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString path = QDir(folder).relativeFilePath(info.filePath());
        if (std::any_of(skip.begin(), skip.end(),
                        [&path](const QString &s) { return path.startsWith(s); }))
            continue;
        if (info.isSymLink())
            entries.insert(path, "-> " + QFile::encodeName(info.symLinkTarget()));
        else if (info.isDir())
            entries.insert(path, "<folder>");
        else
            entries.insert(path, readFile(info.filePath()));
    }
    return entries;
}

// A player's folder `box` holding an instance, and around it what must never change.
class InstanceBounds : public TempDirTest
{
protected:
    QString box() const { return tempPath(QStringLiteral("box")); }
    QString real() const { return tempPath(QStringLiteral("box/instance")); }
    QString in(const QString &relative) const { return QDir(real()).filePath(relative); }
    QString url(const QString &path = QStringLiteral("/mods.xml")) const
    {
        return m_server.url(path);
    }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(real())); }

    Outcome run(const QStringList &args, const QStringList &wrapper = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tempPath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), tempPath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tempPath(QStringLiteral("cache")));
        env.insert(QStringLiteral("HOME"), tempPath(QStringLiteral("home")));
        env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1"));
        if (wrapper.isEmpty())
            return runProgram(qs::test::quarrystoneExe(), args, env);
        // LeakSanitizer cannot work under ptrace (strace): a sanitizer build's run would fail
        // at its exit for that alone.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return runProgram(wrapper.first(),
                          wrapper.mid(1) + QStringList{qs::test::quarrystoneExe()} + args, env);
    }

    // Serves a catalogue of the given <Mod> elements.
    void publish(const QStringList &mods)
    {
        const QByteArray xml = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mods><ModList>\n" +
                                mods.join(u'\n') + "\n</ModList></Mods>\n")
                                   .toUtf8();
        m_server.route(QStringLiteral("/mods.xml"), Reply::ok(xml, "application/xml"));
    }

    // A <Mod> for `bytes` served at `path` (served only when `serve`), hash and size declared,
    // with `more` elements.
    QString mod(const QString &title, const QString &path, const QByteArray &bytes,
                const QString &type = QStringLiteral("Mod"), bool serve = true,
                const QString &more = {})
    {
        if (serve)
            m_server.route(path, Reply::ok(bytes));
        // Put together, not with arg(): an address may hold "%2e".
        return QStringLiteral("<Mod Title=\"") + title + QStringLiteral("\"><ModType>") + type +
               QStringLiteral("</ModType><URL>") + url(path) + QStringLiteral("</URL><SHA256>") +
               sha256(bytes) + QStringLiteral("</SHA256><Size>") + QString::number(bytes.size()) +
               QStringLiteral("</Size>") + more + QStringLiteral("</Mod>");
    }

    // The same, its file placed by `place`.
    QString placed(const QString &title, const QString &place, const QByteArray &bytes,
                   const QString &type = QStringLiteral("Config"), const QString &more = {})
    {
        const QString served = QStringLiteral("/placed/") + title + QStringLiteral(".bin");
        return mod(title, served, bytes, type, true,
                   QStringLiteral("<Path>") + place + QStringLiteral("</Path>") + more);
    }

    Outcome install(const QString &instance, const QStringList &more = {},
                    const QStringList &wrapper = {})
    {
        return run(QStringList{QStringLiteral("install"), QStringLiteral("--instance"), instance,
                               QStringLiteral("--catalogue"), url()} +
                       more,
                   wrapper);
    }

    LoopbackServer m_server;
};

// An address whose file name is empty, a dot name, or decodes to a separator or a control
// character names no file: the entry fails in planning, the dry run lists it as one that cannot
// be installed, and nothing is written for it, whether the bytes would come from the server,
// the cache or the cache offline, and whether the instance is a folder or a link to one.
TEST_F(InstanceBounds, AnAddressThatNamesNoFileWritesNothingAnywhere)
{
    const QByteArray cached("bytes the cache holds"), fresh("bytes only the server has");
    // The cache learns `cached` from another instance.
    publish({mod("seed", "/seed.jar", cached)});
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("seed"))));
    ASSERT_EQ(install(tempPath(QStringLiteral("seed"))).exitCode, 0);
    ASSERT_TRUE(QFile::link(real(), tempPath(QStringLiteral("box/link"))));

    const QStringList endings{"",    "%2e%2e", "%2e", "%2f", "%2fescape.jar", "%5cescape.jar",
                              "%00", "%0a",    "%1b", "%7f"};
    for (const QString &ending : endings) {
        for (const QString &instance : {real(), tempPath(QStringLiteral("box/link"))}) {
            SCOPED_TRACE((ending + u' ' + instance).toStdString());
            QDir(real()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(real()));
            const QMap<QString, QByteArray> around = snapshot(box(), {"instance/"});
            const QString bad = QStringLiteral("/files/") + ending;
            const QString good = mod("good", "/good.jar", "good");
            const QMap<QString, QStringList> ways{
                {"download", {mod("bad", bad, fresh, "Mod", false), good}},
                {"cache", {mod("bad", bad, cached, "Mod", false), good}},
            };
            for (const QString way : {"download", "cache", "offline"}) {
                SCOPED_TRACE(way.toStdString());
                if (way != QLatin1String("offline"))
                    publish(ways.value(way));
                const QStringList offline =
                    way == QLatin1String("offline") ? QStringList{"--offline"} : QStringList{};
                const Outcome plan = install(instance, offline + QStringList{"--dry-run"});
                EXPECT_TRUE(plan.out.contains("Cannot be installed (1):"))
                    << plan.out.toStdString();
                const Outcome done = install(instance, offline);
                EXPECT_EQ(done.exitCode, 1) << done.err.toStdString();
                EXPECT_TRUE(done.out.contains("The address names no usable file"))
                    << done.out.toStdString();
            }
            EXPECT_EQ(snapshot(box(), {"instance/"}), around);
            EXPECT_EQ(QFileInfo(tempPath(QStringLiteral("box/link"))).symLinkTarget(), real());
            EXPECT_EQ(entries(in("mods")), QStringList{"good.jar"});
        }
    }
}

// A path that leaves the instance, names a drive, holds a control character, goes into the
// program's own folder or through a link, or names an earlier entry's file fails its entry in
// planning, saying so and naming the path: the dry run lists it as one that cannot be
// installed, and nothing is written for it, outside the instance or in it.
TEST_F(InstanceBounds, APathThatBreaksTheRuleWritesNothingAnywhere)
{
    const QString elsewhere = tempPath(QStringLiteral("box/elsewhere"));
    struct Case
    {
        QString path; // as the catalogue's XML gives it, raw
        QString told; // what the reason says
    };
    const QList<Case> cases{
        {"../x", "leaves the instance folder"},
        {"../instance2/x", "leaves the instance folder"},
        {"/abs", "is absolute"},
        {"/tmp/x", "is absolute"},
        {"a\\..\\..\\x", "leaves the instance folder"},
        {"mods/../../x", "leaves the instance folder"},
        {"config/.../x", "leaves the instance folder"},
        {"C:/x", "names a drive"},
        {"c:x", "names a drive"},
        {".quarrystone/lock", "the program's own folder"},
        {".Quarrystone./installed.json", "the program's own folder"},
        {"config/a\tb.toml", "holds a control character"},
        {QStringLiteral("config/a\x01") + "b.toml", "holds a control character"},
        {QStringLiteral("config/a\x1b") + "b.toml", "holds a control character"},
        {"config/", "names a folder"},
        {"mods", "names a folder"},
        {"config/.x.toml.part", "temporary files"},
        {"config/shared/x.toml", "goes through config/shared, a link"},
        {"saves/x.dat", "goes through saves, a link"},
        {"mods/good.jar", "An earlier entry installs the same file, mods/good.jar"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QDir(box()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(in("config")));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ASSERT_TRUE(QFile::link(elsewhere, in("config/shared")));
        ASSERT_TRUE(QFile::link(elsewhere, in("saves")));
        writeFile(tempPath(QStringLiteral("box/x")), "the player's own");
        const QMap<QString, QByteArray> around = snapshot(box(), {"instance/"});
        const QMap<QString, QByteArray> inside = snapshot(real());
        publish({mod("good", "/good.jar", "good"), placed("bad", c.path, "bad bytes")});

        const Outcome plan = install(real(), {QStringLiteral("--dry-run")});
        EXPECT_TRUE(plan.out.contains("Cannot be installed (1):")) << plan.out.toStdString();
        const Outcome done = install(real());
        EXPECT_EQ(done.exitCode, 1) << done.err.toStdString();
        EXPECT_TRUE(done.out.contains(QStringLiteral("The path ")) ||
                    done.out.contains(QStringLiteral("An earlier entry")))
            << done.out.toStdString();
        EXPECT_TRUE(done.out.contains(c.told)) << done.out.toStdString();

        EXPECT_EQ(snapshot(box(), {"instance/"}), around);
        QMap<QString, QByteArray> after = snapshot(real(), {".quarrystone"});
        EXPECT_EQ(after.take(QStringLiteral("mods/good.jar")), QByteArray("good"));
        EXPECT_EQ(after.take(QStringLiteral("mods")), QByteArray("<folder>"));
        EXPECT_EQ(after, inside);
    }
}

// Files placed by their entries' paths (in a subfolder, at the root) and of the new types (in
// their folders, found in any case) are installed, updated, retired and undone like any other;
// a config file the player changed stays, the new one beside it; a preserved file that exists
// is never replaced, one that does not is installed.
TEST_F(InstanceBounds, PlacedFilesAreInstalledUpdatedRetiredAndUndone)
{
    ASSERT_TRUE(QDir().mkpath(in("ShaderPacks")));
    writeFile(in("config/keep.json"), "mine");
    const QString preserve = QStringLiteral("<Preserve>yes</Preserve>");
    publish({placed("a", "config/mod/a.toml", "a1"), placed("o", "options.txt", "o1"),
             mod("r", "/r.zip", "r1", "ResourcePack"), mod("s", "/s.zip", "s1", "ShaderPack"),
             placed("k", "config/keep.json", "k1", "Config", preserve),
             placed("n", "config/new.json", "n1", "Config",
                    QStringLiteral("<Preserve> YES </Preserve>"))});
    const Outcome first = install(real());
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_EQ(readFile(in("config/mod/a.toml")), "a1");
    EXPECT_EQ(readFile(in("options.txt")), "o1");
    EXPECT_EQ(readFile(in("resourcepacks/r.zip")), "r1");
    EXPECT_EQ(entries(in("ShaderPacks")), QStringList{"s.zip"});
    EXPECT_FALSE(QFileInfo::exists(in("shaderpacks")));
    EXPECT_EQ(readFile(in("config/keep.json")), "mine");
    EXPECT_EQ(readFile(in("config/new.json")), "n1");

    writeFile(in("config/mod/a.toml"), "the player's");
    publish({placed("a", "config/mod/a.toml", "a2"), placed("o", "options.txt", "o2"),
             mod("s", "/s.zip", "s1", "ShaderPack"),
             placed("k", "config/keep.json", "k2", "Config", preserve),
             placed("n", "config/new.json", "n2", "Config", preserve)});
    const Outcome plan = install(real(), {QStringLiteral("--dry-run")});
    EXPECT_TRUE(plan.out.contains("resourcepacks/r.zip")) << plan.out.toStdString();
    const Outcome update = install(real());
    ASSERT_EQ(update.exitCode, 0) << update.out.toStdString() << update.err.toStdString();
    EXPECT_EQ(readFile(in("config/mod/a.toml")), "the player's");
    EXPECT_EQ(readFile(in("config/mod/a.toml.new")), "a2");
    EXPECT_TRUE(update.out.contains("a new version is in a.toml.new")) << update.out.toStdString();
    EXPECT_EQ(readFile(in("options.txt")), "o2");
    EXPECT_EQ(entries(in("resourcepacks")), QStringList());
    EXPECT_EQ(readFile(in("config/keep.json")), "mine");
    EXPECT_EQ(readFile(in("config/new.json")), "n1");
    EXPECT_TRUE(update.out.contains("an existing file is never replaced"))
        << update.out.toStdString();

    const Outcome undone = run({QStringLiteral("undo"), QStringLiteral("--instance"), real()});
    ASSERT_EQ(undone.exitCode, 0) << undone.out.toStdString() << undone.err.toStdString();
    EXPECT_EQ(readFile(in("options.txt")), "o1");
    EXPECT_EQ(readFile(in("resourcepacks/r.zip")), "r1");
    EXPECT_EQ(readFile(in("config/mod/a.toml")), "the player's");
    EXPECT_EQ(entries(in("config/mod")), QStringList{"a.toml"});
    EXPECT_EQ(readFile(in("config/keep.json")), "mine");
    EXPECT_EQ(readFile(in("config/new.json")), "n1");
    EXPECT_EQ(entries(in("ShaderPacks")), QStringList{"s.zip"});
}

// A link where the program keeps its own files is refused with its own message and exit code,
// by install and undo alike; nothing is written through it.
TEST_F(InstanceBounds, ALinkInTheProgramsOwnFolderIsRefusedAndNeverFollowed)
{
    publish({mod("a", "/a.jar", "aaa")});
    const QString elsewhere = tempPath(QStringLiteral("box/elsewhere"));
    struct Case
    {
        QString at;       // below the instance
        bool folder;      // the link points at a folder, else at a file
        QString expected; // what the refusal says of it
    };
    const QList<Case> cases{
        {".quarrystone", true, "is a link"},
        {".quarrystone/removed", true, "is a link"},
        {".quarrystone/kept", true, "is a link"},
        {".quarrystone/installed.json", false, "is a link"},
        {".quarrystone/lock", false, "is a link"},
        {".quarrystone/undo.json", false, "is a link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.at.toStdString());
        QDir(box()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(in(c.at)).path()));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        const QString target = c.folder ? elsewhere : elsewhere + QStringLiteral("/precious");
        if (!c.folder)
            writeFile(target, "the player's own");
        ASSERT_TRUE(QFile::link(target, in(c.at)));
        const QMap<QString, QByteArray> before = snapshot(box());
        for (const QString command : {"install", "undo"}) {
            const Outcome refused = command == QLatin1String("install")
                                        ? install(real())
                                        : run({command, QStringLiteral("--instance"), real()});
            EXPECT_EQ(refused.exitCode, 6) << command.toStdString() << refused.err.toStdString();
            EXPECT_TRUE(
                refused.err.contains(QDir::toNativeSeparators(in(c.at)) + u' ' + c.expected))
                << refused.err.toStdString();
            EXPECT_FALSE(refused.err.contains("--wait")) << refused.err.toStdString();
        }
        EXPECT_EQ(snapshot(box()), before);
    }
}

// Neither a lock that is a folder nor an own folder that is a file means another run.
TEST_F(InstanceBounds, AnOwnFolderOfTheWrongKindIsRefusedAsSuch)
{
    publish({mod("a", "/a.jar", "aaa")});
    for (const auto &[at, folder, expected] :
         QList<std::tuple<QString, bool, QString>>{{".quarrystone/lock", true, "is not a file"},
                                                   {".quarrystone", false, "is not a folder"}}) {
        SCOPED_TRACE(at.toStdString());
        QDir(real()).removeRecursively();
        if (folder)
            ASSERT_TRUE(QDir().mkpath(in(at)));
        else
            writeFile(in(at), "not a folder");
        const Outcome refused = install(real());
        EXPECT_EQ(refused.exitCode, 6) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(expected)) << refused.err.toStdString();
        EXPECT_FALSE(refused.err.contains("--wait")) << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(in("mods")));
    }
}

// An undo killed at any rename or removal it makes (strace injects the kill at the exact call)
// is finished by the next undo: the instance is then as it was before the update, and the
// record knows it.
TEST_F(InstanceBounds, AnUndoKilledAtAnyStepIsFinishedByTheNextOne)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QStringList v1{mod("a", "/a-1.jar", "a one"), mod("b", "/v1/b.jar", "b one"),
                         mod("c", "/c.cfg", "c one", "Config")};
    const QStringList v2{mod("a", "/a-2.jar", "a two"), mod("b", "/v2/b.jar", "b two"),
                         mod("d", "/d.jar", "d two")};
    QMap<QString, QByteArray> before;
    int killed = 0;
    for (int call = 1; call < 60; ++call) {
        SCOPED_TRACE(call);
        QDir(real()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(real()));
        publish(v1);
        ASSERT_EQ(install(real()).exitCode, 0);
        before = snapshot(real(), {".quarrystone"});
        publish(v2);
        ASSERT_EQ(install(real()).exitCode, 0);
        ASSERT_NE(snapshot(real(), {".quarrystone"}), before);

        const QStringList killAt{
            strace,
            QStringLiteral("-f"),
            QStringLiteral("-o"),
            QStringLiteral("/dev/null"),
            QStringLiteral("-e"),
            QStringLiteral(
                "inject=rename,renameat,renameat2,unlink,unlinkat:signal=SIGKILL:when=%1")
                .arg(call)};
        const Outcome first =
            run({QStringLiteral("undo"), QStringLiteral("--instance"), real()}, killAt);
        if (first.exitCode == 0) // every step of the undo came before this call
            break;
        ASSERT_EQ(first.exitCode, -1) << first.err.toStdString();
        ++killed;
        const Outcome next = run({QStringLiteral("undo"), QStringLiteral("--instance"), real()});
        EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
        EXPECT_EQ(snapshot(real(), {".quarrystone"}), before) << next.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(in(".quarrystone/undo.json")));
        // The record agrees: an install from v1 finds every file up to date.
        publish(v1);
        const Outcome check = install(real());
        EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
        EXPECT_FALSE(QRegularExpression(QStringLiteral("(^|\\n)ok\\t")).match(check.out).hasMatch())
            << check.out.toStdString();
        EXPECT_EQ(snapshot(real(), {".quarrystone"}), before);
    }
    EXPECT_GT(killed, 5);
}

// An install finishes a killed undo before it changes anything, and says so.
TEST_F(InstanceBounds, AnInstallFinishesAKilledUndoFirst)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QStringList v1{mod("a", "/a-1.jar", "a one"), mod("b", "/v1/b.jar", "b one")};
    publish(v1);
    ASSERT_EQ(install(real()).exitCode, 0);
    const QMap<QString, QByteArray> before = snapshot(real(), {".quarrystone"});
    publish({mod("a", "/a-2.jar", "a two"), mod("b", "/v2/b.jar", "b two")});
    ASSERT_EQ(install(real()).exitCode, 0);
    // The journal is written (one rename), then the first file moves away: killed at the next.
    const Outcome killed =
        run({QStringLiteral("undo"), QStringLiteral("--instance"), real()},
            {strace, "-f", "-o", "/dev/null", "-e", "inject=renameat2:signal=SIGKILL:when=2"});
    ASSERT_EQ(killed.exitCode, -1);
    ASSERT_TRUE(QFileInfo::exists(in(".quarrystone/undo.json")));
    publish(v1);
    const Outcome next = install(real());
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_TRUE(next.err.contains("An undo that was stopped before it was done was finished "
                                  "first."))
        << next.err.toStdString();
    EXPECT_EQ(snapshot(real(), {".quarrystone"}), before);
    EXPECT_FALSE(QFileInfo::exists(in(".quarrystone/undo.json")));
}

// A rate limit holds a transfer back, but never past its time limit.
TEST_F(InstanceBounds, ATimeoutEndsARateLimitedDownload)
{
    publish({mod("slow", "/slow.jar", QByteArray(15000, 's'))});
    const Outcome slow = install(real(), {"--limit-rate", "1", "--timeout", "2", "--retries", "0"});
    EXPECT_EQ(slow.exitCode, 1) << slow.err.toStdString();
    EXPECT_TRUE(slow.out.contains("The request took longer than 2 seconds."))
        << slow.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(in("mods/slow.jar")));
}

} // namespace
