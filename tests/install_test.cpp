#include "install/InstallBatch.h"
#include "platform/Error.h"
#include "platform/xml/XMLDocument.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>

using namespace qs;
using download::ItemResult;
using download::WebCopy;
using download::WebCopyItem;
using Status = ItemResult::Status;

namespace {

// A bound catalogue from entries of (ModType, URL); a URL of "<b>x</b>" is markup, which
// cannot be read as a value.
struct Catalogue
{
    explicit Catalogue(std::initializer_list<std::pair<const char *, const char *>> entries)
    {
        QString text = QStringLiteral("<Mods><ModList>");
        for (const auto &[type, url] : entries)
            text += QStringLiteral("<Mod><Title>t</Title><ModType>%1</ModType><FileName>ignored.jar"
                                   "</FileName><URL>%2</URL></Mod>")
                        .arg(QString::fromUtf8(type), QString::fromUtf8(url));
        document.loadText(text + QStringLiteral("</ModList></Mods>"));
        mods = BindModsDocument(document);
    }

    xml::XMLDocument document;
    IXMLModsTypePtr mods;
};

TEST(InstallSubfolder, MapsTheFourTypesExactly)
{
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"CoreMod", "CoreMod/"}, {"JarMod", "JarMods/"}, {"Mod", "Mods/"},
        {"Config", "Config/"},   {"mod", std::nullopt},  {"Mods", std::nullopt},
        {" Mod", std::nullopt},  {"", std::nullopt},     {"CONFIG", std::nullopt},
    };
    for (const auto &[type, folder] : cases)
        EXPECT_EQ(installSubfolder(type), folder) << type;
}

class InstallBatch : public TempDirTest
{
protected:
    WebCopy m_webCopy;
};

TEST_F(InstallBatch, PreconditionsAreToldInOrder)
{
    Catalogue catalogue{};
    EXPECT_EQ(downloadPrecondition(tempPath("missing"), catalogue.mods.get()),
              "You need to configure a Minecraft instance before you can download any mods.");
    EXPECT_EQ(downloadPrecondition("", nullptr),
              "You need to configure a Minecraft instance before you can download any mods.");
    EXPECT_EQ(downloadPrecondition(tempPath(), nullptr),
              "You need to get the mod info before trying to download the mods.");
    EXPECT_EQ(downloadPrecondition(tempPath(), catalogue.mods.get()), std::nullopt);
}

TEST_F(InstallBatch, OneItemPerKnownEntryInCatalogueOrderWithItsFolderMade)
{
    Catalogue catalogue{{"Mod", "http://h/a.jar"},     {"CoreMod", "http://h/core.jar?v=1"},
                        {"mod", "http://h/lower.jar"}, {"JarMod", "http://h/j.zip"},
                        {"Config", "http://h/c.cfg"},  {"Mod", "http://h/b.jar"}};
    for (const QString &instance : {tempPath("inst"), tempPath("inst") + u'/'}) {
        SCOPED_TRACE(instance.toStdString());
        m_webCopy.addItem({"http://h/stale.jar", "stale"});
        const QList<ItemResult> skipped = buildBatch(*catalogue.mods, instance, m_webCopy);

        const QString base = tempPath("inst/");
        const QList<WebCopyItem> items = m_webCopy.items();
        ASSERT_EQ(items.size(), 5);
        const std::pair<const char *, QString> expected[] = {
            {"http://h/a.jar", base + "Mods/"},    {"http://h/core.jar?v=1", base + "CoreMod/"},
            {"http://h/j.zip", base + "JarMods/"}, {"http://h/c.cfg", base + "Config/"},
            {"http://h/b.jar", base + "Mods/"},
        };
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(items[i].URL, expected[i].first);
            EXPECT_EQ(items[i].TargetDir, expected[i].second);
            EXPECT_TRUE(QFileInfo(items[i].TargetDir).isDir());
        }
        ASSERT_EQ(skipped.size(), 1);
        EXPECT_EQ(skipped[0].status, Status::Skipped);
        EXPECT_EQ(skipped[0].url, "http://h/lower.jar");
        EXPECT_EQ(skipped[0].reason, "unknown type 'mod'");
        EXPECT_EQ(QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"Config", "CoreMod", "JarMods", "Mods"}));
    }
}

TEST_F(InstallBatch, EmptyCatalogueGivesAnEmptyList)
{
    Catalogue catalogue{};
    m_webCopy.addItem({"http://h/stale.jar", "stale"});
    EXPECT_TRUE(buildBatch(*catalogue.mods, tempPath(), m_webCopy).isEmpty());
    EXPECT_TRUE(m_webCopy.items().isEmpty());
    EXPECT_TRUE(QDir(tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(InstallBatch, UnreadableEntryThrowsAndKeepsTheItemsSoFar)
{
    Catalogue catalogue{{"Mod", "http://h/a.jar"}, {"Mod", "<b>x</b>"}, {"Mod", "http://h/c.jar"}};
    EXPECT_THROW(buildBatch(*catalogue.mods, tempPath(), m_webCopy), Error);
    ASSERT_EQ(m_webCopy.items().size(), 1);
    EXPECT_EQ(m_webCopy.items()[0].URL, "http://h/a.jar");
}

TEST(FailureSummary, ListsEveryItemThatWasNotInstalled)
{
    const QList<ItemResult> results{
        {Status::Installed, "http://h/ok.jar", "/i/Mods/ok.jar", {}},
        {Status::Failed, "http://h/gone.jar", "/i/Mods/gone.jar", "HTTP/1.1 404 Not Found"},
        {Status::Skipped, "http://h/odd.jar", {}, "unknown type 'mod'"},
        {Status::Failed, "http://h/", {}, "The URL names no file"},
    };
    EXPECT_EQ(failureSummary(results), "3 files were not installed:\n\n"
                                       "gone.jar (http://h/gone.jar): HTTP/1.1 404 Not Found\n"
                                       "odd.jar (http://h/odd.jar): unknown type 'mod'\n"
                                       "http://h/: The URL names no file");
    EXPECT_EQ(failureSummary({results[0], results[1]}),
              "1 file was not installed:\n\ngone.jar (http://h/gone.jar): HTTP/1.1 404 Not Found");
    EXPECT_EQ(failureSummary({results[0]}), "");
    EXPECT_EQ(failureSummary({}), "");
}

TEST(InstalledSummary, CountsTheInstalledFiles)
{
    const ItemResult installed{Status::Installed, "http://h/a.jar", "a.jar", {}};
    const ItemResult failed{Status::Failed, "http://h/b.jar", "b.jar", "x"};
    EXPECT_EQ(installedSummary({}), "0 files installed");
    EXPECT_EQ(installedSummary({installed, failed}), "1 file installed");
    EXPECT_EQ(installedSummary({installed, installed, failed}), "2 files installed");
}

} // namespace
