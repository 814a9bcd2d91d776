#include "catalogue/CatalogueFetch.h"
#include "install/ModEntry.h"
#include "install/PackChoices.h"
#include "packs/Modrinth.h"
#include "packs/ModrinthCatalogue.h"
#include "platform/xml/XMLDocument.h"

#include <gtest/gtest.h>

using namespace qs;
using namespace qs::packs;

namespace {

ModrinthFile fileAt(const QString &path, EnvSupport client, EnvSupport server)
{
    ModrinthFile file;
    file.path = checkPackPath(path);
    file.sha1 = QString(40, u'a');
    file.sha512 = QString(128, u'b');
    file.downloads = {QStringLiteral("https://cdn.example.org/") + path,
                      QStringLiteral("http://mirror.example.net/") + path};
    file.fileSize = 1234;
    file.client = client;
    file.server = server;
    return file;
}

ModrinthIndex indexOf(const QList<ModrinthFile> &files)
{
    ModrinthIndex index;
    index.game = QStringLiteral("minecraft");
    index.name = QStringLiteral("Lantern Valley");
    index.versionId = QStringLiteral("2.0.0");
    index.files = files;
    return index;
}

OverrideFile overrideAt(const QString &entry, const QString &path, bool side)
{
    return {entry, checkPackPath(path), 7, side};
}

// The catalogue's entries as the install reads them.
QList<ModEntry> entriesOf(const PackCatalogue &pack)
{
    xml::XMLDocument document;
    const IXMLModsTypePtr mods = loadCatalogue(document, pack.xml);
    return readModEntries(*mods);
}

// The titles the choices take for `side` with `chosen` optional titles in.
QStringList installed(const QList<ModEntry> &entries, Side side, const QStringList &chosen = {})
{
    PackChoices choices;
    choices.side = side;
    for (const QString &title : chosen)
        choices.choose(title, true);
    const ChoiceOutcome outcome = applyChoices(entries, choices);
    QStringList titles;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (outcome.entries[i].included)
            titles.append(entries[i].title + u'@' + entries[i].fileName);
    return titles;
}

TEST(ModrinthCatalogue, FilesBecomeEntriesWithTheirAddressesHashesAndSizes)
{
    const PackCatalogue pack = modrinthCatalogue(
        indexOf({fileAt("mods/lantern-1.2.jar", EnvSupport::Required, EnvSupport::Required)}), {},
        {}, {});
    EXPECT_EQ(pack.name, "Lantern Valley");
    EXPECT_EQ(pack.version, "2.0.0");
    const QString xml = QString::fromUtf8(pack.xml);
    EXPECT_TRUE(xml.contains("<Path>mods/lantern-1.2.jar</Path>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<SHA512>" + QString(128, u'b') + "</SHA512>"));
    EXPECT_FALSE(xml.contains("<SHA1>")) << "SHA-512 given, SHA-1 not written";
    const QList<ModEntry> entries = entriesOf(pack);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].title, "lantern");
    EXPECT_EQ(entries[0].version, "1.2");
    EXPECT_EQ(entries[0].fileName, "lantern-1.2.jar");
    EXPECT_EQ(entries[0].modType, "Mod");
    EXPECT_EQ(entries[0].url, "https://cdn.example.org/mods/lantern-1.2.jar");
    EXPECT_EQ(entries[0].mirrors, QStringList{"http://mirror.example.net/mods/lantern-1.2.jar"});
    EXPECT_EQ(entries[0].sha512, QString(128, u'b'));
    EXPECT_EQ(entries[0].size, 1234);
    EXPECT_TRUE(entries[0].invalidReason.isEmpty());
    ASSERT_EQ(pack.extras.size(), 1);
    EXPECT_EQ(pack.extras[0], EntryExtras{});
}

TEST(ModrinthCatalogue, Sha1WhenThePackGivesNoSha512)
{
    ModrinthFile file = fileAt("mods/a-1.jar", EnvSupport::Required, EnvSupport::Required);
    file.sha512.clear();
    const QList<ModEntry> entries = entriesOf(modrinthCatalogue(indexOf({file}), {}, {}, {}));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sha1, QString(40, u'a'));
    EXPECT_TRUE(entries[0].sha512.isEmpty());
}

// Each env pair on each side: unsupported leaves the file out, optional makes it a choice
// that is off unless chosen, required puts it in.
TEST(ModrinthCatalogue, EnvDecidesEachSide)
{
    using E = EnvSupport;
    struct Case
    {
        E client, server;
        const char *onClient; // "in", "out", "choice"
        const char *onServer;
    };
    const Case cases[] = {
        {E::Required, E::Required, "in", "in"},
        {E::Required, E::Unsupported, "in", "out"},
        {E::Unsupported, E::Required, "out", "in"},
        {E::Optional, E::Optional, "choice", "choice"},
        {E::Optional, E::Unsupported, "choice", "out"},
        {E::Unsupported, E::Optional, "out", "choice"},
        {E::Required, E::Optional, "in", "choice"},
        {E::Optional, E::Required, "choice", "in"},
        {E::Unsupported, E::Unsupported, "out", "out"},
    };
    for (const Case &c : cases) {
        const QList<ModEntry> entries = entriesOf(
            modrinthCatalogue(indexOf({fileAt("mods/map-3.jar", c.client, c.server)}), {}, {}, {}));
        for (const auto &[side, expected] :
             {std::pair{Side::Client, c.onClient}, std::pair{Side::Server, c.onServer}}) {
            const QString want = QString::fromLatin1(expected);
            const bool notChosen = installed(entries, side).contains("map@map-3.jar");
            const bool chosen = installed(entries, side, {"map"}).contains("map@map-3.jar");
            const QString got = notChosen ? "in" : chosen ? "choice" : "out";
            EXPECT_EQ(got, want) << "client " << int(c.client) << " server " << int(c.server)
                                 << " on " << (side == Side::Client ? "client" : "server");
        }
    }
}

TEST(ModrinthCatalogue, OverridesComeFromTheArchiveTheSideFolderWinning)
{
    // As modrinthOverrides() lists them for each side.
    const QList<OverrideFile> client = {
        overrideAt("overrides/config/a.toml", "config/a.toml", false),
        overrideAt("client-overrides/options.txt", "options.txt", true),
    };
    const QList<OverrideFile> server = {
        overrideAt("overrides/config/a.toml", "config/a.toml", false),
        overrideAt("overrides/options.txt", "options.txt", false),
    };
    const QHash<QString, QString> sha256 = {{"overrides/config/a.toml", QString(64, u'c')},
                                            {"client-overrides/options.txt", QString(64, u'd')},
                                            {"overrides/options.txt", QString(64, u'e')}};
    const PackCatalogue pack = modrinthCatalogue(indexOf({}), client, server, sha256);
    const QList<ModEntry> entries = entriesOf(pack);
    ASSERT_EQ(entries.size(), 3);
    ASSERT_EQ(pack.extras.size(), 3);
    EXPECT_EQ(pack.extras[0].packFile, "overrides/config/a.toml");
    EXPECT_EQ(pack.extras[1].packFile, "client-overrides/options.txt");
    EXPECT_EQ(pack.extras[2].packFile, "overrides/options.txt");
    EXPECT_EQ(entries[0].side, Side::Both);
    EXPECT_EQ(entries[1].side, Side::Client);
    EXPECT_EQ(entries[2].side, Side::Server);
    for (const ModEntry &entry : entries) {
        EXPECT_EQ(entry.modType, "Config") << entry.fileName.toStdString();
        EXPECT_TRUE(entry.url.isEmpty()) << "an override is no download";
        EXPECT_EQ(entry.size, 7);
        EXPECT_FALSE(entry.isOptional());
    }
    EXPECT_EQ(entries[1].sha256, QString(64, u'd'));
    EXPECT_EQ(entries[2].sha256, QString(64, u'e'));
    const QString xml = QString::fromUtf8(pack.xml);
    EXPECT_TRUE(xml.contains("<Path>config/a.toml</Path>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Path>options.txt</Path>"));
    // The client installs the side's own options.txt, the server the general one.
    EXPECT_EQ(installed(entries, Side::Client),
              (QStringList{"a.toml@a.toml", "options.txt@options.txt"}));
    EXPECT_EQ(installed(entries, Side::Server),
              (QStringList{"a.toml@a.toml", "options.txt@options.txt"}));
    EXPECT_EQ(applyChoices(entries, PackChoices{Side::Client, {}}).entries[2].included, false);
    EXPECT_EQ(applyChoices(entries, PackChoices{Side::Server, {}}).entries[1].included, false);
}

TEST(ModrinthCatalogue, AFaultyPathFailsItsEntryByName)
{
    const QList<OverrideFile> overrides = {
        overrideAt("overrides/../evil.txt", "../evil.txt", false)};
    const PackCatalogue pack = modrinthCatalogue(
        indexOf({fileAt("mods/../../x-1.jar", EnvSupport::Required, EnvSupport::Required)}),
        overrides, overrides, {});
    ASSERT_EQ(pack.extras.size(), 2);
    EXPECT_TRUE(pack.extras[0].invalidReason.contains("mods/../../x-1.jar"))
        << pack.extras[0].invalidReason.toStdString();
    EXPECT_TRUE(pack.extras[1].invalidReason.contains("../evil.txt"));
    EXPECT_EQ(entriesOf(pack).size(), 2);
}

TEST(ModrinthCatalogue, TitleIsTheFileNamesStemBeforeItsVersion)
{
    const std::pair<const char *, FileTitle> cases[] = {
        {"lantern-1.2.jar", {"lantern", "1.2"}},
        {"sodium-fabric-0.5.3+mc1.20.1.jar", {"sodium-fabric", "0.5.3+mc1.20.1"}},
        {"Iris_1.6.4.zip", {"Iris", "1.6.4"}},
        {"options.txt", {"options.txt", ""}},
        {"2d-clouds-1.0.jar", {"2d-clouds", "1.0"}},
        {"mod-v2.jar", {"mod-v2.jar", ""}},
        {"a-1", {"a", "1"}},
    };
    for (const auto &[name, expected] : cases) {
        const FileTitle got = fileTitle(QString::fromUtf8(name));
        EXPECT_EQ(got.title, expected.title) << name;
        EXPECT_EQ(got.version, expected.version) << name;
    }
}

TEST(ModrinthCatalogue, TypeFromThePathsFirstFolder)
{
    EXPECT_EQ(packFileType("mods/a.jar"), "Mod");
    EXPECT_EQ(packFileType("Mods\\a.jar"), "Mod");
    EXPECT_EQ(packFileType("resourcepacks/r.zip"), "ResourcePack");
    EXPECT_EQ(packFileType("shaderpacks/s.zip"), "ShaderPack");
    EXPECT_EQ(packFileType("config/mod/x.toml"), "Config");
    EXPECT_EQ(packFileType("options.txt"), "Config");
    EXPECT_EQ(packFileType("kubejs/scripts/a.js"), "Config");
}

} // namespace
