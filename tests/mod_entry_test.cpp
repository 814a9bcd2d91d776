// Catalogue entries as plain values: the integrity elements, their checks, and old catalogues.
#include "install/ModEntry.h"
#include "platform/xml/XMLDocument.h"

#include <gtest/gtest.h>

using namespace qs;

namespace {

QList<ModEntry> entriesOf(const QString &mods)
{
    xml::XMLDocument document;
    document.loadText(QStringLiteral("<Mods><ModList>%1</ModList></Mods>").arg(mods));
    return readModEntries(*BindModsDocument(document));
}

TEST(ModEntry, AnOldEntryReadsWithoutIntegrityData)
{
    const QList<ModEntry> entries = entriesOf(
        "<Mod Title='Lantern'><ModType>Mod</ModType><Version>1.2</Version><Description>d"
        "</Description><FileName>lantern.jar</FileName><URL>http://h/lantern.jar</URL></Mod>");
    ASSERT_EQ(entries.size(), 1);
    const ModEntry &entry = entries[0];
    EXPECT_EQ(entry.title, "Lantern");
    EXPECT_EQ(entry.modType, "Mod");
    EXPECT_EQ(entry.url, "http://h/lantern.jar");
    EXPECT_FALSE(entry.declaresHash());
    EXPECT_EQ(entry.size, -1);
    EXPECT_EQ(entry.invalidReason, "");
}

TEST(ModEntry, MirrorsAreReadInOrderWithoutBlanksOrRepeats)
{
    const QList<ModEntry> entries = entriesOf(QStringLiteral(
        "<Mod><URL>http://h/a.jar</URL><Mirror> http://m1/a.jar\n</Mirror><Mirror></Mirror>"
        "<Mirror>http://h/a.jar</Mirror><Mirror>https://m2/a.jar</Mirror>"
        "<Mirror>http://m1/a.jar</Mirror></Mod><Mod><URL>http://h/b.jar</URL></Mod>"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].mirrors, (QStringList{"http://m1/a.jar", "https://m2/a.jar"}));
    EXPECT_EQ(entries[1].mirrors, QStringList());
}

// What a signed catalogue must give for each file: a SHA-256 or SHA-512, and the size.
TEST(ModEntry, BoundsAreAStrongHashAndASize)
{
    const struct
    {
        const char *name;
        const char *sha256, *sha512, *sha1;
        qint64 size;
        bool bounded;
    } cases[] = {
        {"SHA-256 and size", "a", "", "", 3, true}, {"SHA-512 and size", "", "b", "", 0, true},
        {"SHA-256 alone", "a", "", "", -1, false},  {"size alone", "", "", "", 3, false},
        {"SHA-1 and size", "", "", "c", 3, false},
    };
    for (const auto &c : cases) {
        ModEntry entry;
        entry.sha256 = QLatin1String(c.sha256);
        entry.sha512 = QLatin1String(c.sha512);
        entry.sha1 = QLatin1String(c.sha1);
        entry.size = c.size;
        EXPECT_EQ(entry.declaresBounds(), c.bounded) << c.name;
    }
    EXPECT_EQ(signedBoundsReason(), "A signed catalogue must give this file's hash and size");
}

TEST(ModEntry, IntegrityDataIsNormalised)
{
    const QString sha256(64, u'A');
    const QList<ModEntry> entries =
        entriesOf(QStringLiteral("<Mod><SHA256> %1 </SHA256><SHA1>%2</SHA1><SHA512>%3</SHA512>"
                                 "<Size>0042</Size></Mod>")
                      .arg(sha256, QString(40, u'b'), QString(128, u'0')));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].sha256, QString(64, u'a'));
    EXPECT_EQ(entries[0].sha1, QString(40, u'b'));
    EXPECT_EQ(entries[0].sha512, QString(128, u'0'));
    EXPECT_EQ(entries[0].size, 42);
    EXPECT_TRUE(entries[0].declaresHash());
    EXPECT_EQ(entries[0].invalidReason, "");
}

// Where the file goes, its MD5 and whether an existing one is kept; none of them given reads
// as the type's folder, no MD5 and an existing file replaced.
TEST(ModEntry, PathMd5AndPreserveAreRead)
{
    const QList<ModEntry> entries = entriesOf(
        QStringLiteral(
            "<Mod><Path> config/mod/x.toml </Path><MD5> %1 </MD5><Preserve> Yes </Preserve></Mod>"
            "<Mod><Preserve>no</Preserve></Mod><Mod/>")
            .arg(QString(32, u'C')));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].path, "config/mod/x.toml");
    EXPECT_EQ(entries[0].md5, QString(32, u'c'));
    EXPECT_TRUE(entries[0].preserve);
    EXPECT_FALSE(entries[0].declaresHash()); // an MD5 alone proves nothing
    EXPECT_EQ(entries[0].invalidReason, "");
    for (int i : {1, 2}) {
        EXPECT_EQ(entries[i].path, "") << i;
        EXPECT_EQ(entries[i].md5, "") << i;
        EXPECT_FALSE(entries[i].preserve) << i;
        EXPECT_EQ(entries[i].invalidReason, "") << i;
    }
}

TEST(ModEntry, InvalidValuesGiveAReason)
{
    const struct
    {
        const char *element;
        QString value;
        const char *reason;
    } cases[] = {
        {"SHA256", QString(63, u'a'), "SHA256 is not 64 hexadecimal digits"},
        {"SHA256", QString(65, u'a'), "SHA256 is not 64 hexadecimal digits"},
        {"SHA256", QString(63, u'a') + u'g', "SHA256 is not 64 hexadecimal digits"},
        {"SHA512", QString(64, u'a'), "SHA512 is not 128 hexadecimal digits"},
        {"SHA1", QStringLiteral("0x") + QString(38, u'a'), "SHA1 is not 40 hexadecimal digits"},
        {"MD5", QString(31, u'a'), "MD5 is not 32 hexadecimal digits"},
        {"MD5", QString(40, u'a'), "MD5 is not 32 hexadecimal digits"},
        {"Preserve", "true", "Preserve is not one of yes or no"},
        {"Size", "-1", "Size is not a whole number of bytes"},
        {"Size", "+5", "Size is not a whole number of bytes"},
        {"Size", "1.5", "Size is not a whole number of bytes"},
        {"Size", "99999999999999999999", "Size is not a whole number of bytes"},
        {"Size", "١٢", "Size is not a whole number of bytes"},
    };
    for (const auto &c : cases) {
        const QList<ModEntry> entries =
            entriesOf(QStringLiteral("<Mod><%1>%2</%1></Mod>").arg(c.element, c.value));
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].invalidReason, c.reason) << c.element << " " << c.value.toStdString();
    }
}

} // namespace
