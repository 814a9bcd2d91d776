#include "platform/net/CurlTransfer.h"

namespace qs::net {

void setCommonOptions(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    useEnvironment(easy);
}

std::optional<HeaderField> headerField(const QByteArray &line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    return HeaderField{line.left(colon).trimmed(), line.mid(colon + 1).trimmed()};
}

QList<QByteArray> headerValues(CURL *easy, const char *name)
{
    QList<QByteArray> values;
    curl_header *header = nullptr;
    // Origin CURLH_HEADER and request -1: the last response's own headers. curl overwrites
    // what `header` points at with each call, so each value is copied at once; trimmed again,
    // as curl 7.88 leaves the line's CR on an empty value.
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return values;
    const size_t amount = header->amount;
    values.append(QByteArray(header->value).trimmed());
    for (size_t index = 1; index < amount; ++index) {
        if (curl_easy_header(easy, name, index, CURLH_HEADER, -1, &header) != CURLHE_OK)
            break;
        values.append(QByteArray(header->value).trimmed());
    }
    return values;
}

long CurlTransfer::responseCode(CURL *easy)
{
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

bool CurlTransfer::connected(CURL *easy)
{
    curl_off_t connectTime = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    return connectTime > 0;
}

qint64 CurlTransfer::announcedLength(CURL *easy)
{
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return qint64(length);
}

long CurlTransfer::osErrno(CURL *easy)
{
    long osError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    return osError;
}

void CurlTransfer::attach(CURL *easy, bool ticks)
{
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlTransfer::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlTransfer::bodyCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    if (ticks) {
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::tickCallback);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    }
}

QString CurlTransfer::errorText(CURLcode code) const
{
    return m_errorText[0] ? QString::fromUtf8(m_errorText)
                          : QString::fromUtf8(curl_easy_strerror(code));
}

Failure CurlTransfer::curlFailure(CURLcode code, bool connected) const
{
    return {kindOfCurlCode(code, connected), errorText(code)};
}

size_t CurlTransfer::headerCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<CurlTransfer *>(self)->onHeaderLine(data, size * count);
}

size_t CurlTransfer::bodyCallback(char *data, size_t size, size_t count, void *self)
{
    return static_cast<CurlTransfer *>(self)->onBodyBytes(data, size * count);
}

int CurlTransfer::tickCallback(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<CurlTransfer *>(self)->onTick();
}

} // namespace qs::net
