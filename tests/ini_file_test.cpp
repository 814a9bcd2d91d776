#include "fs_unprivileged.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "support/Files.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string>
#include <string_view>

using namespace std::string_view_literals;
using qs::ini::IniFile;
using qs::test::readFile;

// Readable failure messages; internal linkage, found through QString's namespace.
static void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QByteArray bytesOf(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

// The message writeString must raise for this file.
QString writeErrorFor(const QString &path)
{
    return "Unable to write to " + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Runs writeString and returns the message of the error it raised, or nothing.
std::optional<QString> writeErrorOf(IniFile &ini, const QString &value)
{
    try {
        ini.writeString("Settings", "MCFolder", value);
    } catch (const qs::Error &e) {
        return e.message();
    }
    return std::nullopt;
}

const QString kLong = QString(5000, u'x') + "/end";
const QString kDefault = "<default>";

// ---------------------------------------------------------------------------------- reading

struct ReadCase
{
    const char *name;
    QByteArray file;
    QString expected; // for section "Settings", key "MCFolder"
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

const ReadCase kReadCases[] = {
    {"Plain", "[Settings]\nMCFolder=/games/pack\n", "/games/pack"},
    {"NamesIgnoreCase", "[sEtTiNgS]\nmcfolder=/a\n", "/a"},
    {"BlanksAroundNamesAndValue", "  [ Settings ]  \n\t MCFolder \t=  /a b \t\n", "/a b"},
    {"DoubleQuotesRemoved", "[Settings]\nMCFolder=\"  /a  \"\n", "  /a  "},
    {"SingleQuotesRemoved", "[Settings]\nMCFolder='/a'\n", "/a"},
    {"UnmatchedQuotesKept", "[Settings]\nMCFolder=\"/a'\n", "\"/a'"},
    {"LoneQuoteKept", "[Settings]\nMCFolder=\"\n", "\""},
    {"InnerQuotesKept", "[Settings]\nMCFolder=/a \"b\" c\n", "/a \"b\" c"},
    {"EmptyValueIsNotDefault", "[Settings]\nMCFolder=\n", ""},
    {"EqualsSignInValue", "[Settings]\nMCFolder=a=b\n", "a=b"},
    {"BackslashesKept", "[Settings]\nMCFolder=D:\\Games\\Instances\\Pack\n",
     "D:\\Games\\Instances\\Pack"},
    {"CrLfLineEnds", "[Other]\r\nA=1\r\n[Settings]\r\nMCFolder=/a\r\n", "/a"},
    {"NoFinalLineEnd", "[Settings]\nMCFolder=/a", "/a"},
    {"ValueLongerThan2047", "[Settings]\nMCFolder=" + kLong.toUtf8() + "\n", kLong},
    {"MissingSection", "[Other]\nMCFolder=/a\n", kDefault},
    {"MissingKey", "[Settings]\nOther=/a\n", kDefault},
    {"EmptyFile", "", kDefault},
    {"KeyOfAnotherSection", "[Other]\nMCFolder=/x\n[Settings]\nA=1\n", kDefault},
    {"KeyBeforeAnySection", "MCFolder=/x\n[Settings]\n", kDefault},
    {"NoSectionHeaders", "MCFolder=/x\nmore text\n", kDefault},
    {"FirstOfDuplicateKeys", "[Settings]\nMCFolder=/first\nMCFolder=/second\n", "/first"},
    {"FirstOfDuplicateSections", "[Settings]\nA=1\n[Settings]\nMCFolder=/second\n", kDefault},
    {"CommentedKeyIgnored", "[Settings]\n; MCFolder=/old\nMCFolder=/a\n", "/a"},
    {"HeaderWithoutBracketIsNoSection", "[Settings\nMCFolder=/a\n", kDefault},
    {"TextAfterHeader", "[Settings] ; mine\nMCFolder=/a\n", "/a"},
    {"Utf8", "[Settings]\nMCFolder=/home/jos\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC\n",
     QString::fromUtf8("/home/josé/日本")},
    {"Utf8WithBom", "\xEF\xBB\xBF[Settings]\nMCFolder=/jos\xC3\xA9\n", QString::fromUtf8("/josé")},
    {"Utf16LittleEndian", utf16(QString::fromUtf8("[Settings]\r\nMCFolder=/josé/日本\r\n"), false),
     QString::fromUtf8("/josé/日本")},
    {"Utf16BigEndian", utf16(QString::fromUtf8("[Settings]\nMCFolder=/josé\n"), true),
     QString::fromUtf8("/josé")},
    {"Latin1", "[Settings]\nMCFolder=/jos\xE9\n", QString::fromUtf8("/josé")},
    {"Utf8BomThenLatin1", "\xEF\xBB\xBF[Settings]\nMCFolder=/jos\xE9\n",
     QString::fromUtf8("/josé")},
    {"ControlCharacters", bytesOf("[Settings]\nMCFolder=/a\x01\x1b\x7f\0b\n"sv),
     QString::fromLatin1("/a\x01\x1b\x7f\0b", 7)},
    {"BinaryGarbage", bytesOf("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe[\x00\x80]=\xc3"sv), kDefault},
    {"GarbageAroundTheSection",
     bytesOf("\xff\x00\xfe\x80garbage\n[Settings]\nMCFolder=/a\n\x81\x00\n"sv), "/a"},
};

class IniReadCase : public TempDirTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(IniReadCase, ReadsTheValue)
{
    const QString path = tempPath("Settings.ini");
    ASSERT_TRUE(writeBytes(path, GetParam().file));
    const IniFile ini(path);
    EXPECT_EQ(ini.readString("Settings", "MCFolder", kDefault), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ini, IniReadCase, testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

class IniTest : public TempDirTest
{
};

TEST_F(IniTest, MissingFileReadsAsDefault)
{
    const IniFile ini(tempPath("Settings.ini"));
    EXPECT_EQ(ini.readString("Settings", "MCFolder", kDefault), kDefault);
    EXPECT_EQ(ini.readString("Settings", "MCFolder", QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(tempPath("Settings.ini")));
}

TEST_F(IniTest, FolderInPlaceOfTheFileReadsAsDefault)
{
    ASSERT_TRUE(QDir().mkdir(tempPath("Settings.ini")));
    const IniFile ini(tempPath("Settings.ini"));
    EXPECT_EQ(ini.readString("Settings", "MCFolder", kDefault), kDefault);
}

TEST_F(IniTest, ReadsAHugeFile)
{
    QByteArray big = "[Big]\n";
    for (int i = 0; i < 200000; ++i)
        big += "key" + QByteArray::number(i) + "=some value that is not short at all\n";
    big += QByteArray(4 << 20, '\xAB') + "\n[Settings]\nMCFolder=/a\n";
    const QString path = tempPath("Settings.ini");
    ASSERT_TRUE(writeBytes(path, big));
    const IniFile ini(path);
    EXPECT_EQ(ini.readString("Settings", "MCFolder", kDefault), "/a");
    EXPECT_EQ(ini.readString("big", "KEY199999", kDefault), "some value that is not short at all");
}

// ---------------------------------------------------------------------------------- writing

struct WriteCase
{
    const char *name;
    std::optional<QByteArray> before; // nothing: no file
    QString value;                    // written to "Settings"/"MCFolder"
    QByteArray after;
};

void PrintTo(const WriteCase &c, std::ostream *os)
{
    *os << c.name;
}

const WriteCase kWriteCases[] = {
    {"CreatesMissingFile", std::nullopt, "/new", "[Settings]\nMCFolder=/new\n"},
    {"FillsEmptyFile", "", "/new", "[Settings]\nMCFolder=/new\n"},
    {"ReplacesValueKeepingEverythingElse",
     "; my settings\n[Settings]\nA=1\nMCFolder=/old\nB=2\n\n[Other]\nMCFolder=/other\n", "/new",
     "; my settings\n[Settings]\nA=1\nMCFolder=/new\nB=2\n\n[Other]\nMCFolder=/other\n"},
    {"KeepsKeySpellingAndBlanks", "[settings]\n  mcfolder =  /old  \n", "/new",
     "[settings]\n  mcfolder =  /new\n"},
    {"ReplacesFirstOfDuplicateKeys", "[Settings]\nMCFolder=/a\nMCFolder=/b\n", "/new",
     "[Settings]\nMCFolder=/new\nMCFolder=/b\n"},
    {"AddsMissingKeyAfterLastKeyOfSection", "[Settings]\nA=1\n\n; about Other\n[Other]\nC=3\n",
     "/new", "[Settings]\nA=1\nMCFolder=/new\n\n; about Other\n[Other]\nC=3\n"},
    {"AddsMissingKeyToEmptySection", "[Settings]\n[Other]\n", "/new",
     "[Settings]\nMCFolder=/new\n[Other]\n"},
    {"AddsMissingKeyAtEndWithoutFinalLineEnd", "[Settings]\nA=1", "/new",
     "[Settings]\nA=1\nMCFolder=/new\n"},
    {"KeepsCommentedKey", "[Settings]\n;MCFolder=/old\n", "/new",
     "[Settings]\nMCFolder=/new\n;MCFolder=/old\n"},
    {"AddsMissingSectionAfterBlankLine", "[Other]\nC=3\n", "/new",
     "[Other]\nC=3\n\n[Settings]\nMCFolder=/new\n"},
    {"AddsMissingSectionWithoutFinalLineEnd", "[Other]\nC=3", "/new",
     "[Other]\nC=3\n\n[Settings]\nMCFolder=/new\n"},
    {"AddsMissingSectionAfterExistingBlankLine", "[Other]\nC=3\n\n", "/new",
     "[Other]\nC=3\n\n[Settings]\nMCFolder=/new\n"},
    {"KeepsLinesWithoutSections", "junk\nMCFolder=/x\n", "/new",
     "junk\nMCFolder=/x\n\n[Settings]\nMCFolder=/new\n"},
    {"KeepsCrLfLineEnds", "[Other]\r\nC=3\r\n", "/new",
     "[Other]\r\nC=3\r\n\r\n[Settings]\r\nMCFolder=/new\r\n"},
    {"KeepsMixedLineEnds", "[Settings]\r\nA=1\nMCFolder=/old\r\n", "/new",
     "[Settings]\r\nA=1\nMCFolder=/new\r\n"},
    {"KeepsUtf8Bom", "\xEF\xBB\xBF[Settings]\nMCFolder=/old\n", "/new",
     "\xEF\xBB\xBF[Settings]\nMCFolder=/new\n"},
    {"RewritesLatin1AsUtf8", "[Other]\nC=caf\xE9\n[Settings]\nMCFolder=/old\n",
     QString::fromUtf8("/josé"), "[Other]\nC=caf\xC3\xA9\n[Settings]\nMCFolder=/jos\xC3\xA9\n"},
    {"RewritesLatin1AfterUtf8BomAsUtf8", "\xEF\xBB\xBF[Settings]\nMCFolder=/old\nC=caf\xE9\n",
     "/new", "\xEF\xBB\xBF[Settings]\nMCFolder=/new\nC=caf\xC3\xA9\n"},
    {"KeepsUtf16LittleEndian", utf16(QString::fromUtf8("[Other]\r\nC=café\r\n"), false), "/new",
     utf16(QString::fromUtf8("[Other]\r\nC=café\r\n\r\n[Settings]\r\nMCFolder=/new\r\n"), false)},
    {"KeepsUtf16BigEndian", utf16(QString::fromUtf8("[Settings]\nMCFolder=/old\n"), true),
     QString::fromUtf8("/日本"), utf16(QString::fromUtf8("[Settings]\nMCFolder=/日本\n"), true)},
    // An unpaired surrogate cannot be written in UTF-8; the lines around it keep their bytes.
    {"KeepsUnpairedSurrogatesOfUtf16",
     utf16(QStringLiteral("[Settings]\nA=x") + QChar(0xD800) +
               QStringLiteral("y\nMCFolder=/old\n") + QChar(0xDC00) + QStringLiteral("=z\n"),
           false),
     "/new",
     utf16(QStringLiteral("[Settings]\nA=x") + QChar(0xD800) +
               QStringLiteral("y\nMCFolder=/new\n") + QChar(0xDC00) + QStringLiteral("=z\n"),
           false)},
    {"OddUtf16IsLatin1RewrittenAsUtf8", bytesOf("\xFF\xFE[\0A"sv), "/new",
     bytesOf("\xC3\xBF\xC3\xBE[\0A\n\n[Settings]\nMCFolder=/new\n"sv)},
    {"KeepsBinaryGarbageAsText", bytesOf("\x89\0\xff\n"sv), "/new",
     bytesOf("\xC2\x89\0\xC3\xBF\n\n[Settings]\nMCFolder=/new\n"sv)},
    {"QuotesValueWithBlanksAtEnds", "", " /a b ", "[Settings]\nMCFolder=\" /a b \"\n"},
    {"QuotesValueInQuotes", "", "'/a'", "[Settings]\nMCFolder=\"'/a'\"\n"},
    {"WritesControlCharactersAsTheyAre", "", QString::fromLatin1("/a\tb\x01\x7f", 6),
     "[Settings]\nMCFolder=/a\tb\x01\x7f\n"},
    {"WritesNonAsciiAsUtf8", "", QString::fromUtf8("/home/josé/日本"),
     "[Settings]\nMCFolder=/home/jos\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC\n"},
    {"WritesLongValueWhole", "", kLong, "[Settings]\nMCFolder=" + kLong.toUtf8() + "\n"},
};

class IniWriteCase : public TempDirTest, public testing::WithParamInterface<WriteCase>
{
};

TEST_P(IniWriteCase, WritesTheWholeFile)
{
    const QString path = tempPath("Settings.ini");
    if (GetParam().before) {
        ASSERT_TRUE(writeBytes(path, *GetParam().before));
    }
    IniFile ini(path);
    ini.writeString("Settings", "MCFolder", GetParam().value);
    EXPECT_EQ(readFile(path), GetParam().after);
    EXPECT_EQ(QDir(tempPath())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              QStringList{"Settings.ini"})
        << "a temporary file was left behind";
    EXPECT_EQ(ini.readString("Settings", "MCFolder", kDefault), GetParam().value);
    EXPECT_EQ(IniFile(path).readString("Settings", "MCFolder", kDefault), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Ini, IniWriteCase, testing::ValuesIn(kWriteCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniTest, ValuesReadBackAsWritten)
{
    const QString values[] = {
        "",
        "/plain",
        " lead",
        "trail\t",
        "\"both\"",
        "'single'",
        "\"",
        "\"half",
        "a=b;c",
        "[not a section]",
        "C:\\Games\\Pack\\",
        kLong,
        QString::fromUtf8("/home/josé/日本/🙂"),
        QString::fromLatin1("\0nul\x01", 5),
    };
    const QString path = tempPath("Settings.ini");
    for (const QString &value : values) {
        SCOPED_TRACE(value.left(40).toStdString());
        IniFile(path).writeString("Settings", "MCFolder", value);
        EXPECT_EQ(IniFile(path).readString("Settings", "MCFolder", kDefault), value);
    }
}

TEST_F(IniTest, NonAsciiPathRoundTrip)
{
    const QString folder = tempPath(QString::fromUtf8("Ordner-é-日本"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "/Settings.ini";
    IniFile(path).writeString("Settings", "MCFolder", folder);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(IniFile(path).readString("Settings", "MCFolder", kDefault), folder);
}

TEST_F(IniTest, WriteKeepsChangesMadeSinceReading)
{
    const QString path = tempPath("Settings.ini");
    ASSERT_TRUE(writeBytes(path, "[Settings]\nMCFolder=/old\n"));
    IniFile ini(path);
    ASSERT_TRUE(writeBytes(path, "[Settings]\nMCFolder=/old\nCatalogueURL=http://x/\n"));
    ini.writeString("Settings", "MCFolder", "/new");
    EXPECT_EQ(readFile(path), "[Settings]\nMCFolder=/new\nCatalogueURL=http://x/\n");
    EXPECT_EQ(ini.readString("Settings", "CatalogueURL", kDefault), "http://x/");
}

TEST_F(IniTest, WriteThroughALinkUpdatesItsTarget)
{
    const QString target = tempPath("real.ini");
    const QString link = tempPath("Settings.ini");
    ASSERT_TRUE(writeBytes(target, "[Settings]\nMCFolder=/old\n"));
    ASSERT_TRUE(QFile::link(target, link));
    IniFile(link).writeString("Settings", "MCFolder", "/new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), "[Settings]\nMCFolder=/new\n");
}

TEST_F(IniTest, WriteKeepsAHugeFile)
{
    QByteArray big;
    for (int i = 0; i < 100000; ++i)
        big += "line " + QByteArray::number(i) + " without sections\n";
    big += "[Settings]\nMCFolder=/old\n[Later]\nX=1\n";
    const QString path = tempPath("Settings.ini");
    ASSERT_TRUE(writeBytes(path, big));
    IniFile(path).writeString("Settings", "MCFolder", "/new");
    big.replace("MCFolder=/old", "MCFolder=/new");
    EXPECT_TRUE(readFile(path) == big);
}

// ---------------------------------------------------------------------------- write failures

// Each case writes where the write must fail; every entry of the folder must stay as it was.
struct FailureCase
{
    const char *name;
    const char *path; // relative to the temporary folder
    QString value;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

const FailureCase kFailureCases[] = {
    {"FolderMissing", "missing/Settings.ini", "/new"},
    {"FolderIsAFile", "file/Settings.ini", "/new"},
    {"FileIsAFolder", "folder", "/new"},
    {"ValueWithLineFeed", "Settings.ini", "/a\n[Evil]"},
    {"ValueWithCarriageReturn", "Settings.ini", "/a\rb"},
};

class IniWriteFailure : public TempDirTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(IniWriteFailure, RaisesTheMessageAndKeepsTheOldFile)
{
    const QByteArray old = "[Settings]\nMCFolder=/old\n";
    ASSERT_TRUE(writeBytes(tempPath("Settings.ini"), old));
    ASSERT_TRUE(writeBytes(tempPath("file"), "not a folder"));
    ASSERT_TRUE(QDir().mkpath(tempPath("folder/inside")));

    const QString path = tempPath(GetParam().path);
    IniFile ini(path);
    EXPECT_EQ(writeErrorOf(ini, GetParam().value), writeErrorFor(path));

    EXPECT_EQ(readFile(tempPath("Settings.ini")), old);
    EXPECT_EQ(readFile(tempPath("file")), "not a folder");
    EXPECT_TRUE(QFileInfo(tempPath("folder/inside")).isDir());
    EXPECT_FALSE(QFileInfo::exists(tempPath("missing")));
    EXPECT_EQ(QDir(tempPath())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
              (QStringList{"Settings.ini", "file", "folder"}));
}

INSTANTIATE_TEST_SUITE_P(Ini, IniWriteFailure, testing::ValuesIn(kFailureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IniTest, RefusesNamesThatCannotBeStored)
{
    const QString path = tempPath("Settings.ini");
    const struct
    {
        const char *section;
        const char *key;
    } cases[] = {{"Settings", ""},   {"Settings", "  "}, {"Settings", "a=b"}, {"Settings", ";a"},
                 {"Settings", "[a"}, {"Set]tings", "a"}, {"Set\ntings", "a"}, {"Settings", "a\rb"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        try {
            IniFile(path).writeString(c.section, c.key, "v");
            ADD_FAILURE() << "no error";
        } catch (const qs::Error &e) {
            EXPECT_EQ(e.message(), writeErrorFor(path));
        }
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

#ifdef Q_OS_UNIX
// A folder the program may read but not write: the temporary file cannot be made, so the write
// fails, and the old file stays as it was.
TEST_F(IniTest, UnwritableFolderRaisesTheMessageAndKeepsTheOldFile)
{
    const QString folder = tempPath("ro");
    const QString path = folder + "/Settings.ini";
    const QByteArray old = "; mine\n[Settings]\nMCFolder=/old\n";
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(writeBytes(path, old));
    ASSERT_TRUE(openToEveryone(tempPath()));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther));
    std::optional<QString> error;
    {
        Unprivileged unprivileged;
        if (!unprivileged.ok())
            GTEST_SKIP() << "cannot drop privileges";
        IniFile ini(path);
        EXPECT_EQ(ini.readString("Settings", "MCFolder", kDefault), "/old");
        error = writeErrorOf(ini, "/new");
    }
    ASSERT_TRUE(openToEveryone(folder));
    EXPECT_EQ(error, writeErrorFor(path));
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
        QStringList{"Settings.ini"});
}

// A settings file written on a full disk: the old one stays to the byte and nothing is left
// beside it.
TEST_F(IniTest, AFullDiskRaisesTheMessageAndKeepsTheOldFile)
{
    const QString folder = tempPath("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    qs::test::FullDisk disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    const QString path = folder + "/Settings.ini";
    const QByteArray old = "; mine\n[Settings]\nMCFolder=/old\n";
    ASSERT_TRUE(writeBytes(path, old));
    ASSERT_TRUE(disk.fill());

    IniFile ini(path);
    EXPECT_EQ(writeErrorOf(ini, "/new"), writeErrorFor(path));
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"Settings.ini", "filler"}));
}

// A file that exists but cannot be read is not replaced: its content would be lost.
TEST_F(IniTest, UnreadableFileIsNotReplaced)
{
    const QString path = tempPath("Settings.ini");
    const QByteArray old = "[Settings]\nMCFolder=/old\nSecret=1\n";
    ASSERT_TRUE(writeBytes(path, old));
    ASSERT_TRUE(QFile::setPermissions(tempPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::WriteOther | QFile::ExeOther));
    ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner | QFile::WriteOther));
    std::optional<QString> error;
    {
        Unprivileged unprivileged;
        if (!unprivileged.ok())
            GTEST_SKIP() << "cannot drop privileges";
        IniFile ini(path);
        EXPECT_EQ(ini.readString("Settings", "MCFolder", kDefault), kDefault);
        error = writeErrorOf(ini, "/new");
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(error, writeErrorFor(path));
    EXPECT_EQ(readFile(path), old);
}
#endif

} // namespace

TEST_F(IniTest, ListsEveryKeyInFileOrder)
{
    const QString path = tempPath("Settings.ini");
    ASSERT_TRUE(writeBytes(path, "A=outside\n[ Settings ]\n mcfolder = \"/a \" \n; B=no\n"
                                 "junk\nC=\n[Other]\nMCFolder=/b\nMCFolder=/c\n"));
    const QList<IniFile::Entry> entries = IniFile(path).entries();
    const QList<std::tuple<QString, QString, QString>> expected = {
        {"Settings", "mcfolder", "/a "},
        {"Settings", "C", ""},
        {"Other", "MCFolder", "/b"},
        {"Other", "MCFolder", "/c"},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(std::tie(entries[i].section, entries[i].key, entries[i].value), expected[i]);
    }
}
