#include "platform/download/Addresses.h"

#include <QUrl>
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

// The common form is read without a URL parser: it gives what the parser gives, for it and for
// every near miss that the parser reads another way.
TEST(HostWithPort, GivesWhatTheUrlParserGives)
{
    for (const char *url : {
             "http://example.com/a.jar",
             "https://cdn.example.org:8443/x/a.jar?x=1",
             "http://127.0.0.1:44913/set/f0.bin",
             "http://a-b.c.example/",
             "https://h#frag",
             "http://h?q",
             "http://h",
             "http://h:080/a",
             "http://h:/a",
             "http://h:99999/a",
             "http://h:65535/a",
             "http://Example.COM/a",
             "HTTP://example.com/a",
             "http://xn--bcher-kva.example/a",
             "http://b\u00fccher.example/a",
             "http://127.1/a",
             "http://0x7f.0.0.1/a",
             "http://127.000.0.1/a",
             "http://1.2.3.4.5/a",
             "http://256.1.1.1/a",
             "http://01.2.3.4/a",
             "http://1234/a",
             "http://user@h/a",
             "http://user:pw@h:81/a",
             "http://[::1]:81/a",
             "http://h%41/a",
             "http://h_x/a",
             "http://h.:80/a",
             "http://.h/a",
             "http://-h/a",
             "http:///a",
             "ftp://h/a",
             "http://h\\x/a",
             "http://h:8a/a",
             "http://h:+80/a",
             "http://h:-1/a",
             "http://h a/b",
             "a.jar",
             "",
             "http://",
             "http://h:",
             "http://a..b/x",
             "http://h-/x",
             "http://0x/x",
             "http://1.0x2.3.4/x",
             "http://beef.cafe/x",
             "http://1a.example/x",
             "http://1.2.3.4.example/x",
             "http://h./x",
         }) {
        SCOPED_TRACE(url);
        const QString text = QString::fromUtf8(url);
        const QUrl parsed(text);
        QString host = parsed.host();
        if (host.contains(u':'))
            host = u'[' + host + u']';
        if (!host.isEmpty() && parsed.port() >= 0)
            host += u':' + QString::number(parsed.port());
        EXPECT_EQ(hostWithPort(text), host);
    }
}

} // namespace
