// Finding the launchers' instances: a whole machine laid out under a temporary home, the folders
// a hostile or broken layout holds passed over, names read from instance.cfg, a name resolved
// to its instance, and the JSON record of one.
#include "fs_unprivileged.h"
#include "install/InstanceRecord.h"
#include "run/InstanceFinder.h"
#include "support/Files.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace qs;
using qs::test::writeFile;

namespace {

using enum LauncherKind;

class InstanceFinderTest : public TempDirTest
{
protected:
    QString home() const { return tempPath(QStringLiteral("home")); }
    QString at(const QString &relative) const { return home() + u'/' + relative; }
    QString prism() const { return at(QStringLiteral(".local/share/PrismLauncher/instances")); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home())); }

    FinderPlaces places(FinderPlaces::System system = FinderPlaces::System::Linux) const
    {
        FinderPlaces places;
        places.system = system;
        places.home = home();
        places.applications = tempPath(QStringLiteral("Applications"));
        return places;
    }

    void folder(const QString &relative) const { ASSERT_TRUE(QDir().mkpath(at(relative))); }

    // An instance with an instance.cfg of `config` and its game folder `gameFolder` beside it.
    void configInstance(const QString &relative, const QByteArray &config,
                        const QString &gameFolder = QStringLiteral(".minecraft")) const
    {
        writeFile(at(relative + QStringLiteral("/instance.cfg")), config);
        folder(relative + u'/' + gameFolder);
    }

    void link(const QString &target, const QString &relative) const
    {
        QDir().mkpath(QFileInfo(at(relative)).path());
        ASSERT_TRUE(QFile::link(target, at(relative))) << relative.toStdString();
    }

    // Each instance as "<launcher>: <name>", in the order found.
    QStringList found(const FinderPlaces &where) const
    {
        QStringList names;
        for (const FoundInstance &instance : findInstances(where))
            names.append(instance.launcherName() + QStringLiteral(": ") + instance.name);
        return names;
    }
    QStringList found() const { return found(places()); }
};

TEST_F(InstanceFinderTest, FindsEveryLauncherOfAHomeSortedByLauncherThenName)
{
    folder(QStringLiteral(".minecraft"));
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/b"), "name=Zebra Pack\n");
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/a"),
                   "[General]\nname=apple pack\n", QStringLiteral("minecraft"));
    configInstance(QStringLiteral(".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/"
                                  "instances/f"),
                   "name=Flatpak Pack\n");
    configInstance(QStringLiteral(".local/share/multimc/instances/old"), "name=Old Times\n",
                   QStringLiteral("minecraft"));
    folder(QStringLiteral(".local/share/ModrinthApp/profiles/Fabulous"));
    folder(QStringLiteral(".local/share/atlauncher/instances/Skyblock"));

    const QString recorded =
        at(QStringLiteral(".local/share/PrismLauncher/instances/b/.minecraft"));
    InstanceRecord record;
    record.addGeneration(
        {QStringLiteral("2026-12-01T10:00:00Z"), QStringLiteral("http://a/old.xml")});
    record.addGeneration(
        {QStringLiteral("2026-12-02T10:00:00Z"), QStringLiteral("http://a/new.xml")});
    ASSERT_EQ(record.save(recorded), QString());

    const QList<FoundInstance> expected{
        {QStringLiteral(".minecraft"), Official, at(QStringLiteral(".minecraft")), {}},
        {QStringLiteral("apple pack"),
         Prism,
         at(QStringLiteral(".local/share/PrismLauncher/instances/a/minecraft")),
         {}},
        {QStringLiteral("Flatpak Pack"),
         Prism,
         at(QStringLiteral(".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher/"
                           "instances/f/.minecraft")),
         {}},
        {QStringLiteral("Zebra Pack"), Prism, recorded, QStringLiteral("http://a/new.xml")},
        {QStringLiteral("Old Times"),
         MultiMC,
         at(QStringLiteral(".local/share/multimc/instances/old/minecraft")),
         {}},
        {QStringLiteral("Fabulous"),
         Modrinth,
         at(QStringLiteral(".local/share/ModrinthApp/profiles/Fabulous")),
         {}},
        {QStringLiteral("Skyblock"),
         ATLauncher,
         at(QStringLiteral(".local/share/atlauncher/instances/Skyblock")),
         {}},
    };
    EXPECT_EQ(findInstances(places()), expected);
}

TEST_F(InstanceFinderTest, DataFolderComesFromXdgDataHomeWhenGiven)
{
    configInstance(QStringLiteral("data/PrismLauncher/instances/x"), "name=Elsewhere\n");
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/y"), "name=Default\n");
    FinderPlaces where = places();
    where.dataHome = at(QStringLiteral("data"));
    EXPECT_EQ(found(where), QStringList{QStringLiteral("Prism Launcher: Elsewhere")});
}

TEST_F(InstanceFinderTest, FromEnvironmentTakesHomeAndOnlyAbsoluteXdgFolders)
{
    const test::ScopedEnv homeVariable("HOME", home().toUtf8());
    {
        const test::ScopedEnv data("XDG_DATA_HOME", QByteArray("/somewhere/data"));
        const test::ScopedEnv config("XDG_CONFIG_HOME", QByteArray("relative/config"));
        const FinderPlaces places = FinderPlaces::fromEnvironment();
        EXPECT_EQ(places.home, home());
        EXPECT_EQ(places.dataHome, QStringLiteral("/somewhere/data"));
        EXPECT_EQ(places.configHome, QString());
    }
    const test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/y"), "name=Default\n");
    EXPECT_EQ(found(FinderPlaces::fromEnvironment()),
              QStringList{QStringLiteral("Prism Launcher: Default")});
}

TEST_F(InstanceFinderTest, WindowsAndMacOSPlacesDeriveFromTheirFolders)
{
    folder(QStringLiteral("AppData/Roaming/.minecraft"));
    configInstance(QStringLiteral("AppData/Roaming/PrismLauncher/instances/w"), "name=Win\n");
    folder(QStringLiteral("AppData/Roaming/ModrinthApp/profiles/Roam"));
    EXPECT_EQ(
        found(places(FinderPlaces::System::Windows)),
        (QStringList{QStringLiteral("Minecraft Launcher: .minecraft"),
                     QStringLiteral("Prism Launcher: Win"), QStringLiteral("Modrinth App: Roam")}));

    folder(QStringLiteral("Library/Application Support/minecraft"));
    configInstance(QStringLiteral("Library/Application Support/PrismLauncher/instances/m"),
                   "name=Mac\n");
    writeFile(tempPath(QStringLiteral("Applications/MultiMC.app/Contents/MacOS/instances/i/"
                                      "instance.cfg")),
              "name=Bundled\n");
    QDir().mkpath(
        tempPath(QStringLiteral("Applications/MultiMC.app/Contents/MacOS/instances/i/minecraft")));
    EXPECT_EQ(
        found(places(FinderPlaces::System::MacOS)),
        (QStringList{QStringLiteral("Minecraft Launcher: minecraft"),
                     QStringLiteral("Prism Launcher: Mac"), QStringLiteral("MultiMC: Bundled")}));
}

TEST_F(InstanceFinderTest, DotMinecraftIsTheGameFolderWhenBothFormsAreThere)
{
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/both"), "name=Both\n");
    folder(QStringLiteral(".local/share/PrismLauncher/instances/both/minecraft"));
    const QList<FoundInstance> instances = findInstances(places());
    ASSERT_EQ(instances.size(), 1);
    EXPECT_EQ(instances[0].path, prism() + QStringLiteral("/both/.minecraft"));
}

TEST_F(InstanceFinderTest, OneRealFolderReachedTwiceIsListedOnce)
{
    const QString flatpak =
        QStringLiteral(".var/app/org.prismlauncher.PrismLauncher/data/PrismLauncher");
    configInstance(flatpak + QStringLiteral("/instances/f"), "name=Flatpak Pack\n");
    link(at(flatpak), QStringLiteral(".local/share/PrismLauncher"));
    const QList<FoundInstance> instances = findInstances(places());
    ASSERT_EQ(instances.size(), 1);
    EXPECT_EQ(instances[0].name, QStringLiteral("Flatpak Pack"));
    // As first found: the folders are looked at in the order instanceLocations() gives.
    EXPECT_EQ(instances[0].path, prism() + QStringLiteral("/f/.minecraft"));
}

// A layout that something broke or built to mislead: each passes over what it spoils, lists the
// rest, and never hangs or reads a large file.
struct HostileCase
{
    const char *name;
    std::function<void()> lay;
    QStringList expected; // beside "Prism Launcher: Kept", which every case also lays out
};

TEST_F(InstanceFinderTest, HostileLayoutsArePassedOverWithoutHarm)
{
    const QString instances = QStringLiteral(".local/share/PrismLauncher/instances/");
    const QList<HostileCase> cases{
        {"an instance folder that is a dangling link",
         [&] { link(at(QStringLiteral("nowhere")), instances + QStringLiteral("gone")); },
         {}},
        {"a game folder that is a dangling link",
         [&] {
             writeFile(at(instances + QStringLiteral("g/instance.cfg")), "name=Dangling\n");
             link(at(QStringLiteral("nowhere")), instances + QStringLiteral("g/.minecraft"));
         },
         {}},
        {"~/.minecraft a dangling link",
         [&] { link(at(QStringLiteral("nowhere")), QStringLiteral(".minecraft")); },
         {}},
        {"a file where the game folder should be",
         [&] {
             writeFile(at(instances + QStringLiteral("f/instance.cfg")), "name=File\n");
             writeFile(at(instances + QStringLiteral("f/.minecraft")), "not a folder");
         },
         {}},
        {"a file where ~/.minecraft should be",
         [&] { writeFile(at(QStringLiteral(".minecraft")), "not a folder"); },
         {}},
        {"a file where the profiles folder should be",
         [&] {
             writeFile(at(QStringLiteral(".local/share/ModrinthApp/profiles")), "not a folder");
         },
         {}},
        {"a file among the profiles",
         [&] {
             writeFile(at(QStringLiteral(".local/share/ModrinthApp/profiles/stray.txt")), "x");
             folder(QStringLiteral(".local/share/ModrinthApp/profiles/Real"));
         },
         {QStringLiteral("Modrinth App: Real")}},
        {"a file where the game folder is, the other form beside it",
         [&] {
             configInstance(instances + QStringLiteral("o"), "name=Other Form\n",
                            QStringLiteral("minecraft"));
             writeFile(at(instances + QStringLiteral("o/.minecraft")), "not a folder");
         },
         {QStringLiteral("Prism Launcher: Other Form")}},
        {"a folder without instance.cfg",
         [&] { folder(instances + QStringLiteral("n/.minecraft")); },
         {}},
        {"instance.cfg that is a folder",
         [&] {
             folder(instances + QStringLiteral("d/instance.cfg"));
             folder(instances + QStringLiteral("d/.minecraft"));
         },
         {}},
        {"an instance that has no game folder yet",
         [&] { writeFile(at(instances + QStringLiteral("new/instance.cfg")), "name=New\n"); },
         {}},
        {"instance.cfg without name=",
         [&] { configInstance(instances + QStringLiteral("Unnamed"), "iconKey=default\n"); },
         {QStringLiteral("Prism Launcher: Unnamed")}},
        {"a huge instance.cfg",
         [&] {
             configInstance(instances + QStringLiteral("Huge"),
                            "name=Never Read\n" + QByteArray(kMaxInstanceConfigBytes, 'x'));
         },
         {QStringLiteral("Prism Launcher: Huge")}},
        {"a hidden folder (a launcher's temporary one)",
         [&] { configInstance(instances + QStringLiteral(".tmp"), "name=Staged\n"); },
         {}},
#ifdef Q_OS_UNIX
        {"instance.cfg that is a pipe",
         [&] {
             folder(instances + QStringLiteral("p/.minecraft"));
             ASSERT_EQ(
                 ::mkfifo(at(instances + QStringLiteral("p/instance.cfg")).toLocal8Bit(), 0600), 0);
         },
         {}},
        {"instance.cfg that is a link to a device",
         [&] {
             folder(instances + QStringLiteral("z/.minecraft"));
             link(QStringLiteral("/dev/zero"), instances + QStringLiteral("z/instance.cfg"));
         },
         {}},
        {"installed.json that is a pipe",
         [&] {
             folder(QStringLiteral(".minecraft/.quarrystone"));
             ASSERT_EQ(
                 ::mkfifo(
                     at(QStringLiteral(".minecraft/.quarrystone/installed.json")).toLocal8Bit(),
                     0600),
                 0);
         },
         {QStringLiteral("Minecraft Launcher: .minecraft")}},
#endif
    };
    for (const HostileCase &row : cases) {
        SCOPED_TRACE(row.name);
        QDir(home()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home()));
        configInstance(instances + QStringLiteral("kept"), "name=Kept\n");
        row.lay();
        QStringList expected = row.expected;
        expected.append(QStringLiteral("Prism Launcher: Kept"));
        std::sort(expected.begin(), expected.end());
        QStringList names = found();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected);
    }
}

TEST_F(InstanceFinderTest, AnUnreadableFolderIsPassedOver)
{
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/kept"), "name=Kept\n");
    configInstance(QStringLiteral(".local/share/PrismLauncher/instances/closed"), "name=Closed\n");
    configInstance(QStringLiteral(".local/share/multimc/instances/shut"), "name=Shut\n");
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    ASSERT_TRUE(openToEveryone(tempPath()));
    ASSERT_TRUE(QFile::setPermissions(prism() + QStringLiteral("/closed/.minecraft"), ownerOnly));
    ASSERT_TRUE(
        QFile::setPermissions(at(QStringLiteral(".local/share/multimc/instances")), ownerOnly));
    const Unprivileged unprivileged;
    if (!unprivileged.ok())
        GTEST_SKIP() << "file access cannot be checked as an ordinary user here";
    EXPECT_EQ(found(), QStringList{QStringLiteral("Prism Launcher: Kept")});
}

TEST(InstanceConfigName, ReadsTheNameLineAsQtWritesIt)
{
    const struct
    {
        const char *bytes;
        const char *name;
    } cases[] = {
        {"name=Plain Pack\n", "Plain Pack"},
        {"InstanceType=OneSix\nname = Spaced  \niconKey=x\n", "Spaced"},
        {"[General]\r\nname=Windows Lines\r\n", "Windows Lines"},
        {"\xEF\xBB\xBFname=After A Mark\n", "After A Mark"},
        {"[Other]\nname=Not This\n[General]\nname=This\n", "This"},
        {"name=\"  Quoted, with comma  \"\n", "Quoted, with comma"},
        {"name=\"Say \\\"hi\\\" \\\\ back\"\n", "Say \"hi\" \\ back"},
        {"name=Caf\\xe9\n", "Caf\xC3\xA9"},
        {"name=Grü\xC3\x9F"
         "e\n",
         "Grü\xC3\x9F"
         "e"},
        {"displayname=Not A Name\nname=Real\n", "Real"},
        {"Name=Wrong Case\n", ""},
        {"notes=name=inside\n", ""},
        {"iconKey=default\n", ""},
        {"", ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(instanceConfigName(QByteArray(row.bytes)), QString::fromUtf8(row.name));
    }
}

TEST(ResolveInstanceName, ExactThenIgnoringCaseAndNeverAGuess)
{
    const QList<FoundInstance> instances{
        {QStringLiteral("Pack"), Prism, QStringLiteral("/p/Pack"), {}},
        {QStringLiteral("pack"), MultiMC, QStringLiteral("/m/pack"), {}},
        {QStringLiteral("Twice"), Prism, QStringLiteral("/p/Twice"), {}},
        {QStringLiteral("Twice"), Modrinth, QStringLiteral("/r/Twice"), {}},
        {QStringLiteral("Solo"), ATLauncher, QStringLiteral("/a/Solo"), {}},
    };
    const struct
    {
        const char *text;
        const char *path; // "" for none
        bool ambiguous;
    } cases[] = {
        {"Pack", "/p/Pack", false}, {"pack", "/m/pack", false},
        {"PACK", "", true},         {"Twice", "", true},
        {"twice", "", true},        {"solo", "/a/Solo", false},
        {"Nothing", "", false},     {"", "", false},
        {"Sol", "", false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.text);
        const InstanceMatch match = resolveInstanceName(instances, QString::fromUtf8(row.text));
        EXPECT_EQ(match.instance ? match.instance->path : QString(), QString::fromUtf8(row.path));
        EXPECT_EQ(!match.problem.isEmpty(), row.ambiguous) << match.problem.toStdString();
    }
    const InstanceMatch twice = resolveInstanceName(instances, QStringLiteral("Twice"));
    EXPECT_TRUE(twice.problem.contains(QDir::toNativeSeparators(QStringLiteral("/p/Twice"))));
    EXPECT_TRUE(twice.problem.contains(QStringLiteral("Modrinth App")));
}

TEST(InstanceJsonLine, OneCompactRecordALine)
{
    const FoundInstance instance{QStringLiteral("Zebra \"Pack\""), Prism,
                                 QStringLiteral("/home/p/.local/share/PrismLauncher/instances/b/"
                                                ".minecraft"),
                                 QStringLiteral("http://a/new.xml")};
    EXPECT_EQ(instanceJsonLine(instance),
              QStringLiteral("{\"format\":1,\"launcher\":\"Prism Launcher\",\"name\":\"Zebra "
                             "\\\"Pack\\\"\",\"path\":\"") +
                  QDir::toNativeSeparators(instance.path) +
                  QStringLiteral("\",\"source\":\"http://a/new.xml\",\"type\":\"instance\"}\n"));
}

} // namespace
