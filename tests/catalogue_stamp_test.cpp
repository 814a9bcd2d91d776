// The pack author's stamp without the program around it: the root attributes set in the bytes,
// the values of --serial, --expires and --pack-id, and what `catalogue check` says of them.
#include "cli/CatalogueCheck.h"
#include "cli/CatalogueStamp.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

using namespace qs;
using namespace qs::cli;

// Readable QString values in test failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 12, 15), QTime(12, 0, 30), Qt::UTC);

} // namespace

TEST(StampCatalogue, AttributesAreSetOnTheRootAndEveryOtherByteIsKept)
{
    const QByteArray body = "\n  <ModList>\n    <Mod Title=\"a\"/>\n  </ModList>\n</Mods>\n";
    const struct
    {
        const char *name;
        QByteArray before;
        StampValues values;
        QByteArray after;
    } cases[] = {
        {"added after the name",
         "<?xml version=\"1.0\"?>\n<Mods>" + body,
         {"1", "", ""},
         "<?xml version=\"1.0\"?>\n<Mods Serial=\"1\">" + body},
        {"all three, after the last attribute",
         "<Mods  a='x'\n  b=\"y\" >" + body,
         {"2", "2027-01-05T10:00:00Z", "lantern"},
         "<Mods  a='x'\n  b=\"y\" Serial=\"2\" Expires=\"2027-01-05T10:00:00Z\" "
         "PackId=\"lantern\" >" +
             body},
        {"replaced where they stand, in their quotes",
         "<Mods Serial = '41' PackId=\"old\" Expires=\"2026-01-01\">" + body,
         {"42", "2027-01-05T10:00:00Z", ""},
         "<Mods Serial = '42' PackId=\"old\" Expires=\"2027-01-05T10:00:00Z\">" + body},
        {"prolog, comment and document type skipped",
         "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <Mods Serial=\"9\"> --><!DOCTYPE Mods [ "
         "<!ENTITY e \"x\"> ]>\n<Mods>" +
             body,
         {"3", "", ""},
         "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <Mods Serial=\"9\"> --><!DOCTYPE Mods [ "
         "<!ENTITY e \"x\"> ]>\n<Mods Serial=\"3\">" +
             body},
        {"markup and non-ASCII escaped",
         "<Mods>" + body,
         {"", "", "Lanterns & \"Glow\" été"},
         "<Mods PackId=\"Lanterns &amp; &quot;Glow&quot; &#xE9;t&#xE9;\">" + body},
        {"an empty root element", "<Mods/>", {"5", "", ""}, "<Mods Serial=\"5\"/>"},
        {"a namespaced root",
         "<q:Mods xmlns:q=\"urn:q\">" + body,
         {"5", "", ""},
         "<q:Mods xmlns:q=\"urn:q\" Serial=\"5\">" + body},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stampCatalogue(c.before, c.values), c.after) << c.name;
}

TEST(StampCatalogue, ADocumentItCannotReadIsAnError)
{
    const QByteArray cases[] = {
        "<ModList/>",        "<?xml version=\"1.0\"?>",  "<Mods Serial=1>",
        "<Mods Serial=\"1>", "<!-- never closed <Mods>", QByteArray("\xFF\xFE<\0M\0", 6),
    };
    for (const QByteArray &bytes : cases) {
        EXPECT_THROW(stampCatalogue(bytes, {"1", "", ""}), Error) << bytes.toStdString();
        EXPECT_THROW(writtenSerial(bytes), Error) << bytes.toStdString();
    }
    EXPECT_EQ(writtenSerial("<Mods a=\"1\" Serial=' 17 '/>"), QStringLiteral("17"));
    EXPECT_EQ(writtenSerial("<Mods/>"), QString());
}

TEST(StampValues, DaysOrAnIsoTimeForExpiresAWholeNumberForSerial)
{
    EXPECT_EQ(expiresValue(QStringLiteral("14d"), kNow), QStringLiteral("2026-12-29T12:00:30Z"));
    EXPECT_EQ(expiresValue(QStringLiteral("1d"), kNow), QStringLiteral("2026-12-16T12:00:30Z"));
    EXPECT_EQ(expiresValue(QStringLiteral("2027-02-01T08:00:00+02:00"), kNow),
              QStringLiteral("2027-02-01T06:00:00Z"));
    for (const char *bad : {"0d", "14", "14 days", "3651d", "-1d", "d", "soon"})
        EXPECT_EQ(expiresValue(QString::fromLatin1(bad), kNow), std::nullopt) << bad;

    FreshnessArguments args;
    args.serial = QStringLiteral("007");
    args.expires = QStringLiteral("2d");
    args.packId = QStringLiteral(" lantern ");
    const StampValues values = stampValues(args, kNow);
    EXPECT_EQ(values.serial, QStringLiteral("7"));
    EXPECT_EQ(values.expires, QStringLiteral("2026-12-17T12:00:30Z"));
    EXPECT_EQ(values.packId, QStringLiteral("lantern"));

    const struct
    {
        const char *serial, *expires, *packId, *told;
    } bad[] = {
        {"x", "", "", "option '--serial' takes a whole number, not 'x'"},
        {"-3", "", "", "option '--serial' takes a whole number, not '-3'"},
        {"", "friday", "", "option '--expires' takes days"},
        {"", "", " ", "option '--pack-id' takes a name without control characters"},
        {"", "", "a\tb", "option '--pack-id' takes a name without control characters"},
    };
    for (const auto &c : bad) {
        FreshnessArguments wrong;
        wrong.serial = QString::fromLatin1(c.serial);
        wrong.expires = QString::fromLatin1(c.expires);
        wrong.packId = QString::fromLatin1(c.packId);
        try {
            stampValues(wrong, kNow);
            ADD_FAILURE() << c.told;
        } catch (const UsageError &usage) {
            EXPECT_TRUE(usage.message.startsWith(QLatin1String(c.told)))
                << usage.message.toStdString();
        }
    }
}

TEST(CheckStamp, MissingOrPastExpiresAndAMissingSerialAreTold)
{
    using S = Finding::Severity;
    const struct
    {
        const char *name;
        CatalogueStamp stamp;
        QList<std::pair<S, QString>> findings;
    } cases[] = {
        {"fresh", {"3", "2026-12-20T00:00:00Z", "p"}, {}},
        {"nothing",
         {"", "", ""},
         {{S::Warning, "no Serial: players cannot tell a replay of an older copy (catalogue "
                       "stamp sets one)"},
          {S::Warning, "no Expires: players cannot tell a copy that is no longer updated "
                       "(catalogue stamp sets one)"}}},
        {"expired",
         {"3", "2026-12-15T12:00:00Z", ""},
         {{S::Error, "Expires 2026-12-15T12:00:00Z has passed: players refuse the catalogue "
                     "until it is stamped and signed again"}}},
        {"unreadable",
         {"three", "soon", ""},
         {{S::Error, "Serial 'three' is not a whole number: players refuse the catalogue"},
          {S::Error, "Expires 'soon' is not an ISO 8601 time: players refuse the catalogue"}}},
    };
    for (const auto &c : cases) {
        const QList<Finding> findings = checkStamp(c.stamp, kNow);
        ASSERT_EQ(findings.size(), c.findings.size()) << c.name;
        for (qsizetype i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(findings[i].severity, c.findings[i].first) << c.name;
            EXPECT_EQ(findings[i].text, c.findings[i].second) << c.name;
            EXPECT_EQ(findings[i].index, -1) << c.name;
        }
    }
}
