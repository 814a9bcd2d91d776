// Freshness of signed catalogues: the decision from the root attributes and what is remembered,
// the reading of Expires, and the state file.
#include "catalogue/CatalogueFetch.h"
#include "catalogue/Freshness.h"
#include "platform/fs/SettingsLocation.h"
#include "platform/xml/XMLDocument.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qs;

namespace {

const QString kKey = QStringLiteral("0123456789ABCDEF");
const QDateTime kNow = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);

AcceptedCatalogues remembered(std::initializer_list<AcceptedCatalogue> list)
{
    AcceptedCatalogues catalogues;
    for (const AcceptedCatalogue &accepted : list)
        catalogues.remember(accepted);
    return catalogues;
}

AcceptedCatalogue known(const QString &pack, qint64 serial, const QString &sha = "aa",
                        const QString &expires = {})
{
    return {kKey, pack, serial, sha, expires};
}

} // namespace

TEST(Freshness, TheDecisionFollowsTheStampAndWhatIsRemembered)
{
    const QString older = QStringLiteral("This catalogue is older (serial 41) than one already "
                                         "installed (serial 42): refusing to go back.");
    const QString changed = QStringLiteral("This catalogue was changed without a new serial.");
    const QString otherPack = QStringLiteral("This catalogue is for another pack.");
    const struct
    {
        const char *name;
        CatalogueStamp stamp;
        QByteArray sha;
        AcceptedCatalogues user, instance;
        bool allowOlder;
        QString refusal;
        const char *warning; // the start of the one warning expected, "" for none
    } cases[] = {
        {"first serial", {"1", "", "lantern"}, "aa", {}, {}, false, {}, ""},
        {"newer serial", {"43", "", ""}, "bb", remembered({known("", 42)}), {}, false, {}, ""},
        {"older than the user's",
         {"41", "", ""},
         "bb",
         remembered({known("", 42)}),
         {},
         false,
         older,
         ""},
        {"older than the instance's",
         {"41", "", ""},
         "bb",
         {},
         remembered({known("", 42)}),
         false,
         older,
         ""},
        {"the newest of both counts",
         {"41", "", ""},
         "bb",
         remembered({known("", 40)}),
         remembered({known("", 42)}),
         false,
         older,
         ""},
        {"older of another pack is no replay",
         {"1", "", "b"},
         "bb",
         remembered({known("a", 42)}),
         {},
         false,
         {},
         ""},
        {"older, allowed once",
         {"41", "", ""},
         "bb",
         remembered({known("", 42)}),
         {},
         true,
         {},
         "This catalogue is older (serial 41) than one already installed (serial 42): going back"},
        {"same serial, same bytes",
         {"42", "", ""},
         "aa",
         remembered({known("", 42)}),
         {},
         false,
         {},
         ""},
        {"same serial, other bytes",
         {"42", "", ""},
         "bb",
         remembered({known("", 42)}),
         {},
         true,
         changed,
         ""},
        {"another pack than the instance's",
         {"50", "", "b"},
         "bb",
         {},
         remembered({known("a", 42)}),
         false,
         otherPack,
         ""},
        {"a pack that drops its name",
         {"50", "", ""},
         "bb",
         {},
         remembered({known("a", 42)}),
         false,
         otherPack,
         ""},
        {"a pack that begins to name itself",
         {"50", "", "a"},
         "bb",
         {},
         remembered({known("", 42)}),
         false,
         {},
         ""},
        {"expired",
         {"50", "2026-12-15T11:59:59Z", ""},
         "bb",
         {},
         {},
         false,
         "This catalogue expired on 2026-12-15T11:59:59Z: the server may be serving an old copy.",
         ""},
        {"expires later", {"50", "2026-12-15T12:00:01Z", ""}, "bb", {}, {}, false, {}, ""},
        {"expired, in another zone",
         {"50", "2026-12-15T12:30:00+01:00", ""},
         "bb",
         {},
         {},
         false,
         "This catalogue expired on 2026-12-15T11:30:00Z: the server may be serving an old copy.",
         ""},
        {"no serial",
         {"", "", ""},
         "bb",
         remembered({known("", 42)}),
         {},
         false,
         {},
         "This signed catalogue has no Serial"},
        {"a serial that is no number",
         {"4x", "", ""},
         "bb",
         {},
         {},
         false,
         "This catalogue's Serial is not a whole number: '4x'.",
         ""},
        {"a serial with blanks around it",
         {" 5 ", "", ""},
         "bb",
         {},
         {},
         false,
         "This catalogue's Serial is not a whole number: ' 5 '.",
         ""},
        {"an empty serial",
         {"", "", "", true},
         "bb",
         {},
         {},
         false,
         "This catalogue's Serial is not a whole number: ''.",
         ""},
        {"an expiry that is no time",
         {"5", "next week", ""},
         "bb",
         {},
         {},
         false,
         "This catalogue's Expires is not an ISO 8601 time: 'next week'.",
         ""},
    };
    for (const auto &c : cases) {
        const FreshnessVerdict verdict =
            judgeFreshness({kKey, c.sha, c.stamp, c.user, c.instance, kNow, c.allowOlder});
        EXPECT_EQ(verdict.refusal, c.refusal) << c.name;
        if (*c.warning) {
            ASSERT_EQ(verdict.warnings.size(), 1) << c.name;
            EXPECT_TRUE(verdict.warnings[0].startsWith(QLatin1String(c.warning)))
                << c.name << ": " << verdict.warnings[0].toStdString();
        } else {
            EXPECT_EQ(verdict.warnings, QStringList()) << c.name;
        }
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(verdict.accepted.keyId, kKey) << c.name;
            EXPECT_EQ(verdict.accepted.packId, c.stamp.packId) << c.name;
            EXPECT_EQ(verdict.accepted.serial, parseSerial(c.stamp.serial)) << c.name;
            EXPECT_EQ(verdict.accepted.sha256, QString::fromLatin1(c.sha)) << c.name;
        }
    }
}

TEST(Freshness, ExpiresIsReadAsAnIsoTimeInUtc)
{
    const struct
    {
        const char *text;
        const char *utc; // "" for none
    } cases[] = {
        {"2027-01-05T10:00:00Z", "2027-01-05T10:00:00Z"},
        {"2027-01-05T10:00Z", "2027-01-05T10:00:00Z"},
        {"2027-01-05T10:00:00", "2027-01-05T10:00:00Z"},
        {"2027-01-05T11:00:00+01:00", "2027-01-05T10:00:00Z"},
        {"2027-01-05", "2027-01-05T00:00:00Z"},
        {"2027-01-05T10:00:00.250Z", "2027-01-05T10:00:00Z"},
        {"", ""},
        {"tomorrow", ""},
        {"2027-13-05", ""},
        {"05/01/2027", ""},
        {"2027-01-05 10:00", ""},
    };
    for (const auto &c : cases) {
        const std::optional<QDateTime> time = parseExpires(QString::fromLatin1(c.text));
        EXPECT_EQ(time ? expiresText(*time) : QString(), QLatin1String(c.utc)) << c.text;
    }
    EXPECT_EQ(parseSerial(QStringLiteral("007")), 7);
    for (const char *bad : {"", "-1", "+1", "1.0", " 1", "1234567890123456789"})
        EXPECT_FALSE(parseSerial(QString::fromLatin1(bad))) << bad;
}

TEST(Freshness, TheStampIsReadFromTheRootWithoutChangingTheDocument)
{
    xml::XMLDocument document;
    const IXMLModsTypePtr mods = loadCatalogue(
        document, QStringLiteral("<Mods Serial=' 42 ' Expires=\"2027-01-05T10:00:00Z\" "
                                 "PackId=\"lantern\"><ModList/></Mods>"));
    const CatalogueStamp stamp = readStamp(*mods);
    // The Serial as written: the signature covers " 42 ", which is not a serial.
    EXPECT_EQ(stamp.serial, QStringLiteral(" 42 "));
    EXPECT_TRUE(stamp.hasSerial);
    EXPECT_EQ(stamp.expires, QStringLiteral("2027-01-05T10:00:00Z"));
    EXPECT_EQ(stamp.packId, QStringLiteral("lantern"));

    xml::XMLDocument plain;
    const IXMLModsTypePtr none = loadCatalogue(plain, QStringLiteral("<Mods><ModList/></Mods>"));
    EXPECT_EQ(readStamp(*none).serial, QString());
    EXPECT_FALSE(readStamp(*none).hasSerial);
    xml::XMLDocument empty;
    const IXMLModsTypePtr blank =
        loadCatalogue(empty, QStringLiteral("<Mods Serial=\"\"><ModList/></Mods>"));
    EXPECT_TRUE(readStamp(*blank).hasSerial);
    EXPECT_EQ(readStamp(*none).packId, QString());
}

class FreshnessStateTest : public TempDirTest
{
};

TEST_F(FreshnessStateTest, TheStateFileKeepsOneCataloguePerKeyAndPack)
{
    const QString path = tempPath(QStringLiteral("state/quarrystone/catalogues.json"));
    AcceptedCatalogues catalogues =
        remembered({known("a", 1), known("b", 7, "bb", "2027-01-01T00:00:00Z")});
    catalogues.remember(known("a", 2, "cc"));
    catalogues.remember({kKey, "c", std::nullopt, "dd", {}});
    ASSERT_EQ(saveFreshnessState(path, catalogues), QString());

    QString warning;
    const AcceptedCatalogues read = loadFreshnessState(path, &warning);
    EXPECT_EQ(warning, QString());
    EXPECT_EQ(read, catalogues);
    ASSERT_EQ(read.all().size(), 3);
    EXPECT_EQ(read.find(kKey, "a")->serial, 2);
    EXPECT_EQ(read.find(kKey, "c")->serial, std::nullopt);
    EXPECT_EQ(read.packOf(kKey), QStringLiteral("c"));
    EXPECT_EQ(read.find(QStringLiteral("FEDCBA9876543210"), "a"), nullptr);
    // Written whole through a temporary file: nothing else is left in the folder.
    EXPECT_EQ(QDir(tempPath(QStringLiteral("state/quarrystone"))).entryList(QDir::Files),
              QStringList{QStringLiteral("catalogues.json")});
}

TEST_F(FreshnessStateTest, AStateFileThatCannotBeReadIsEmptyWithAWarning)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *why;
    } cases[] = {
        {"not JSON", "{\"format\":1,", "is not valid JSON"},
        {"an array", "[]", "is not valid JSON"},
        {"another format", "{\"format\":9,\"catalogues\":[]}", "has a format"},
    };
    const QString path = tempPath(QStringLiteral("catalogues.json"));
    for (const auto &c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        QString warning;
        EXPECT_TRUE(loadFreshnessState(path, &warning).isEmpty()) << c.name;
        EXPECT_TRUE(warning.contains(QLatin1String(c.why))) << c.name << warning.toStdString();
    }
    QString warning;
    EXPECT_TRUE(loadFreshnessState(tempPath(QStringLiteral("missing.json")), &warning).isEmpty());
    EXPECT_EQ(warning, QString());
}

TEST_F(FreshnessStateTest, TheStateFileLivesBesideAPortableSettingsFileElseInTheStateHome)
{
    EXPECT_EQ(freshnessStateFile(tempPath(QStringLiteral("bin/Settings.ini")),
                                 tempPath(QStringLiteral("state"))),
              tempPath(QStringLiteral("bin/catalogues.json")));
    const QString inConfigHome = QDir(qs::fs::configHome()).filePath("quarrystone/Settings.ini");
    EXPECT_EQ(freshnessStateFile(inConfigHome, tempPath(QStringLiteral("state"))),
              tempPath(QStringLiteral("state/quarrystone/catalogues.json")));
}

TEST(Freshness, A304NeverRenewsAnExpiredCatalogue)
{
    const AcceptedCatalogues expired = remembered({known("a", 3, "aa", "2026-12-01T00:00:00Z")});
    const AcceptedCatalogues fresh = remembered({known("a", 3, "aa", "2027-01-01T00:00:00Z")});
    EXPECT_EQ(notModifiedRefusal(kKey, expired, {}, kNow),
              QStringLiteral("This catalogue expired on 2026-12-01T00:00:00Z: the server may be "
                             "serving an old copy."));
    EXPECT_EQ(notModifiedRefusal(kKey, {}, expired, kNow),
              notModifiedRefusal(kKey, expired, {}, kNow));
    EXPECT_EQ(notModifiedRefusal(kKey, fresh, {}, kNow), QString());
    EXPECT_EQ(notModifiedRefusal(QStringLiteral("FEDCBA9876543210"), expired, {}, kNow), QString());
}
