/*
 * Unit tests pin down how CookieJar turns stored Set-Cookie strings into a request's Cookie
 * header. Each test builds a fresh jar and calls store() with one fixed clock. It then checks
 * header() output through sent(), which defaults to the shared host, the path, plain HTTP and that
 * same instant. The cases cover ordering, path and domain matching, expiry, the Secure flag and
 * malformed input.
 */
#include "platform/http/CookieJar.h"

#include <gtest/gtest.h>

using qs::http::CookieJar;

namespace {

constexpr std::time_t kNow = 1700000000; // 2023-11-14 22:13:20 UTC
const QString kHost = QStringLiteral("mods.example.org");
const QString kPath = QStringLiteral("/pack/mods.xml");

// A fixed time keeps expiry checks deterministic. Tests override only the argument they vary.
QByteArray sent(const CookieJar &jar, const QString &host = kHost, const QString &path = kPath,
                bool secure = false, std::time_t now = kNow)
{
    return jar.header(host, path, secure, now);
}

TEST(CookieJar, EmptyJarSendsNothing)
{
    CookieJar jar;
    EXPECT_TRUE(jar.isEmpty());
    EXPECT_EQ(sent(jar), "");
}

TEST(CookieJar, LongerPathsFirstThenOlderFirst)
{
    CookieJar jar;
    jar.store("a=1; Path=/", kHost, kPath, false, kNow);
    jar.store("b=2; Path=/pack/mods.xml", kHost, kPath, false, kNow);
    jar.store("c=3", kHost, kPath, false, kNow); // default path: /pack
    jar.store("d=4; Path=/", kHost, kPath, false, kNow);
    // b has the longest path, then c's /pack. a and d share "/", so the one stored earlier, a,
    // comes first.
    EXPECT_EQ(sent(jar), "b=2; c=3; a=1; d=4");
    // Replacing a cookie keeps its age.
    jar.store("a=5; Path=/", kHost, kPath, false, kNow);
    // a keeps its original slot ahead of d, so a replaced cookie is not treated as newer.
    EXPECT_EQ(sent(jar), "b=2; c=3; a=5; d=4");
}

TEST(CookieJar, PathMustMatch)
{
    CookieJar jar;
    jar.store("a=1; Path=/pack", kHost, kPath, false, kNow);
    jar.store("b=2; Path=/other", kHost, kPath, false, kNow);
    EXPECT_EQ(sent(jar), "a=1");
    // "/package" starts with "/pack" but lacks a "/" boundary after it, so it does not match.
    EXPECT_EQ(sent(jar, kHost, "/package"), "");
    EXPECT_EQ(sent(jar, kHost, "/other/x"), "b=2");
}

TEST(CookieJar, HostOnlyAndDomainCookies)
{
    CookieJar jar;
    jar.store("host=1; Path=/", kHost, kPath, false, kNow);
    jar.store("wide=2; Path=/; Domain=.example.org", kHost, kPath, false, kNow);
    jar.store("foreign=3; Path=/; Domain=other.org", kHost, kPath, false, kNow);
    EXPECT_EQ(sent(jar), "host=1; wide=2");
    EXPECT_EQ(sent(jar, "cdn.example.org"), "wide=2");
    EXPECT_EQ(sent(jar, "example.org"), "wide=2");
    // Suffix matching needs a dot boundary, so "badexample.org" does not match the example.org
    // domain.
    EXPECT_EQ(sent(jar, "badexample.org"), "");
    // Host comparison ignores letter case.
    EXPECT_EQ(sent(jar, "MODS.Example.ORG"), "host=1; wide=2");
}

TEST(CookieJar, ExpiryIsHonoured)
{
    CookieJar jar;
    jar.store("session=1; Path=/", kHost, kPath, false, kNow);
    jar.store("short=2; Path=/; Max-Age=60", kHost, kPath, false, kNow);
    jar.store("dated=3; Path=/; Expires=Wed, 15 Nov 2023 00:00:00 GMT", kHost, kPath, false, kNow);
    jar.store("past=4; Path=/; Expires=Thu, 01-Jan-1970 00:00:01 GMT", kHost, kPath, false, kNow);
    EXPECT_EQ(sent(jar), "session=1; short=2; dated=3");
    // At 61 seconds the 60-second Max-Age has lapsed, while the Expires cookie still holds.
    EXPECT_EQ(sent(jar, kHost, kPath, false, kNow + 61), "session=1; dated=3");
    // A day later the Expires moment has also passed, leaving only the session cookie.
    EXPECT_EQ(sent(jar, kHost, kPath, false, kNow + 86400), "session=1");

    // Max-Age wins over Expires; zero removes the cookie.
    jar.store("dated=3; Path=/; Max-Age=0; Expires=Wed, 15 Nov 2023 00:00:00 GMT", kHost, kPath,
              false, kNow);
    EXPECT_EQ(sent(jar), "session=1; short=2");
}

TEST(CookieJar, SecureCookiesOnlyOverHttps)
{
    CookieJar jar;
    jar.store("plain=1; Path=/", kHost, kPath, true, kNow);
    jar.store("safe=2; Path=/; Secure", kHost, kPath, true, kNow);
    // A Secure cookie set over a non-secure response is dropped outright.
    jar.store("ignored=3; Path=/; Secure", kHost, kPath, false, kNow);
    EXPECT_EQ(sent(jar, kHost, kPath, true), "plain=1; safe=2");
    EXPECT_EQ(sent(jar, kHost, kPath, false), "plain=1");
}

TEST(CookieJar, MalformedValuesAreIgnored)
{
    CookieJar jar;
    jar.store("no-equals-sign", kHost, kPath, false, kNow);
    jar.store("=nameless", kHost, kPath, false, kNow);
    jar.store(QByteArray("bad=a\x01"
                         "b"),
              kHost, kPath, false, kNow);
    // An unprintable byte in the value rejects the whole cookie, as do a missing "=" and an empty
    // name.
    EXPECT_TRUE(jar.isEmpty());
    jar.store("  spaced =  value with blanks ; Path = /", kHost, kPath, false, kNow);
    // Blanks around names, values and attributes are trimmed, but inner spaces in the value are
    // kept.
    EXPECT_EQ(sent(jar), "spaced=value with blanks");
}

} // namespace
