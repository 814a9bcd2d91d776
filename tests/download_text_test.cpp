#include "platform/download/Addresses.h"
#include "platform/download/ProgressText.h"

#include <gtest/gtest.h>

using namespace qs::download;

namespace {

struct NameCase
{
    const char *label;
    const char *url;
    const char *name;
};

const NameCase kNameCases[] = {
    {"plain", "http://h/mods/a.jar", "a.jar"},
    {"with port", "http://h:8080/a.jar", "a.jar"},
    {"escapes decoded", "http://h/My%20Mod.jar", "My Mod.jar"},
    {"escapes decoded as UTF-8", "http://h/caf%C3%A9%2Bx.cfg", "caf\u00e9+x.cfg"},
    {"bytes that are not UTF-8 kept escaped", "http://h/a%E9b.jar", "a%E9b.jar"},
    {"a malformed escape kept", "http://h/100%25%zz.jar", "100%25%zz.jar"},
    {"encoded NUL", "http://h/a%00.jar", ""},
    {"encoded control", "http://h/a%0Ab.jar", ""},
    {"encoded backslash", "http://h/a%5Cb.jar", ""},
    {"query left out", "http://h/get/a.jar?token=1/2", "a.jar"},
    {"fragment left out", "http://h/a.jar#part/2", "a.jar"},
    {"fragment before question mark", "http://h/a.jar#x?y", "a.jar"},
    {"backslash in the path", "http://h/dir\\sub\\b.zip", "b.zip"},
    {"encoded slash", "http://h/a%2Fb.jar", ""},
    {"encoded dots", "http://h/%2e%2e", ""},
    {"encoded dot", "http://h/mods/%2E", ""},
    {"trailing slash", "http://h/mods/", ""},
    {"no path", "http://h", ""},
    {"no path but a query", "http://h?x=/a.jar", ""},
    {"dot", "http://h/mods/.", ""},
    {"dot dot", "http://h/mods/..", ""},
    {"dot dot after backslash", "http://h/mods\\..", ""},
    {"dot dot before query", "http://h/..?x", ""},
    {"empty", "", ""},
    {"no scheme", "mods/c.jar", "c.jar"},
};

class LocalFileName : public testing::TestWithParam<NameCase>
{
};

TEST_P(LocalFileName, IsThePathsLastSegment)
{
    EXPECT_EQ(localFileName(QString::fromUtf8(GetParam().url)), QString::fromUtf8(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Urls, LocalFileName, testing::ValuesIn(kNameCases), [](const auto &info) {
    std::string label = info.param.label;
    for (char &c : label)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return label;
});

TEST(HostWithPort, AddsThePortOnlyWhenTheUrlNamesOne)
{
    EXPECT_EQ(hostWithPort("http://example.com/a.jar"), "example.com");
    EXPECT_EQ(hostWithPort("http://example.com:8080/a.jar"), "example.com:8080");
    EXPECT_EQ(hostWithPort("http://[::1]:81/a.jar"), "[::1]:81");
    EXPECT_EQ(hostWithPort("a.jar"), "");
}

struct SizeCase
{
    double value;
    const char *size;      // in a locale with "." as decimal separator
    const char *sizeComma; // in a locale with ","
    const char *rate;
};

const SizeCase kSizes[] = {
    {0, "0 bytes", "0 bytes", "0 bytes/sec"},
    {999, "999 bytes", "999 bytes", "999 bytes/sec"},
    {1000, "1.00 Kb", "1,00 Kb", "1.00 Kb/sec"},
    {1500, "1.50 Kb", "1,50 Kb", "1.50 Kb/sec"},
    {812340, "812.34 Kb", "812,34 Kb", "812.34 Kb/sec"},
    {999999, "1000.00 Kb", "1000,00 Kb", "1000.00 Kb/sec"},
    {1000000, "1.00 Mb", "1,00 Mb", "1.00 Mb/sec"},
    {1500000, "1.50 Mb", "1,50 Mb", "1.50 Mb/sec"},
    {209715200, "209.72 Mb", "209,72 Mb", "209.72 Mb/sec"},
    {5000000000, "5000.00 Mb", "5000,00 Mb", "5000.00 Mb/sec"},
};

TEST(FormatSize, DecimalUnitsTwoDecimalsNoGrouping)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    for (const SizeCase &c : kSizes) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(formatSize(qint64(c.value), english), c.size);
        EXPECT_EQ(formatSize(qint64(c.value), german), c.sizeComma);
        EXPECT_EQ(formatRate(c.value, english), c.rate);
    }
}

TEST(FormatRate, BelowOneThousandIsTheWholeNumberCut)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(formatRate(999.9, english), "999 bytes/sec");
    EXPECT_EQ(formatRate(12.5, english), "12 bytes/sec");
    EXPECT_EQ(formatRate(1234.567, QLocale(QLocale::French, QLocale::France)), "1,23 Kb/sec");
}

TEST(ProgressLines, AreBuiltFromTheirPieces)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    Progress p;
    p.fileNumber = 2;
    p.fileCount = 5;
    p.fileName = "name.jar";
    p.host = "example.com:8080";
    p.received = 1500000;
    p.total = 3000000;
    p.bytesPerSecond = 812340;
    EXPECT_EQ(fileLine(p), "File : 2 of 5: name.jar from example.com:8080");
    EXPECT_EQ(progressLine(p, english), "Progress : 1.50 Mb of 3.00 Mb");
    EXPECT_EQ(rateLine(p, english), "Transfer rate : 812.34 Kb/sec");

    p.total = -1;
    EXPECT_EQ(progressLine(p, english), "Progress : 1.50 Mb");

    p.fileNumber = 1;
    p.fileCount = 1;
    p.host = "example.com";
    EXPECT_EQ(fileLine(p), "File : name.jar from example.com");
}

} // namespace
