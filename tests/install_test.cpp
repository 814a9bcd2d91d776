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
        const BatchPlan plan = buildBatch(*catalogue.mods, instance, m_webCopy);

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
        // The plan follows the catalogue: item indexes, and the unknown type in its place.
        ASSERT_EQ(plan.entries.size(), 6);
        const qsizetype itemIndexes[] = {0, 1, -1, 2, 3, 4};
        for (int i = 0; i < 6; ++i) {
            if (itemIndexes[i] >= 0) {
                EXPECT_EQ(std::get<qsizetype>(plan.entries[i]), itemIndexes[i]) << i;
            }
        }
        const auto *skipped = std::get_if<ItemResult>(&plan.entries[2]);
        ASSERT_NE(skipped, nullptr);
        EXPECT_EQ(skipped->status, Status::Skipped);
        EXPECT_EQ(skipped->url, "http://h/lower.jar");
        EXPECT_EQ(skipped->reason, "unknown type 'mod'");
        EXPECT_EQ(QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList{"Config", "CoreMod", "JarMods", "Mods"}));
    }
}

TEST_F(InstallBatch, EmptyCatalogueGivesAnEmptyPlan)
{
    Catalogue catalogue{};
    m_webCopy.addItem({"http://h/stale.jar", "stale"});
    EXPECT_TRUE(buildBatch(*catalogue.mods, tempPath(), m_webCopy).entries.isEmpty());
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

TEST(ResultsInCatalogueOrder, MergesSkippedAndDownloadedResults)
{
    auto result = [](Status status, const char *url, const char *reason = "") {
        return ItemResult{status, QString::fromUtf8(url), {}, QString::fromUtf8(reason)};
    };
    const ItemResult unknown = result(Status::Skipped, "u", "unknown type 'x'");
    const QList<WebCopyItem> items = {{"d0", "Mods/"}, {"d1", "Mods/"}, {"d2", "Config/"}};
    const QList<ItemResult> allTried = {result(Status::Installed, "d0"),
                                        result(Status::Failed, "d1", "HTTP/1.1 404 Not Found"),
                                        result(Status::Installed, "d2")};
    auto lines = [](const QList<ItemResult> &results) {
        QStringList out;
        for (const ItemResult &item : results)
            out << QStringLiteral("%1|%2|%3|%4")
                       .arg(int(item.status))
                       .arg(item.url, item.path, item.reason);
        return out;
    };

    struct Case
    {
        const char *name;
        BatchPlan plan;
        download::BatchResult batch;
        QList<WebCopyItem> items;
        QList<ItemResult> expected;
    };
    const Case cases[] = {
        {"all known", {{0, 1, 2}}, {allTried, false}, items, allTried},
        {"unknown in the middle",
         {{0, unknown, 1, 2}},
         {allTried, false},
         items,
         {allTried[0], unknown, allTried[1], allTried[2]}},
        {"unknown first and last",
         {{unknown, 0, 1, 2, unknown}},
         {allTried, false},
         items,
         {unknown, allTried[0], allTried[1], allTried[2], unknown}},
        {"only unknown", {{unknown, unknown}}, {{}, false}, {}, {unknown, unknown}},
        {"cancel leaving untried items",
         {{0, unknown, 1, 2}},
         {{result(Status::Failed, "d0", "Cancelled")}, true},
         items,
         {result(Status::Failed, "d0", "Cancelled"), unknown,
          result(Status::Skipped, "d1", "Cancelled before it started"),
          result(Status::Skipped, "d2", "Cancelled before it started")}},
        {"cancel before the first item",
         {{0, 1}},
         {{}, true},
         {items[0], items[1]},
         {result(Status::Skipped, "d0", "Cancelled before it started"),
          result(Status::Skipped, "d1", "Cancelled before it started")}},
        {"empty plan", {}, {{}, false}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lines(resultsInCatalogueOrder(c.plan, c.batch, c.items)), lines(c.expected));
    }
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
