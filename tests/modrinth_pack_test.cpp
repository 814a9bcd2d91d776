#include "packs/Modrinth.h"
#include "packs/PackError.h"
#include "platform/zip/ZipArchive.h"

#include "support/Zip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace qs::packs;

namespace {

const QString kSha1 = QString(40, u'a');
const QString kSha512 = QString(128, u'b');

QJsonObject sampleFile(const QString &path)
{
    return QJsonObject{
        {"path", path},
        {"hashes", QJsonObject{{"sha1", kSha1}, {"sha512", kSha512}}},
        {"downloads", QJsonArray{"https://cdn.example.org/" + path}},
        {"fileSize", 1234},
    };
}

QJsonObject sampleIndex()
{
    QJsonObject optionalOnClient = sampleFile("mods/minimap-2.1.jar");
    optionalOnClient["env"] = QJsonObject{{"client", "optional"}, {"server", "unsupported"}};
    optionalOnClient["hashes"] = QJsonObject{{"sha1", kSha1.toUpper()}, {"sha512", kSha512}};
    optionalOnClient["downloads"] =
        QJsonArray{"https://cdn.example.org/minimap-2.1.jar", "http://mirror.example.net/m.jar"};
    return QJsonObject{
        {"formatVersion", 1},
        {"game", "minecraft"},
        {"versionId", "2.0.0"},
        {"name", "Lantern Valley"},
        {"summary", "A quiet pack"},
        {"files", QJsonArray{sampleFile("mods/lantern-1.2.jar"), optionalOnClient,
                             sampleFile("../escape.jar")}},
        {"dependencies", QJsonObject{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.0"}}},
    };
}

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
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

TEST(ModrinthIndex, ReadsThePacksFieldsIntoPlainValues)
{
    const ModrinthIndex index = parseModrinthIndex(json(sampleIndex()));
    EXPECT_EQ(index.name, "Lantern Valley");
    EXPECT_EQ(index.versionId, "2.0.0");
    EXPECT_EQ(index.summary, "A quiet pack");
    EXPECT_EQ(index.game, "minecraft");
    ASSERT_EQ(index.dependencies.size(), 2);
    EXPECT_EQ(index.dependencies.at(1), (std::pair<QString, QString>{"minecraft", "1.20.1"}));
    ASSERT_EQ(index.files.size(), 3);

    const ModrinthFile &lantern = index.files.at(0);
    EXPECT_EQ(lantern.path.path, "mods/lantern-1.2.jar");
    EXPECT_EQ(lantern.sha1, kSha1);
    EXPECT_EQ(lantern.sha512, kSha512);
    EXPECT_EQ(lantern.fileSize, 1234);
    EXPECT_EQ(lantern.downloads, QStringList{"https://cdn.example.org/mods/lantern-1.2.jar"});
    EXPECT_EQ(lantern.on(InstanceSide::Client), EnvSupport::Required);
    EXPECT_EQ(lantern.on(InstanceSide::Server), EnvSupport::Required);

    const ModrinthFile &minimap = index.files.at(1);
    EXPECT_EQ(minimap.sha1, kSha1) << "hex is given back in lower case";
    EXPECT_EQ(minimap.downloads.size(), 2);
    EXPECT_EQ(minimap.downloads.at(1), "http://mirror.example.net/m.jar");
    EXPECT_EQ(minimap.on(InstanceSide::Client), EnvSupport::Optional);
    EXPECT_EQ(minimap.on(InstanceSide::Server), EnvSupport::Unsupported);

    // A file whose path leaves the instance fails alone; the pack is still read.
    EXPECT_EQ(index.files.at(2).path.fault, PathFault::LeavesInstance);
    EXPECT_EQ(index.files.at(2).path.raw, "../escape.jar");
}

TEST(ModrinthIndex, RefusesIndexesItCannotUseNamingTheField)
{
    using Edit = std::function<void(QJsonObject &)>;
    auto onFile = [](const std::function<void(QJsonObject &)> &edit) -> Edit {
        return [edit](QJsonObject &index) {
            QJsonArray files = index["files"].toArray();
            QJsonObject first = files.at(0).toObject();
            edit(first);
            files[0] = first;
            index["files"] = files;
        };
    };
    struct Case
    {
        const char *name;
        Edit edit;
        Fault fault;
        QString field;
    };
    const Case cases[] = {
        {"format version 2", [](QJsonObject &i) { i["formatVersion"] = 2; }, Fault::FormatVersion,
         "formatVersion"},
        {"format version as text", [](QJsonObject &i) { i["formatVersion"] = "1"; },
         Fault::FormatVersion, "formatVersion"},
        {"no format version", [](QJsonObject &i) { i.remove("formatVersion"); },
         Fault::MissingField, "formatVersion"},
        {"another game", [](QJsonObject &i) { i["game"] = "stonecraft"; }, Fault::NotMinecraft,
         "game"},
        {"no name", [](QJsonObject &i) { i.remove("name"); }, Fault::MissingField, "name"},
        {"no version", [](QJsonObject &i) { i.remove("versionId"); }, Fault::MissingField,
         "versionId"},
        {"files not a list", [](QJsonObject &i) { i["files"] = "all"; }, Fault::BadValue, "files"},
        {"a file without path", onFile([](QJsonObject &f) { f.remove("path"); }),
         Fault::MissingField, "files[0].path"},
        {"a file without hashes", onFile([](QJsonObject &f) { f["hashes"] = QJsonObject{}; }),
         Fault::MissingField, "files[0].hashes.sha512"},
        {"a sha1 that is no hex", onFile([](QJsonObject &f) {
             f["hashes"] = QJsonObject{{"sha1", QString(40, 'z')}};
         }),
         Fault::BadValue, "files[0].hashes.sha1"},
        {"a short sha512", onFile([](QJsonObject &f) {
             f["hashes"] = QJsonObject{{"sha512", "abc"}};
         }),
         Fault::BadValue, "files[0].hashes.sha512"},
        {"no downloads", onFile([](QJsonObject &f) { f["downloads"] = QJsonArray{}; }),
         Fault::BadValue, "files[0].downloads"},
        {"a local file as download",
         onFile([](QJsonObject &f) { f["downloads"] = QJsonArray{"file:///etc/passwd"}; }),
         Fault::BadValue, "files[0].downloads[0]"},
        {"ftp as second download", onFile([](QJsonObject &f) {
             f["downloads"] = QJsonArray{"https://a.example/x.jar", "ftp://b.example/x.jar"};
         }),
         Fault::BadValue, "files[0].downloads[1]"},
        {"no size", onFile([](QJsonObject &f) { f.remove("fileSize"); }), Fault::MissingField,
         "files[0].fileSize"},
        {"a negative size", onFile([](QJsonObject &f) { f["fileSize"] = -1; }), Fault::BadValue,
         "files[0].fileSize"},
        {"a fractional size", onFile([](QJsonObject &f) { f["fileSize"] = 1.5; }), Fault::BadValue,
         "files[0].fileSize"},
        {"an env value not in the format", onFile([](QJsonObject &f) {
             f["env"] = QJsonObject{{"client", "maybe"}};
         }),
         Fault::BadValue, "files[0].env.client"},
        {"a dependency that is no text",
         [](QJsonObject &i) {
             i["dependencies"] = QJsonObject{{"minecraft", 1}};
         },
         Fault::BadValue, "dependencies.minecraft"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject index = sampleIndex();
        c.edit(index);
        const std::optional<Problem> problem = problemOf([&] { parseModrinthIndex(json(index)); });
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->fault, c.fault);
        EXPECT_EQ(problem->field.toStdString(), c.field.toStdString());
        EXPECT_EQ(problem->document, "modrinth.index.json");
    }
    for (const QByteArray &notAnIndex :
         {QByteArray("{\"formatVersion\": 1,"), QByteArray("[1, 2]"), QByteArray()}) {
        SCOPED_TRACE(notAnIndex.toStdString());
        const std::optional<Problem> problem = problemOf([&] { parseModrinthIndex(notAnIndex); });
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->fault, Fault::Malformed);
    }
}

TEST(ModrinthIndex, TextsSayWhatIsWrongWithThePack)
{
    QJsonObject index = sampleIndex();
    index["formatVersion"] = 2;
    try {
        parseModrinthIndex(json(index));
        FAIL() << "read format version 2";
    } catch (const PackError &error) {
        EXPECT_EQ(error.message().toStdString(),
                  "This Modrinth pack is of format version 2; only version 1 can be read.");
    }
    index = sampleIndex();
    index.remove("name");
    try {
        parseModrinthIndex(json(index));
        FAIL() << "read a pack without name";
    } catch (const PackError &error) {
        EXPECT_EQ(error.message().toStdString(), "modrinth.index.json gives no name.");
    }
    try {
        parseModrinthIndex("{");
        FAIL() << "read a broken index";
    } catch (const PackError &error) {
        EXPECT_EQ(error.message().toStdString(), "modrinth.index.json cannot be read.");
        EXPECT_FALSE(error.explanation().isEmpty());
    }
}

TEST(ModrinthIndex, IsReadFromThePacksArchiveWithinItsBound)
{
    const QByteArray pack = qs::test::zipOf(
        {{"modrinth.index.json", json(sampleIndex())}, {"overrides/options.txt", "fov:90\n"}});
    EXPECT_EQ(readModrinthIndex(qs::zip::ZipArchive::fromBytes(pack)).name, "Lantern Valley");

    const QByteArray huge =
        qs::test::rawZip({{"modrinth.index.json", "{}", true, quint32(kMaxModrinthIndexSize + 1)}});
    const std::optional<Problem> problem =
        problemOf([&] { readModrinthIndex(qs::zip::ZipArchive::fromBytes(huge)); });
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->fault, Fault::TooLarge);

    const QByteArray bomb = qs::test::rawZip(
        {{"modrinth.index.json", QByteArray(4 << 20, ' ') + json(sampleIndex()), true, 100}});
    try {
        readModrinthIndex(qs::zip::ZipArchive::fromBytes(bomb));
        FAIL() << "read an index past its declared size";
    } catch (const qs::zip::ZipError &error) {
        EXPECT_EQ(error.kind(), qs::zip::ErrorKind::Inflated);
    }
}

qs::zip::Entry entry(const QString &name, qint64 size = 10)
{
    qs::zip::Entry e;
    e.name = name;
    e.size = size;
    e.isFolder = name.endsWith('/');
    return e;
}

TEST(ModrinthOverrides, TheSidesFolderWinsAndHostilePathsCarryTheirFault)
{
    const QList<qs::zip::Entry> entries = {
        entry("modrinth.index.json"),
        entry("overrides/"),
        entry("overrides/options.txt", 1),
        entry("overrides/config/a.toml"),
        entry("client-overrides/options.txt", 2),
        entry("server-overrides/server.properties"),
        entry("overrides/../evil.txt"),
        entry("overrides\\config\\b.toml"),
        entry("client-overrides/.quarrystone/installed.json"),
        entry("elsewhere/x.txt"),
        entry("overridesx/y.txt"),
    };
    struct Expected
    {
        QString entry;
        QString path;
        PathFault fault = PathFault::None;
    };
    auto check = [](const QList<OverrideFile> &files, const QList<Expected> &expected) {
        ASSERT_EQ(files.size(), expected.size());
        for (qsizetype i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(expected.at(i).entry.toStdString());
            EXPECT_EQ(files.at(i).entry, expected.at(i).entry);
            EXPECT_EQ(files.at(i).path.path, expected.at(i).path);
            EXPECT_EQ(files.at(i).path.fault, expected.at(i).fault);
        }
    };
    check(modrinthOverrides(entries, InstanceSide::Client),
          {{"client-overrides/options.txt", "options.txt"},
           {"overrides/config/a.toml", "config/a.toml"},
           {"overrides/../evil.txt", "", PathFault::LeavesInstance},
           {"overrides\\config\\b.toml", "config/b.toml"},
           {"client-overrides/.quarrystone/installed.json", "", PathFault::OwnFolder}});
    const QList<OverrideFile> server = modrinthOverrides(entries, InstanceSide::Server);
    check(server, {{"overrides/options.txt", "options.txt"},
                   {"overrides/config/a.toml", "config/a.toml"},
                   {"overrides/../evil.txt", "", PathFault::LeavesInstance},
                   {"overrides\\config\\b.toml", "config/b.toml"},
                   {"server-overrides/server.properties", "server.properties"}});
    EXPECT_EQ(server.at(0).size, 1);
    EXPECT_FALSE(server.at(0).side);
    EXPECT_TRUE(server.at(4).side);
}

TEST(ModrinthOverrides, RefusesTwoFilesOfOneFolderForOnePath)
{
    const std::optional<Problem> problem = problemOf([] {
        modrinthOverrides({entry("overrides/config/a.toml"), entry("overrides/config/./a.toml")},
                          InstanceSide::Client);
    });
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->fault, Fault::DuplicateOverride);
    EXPECT_EQ(problem->value, "config/a.toml");
}

} // namespace
