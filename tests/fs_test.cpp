#include "fs_unprivileged.h"
#include "platform/Error.h"
#include "platform/fs/FileMove.h"
#include "platform/fs/FileSystem.h"
#include "support/Files.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <functional>

using namespace qs::fs;
using qs::test::readFile;

// Readable failure messages; internal linkage, found through QString's namespace.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

bool makeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Builds the situation of one case inside a temporary folder and returns the path to test.
struct PathCase
{
    const char *name;
    std::function<QString(const QString &root)> setUp;
    bool expected;
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

const PathCase kDirectoryCases[] = {
    {"EmptyString", [](const QString &) { return QString(); }, false},
    {"ExistingFolder",
     [](const QString &root) {
         QDir(root).mkdir("d");
         return root + "/d";
     },
     true},
    {"FolderWithTrailingDelimiter",
     [](const QString &root) {
         QDir(root).mkdir("d");
         return root + "/d/";
     },
     true},
    {"RootFolder", [](const QString &) { return QStringLiteral("/"); }, true},
    {"Missing", [](const QString &root) { return root + "/missing"; }, false},
    {"MissingParent", [](const QString &root) { return root + "/missing/d"; }, false},
    {"RegularFile",
     [](const QString &root) {
         makeFile(root + "/f");
         return root + "/f";
     },
     false},
    {"FileUsedAsFolder",
     [](const QString &root) {
         makeFile(root + "/f");
         return root + "/f/d";
     },
     false},
    {"FileWithTrailingDelimiter",
     [](const QString &root) {
         makeFile(root + "/f");
         return root + "/f/";
     },
     false},
    {"LinkToFolder",
     [](const QString &root) {
         QDir(root).mkdir("d");
         QFile::link(root + "/d", root + "/link");
         return root + "/link";
     },
     true},
    {"LinkToFile",
     [](const QString &root) {
         makeFile(root + "/f");
         QFile::link(root + "/f", root + "/link");
         return root + "/link";
     },
     false},
    {"BrokenLink",
     [](const QString &root) {
         QDir(root).mkdir("d");
         QFile::link(root + "/d", root + "/link");
         QDir(root).rmdir("d");
         return root + "/link";
     },
     false},
    {"LinkLoop",
     [](const QString &root) {
         QFile::link(root + "/b", root + "/a");
         QFile::link(root + "/a", root + "/b");
         return root + "/a";
     },
     false},
    {"NameTooLong", [](const QString &root) { return root + "/" + QString(300, u'n'); }, false},
    {"PathTooLong",
     [](const QString &root) {
         QString path = root;
         for (int i = 0; i < 600; ++i)
             path += "/abcdefgh";
         return path;
     },
     false},
    {"NulInName",
     [](const QString &root) {
         QDir(root).mkdir("d");
         return root + "/d" + QChar(u'\0') + "x";
     },
     false},
    {"NonAsciiName",
     [](const QString &root) {
         QDir(root).mkdir(QString::fromUtf8("Ordner-é-日本"));
         return root + QString::fromUtf8("/Ordner-é-日本");
     },
     true},
};

class DirectoryExistsCase : public TempDirTest, public testing::WithParamInterface<PathCase>
{
};

TEST_P(DirectoryExistsCase, AnswersByWhatTheSystemReports)
{
    const QString path = GetParam().setUp(tempPath());
    EXPECT_EQ(directoryExists(path), GetParam().expected) << qPrintable(path);
}

INSTANTIATE_TEST_SUITE_P(Fs, DirectoryExistsCase, testing::ValuesIn(kDirectoryCases),
                         [](const auto &info) { return std::string(info.param.name); });

class FsTest : public TempDirTest
{
};

// A path that cannot be looked up because a folder on the way refuses access may well name a
// folder, so it answers yes, whether or not something is there.
TEST_F(FsTest, DirectoryExistsAnswersYesWhenAccessIsDenied)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "needs POSIX permissions";
#else
    const QString locked = tempPath("locked");
    ASSERT_TRUE(QDir().mkpath(locked + "/inner"));
    ASSERT_TRUE(openToEveryone(tempPath()));
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
    {
        Unprivileged unprivileged;
        if (!unprivileged.ok())
            GTEST_SKIP() << "cannot drop privileges";
        ASSERT_FALSE(QFileInfo(locked + "/inner").isDir()) << "access is not denied";
        EXPECT_TRUE(directoryExists(locked + "/inner"));
        EXPECT_TRUE(directoryExists(locked + "/missing"));
        EXPECT_TRUE(directoryExists(locked + "/missing/deeper"));
        EXPECT_TRUE(directoryExists(locked));
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
}

TEST_F(FsTest, FileExistsOnlyForEntriesThatAreNotFolders)
{
    makeFile(tempPath("f"));
    QFile::link(tempPath("f"), tempPath("link"));
    QFile::link(tempPath("gone"), tempPath("broken"));
    EXPECT_TRUE(fileExists(tempPath("f")));
    EXPECT_TRUE(fileExists(tempPath("link")));
    EXPECT_FALSE(fileExists(tempPath("broken")));
    EXPECT_FALSE(fileExists(tempPath("missing")));
    EXPECT_FALSE(fileExists(tempPath()));
    EXPECT_FALSE(fileExists(QString()));
    EXPECT_FALSE(fileExists(tempPath("f") + QChar(u'\0')));
}

TEST_F(FsTest, ForceDirectoriesThrowsForEmptyPath)
{
    try {
        forceDirectories(QString());
        FAIL() << "no error";
    } catch (const qs::Error &e) {
        EXPECT_EQ(e.message(), "Unable to create directory");
    }
}

TEST_F(FsTest, ForceDirectoriesCreatesAllMissingParents)
{
    const struct
    {
        const char *name;
        const char *path;
        const char *created;
    } cases[] = {
        {"one level", "/a", "/a"},
        {"several levels", "/b/c/d", "/b/c/d"},
        {"trailing delimiter", "/e/f/", "/e/f"},
        {"several trailing delimiters", "/g//", "/g"},
        {"doubled inner delimiter", "/h//i", "/h/i"},
        {"already there", "/b/c", "/b/c"},
        {"non-ASCII names", "/é/日本", "/é/日本"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(forceDirectories(tempPath() + QString::fromUtf8(c.path)));
        EXPECT_TRUE(QFileInfo(tempPath() + QString::fromUtf8(c.created)).isDir());
    }
}

TEST_F(FsTest, ForceDirectoriesFailsWhenAFileIsInTheWay)
{
    ASSERT_TRUE(makeFile(tempPath("f")));
    EXPECT_FALSE(forceDirectories(tempPath("f")));
    EXPECT_FALSE(forceDirectories(tempPath("f/sub/deeper")));
    EXPECT_FALSE(forceDirectories(tempPath("d") + QChar(u'\0')));
    EXPECT_FALSE(QFileInfo::exists(tempPath("d")));
    EXPECT_TRUE(QFileInfo(tempPath("f")).isFile());
}

TEST_F(FsTest, ForceDirectoriesFailsInAFolderWithoutWritePermission)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "needs POSIX permissions";
#else
    const QString readOnly = tempPath("ro");
    ASSERT_TRUE(QDir().mkdir(readOnly));
    ASSERT_TRUE(openToEveryone(tempPath()));
    ASSERT_TRUE(openToEveryone(readOnly));
    {
        Unprivileged unprivileged;
        if (!unprivileged.ok())
            GTEST_SKIP() << "cannot drop privileges";
        EXPECT_FALSE(forceDirectories(readOnly + "/a/b"));
    }
    EXPECT_FALSE(QFileInfo::exists(readOnly + "/a"));
#endif
}

TEST_F(FsTest, WriteFileAtomicallyReplacesTheFileWholeAndLeavesNothingBeside)
{
    ASSERT_TRUE(makeFile(tempPath("old.json")));
    {
        QFile old(tempPath("old.json"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("a much longer old content than the new one");
    }
    ASSERT_TRUE(QFile::setPermissions(tempPath("old.json"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(makeFile(tempPath("target")));
    ASSERT_TRUE(QFile::link(tempPath("target"), tempPath("link")));
    const struct
    {
        const char *name;
        const char *path;
        const char *written; // the file that holds the bytes after
    } cases[] = {
        {"a new file", "new.json", "new.json"},
        {"over an older file", "old.json", "old.json"},
        {"through a link", "link", "target"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeFileAtomically(tempPath(c.path), "new"), QString());
        EXPECT_EQ(readFile(tempPath(c.written)), "new");
    }
    EXPECT_TRUE(QFileInfo(tempPath("link")).isSymLink());
    const QFile::Permissions forUser = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFile::permissions(tempPath("old.json")) & ~forUser,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_EQ(QDir(tempPath()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name),
              (QStringList{"link", "new.json", "old.json", "target"}));
}

TEST_F(FsTest, WriteFileAtomicallyNamesTheCauseOfAFailure)
{
    EXPECT_EQ(writeFileAtomically(tempPath("missing/file.json"), "x"),
              QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_FALSE(QFileInfo::exists(tempPath("missing")));
}

// On a full disk the older file stays to the byte, small and large writes alike, and the
// temporary file goes.
TEST_F(FsTest, WriteFileAtomicallyOnAFullDiskKeepsTheOlderFile)
{
    const QString folder = tempPath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    qs::test::FullDisk disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QByteArray old(16 * 1024, 'o');
    ASSERT_EQ(writeFileAtomically(folder + "/installed.json", old), QString());
    ASSERT_TRUE(disk.fill());
    for (const qsizetype size : {qsizetype(1), qsizetype(16 * 1024), qsizetype(256 * 1024)}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(writeFileAtomically(folder + "/installed.json", QByteArray(size, 'n')),
                  QString::fromLocal8Bit(std::strerror(ENOSPC)));
        EXPECT_EQ(readFile(folder + "/installed.json"), old);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                  (QStringList{"filler", "installed.json"}));
    }
}

TEST(Fs, IncludeTrailingPathDelimiter)
{
    const struct
    {
        const char *path;
        const char *expected;
    } cases[] = {
        {"", ""},
        {"/", "/"},
        {"/a", "/a/"},
        {"/a/", "/a/"},
        {"a", "a/"},
        {"a b", "a b/"},
#ifdef Q_OS_WIN
        {"C:\\a\\", "C:\\a\\"},
#else
        {"a\\", "a\\/"},
#endif
    };
    for (const auto &c : cases)
        EXPECT_EQ(includeTrailingPathDelimiter(c.path), c.expected) << c.path;
}

TEST(Fs, ExecutableFolderHoldsTheRunningProgram)
{
    const QString folder = executableFolder();
    EXPECT_TRUE(folder.endsWith(u'/'));
    EXPECT_TRUE(directoryExists(folder));
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(QFileInfo(folder + name).isFile()) << qPrintable(folder + name);
}

} // namespace

TEST(Fs, NumberedNamesKeepTheExtension)
{
    const struct
    {
        const char *path;
        int number;
        const char *numbered;
    } cases[] = {
        {"Mods/a.jar", 2, "Mods/a (2).jar"},       {"Mods/a.b.jar", 3, "Mods/a.b (3).jar"},
        {"Config/README", 2, "Config/README (2)"}, {"Config/.hidden", 2, "Config/.hidden (2)"},
        {"dir.d/name", 2, "dir.d/name (2)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qs::fs::numberedName(QString::fromUtf8(c.path), c.number), c.numbered) << c.path;
}

TEST_F(FsTest, MovingToAFreeNameNeverReplacesAFile)
{
    const QString to = tempPath("backup/Mods/a.jar");
    QString reason;
    for (const char *body : {"first", "second", "third"}) {
        QFile file(tempPath("a.jar"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(body);
        file.close();
        EXPECT_FALSE(qs::fs::moveToFreeName(tempPath("a.jar"), to, &reason).isEmpty())
            << reason.toStdString();
    }
    EXPECT_EQ(QDir(tempPath("backup/Mods")).entryList(QDir::Files, QDir::Name),
              (QStringList{"a (2).jar", "a (3).jar", "a.jar"}));
    QFile first(to);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
    EXPECT_TRUE(qs::fs::moveToFreeName(tempPath("missing"), to, &reason).isEmpty());
    EXPECT_FALSE(reason.isEmpty());
}

// Below `realBelow` a move opens each folder without following a link, so a link planted in
// the program's own folder never carries a file out of it; above it (an instance that is a
// link) links are followed as before.
TEST_F(FsTest, AMoveBelowARealFolderFollowsNoLink)
{
    const QString outside = tempPath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(tempPath("real/own")));
    ASSERT_TRUE(QFile::link(tempPath("real"), tempPath("instance")));
    for (const char *linked : {"own/kept", "own/kept/mods"}) {
        SCOPED_TRACE(linked);
        QDir(tempPath("real/own")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(tempPath("real/") + linked).path()));
        ASSERT_TRUE(QFile::link(outside, tempPath("real/") + linked));
        qs::test::writeFile(tempPath("a.jar"), "mine");
        QString reason;
        EXPECT_EQ(qs::fs::moveToFreeName(tempPath("a.jar"),
                                         tempPath("instance/own/kept/mods/a.jar"), &reason,
                                         tempPath("instance")),
                  QString());
        EXPECT_TRUE(reason.endsWith(QLatin1String(linked) + QStringLiteral(" is a link")))
            << reason.toStdString();
        EXPECT_EQ(qs::fs::moveToName(tempPath("a.jar"), tempPath("instance/own/kept/mods/a.jar"),
                                     tempPath("instance")),
                  reason);
        EXPECT_TRUE(QFileInfo::exists(tempPath("a.jar")));
        EXPECT_EQ(qs::test::entries(outside), QStringList());
    }
    QDir(tempPath("real/own")).removeRecursively();
    QString reason;
    EXPECT_EQ(qs::fs::moveToFreeName(tempPath("a.jar"), tempPath("instance/own/kept/mods/a.jar"),
                                     &reason, tempPath("instance")),
              tempPath("instance/own/kept/mods/a.jar"));
    EXPECT_EQ(qs::test::readFile(tempPath("real/own/kept/mods/a.jar")), "mine");
    qs::test::writeFile(tempPath("b.jar"), "again");
    EXPECT_EQ(qs::fs::moveToName(tempPath("b.jar"), tempPath("instance/own/kept/mods/a.jar"),
                                 tempPath("instance")),
              QString::fromLocal8Bit(std::strerror(EEXIST)));
    EXPECT_EQ(qs::test::readFile(tempPath("real/own/kept/mods/a.jar")), "mine");
}
