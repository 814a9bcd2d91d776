#include "platform/download/Addresses.h"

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

} // namespace
