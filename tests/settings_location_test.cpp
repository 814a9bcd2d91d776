#include "fs_unprivileged.h"
#include "platform/fs/SettingsLocation.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qs::fs;

namespace {

void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

bool setMode(const QString &folder, QFile::Permissions permissions)
{
    return QFile::setPermissions(folder, permissions);
}

const QFile::Permissions kReadOnlyForAll = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
const QFile::Permissions kOpenToAll =
    kReadOnlyForAll | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;

} // namespace

TEST(SettingsLocation, BesideTheExecutableWhenThereOrWritableElseInTheConfigFolder)
{
    const QString beside = QStringLiteral("/opt/qs/Settings.ini");
    const QString config = QStringLiteral("/home/me/.config/quarrystone/Settings.ini");
    const struct
    {
        const char *name;
        bool fileThere, writable, installed;
        QString expected;
    } cases[] = {
        {"portable copy in a writable folder", false, true, false, beside},
        {"file already there, folder read-only", true, false, false, beside},
        {"read-only folder without a file", false, false, false, config},
        {"installed copy in a folder root can write", false, true, true, config},
        {"installed copy with a file beside it", true, true, true, beside},
    };
    for (const auto &c : cases) {
        SettingsSurroundings surroundings;
        surroundings.executableFolder = QStringLiteral("/opt/qs/");
        surroundings.configHome = QStringLiteral("/home/me/.config");
        surroundings.fileBesideExecutable = c.fileThere;
        surroundings.executableFolderWritable = c.writable;
        surroundings.installedCopy = c.installed;
        EXPECT_EQ(chooseSettingsFile(surroundings), c.expected) << c.name;
    }
}

class SettingsOnDisk : public TempDirTest
{
};

// The program installed system-wide and run by an ordinary user: its folder refuses new files,
// so the settings go to the user's configuration folder, unless a file is already beside it.
TEST_F(SettingsOnDisk, AReadOnlyProgramFolderLandsInTheConfigFolder)
{
    const QString program = tempPath(QStringLiteral("bin"));
    const QString portable = tempPath(QStringLiteral("portable"));
    const QString kept = tempPath(QStringLiteral("kept"));
    const QString home = tempPath(QStringLiteral("home"));
    for (const QString &folder : {program, portable, kept, home})
        ASSERT_TRUE(QDir().mkpath(folder));
    touch(kept + QStringLiteral("/Settings.ini"));
    ASSERT_TRUE(openToEveryone(tempPath()));
    ASSERT_TRUE(setMode(program, kReadOnlyForAll));
    ASSERT_TRUE(setMode(kept, kReadOnlyForAll));
    ASSERT_TRUE(setMode(portable, kOpenToAll));
    ASSERT_TRUE(setMode(home, kOpenToAll));

    Unprivileged unprivileged;
    if (!unprivileged.ok())
        GTEST_SKIP() << "cannot act as an ordinary user here";
    EXPECT_FALSE(folderWritable(program));
    EXPECT_EQ(settingsFile(program, home), home + QStringLiteral("/quarrystone/Settings.ini"));
    EXPECT_TRUE(isInConfigHome(settingsFile(program, home), home));
    EXPECT_EQ(settingsFile(portable, home), portable + QStringLiteral("/Settings.ini"));
    EXPECT_FALSE(isInConfigHome(settingsFile(portable, home), home));
    EXPECT_EQ(settingsFile(kept, home), kept + QStringLiteral("/Settings.ini"));
}

// cmake --install lays out <prefix>/bin and <prefix>/share: such a copy keeps its settings per
// user even when whoever runs it could write into the program's folder.
TEST_F(SettingsOnDisk, AnInstalledCopyUsesTheConfigFolder)
{
    const QString bin = tempPath(QStringLiteral("usr/bin"));
    const QString metainfo = tempPath(QStringLiteral("usr/share/metainfo"));
    const QString home = tempPath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(home));
    EXPECT_EQ(settingsFile(bin, home), bin + QStringLiteral("/Settings.ini"));

    ASSERT_TRUE(QDir().mkpath(metainfo));
    touch(metainfo + u'/' + QLatin1String(kApplicationId) + QStringLiteral(".metainfo.xml"));
    EXPECT_TRUE(isInstalledCopy(bin));
    EXPECT_EQ(settingsFile(bin, home), home + QStringLiteral("/quarrystone/Settings.ini"));
}

TEST(SettingsLocation, ConfigFolderFollowsXdgConfigHome)
{
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/conf");
    EXPECT_EQ(configHome(), QStringLiteral("/somewhere/conf"));
    if (before.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", before);
}
