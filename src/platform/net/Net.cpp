#include "platform/net/Net.h"

#include <QtGlobal>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qs::net {

bool initCurl()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

QByteArray caBundle(const std::function<QByteArray(const char *)> &variable)
{
    for (const char *name : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
        const QByteArray value = variable(name);
        if (!value.trimmed().isEmpty())
            return value;
    }
    return {};
}

void useEnvironment(void *easy)
{
    // libcurl reads no certificate variable itself, only its tool does; a person who points
    // SSL_CERT_FILE at the company's bundle means every program that fetches.
    const QByteArray bundle = caBundle([](const char *name) { return qgetenv(name); });
    if (!bundle.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.constData()); // curl keeps its own copy
}

ErrorKind kindOfCurlCode(int curlCode, bool connected)
{
    switch (CURLcode(curlCode)) {
    case CURLE_OK:
        return ErrorKind::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return connected ? ErrorKind::ReadTimeout : ErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return ErrorKind::Tls;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        // A connection reset before the answer is told the same way: nothing whole came.
        return connected ? ErrorKind::CutBody : ErrorKind::Connect;
    case CURLE_WRITE_ERROR:
        return ErrorKind::Write;
    case CURLE_ABORTED_BY_CALLBACK:
        return ErrorKind::Cancelled;
    default:
        return ErrorKind::Other;
    }
}

QString kindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::None:
        return QStringLiteral("none");
    case ErrorKind::Connect:
        return QStringLiteral("connect");
    case ErrorKind::Timeout:
        return QStringLiteral("timeout");
    case ErrorKind::ReadTimeout:
        return QStringLiteral("read timeout");
    case ErrorKind::Deadline:
        return QStringLiteral("deadline");
    case ErrorKind::Tls:
        return QStringLiteral("TLS");
    case ErrorKind::HttpStatus:
        return QStringLiteral("HTTP status");
    case ErrorKind::CutBody:
        return QStringLiteral("cut body");
    case ErrorKind::Write:
        return QStringLiteral("write");
    case ErrorKind::Checksum:
        return QStringLiteral("checksum");
    case ErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case ErrorKind::Other:
        return QStringLiteral("other");
    }
    return {};
}

bool isTransient(const Failure &failure)
{
    switch (failure.kind) {
    case ErrorKind::Connect:
    case ErrorKind::Timeout:
    case ErrorKind::ReadTimeout:
    case ErrorKind::Deadline:
    case ErrorKind::CutBody:
        return true;
    case ErrorKind::HttpStatus:
        switch (failure.httpStatus) {
        case 408:
        case 425:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

QString overrunText(std::chrono::milliseconds limit)
{
    const QString amount = QString::number(double(limit.count()) / 1000.0, 'g', 12);
    return limit == std::chrono::seconds(1)
               ? QStringLiteral("The request took longer than 1 second.")
               : QStringLiteral("The request took longer than %1 seconds.").arg(amount);
}

std::chrono::milliseconds backoff(int retry, double jitter)
{
    const double seconds = std::ldexp(1.0, std::max(retry, 1) - 1);
    return std::chrono::milliseconds(std::llround(seconds * 1000 * jitter));
}

std::chrono::milliseconds retryAfter(const QByteArray &value,
                                     std::chrono::system_clock::time_point now)
{
    using std::chrono::milliseconds;
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return milliseconds(-1);
    qint64 seconds = -1;
    bool isNumber = true;
    for (char c : text)
        isNumber = isNumber && c >= '0' && c <= '9';
    if (isNumber) {
        bool ok = false;
        seconds = text.size() > 6 ? kMaxRetryAfter.count() : text.toLongLong(&ok);
    } else {
        const time_t when = curl_getdate(text.constData(), nullptr);
        if (when < 0)
            return milliseconds(-1);
        const auto delta = std::chrono::system_clock::from_time_t(when) - now;
        const auto ms = std::chrono::duration_cast<milliseconds>(delta);
        return std::clamp(ms, milliseconds(0), milliseconds(kMaxRetryAfter));
    }
    return std::min(milliseconds(seconds * 1000), milliseconds(kMaxRetryAfter));
}

} // namespace qs::net
