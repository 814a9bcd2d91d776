#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace qs::net {

// Initialises libcurl once for the whole program; safe from any thread, any number of times.
// False when the library could not be started.
bool initCurl();

// The certificate bundle the environment names, as curl's own tool reads it: CURL_CA_BUNDLE,
// else SSL_CERT_FILE; "" when neither is set to something other than blanks. `variable` gives
// the value of one environment variable ("" when unset).
QByteArray caBundle(const std::function<QByteArray(const char *)> &variable);

// Sets up a curl easy handle (a CURL *) the way both HTTP users share: certificates are checked
// against the bundle the environment names (caBundle()), or curl's built-in one when it names
// none. Proxies are left to curl, which takes them from http_proxy, https_proxy and no_proxy.
void useEnvironment(void *easy);

// What went wrong with a transfer, as retry and reporting decide by it.
enum class ErrorKind
{
    None,
    Connect,     // no connection: refused, reset before an answer, host not found
    Timeout,     // no connection within the time allowed
    ReadTimeout, // connected, then no data for the read time-out
    Deadline,    // the request as a whole took longer than it may (see overrunText)
    Tls,         // the secure connection could not be made or trusted
    HttpStatus,  // the server answered with a status other than success
    CutBody,     // the answer broke off before its end
    Write,       // the file could not be written
    Checksum,    // the bytes are not what the catalogue declares
    Cancelled,   // stopped by the person
    Other,       // anything else (a URL curl refuses, too many redirects, ...)
};

// A failure with the text people see.
struct Failure
{
    ErrorKind kind = ErrorKind::None;
    QString text;
    int httpStatus = 0; // for HttpStatus
    bool failed() const { return kind != ErrorKind::None; }
};

// The kind of a curl result code (an int so this header needs no curl). `connected` tells a
// read time-out from a connect time-out.
ErrorKind kindOfCurlCode(int curlCode, bool connected);

// A short name of the kind, for logs and test output: "connect", "read timeout", ...
QString kindName(ErrorKind kind);

// True for the failures worth another try: connection refused or reset, a connect or read
// time-out, a request that overran its limit, a cut body, and HTTP 408, 425, 429, 500, 502,
// 503 and 504.
bool isTransient(const Failure &failure);

// The wait before retry number `retry` (from 1): 1 s, 2 s, 4 s, ... times a factor in
// [0.8, 1.2] given as `jitter`.
std::chrono::milliseconds backoff(int retry, double jitter);

// The wait a Retry-After value asks for: delta seconds or an HTTP date (against `now`),
// capped at 60 s; nothing (negative) when the value is absent or cannot be read.
std::chrono::milliseconds retryAfter(const QByteArray &value,
                                     std::chrono::system_clock::time_point now);

// What a request that overran `limit` fails with: "The request took longer than 60 seconds."
// (fractions of a second as decimals: "0.3 seconds").
QString overrunText(std::chrono::milliseconds limit);

constexpr std::chrono::seconds kMaxRetryAfter{60};
// How long one request may take as a whole unless the settings say otherwise: a file, and the
// catalogue (or its signature). A slow trickle that never falls silent still ends.
constexpr std::chrono::seconds kFileTimeout{600};
constexpr std::chrono::seconds kCatalogueTimeout{60};
constexpr int kDefaultRetries = 3;
constexpr int kMaxRetries = 10;

} // namespace qs::net
