// The pack author's tools without the program around them: which files a pack has, the
// catalogue written from them, and what `catalogue check` finds in a catalogue.
#include "catalogue/CatalogueFetch.h"
#include "cli/CatalogueCheck.h"
#include "cli/CatalogueMaker.h"
#include "install/ModEntry.h"
#include "platform/xml/XMLDocument.h"
#include "support/Catalogue.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace qs;
using namespace qs::cli;
using qs::test::mod;
using qs::test::writeFile;

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

QList<ModEntry> entriesOf(const QString &xml)
{
    xml::XMLDocument document;
    return readModEntries(*loadCatalogue(document, xml));
}

ModEntry entry(const QString &title, const QString &type, const QString &fileName,
               const QString &version = {}, const QString &description = {})
{
    ModEntry e;
    e.title = title;
    e.modType = type;
    e.fileName = fileName;
    e.version = version;
    e.description = description;
    e.url = QStringLiteral("http://h/") + fileName;
    return e;
}

QStringList titles(const QList<ModEntry> &entries)
{
    QStringList result;
    for (const ModEntry &e : entries)
        result << e.title;
    return result;
}

} // namespace

class PackFolderTest : public TempDirTest
{
};

TEST_F(PackFolderTest, TypeFoldersInOrderNamesSortedOwnAndHiddenFilesLeftOut)
{
    for (const char *name :
         {"Config/z.cfg", "Mods/b.jar", "Mods/a.jar", "Mods/.hidden", "Mods/c.jar.part",
          "Mods/.quarrystone", "Mods/sub/d.jar", "CoreMod/core.jar", "Textures/t.zip", "top.jar"})
        writeFile(tempPath(QLatin1String(name)), name);

    QStringList found;
    for (const PackFile &f : packFiles(tempPath()))
        found << f.modType + u' ' + f.folder + u'/' + f.name;

    EXPECT_EQ(found, QStringList({"Mod Mods/a.jar", "Mod Mods/b.jar", "CoreMod CoreMod/core.jar",
                                  "Config Config/z.cfg"}));
}

TEST(PackFileUrl, BaseUrlFolderAndTheNamePercentEncoded)
{
    const struct
    {
        const char *base, *name, *url;
    } cases[] = {
        {"http://h/pack/", "a.jar", "http://h/pack/Mods/a.jar"},
        {"http://h/pack", "a.jar", "http://h/pack/Mods/a.jar"},
        {"https://h", "lantern lights+1.jar", "https://h/Mods/lantern%20lights%2B1.jar"},
        {"http://h/", "forêt#1?.jar", "http://h/Mods/for%C3%AAt%231%3F.jar"},
        {"http://h/", "100%_~ok-.jar", "http://h/Mods/100%25_~ok-.jar"},
    };
    for (const auto &c : cases) {
        const PackFile file{
            QStringLiteral("Mod"), QStringLiteral("Mods"), QString::fromUtf8(c.name), {}};
        EXPECT_EQ(packFileUrl(QString::fromUtf8(c.base), file), QString::fromUtf8(c.url)) << c.name;
    }
}

TEST(FreshEntry, TitleIsTheNameWithoutItsLastExtension)
{
    const struct
    {
        const char *name, *title;
    } cases[] = {{"lantern-1.2.0.jar", "lantern-1.2.0"}, {"README", "README"}, {"a.b.c", "a.b"}};
    for (const auto &c : cases) {
        const ModEntry e = freshEntry(
            PackFile{QStringLiteral("Config"), QStringLiteral("Config"), QLatin1String(c.name), {}},
            QStringLiteral("http://h/"));
        EXPECT_EQ(e.title, QLatin1String(c.title));
        EXPECT_EQ(e.fileName, QLatin1String(c.name));
        EXPECT_EQ(e.modType, QStringLiteral("Config"));
        EXPECT_EQ(e.version, QString());
    }
}

TEST(FreshEntry, OneMirrorUnderEachBaseMadeAsTheUrlIs)
{
    const ModEntry e = freshEntry(
        PackFile{QStringLiteral("Mod"), QStringLiteral("Mods"), QStringLiteral("My Mod.jar"), {}},
        QStringLiteral("http://h/pack"),
        {QStringLiteral("http://m1/p/"), QStringLiteral("https://m2")});
    EXPECT_EQ(e.url, QStringLiteral("http://h/pack/Mods/My%20Mod.jar"));
    EXPECT_EQ(e.mirrors,
              (QStringList{"http://m1/p/Mods/My%20Mod.jar", "https://m2/Mods/My%20Mod.jar"}));
}

TEST(ArrangeEntries, OldTextsAndOrderKeptNewFilesAtTheEndOfTheirType)
{
    const QList<ModEntry> fresh{
        entry("a", "Mod", "a.jar"),
        entry("b", "Mod", "b.jar"),
        entry("n", "Mod", "new.jar"),
        entry("core", "CoreMod", "core.jar"),
        entry("moved", "JarMod", "moved.zip"),
        entry("cfg", "Config", "cfg.cfg"),
    };
    const QList<ModEntry> old{
        entry("Config file", "Config", "cfg.cfg", "1", "settings"),
        entry("Bee", "Mod", "b.jar", "2.0", "the b mod"),
        entry("Gone", "Mod", "gone.jar"),
        entry("Ay", "Mod", "a.jar", "1.0"),
        entry("Moved", "Mod", "moved.zip", "3"),
    };

    const QList<ModEntry> result = arrangeEntries(fresh, old);

    // Old order (the entry whose file is gone dropped), then new.jar after the last Mod,
    // core.jar after it (no CoreMod before), moved.zip kept from its Mod entry.
    EXPECT_EQ(titles(result), QStringList({"Config file", "Bee", "Ay", "n", "core", "Moved"}));
    EXPECT_EQ(result[1].version, "2.0");
    EXPECT_EQ(result[1].description, "the b mod");
    EXPECT_EQ(result[1].url, "http://h/b.jar"); // the fresh URL
    EXPECT_EQ(result[5].modType, "JarMod");     // the type comes from the folder
    EXPECT_EQ(arrangeEntries(fresh, {}).size(), fresh.size());

    // The pack choices of an old entry stay with its file.
    QList<ModEntry> chosen = old;
    chosen[1].side = Side::Client;
    chosen[1].optional = Optionality::LeftOutByDefault;
    chosen[1].needs = QStringList{"Ay", "Config file"};
    const ModEntry kept = arrangeEntries(fresh, chosen)[1];
    EXPECT_EQ(kept.side, Side::Client);
    EXPECT_EQ(kept.optional, Optionality::LeftOutByDefault);
    EXPECT_EQ(kept.needs, (QStringList{"Ay", "Config file"}));
    EXPECT_EQ(titles(arrangeEntries(fresh, {})), titles(fresh));
}

TEST(CatalogueXml, IndentedUtf8WithADeclarationAndTheSameBytesEachTime)
{
    ModEntry e = entry("Lantern & <Co> \"quoted\"", "Mod", "lantern.jar", "1.2", "Café");
    e.url = QStringLiteral("http://h/Mods/lantern.jar");
    e.sha256 = QString(64, u'a');
    e.size = 1234;
    const ModEntry bare = entry("Bare", "Config", "b.cfg");

    const QByteArray xml = catalogueXml({e, bare});

    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<Mods>\n"
                                "  <ModList>\n"
                                "    <Mod Title=\"Lantern &amp; &lt;Co> &quot;quoted&quot;\">\n"
                                "      <ModType>Mod</ModType>\n"
                                "      <Version>1.2</Version>\n"
                                "      <Description>Caf\xc3\xa9</Description>\n"
                                "      <FileName>lantern.jar</FileName>\n"
                                "      <URL>http://h/Mods/lantern.jar</URL>\n"
                                "      <SHA256>" +
                                QByteArray(64, 'a') +
                                "</SHA256>\n"
                                "      <Size>1234</Size>\n"
                                "    </Mod>\n"
                                "    <Mod Title=\"Bare\">\n"
                                "      <ModType>Config</ModType>\n"
                                "      <FileName>b.cfg</FileName>\n"
                                "      <URL>http://h/b.cfg</URL>\n"
                                "    </Mod>\n"
                                "  </ModList>\n"
                                "</Mods>\n";
    EXPECT_EQ(xml.toStdString(), expected.toStdString());
    EXPECT_EQ(catalogueXml({e, bare}), xml);

    // The pack choices only when they are not the default, and as the binding reads them.
    ModEntry chosen = bare;
    chosen.side = Side::Server;
    chosen.optional = Optionality::ChosenByDefault;
    chosen.needs = QStringList{"Lantern", "Lib"};
    ModEntry optionalOnly = bare;
    optionalOnly.optional = Optionality::LeftOutByDefault;
    const QByteArray withChoices = catalogueXml({chosen, optionalOnly});
    EXPECT_TRUE(withChoices.contains("      <URL>http://h/b.cfg</URL>\n"
                                     "      <Side>server</Side>\n"
                                     "      <Optional>on</Optional>\n"
                                     "      <Requires>Lantern</Requires>\n"
                                     "      <Requires>Lib</Requires>\n"
                                     "    </Mod>\n"))
        << withChoices.toStdString();
    EXPECT_TRUE(withChoices.contains("      <URL>http://h/b.cfg</URL>\n"
                                     "      <Optional>off</Optional>\n"
                                     "    </Mod>\n"))
        << withChoices.toStdString();
    // Mirrors right after the URL, in their order.
    ModEntry mirrored = bare;
    mirrored.mirrors = QStringList{"http://m1/b.cfg", "https://m2/x/b.cfg"};
    const QByteArray withMirrors = catalogueXml({mirrored});
    EXPECT_TRUE(withMirrors.contains("      <URL>http://h/b.cfg</URL>\n"
                                     "      <Mirror>http://m1/b.cfg</Mirror>\n"
                                     "      <Mirror>https://m2/x/b.cfg</Mirror>\n"
                                     "    </Mod>\n"))
        << withMirrors.toStdString();
    EXPECT_EQ(entriesOf(QString::fromUtf8(withMirrors)).value(0).mirrors, mirrored.mirrors);

    const QList<ModEntry> chosenBack = entriesOf(QString::fromUtf8(withChoices));
    ASSERT_EQ(chosenBack.size(), 2);
    EXPECT_EQ(chosenBack[0].side, Side::Server);
    EXPECT_EQ(chosenBack[0].optional, Optionality::ChosenByDefault);
    EXPECT_EQ(chosenBack[0].needs, chosen.needs);
    EXPECT_EQ(chosenBack[1].side, Side::Both);

    // Read back through the binding, every value is as written.
    const QList<ModEntry> back = entriesOf(QString::fromUtf8(xml));
    ASSERT_EQ(back.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const ModEntry &want = i == 0 ? e : bare;
        EXPECT_EQ(back[i].title, want.title);
        EXPECT_EQ(back[i].modType, want.modType);
        EXPECT_EQ(back[i].version, want.version);
        EXPECT_EQ(back[i].description, want.description);
        EXPECT_EQ(back[i].fileName, want.fileName);
        EXPECT_EQ(back[i].url, want.url);
        EXPECT_EQ(back[i].sha256, want.sha256);
        EXPECT_EQ(back[i].size, want.size);
        EXPECT_EQ(back[i].invalidReason, QString());
    }
}

// ---- catalogue check -----------------------------------------------------------------------

namespace {

const QString kHash = QString(64, u'0');

// One Mod element; `more` holds its other elements.
QString hashed(const QString &fileName)
{
    return QStringLiteral("<FileName>%1</FileName><SHA256>%2</SHA256>").arg(fileName, kHash);
}

QStringList findingLines(const QList<QString> &mods)
{
    const QList<ModEntry> entries =
        entriesOf(QStringLiteral("<Mods><ModList>") + mods.join(QString()) +
                  QStringLiteral("</ModList></Mods>"));
    QStringList lines;
    for (const Finding &f : checkEntries(entries))
        lines << findingLine(f);
    return lines;
}

} // namespace

TEST(CheckEntries, EachProblemOfABrokenCatalogueIsFoundWithItsEntry)
{
    const struct
    {
        const char *name;
        QList<QString> mods;
        QStringList lines;
    } cases[] = {
        {"a clean catalogue",
         {mod("A", "Mod", "http://h/a.jar", hashed("a.jar")),
          mod("B", "Config", "https://h/c/b.cfg?x=1", hashed("b.cfg"))},
         {}},
        {"mirrors of an entry with a hash",
         {mod("A", "Mod", "http://h/a.jar",
              hashed("a.jar") + "<Mirror>http://m/a.jar</Mirror><Mirror>https://n/x</Mirror>")},
         {}},
        {"a mirror without a hash",
         {mod("B", "Mod", "http://h/b.jar",
              "<FileName>b.jar</FileName><Mirror>http://m/b.jar</Mirror>")},
         {"entry #0 (B): warning: no SHA256: the download cannot be checked",
          "entry #0 (B): warning: Mirror without a hash: a mirror's bytes cannot be checked "
          "against the URL's"}},
        {"a mirror that is not a web address",
         {mod("C", "Mod", "http://h/c.jar",
              hashed("c.jar") + "<Mirror>ftp://m/c.jar</Mirror><Mirror> </Mirror>")},
         {"entry #0 (C): error: Mirror 'ftp://m/c.jar' is not an http or https address"}},
        {"unknown type",
         {mod("T", "Texture", "http://h/t.zip", hashed("t.zip"))},
         {"entry #0 (T): error: unknown ModType 'Texture' (Mod, CoreMod, JarMod, Config, "
          "ResourcePack or ShaderPack): the "
          "entry is skipped"}},
        {"types are case-sensitive",
         {mod("M", "mod", "http://h/m.jar", hashed("m.jar"))},
         {"entry #0 (M): error: unknown ModType 'mod' (Mod, CoreMod, JarMod, Config, ResourcePack "
          "or ShaderPack): the "
          "entry is skipped"}},
        {"two entries installing the same file",
         {mod("A", "Mod", "http://h/one/a.jar", hashed("a.jar")),
          mod("B", "CoreMod", "http://h/b.jar", hashed("b.jar")),
          mod("A again", "Mod", "http://other/two/A.JAR", hashed("A.JAR"))},
         {"entry #2 (A again): error: installs Mods/A.JAR as entry #0 does: it replaces that "
          "file"}},
        {"the same name in two folders is fine",
         {mod("A", "Mod", "http://h/a.jar", hashed("a.jar")),
          mod("A", "JarMod", "http://h/a.jar", hashed("a.jar"))},
         {}},
        {"the new types and paths",
         {mod("R", "ResourcePack", "http://h/r.zip", hashed("r.zip")),
          mod("S", "ShaderPack", "http://h/s.zip", hashed("s.zip")),
          mod("P", "Config", "http://h/get?id=1",
              hashed("x.toml") + "<Path>config/mod/x.toml</Path><Preserve>yes</Preserve>"),
          mod("Q", "Config", "http://h/x.toml",
              hashed("x.toml") + "<Path>Config/mod/x.toml</Path>"),
          mod("U", "Mod", "http://h/u.jar", hashed("u.jar") + "<Path>../u.jar</Path>"),
          mod("V", "Mod", "http://h/v.jar",
              hashed("v.jar") + "<MD5>abc</MD5><Preserve>maybe</Preserve>")},
         {"entry #3 (Q): error: installs config/mod/x.toml as entry #2 does: it replaces that "
          "file",
          "entry #4 (U): error: The path ../u.jar leaves the instance folder",
          "entry #5 (V): error: MD5 is not 32 hexadecimal digits"}},
        {"a URL that names no file",
         {mod("D", "Mod", "http://h/files/", hashed("d.jar")),
          mod("E", "Mod", "http://h/files/..", hashed("e.jar"))},
         {"entry #0 (D): error: URL 'http://h/files/' names no usable file",
          "entry #1 (E): error: URL 'http://h/files/..' names no usable file"}},
        {"a URL that is not a web address",
         {mod("F", "Mod", "ftp://h/f.jar", hashed("f.jar")), mod("G", "Mod", "", hashed("g.jar"))},
         {"entry #0 (F): error: URL 'ftp://h/f.jar' is not an http or https address",
          "entry #1 (G): error: URL '' is not an http or https address"}},
        {"FileName other than the installed name",
         {mod("H", "Mod", "http://h/dl?id=7", hashed("h.jar")),
          mod("I", "Mod", "http://h/i-1.0.jar", hashed(""))},
         {"entry #0 (H): warning: FileName 'h.jar' is not the installed name 'dl'",
          "entry #1 (I): warning: FileName '' is not the installed name 'i-1.0.jar'"}},
        {"invalid hash and size",
         {mod("J", "Mod", "http://h/j.jar", "<FileName>j.jar</FileName><SHA256>abc</SHA256>"),
          mod("K", "Mod", "http://h/k.jar", hashed("k.jar") + "<Size>12 kB</Size>"),
          mod("L", "Mod", "http://h/l.jar", "<FileName>l.jar</FileName><SHA1>xyz</SHA1>")},
         {"entry #0 (J): error: SHA256 is not 64 hexadecimal digits",
          "entry #1 (K): error: Size is not a whole number of bytes",
          "entry #2 (L): error: SHA1 is not 40 hexadecimal digits"}},
        {"no hash at all",
         {mod("M", "Mod", "http://h/m.jar", "<FileName>m.jar</FileName><Size>5</Size>"),
          mod("N", "Mod", "http://h/n.jar",
              "<FileName>n.jar</FileName><SHA512>" + QString(128, u'f') + "</SHA512>")},
         {"entry #0 (M): warning: no SHA256: the download cannot be checked"}},
        {"the pack choices in any case, requirements met",
         {mod("Map", "Mod", "http://h/map.jar",
              hashed("map.jar") + "<Side> Client </Side><Optional>OFF</Optional>"
                                  "<Requires> lib </Requires>"),
          mod("Lib", "Mod", "http://h/lib.jar", hashed("lib.jar") + "<Side>both</Side>")},
         {}},
        {"unknown side",
         {mod("S", "Mod", "http://h/s.jar", hashed("s.jar") + "<Side>sever</Side>")},
         {"entry #0 (S): error: Side is not one of both, client or server"}},
        {"unknown optional",
         {mod("O", "Mod", "http://h/o.jar", hashed("o.jar") + "<Optional>yes</Optional>")},
         {"entry #0 (O): error: Optional is not one of no, on or off"}},
        {"a requirement that names no entry",
         {mod("Minimap", "Mod", "http://h/m.jar", hashed("m.jar")),
          mod("Shaders", "Mod", "http://h/s.jar",
              hashed("s.jar") + "<Requires>Minimapp</Requires><Requires>Sodium</Requires>")},
         {"entry #1 (Shaders): warning: Requires 'Minimapp' names no entry; did you mean "
          "'Minimap'?",
          "entry #1 (Shaders): warning: Requires 'Sodium' names no entry"}},
        {"a cycle, told once at its first entry",
         {mod("A", "Mod", "http://h/a.jar", hashed("a.jar") + "<Requires>B</Requires>"),
          mod("B", "Mod", "http://h/b.jar",
              hashed("b.jar") + "<Requires>c</Requires><Requires>A</Requires>"),
          mod("C", "Mod", "http://h/c.jar", hashed("c.jar") + "<Requires>a</Requires>"),
          mod("D", "Mod", "http://h/d.jar", hashed("d.jar") + "<Requires>A</Requires>")},
         {"entry #0 (A): warning: Requires form a cycle: A -> B -> A (choosing one chooses them "
          "all)"}},
        {"an entry that requires itself",
         {mod("Z", "Mod", "http://h/z.jar", hashed("z.jar") + "<Requires>Z</Requires>")},
         {"entry #0 (Z): warning: Requires form a cycle: Z -> Z (choosing one chooses them all)"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(findingLines(c.mods), c.lines) << c.name;
}

// A signed catalogue's entries fail an install without a SHA-256 (or SHA-512) and a size: the
// check says so, where an unsigned one only warns of a missing hash.
TEST(CheckEntries, ASignedCatalogueMustGiveEveryFilesHashAndSize)
{
    const QList<ModEntry> entries =
        entriesOf(QStringLiteral("<Mods><ModList>") +
                  mod("A", "Mod", "http://h/a.jar", hashed("a.jar") + "<Size>3</Size>") +
                  mod("B", "Mod", "http://h/b.jar",
                      QStringLiteral("<FileName>b.jar</FileName><SHA512>%1</SHA512><Size>0</Size>")
                          .arg(QString(128, u'0'))) +
                  mod("C", "Mod", "http://h/c.jar", hashed("c.jar")) +
                  mod("D", "Mod", "http://h/d.jar",
                      QStringLiteral("<FileName>d.jar</FileName><SHA1>%1</SHA1><Size>3</Size>")
                          .arg(QString(40, u'0'))) +
                  mod("E", "Mod", "http://h/e.jar", "<FileName>e.jar</FileName>") +
                  QStringLiteral("</ModList></Mods>"));
    auto lines = [&entries](bool signedCatalogue) {
        QStringList told;
        for (const Finding &f : checkEntries(entries, signedCatalogue))
            told << findingLine(f);
        return told;
    };
    EXPECT_EQ(lines(true),
              (QStringList{
                  "entry #2 (C): error: A signed catalogue must give this file's hash and size",
                  "entry #3 (D): error: A signed catalogue must give this file's hash and size",
                  "entry #4 (E): error: A signed catalogue must give this file's hash and size"}));
    EXPECT_EQ(lines(false),
              QStringList{"entry #4 (E): warning: no SHA256: the download cannot be checked"});
}

TEST(CheckEntries, ErrorsDecideTheOutcomeAndTheSummaryCountsThem)
{
    const QList<ModEntry> entries =
        entriesOf(QStringLiteral("<Mods><ModList>") + mod("A", "Mod", "http://h/a.jar", "") +
                  mod("T", "Texture", "http://h/t.zip", hashed("t.zip")) +
                  QStringLiteral("</ModList></Mods>"));
    const QList<Finding> findings = checkEntries(entries);

    EXPECT_TRUE(hasErrors(findings));
    EXPECT_EQ(checkSummary(findings, entries.size()), "1 error, 2 warnings in 2 entries");
    EXPECT_FALSE(hasErrors(findings.mid(0, 2)));
    EXPECT_EQ(checkSummary({}, 1), "0 errors, 0 warnings in 1 entry");
}

// The text and the JSON records name an entry by the same number, its index from 0.
TEST(CheckEntries, TextAndJsonNameAnEntryByTheSameIndex)
{
    const QList<ModEntry> entries = entriesOf(
        QStringLiteral("<Mods><ModList>") + mod("A", "Mod", "http://h/a.jar", hashed("a.jar")) +
        mod("Shaders", "Texture", "http://h/t.zip", hashed("t.zip")) +
        QStringLiteral("</ModList></Mods>"));
    const QList<Finding> findings = checkEntries(entries);
    ASSERT_EQ(findings.size(), 1);
    EXPECT_TRUE(findingLine(findings[0]).startsWith("entry #1 (Shaders): error: unknown ModType"));
    const QJsonObject record =
        QJsonDocument::fromJson(jsonFindingLine(findings[0]).toUtf8()).object();
    EXPECT_EQ(record[QStringLiteral("format")], QJsonValue(1));
    EXPECT_EQ(record[QStringLiteral("type")], QJsonValue(QStringLiteral("finding")));
    EXPECT_EQ(record[QStringLiteral("index")], QJsonValue(1));
    EXPECT_EQ(record[QStringLiteral("title")], QJsonValue(QStringLiteral("Shaders")));
    EXPECT_EQ(record[QStringLiteral("severity")], QJsonValue(QStringLiteral("error")));
    EXPECT_TRUE(record[QStringLiteral("text")].toString().startsWith("unknown ModType 'Texture'"));

    // A finding about the catalogue as a whole belongs to no entry.
    const Finding whole{Finding::Severity::Error, -1, {}, QStringLiteral("nothing was fetched")};
    EXPECT_EQ(findingLine(whole), QStringLiteral("error: nothing was fetched"));
    const QJsonObject wholeRecord =
        QJsonDocument::fromJson(jsonFindingLine(whole).toUtf8()).object();
    EXPECT_TRUE(wholeRecord[QStringLiteral("index")].isNull());
    EXPECT_TRUE(wholeRecord[QStringLiteral("title")].isNull());

    const QJsonObject summary =
        QJsonDocument::fromJson(jsonCheckSummaryLine(findings + QList<Finding>{whole}, 2).toUtf8())
            .object();
    EXPECT_EQ(summary, (QJsonObject{{QStringLiteral("format"), 1},
                                    {QStringLiteral("type"), QStringLiteral("summary")},
                                    {QStringLiteral("errors"), 2},
                                    {QStringLiteral("warnings"), 0},
                                    {QStringLiteral("entries"), 2}}));
}

TEST(CheckDownload, SizeAndEveryDeclaredHashAreCompared)
{
    ModEntry e = entry("A", "Mod", "a.jar");
    e.size = 3;
    e.sha256 = QString(64, u'1');
    e.sha1 = QString(40, u'2');
    const QString sha256 = QString(64, u'1'), sha512 = QString(128, u'3'), sha1 = QString(40, u'4');

    QStringList lines;
    for (const Finding &f : checkDownload(4, e, 5, sha256, sha512, sha1))
        lines << findingLine(f);

    EXPECT_EQ(lines, QStringList({"entry #4 (A): error: the file has 5 bytes, Size says 3",
                                  "entry #4 (A): error: the file's SHA1 is " + sha1 +
                                      ", not the catalogue's"}));
    EXPECT_TRUE(checkDownload(1, e, 3, sha256, sha512, QString(40, u'2')).isEmpty());
}
