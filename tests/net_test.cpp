#include "platform/net/Net.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

using namespace qs::net;
using std::chrono::milliseconds;

namespace {

TEST(Net, TransientFailuresAreTheOnesWorthAnotherTry)
{
    struct Case
    {
        Failure failure;
        bool transient;
    } const cases[] = {
        {{ErrorKind::Connect, "refused"}, true},      {{ErrorKind::Timeout, "t"}, true},
        {{ErrorKind::ReadTimeout, "t"}, true},        {{ErrorKind::CutBody, "cut"}, true},
        {{ErrorKind::Deadline, "too long"}, true},    {{ErrorKind::Tls, "tls"}, false},
        {{ErrorKind::Write, "disk full"}, false},     {{ErrorKind::Checksum, "mismatch"}, false},
        {{ErrorKind::Cancelled, "Cancelled"}, false}, {{ErrorKind::Other, "bad URL"}, false},
        {{ErrorKind::HttpStatus, "", 408}, true},     {{ErrorKind::HttpStatus, "", 425}, true},
        {{ErrorKind::HttpStatus, "", 429}, true},     {{ErrorKind::HttpStatus, "", 500}, true},
        {{ErrorKind::HttpStatus, "", 502}, true},     {{ErrorKind::HttpStatus, "", 503}, true},
        {{ErrorKind::HttpStatus, "", 504}, true},     {{ErrorKind::HttpStatus, "", 400}, false},
        {{ErrorKind::HttpStatus, "", 404}, false},    {{ErrorKind::HttpStatus, "", 416}, false},
        {{ErrorKind::HttpStatus, "", 501}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(kindName(c.failure.kind).toStdString() + " " +
                     std::to_string(c.failure.httpStatus));
        EXPECT_EQ(isTransient(c.failure), c.transient);
    }
}

TEST(Net, CurlResultsMapToKinds)
{
    EXPECT_EQ(kindOfCurlCode(CURLE_OK, true), ErrorKind::None);
    EXPECT_EQ(kindOfCurlCode(CURLE_COULDNT_CONNECT, false), ErrorKind::Connect);
    EXPECT_EQ(kindOfCurlCode(CURLE_COULDNT_RESOLVE_HOST, false), ErrorKind::Connect);
    EXPECT_EQ(kindOfCurlCode(CURLE_OPERATION_TIMEDOUT, false), ErrorKind::Timeout);
    EXPECT_EQ(kindOfCurlCode(CURLE_OPERATION_TIMEDOUT, true), ErrorKind::ReadTimeout);
    EXPECT_EQ(kindOfCurlCode(CURLE_PEER_FAILED_VERIFICATION, true), ErrorKind::Tls);
    EXPECT_EQ(kindOfCurlCode(CURLE_PARTIAL_FILE, true), ErrorKind::CutBody);
    EXPECT_EQ(kindOfCurlCode(CURLE_RECV_ERROR, true), ErrorKind::CutBody);
    EXPECT_EQ(kindOfCurlCode(CURLE_RECV_ERROR, false), ErrorKind::Connect);
    EXPECT_EQ(kindOfCurlCode(CURLE_WRITE_ERROR, true), ErrorKind::Write);
    EXPECT_EQ(kindOfCurlCode(CURLE_ABORTED_BY_CALLBACK, true), ErrorKind::Cancelled);
    EXPECT_EQ(kindOfCurlCode(CURLE_URL_MALFORMAT, false), ErrorKind::Other);
}

TEST(Net, OverrunTextNamesTheLimit)
{
    struct Case
    {
        milliseconds limit;
        const char *text;
    } const cases[] = {
        {milliseconds(60000), "The request took longer than 60 seconds."},
        {milliseconds(600000), "The request took longer than 600 seconds."},
        {milliseconds(1000), "The request took longer than 1 second."},
        {milliseconds(300), "The request took longer than 0.3 seconds."},
        {milliseconds(1500), "The request took longer than 1.5 seconds."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(overrunText(c.limit).toStdString(), c.text);
}

TEST(Net, TheCertificateBundleIsTheOneTheEnvironmentNamesFirst)
{
    struct Case
    {
        const char *name;
        QByteArray curlCaBundle, sslCertFile;
        QByteArray bundle;
    } const cases[] = {
        {"neither", "", "", ""},
        {"curl's variable", "/etc/a.pem", "", "/etc/a.pem"},
        {"OpenSSL's variable", "", "/etc/b.pem", "/etc/b.pem"},
        {"curl's wins", "/etc/a.pem", "/etc/b.pem", "/etc/a.pem"},
        {"a blank one is not set", "  ", "/etc/b.pem", "/etc/b.pem"},
        {"both blank", " ", "\t", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bundle = caBundle([&](const char *name) {
            return QByteArray(name) == "CURL_CA_BUNDLE"  ? c.curlCaBundle
                   : QByteArray(name) == "SSL_CERT_FILE" ? c.sslCertFile
                                                         : QByteArray("/wrong-variable");
        });
        EXPECT_EQ(bundle.toStdString(), c.bundle.toStdString());
    }
}

TEST(Net, BackoffDoublesWithJitter)
{
    EXPECT_EQ(backoff(1, 1.0), milliseconds(1000));
    EXPECT_EQ(backoff(2, 1.0), milliseconds(2000));
    EXPECT_EQ(backoff(3, 1.0), milliseconds(4000));
    EXPECT_EQ(backoff(1, 0.8), milliseconds(800));
    EXPECT_EQ(backoff(3, 1.2), milliseconds(4800));
}

TEST(Net, RetryAfterIsSecondsOrADateAndAtMostAMinute)
{
    // Tue, 15 Dec 2026 08:00:00 GMT
    const auto now = std::chrono::system_clock::from_time_t(1797321600);
    struct Case
    {
        const char *value;
        long long ms;
    } const cases[] = {
        {"2", 2000},
        {" 0 ", 0},
        {"60", 60000},
        {"61", 60000},
        {"99999999999", 60000},
        {"Tue, 15 Dec 2026 08:00:30 GMT", 30000},
        {"Tuesday, 15-Dec-26 08:00:10 GMT", 10000},
        {"Tue Dec 15 08:00:05 2026", 5000},
        {"Tue, 15 Dec 2026 09:00:00 GMT", 60000},
        {"Tue, 15 Dec 2026 07:00:00 GMT", 0},
        {"", -1},
        {"-5", -1},
        {"soon", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(retryAfter(c.value, now).count(), c.ms);
    }
}

} // namespace
