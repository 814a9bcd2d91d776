#include "catalogue/CatalogueAddress.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(CatalogueAddress, OnlyAWebAddressWithAServerIsACataloguesAddress)
{
    const struct
    {
        QString address;
        bool refused;
    } cases[] = {
        {"http://localhost/mods.xml", false},
        {"https://mods.example.org/pack/mods.xml?v=2", false},
        {"HTTPS://MODS.EXAMPLE.ORG/mods.xml", false},
        {"  http://[::1]:8080/mods.xml\t", false},
        {"http://mods.example.org/my%20mods.xml", false},
        {"", true},
        {"mods.example.org/mods.xml", true},
        {"ftp://mods.example.org/mods.xml", true},
        {"file:///home/player/mods.xml", true},
        {"http:///mods.xml", true},
        {"http://mods.example.org/my mods.xml", true},
        {QStringLiteral("http://mods.example.org/m.xml%1.evil").arg(QChar(0)), true},
        {"http://[::1/mods.xml", true},
        {"/home/player/my packs/pack.mrpack", false},
        {"packs/pack.mrpack", true},
        {QStringLiteral("/home/player/a%1.mrpack").arg(QChar(1)), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const std::optional<QString> refusal = qs::catalogueAddressRefusal(c.address);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_FALSE(refusal->contains(QChar(0))); // told with its controls visible
        }
    }
}

TEST(CatalogueAddress, RecentAddressesAreNewestFirstWithoutRepeatsAndAtMostFive)
{
    const struct
    {
        const char *name;
        QStringList recent;
        QString used;
        QStringList list;
    } cases[] = {
        {"first", {}, "http://a/", {"http://a/"}},
        {"in front",
         {"http://a/", "http://b/"},
         "http://c/",
         {"http://c/", "http://a/", "http://b/"}},
        {"moved to the front",
         {"http://a/", "http://b/", "http://c/"},
         "http://c/",
         {"http://c/", "http://a/", "http://b/"}},
        {"blanks around it", {"http://a/"}, " http://a/ ", {"http://a/"}},
        {"the oldest goes",
         {"http://1/", "http://2/", "http://3/", "http://4/", "http://5/"},
         "http://6/",
         {"http://6/", "http://1/", "http://2/", "http://3/", "http://4/"}},
        {"nothing used", {"http://a/", "http://a/", "http://b/"}, "  ", {"http://a/", "http://b/"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qs::withRecentCatalogue(c.recent, c.used), c.list);
    }
}

class CatalogueAddressFile : public TempDirTest
{
};

// The address goes where the window and the command line read it; other keys stay.
TEST_F(CatalogueAddressFile, SavingSetsTheAddressAndPutsItFirstAmongTheRecentOnes)
{
    const QString path = tempPath(QStringLiteral("Settings.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\nMCFolder=C:\\Games\\pack\nRecentCatalogues=http://a/  http://b/\n");
    file.close();

    qs::saveCatalogueAddress(path, QStringLiteral(" http://b/ "));
    const qs::ini::IniFile settings(path);
    EXPECT_EQ(settings.readString("Settings", "CatalogueURL", {}), "http://b/");
    EXPECT_EQ(settings.readString("Settings", "RecentCatalogues", {}), "http://b/ http://a/");
    EXPECT_EQ(settings.readString("Settings", "MCFolder", {}), "C:\\Games\\pack");
    EXPECT_EQ(qs::recentCatalogues(settings), (QStringList{"http://b/", "http://a/"}));
    EXPECT_EQ(qs::recentCatalogues(qs::ini::IniFile(tempPath(QStringLiteral("none.ini")))),
              QStringList());
}

} // namespace
