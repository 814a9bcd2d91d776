#include "packs/PackError.h"
#include "packs/Packwiz.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qs::packs;

namespace {

const QByteArray kSha256 = QByteArray(64, 'c');

QByteArray packToml(const QByteArray &format = "packwiz:1.1.0")
{
    return "name = \"Lantern Valley\"\n"
           "author = \"Ada\"\n"
           "version = \"2.0.0\"\n"
           "pack-format = \"" +
           format +
           "\"\n"
           "\n"
           "[index]\n"
           "file = \"index.toml\"\n"
           "hash-format = \"sha256\"\n"
           "hash = \"" +
           kSha256.toUpper() +
           "\"\n"
           "\n"
           "[versions]\n"
           "minecraft = \"1.20.1\"\n"
           "fabric = \"0.15.0\"\n";
}

std::optional<Problem> problemOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const PackError &error) {
        return error.problem();
    }
    return std::nullopt;
}

TEST(PackwizPack, ReadsPackToml)
{
    const PackwizPack pack = parsePackToml(packToml());
    EXPECT_EQ(pack.name, "Lantern Valley");
    EXPECT_EQ(pack.author, "Ada");
    EXPECT_EQ(pack.version, "2.0.0");
    EXPECT_EQ(pack.packFormat, "packwiz:1.1.0");
    EXPECT_EQ(pack.indexFile.path, "index.toml");
    EXPECT_EQ(pack.indexHashFormat, HashFormat::Sha256);
    EXPECT_EQ(pack.indexHash, QString::fromLatin1(kSha256)) << "hex in lower case";
    ASSERT_EQ(pack.versions.size(), 2);
    EXPECT_EQ(pack.versions.at(1), (std::pair<QString, QString>{"minecraft", "1.20.1"}));
}

TEST(PackwizPack, RefusesFormatsItCannotRead)
{
    struct Case
    {
        const char *name;
        QByteArray toml;
        std::optional<Fault> fault;
        QString field = {};
    };
    QByteArray noIndex = packToml();
    noIndex.truncate(noIndex.indexOf("[index]"));
    QByteArray md4 = packToml();
    md4.replace("hash-format = \"sha256\"", "hash-format = \"md4\"");
    QByteArray shortHash = packToml();
    shortHash.replace(kSha256.toUpper(), "abc");
    QByteArray noName = packToml();
    noName.replace("name = \"Lantern Valley\"\n", "");
    QByteArray nameNumber = packToml();
    nameNumber.replace("name = \"Lantern Valley\"", "name = 7");
    const Case cases[] = {
        {"1.0.0", packToml("packwiz:1.0.0"), {}},
        {"a later minor version", packToml("packwiz:1.9.3"), {}},
        {"a pre-release", packToml("packwiz:1.2.0-beta.1"), {}},
        {"major version 2", packToml("packwiz:2.0.0"), Fault::NewerPackFormat, "pack-format"},
        {"a huge major version", packToml("packwiz:99999999999999.0.0"), Fault::NewerPackFormat,
         "pack-format"},
        {"not packwiz", packToml("other:1.0.0"), Fault::PackFormat, "pack-format"},
        {"not a version", packToml("packwiz:one"), Fault::PackFormat, "pack-format"},
        {"two numbers only", packToml("packwiz:1.1"), Fault::PackFormat, "pack-format"},
        {"a leading zero", packToml("packwiz:01.1.0"), Fault::PackFormat, "pack-format"},
        {"no index", noIndex, Fault::MissingField, "index"},
        {"an unknown hash format", md4, Fault::HashFormat, "index.hash-format"},
        {"a hash too short", shortHash, Fault::BadValue, "index.hash"},
        {"no name", noName, Fault::MissingField, "name"},
        {"a name that is no text", nameNumber, Fault::BadValue, "name"},
        {"not TOML", "name = = \"x\"", Fault::Malformed, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Problem> problem = problemOf([&] { parsePackToml(c.toml); });
        EXPECT_EQ(problem.has_value(), c.fault.has_value());
        if (problem && c.fault) {
            EXPECT_EQ(problem->fault, *c.fault);
            EXPECT_EQ(problem->field.toStdString(), c.field.toStdString());
            EXPECT_EQ(problem->document, "pack.toml");
        }
    }
    try {
        parsePackToml(packToml("packwiz:2.0.0"));
    } catch (const PackError &error) {
        EXPECT_EQ(error.message().toStdString(), "This packwiz pack is of format packwiz:2.0.0, "
                                                 "newer than the 1.x this program reads.");
    }
    try {
        parsePackToml("name = = \"x\"");
    } catch (const PackError &error) {
        EXPECT_TRUE(error.explanation().contains("line 1")) << error.explanation().toStdString();
    }
}

const QByteArray kIndex = "hash-format = \"sha256\"\n"
                          "\n"
                          "[[files]]\n"
                          "file = \"mods/lantern.pw.toml\"\n"
                          "hash = \"" +
                          kSha256 +
                          "\"\n"
                          "metafile = true\n"
                          "\n"
                          "[[files]]\n"
                          "file = \"config/lantern/client.toml\"\n"
                          "hash = \"" +
                          QByteArray(40, 'D') +
                          "\"\n"
                          "hash-format = \"sha1\"\n"
                          "preserve = true\n"
                          "\n"
                          "[[files]]\n"
                          "file = \"options.txt\"\n"
                          "hash = \"" +
                          QByteArray(32, 'e') +
                          "\"\n"
                          "hash-format = \"md5\"\n"
                          "alias = \"opts\"\n"
                          "\n"
                          "[[files]]\n"
                          "file = \"mods\\\\..\\\\..\\\\escape.jar\"\n"
                          "hash = \"" +
                          kSha256 +
                          "\"\n"
                          "\n"
                          "[[files]]\n"
                          "file = \"mods/old.jar\"\n"
                          "hash = \"3608689354\"\n"
                          "hash-format = \"murmur2\"\n";

TEST(PackwizIndex, ReadsEachEntryWithItsOwnOrTheIndexsHashFormat)
{
    const PackwizIndex index = parsePackwizIndex(kIndex, "index.toml");
    EXPECT_EQ(index.hashFormat, HashFormat::Sha256);
    ASSERT_EQ(index.files.size(), 5);
    const PackwizIndexEntry &meta = index.files.at(0);
    EXPECT_EQ(meta.file.path, "mods/lantern.pw.toml");
    EXPECT_TRUE(meta.metafile);
    EXPECT_FALSE(meta.preserve);
    EXPECT_EQ(meta.hashFormat, HashFormat::Sha256);
    EXPECT_FALSE(meta.curseForge());

    const PackwizIndexEntry &config = index.files.at(1);
    EXPECT_EQ(config.hashFormat, HashFormat::Sha1);
    EXPECT_EQ(config.hash, QString(40, 'd'));
    EXPECT_TRUE(config.preserve);
    EXPECT_FALSE(config.metafile);

    EXPECT_EQ(index.files.at(2).hashFormat, HashFormat::Md5);
    EXPECT_EQ(index.files.at(2).alias, "opts");
    EXPECT_EQ(index.files.at(3).file.fault, PathFault::LeavesInstance);
    EXPECT_EQ(index.files.at(4).hash, "3608689354");
    EXPECT_TRUE(index.files.at(4).curseForge());
}

TEST(PackwizIndex, DefaultsToSha256AndRefusesWhatItCannotCheck)
{
    const PackwizIndex plain = parsePackwizIndex(
        "[[files]]\nfile = \"a.txt\"\nhash = \"" + kSha256 + "\"\n", "index.toml");
    EXPECT_EQ(plain.hashFormat, HashFormat::Sha256);
    EXPECT_EQ(plain.files.at(0).hashFormat, HashFormat::Sha256);
    EXPECT_TRUE(parsePackwizIndex("", "index.toml").files.isEmpty());

    struct Case
    {
        const char *name;
        QByteArray toml;
        Fault fault;
        QString field;
    };
    const Case cases[] = {
        {"unknown hash format", "[[files]]\nfile = \"a\"\nhash = \"1\"\nhash-format = \"crc\"\n",
         Fault::HashFormat, "files[0].hash-format"},
        {"murmur2 not a number",
         "[[files]]\nfile = \"a\"\nhash = \"12ab\"\nhash-format = \"murmur2\"\n", Fault::BadValue,
         "files[0].hash"},
        {"no file", "[[files]]\nhash = \"" + kSha256 + "\"\n", Fault::MissingField,
         "files[0].file"},
        {"no hash", "[[files]]\nfile = \"a\"\n", Fault::MissingField, "files[0].hash"},
        {"metafile not a flag",
         "[[files]]\nfile = \"a\"\nhash = \"" + kSha256 + "\"\nmetafile = \"yes\"\n",
         Fault::BadValue, "files[0].metafile"},
        {"files not tables", "files = [1, 2]\n", Fault::BadValue, "files"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Problem> problem =
            problemOf([&] { parsePackwizIndex(c.toml, "pack/index.toml"); });
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->fault, c.fault);
        EXPECT_EQ(problem->field.toStdString(), c.field.toStdString());
        EXPECT_EQ(problem->document, "pack/index.toml");
    }
}

QByteArray metafile(const QByteArray &download, const QByteArray &extra = {})
{
    return "name = \"Lantern Lights\"\n"
           "filename = \"lantern-1.2.jar\"\n"
           "side = \"client\"\n" +
           extra +
           "\n"
           "[download]\n" +
           download +
           "\n"
           "[update.modrinth]\n"
           "mod-id = \"AbCd\"\n";
}

const QByteArray kUrlDownload = "url = \"https://cdn.example.org/lantern-1.2.jar\"\n"
                                "hash-format = \"sha512\"\n"
                                "hash = \"" +
                                QByteArray(128, 'f') + "\"\n";

TEST(PackwizMetafile, ReadsWhereTheFileComesFromAndWhereItGoes)
{
    const PackwizMetafile file =
        parsePackwizMetafile(metafile(kUrlDownload, "[option]\noptional = true\ndefault = "
                                                    "true\ndescription = \"Lights\"\n"),
                             "mods/lantern.pw.toml");
    EXPECT_EQ(file.name, "Lantern Lights");
    EXPECT_EQ(file.filename, "lantern-1.2.jar");
    EXPECT_EQ(file.path.path, "mods/lantern-1.2.jar");
    EXPECT_EQ(file.side, PackwizSide::Client);
    EXPECT_EQ(file.url, "https://cdn.example.org/lantern-1.2.jar");
    EXPECT_EQ(file.hashFormat, HashFormat::Sha512);
    EXPECT_EQ(file.hash, QString(128, 'f'));
    EXPECT_FALSE(file.curseForge);
    EXPECT_TRUE(file.optional);
    EXPECT_TRUE(file.optionalDefault);
    EXPECT_EQ(file.description, "Lights");

    QByteArray both = metafile(kUrlDownload);
    both.replace("side = \"client\"\n", "");
    const PackwizMetafile plain = parsePackwizMetafile(both, "lantern.pw.toml");
    EXPECT_EQ(plain.side, PackwizSide::Both);
    EXPECT_EQ(plain.path.path, "lantern-1.2.jar");
    EXPECT_FALSE(plain.optional);
    EXPECT_FALSE(plain.optionalDefault);
}

TEST(PackwizMetafile, AFilenameThatClimbsOutIsFaulty)
{
    struct Case
    {
        const char *name;
        QByteArray filename;
        QString metafilePath;
        PathFault fault;
        QString path = {};
    };
    const Case cases[] = {
        {"beside the metafile", "x.jar", "mods/x.pw.toml", PathFault::None, "mods/x.jar"},
        {"into a sibling folder", "../config/x.toml", "mods/x.pw.toml", PathFault::None,
         "config/x.toml"},
        {"out of the instance", "../../x.jar", "mods/x.pw.toml", PathFault::LeavesInstance},
        {"out by backslashes", "..\\\\..\\\\x.jar", "mods\\x.pw.toml", PathFault::LeavesInstance},
        {"into our own folder", "../.quarrystone/installed.json", "mods/x.pw.toml",
         PathFault::OwnFolder},
        {"absolute", "/etc/x", "mods/x.pw.toml", PathFault::Absolute},
        {"a drive", "C:\\\\x.jar", "mods/x.pw.toml", PathFault::DriveLetter},
        {"a folder", "sub/", "mods/x.pw.toml", PathFault::Folder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray toml = metafile(kUrlDownload);
        toml.replace("lantern-1.2.jar\"\nside", c.filename + "\"\nside");
        const PackwizMetafile file = parsePackwizMetafile(toml, c.metafilePath);
        EXPECT_EQ(file.path.fault, c.fault);
        EXPECT_EQ(file.path.path.toStdString(), c.path.toStdString());
    }
}

TEST(PackwizMetafile, MarksFilesKeptOnCurseForge)
{
    const QByteArray noUrl = "mode = \"metadata:curseforge\"\n"
                             "hash-format = \"sha1\"\n"
                             "hash = \"" +
                             QByteArray(40, '1') + "\"\n";
    const PackwizMetafile byMode = parsePackwizMetafile(metafile(noUrl), "mods/a.pw.toml");
    EXPECT_TRUE(byMode.curseForge);
    EXPECT_TRUE(byMode.url.isEmpty());

    const QByteArray murmur = "url = \"https://edge.example.org/a.jar\"\n"
                              "hash-format = \"murmur2\"\n"
                              "hash = \"123456\"\n";
    EXPECT_TRUE(parsePackwizMetafile(metafile(murmur), "mods/a.pw.toml").curseForge);
    EXPECT_EQ(curseForgeFileText().toStdString(),
              "This file is on CurseForge, whose files cannot be downloaded without its API.");
}

TEST(PackwizMetafile, RefusesDownloadsItCannotUse)
{
    struct Case
    {
        const char *name;
        QByteArray toml;
        Fault fault;
        QString field;
    };
    QByteArray noUrl = kUrlDownload;
    noUrl.replace("url = \"https://cdn.example.org/lantern-1.2.jar\"\n", "");
    QByteArray localUrl = kUrlDownload;
    localUrl.replace("https://cdn.example.org/lantern-1.2.jar", "file:///etc/passwd");
    QByteArray otherMode = kUrlDownload + "mode = \"torrent\"\n";
    QByteArray badSide = metafile(kUrlDownload);
    badSide.replace("side = \"client\"", "side = \"everywhere\"");
    QByteArray noDownload = metafile(kUrlDownload);
    noDownload.replace("[download]\n", "[downloads]\n");
    const Case cases[] = {
        {"no url", metafile(noUrl), Fault::MissingField, "download.url"},
        {"a local file", metafile(localUrl), Fault::BadValue, "download.url"},
        {"an unknown mode", metafile(otherMode), Fault::BadValue, "download.mode"},
        {"an unknown side", badSide, Fault::BadValue, "side"},
        {"no download", noDownload, Fault::MissingField, "download"},
        {"no filename", "name = \"x\"\n[download]\n" + kUrlDownload, Fault::MissingField,
         "filename"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Problem> problem =
            problemOf([&] { parsePackwizMetafile(c.toml, "mods/x.pw.toml"); });
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->fault, c.fault);
        EXPECT_EQ(problem->field.toStdString(), c.field.toStdString());
        EXPECT_EQ(problem->document, "mods/x.pw.toml");
    }
}

} // namespace
