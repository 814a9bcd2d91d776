#include "platform/net/Url.h"

#include "platform/PrintableText.h"

#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>

namespace qs::net {

namespace {

// The URL's host, an IPv6 address in brackets.
QString bracketedHost(const QUrl &url)
{
    QString host = url.host();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    return host;
}

// Decodes %XX escapes to bytes; nothing when an escape is malformed.
std::optional<QByteArray> percentDecoded(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            out += bytes[i];
            continue;
        }
        if (i + 2 >= bytes.size() || !isxdigit(uchar(bytes[i + 1])) ||
            !isxdigit(uchar(bytes[i + 2])))
            return std::nullopt;
        out += char(QByteArray::fromHex(bytes.mid(i + 1, 2)).at(0));
        i += 2;
    }
    return out;
}

QString urlPart(CURLU *handle, CURLUPart part, unsigned flags = 0)
{
    char *value = nullptr;
    if (curl_url_get(handle, part, &value, flags) != CURLUE_OK)
        return {};
    const QString text = QString::fromUtf8(value);
    curl_free(value);
    return text;
}

} // namespace

QString localFileName(const QString &url)
{
    QStringView rest(url);
    const qsizetype query = rest.indexOf(u'?');
    const qsizetype fragment = rest.indexOf(u'#');
    if (query >= 0 || fragment >= 0)
        rest = rest.left(query < 0 ? fragment : fragment < 0 ? query : std::min(query, fragment));
    // Skip "scheme://host[:port]": a URL without a path names no file, not its host.
    const qsizetype scheme = rest.indexOf(u"://");
    if (scheme >= 0) {
        const qsizetype path = rest.indexOf(u'/', scheme + 3);
        if (path < 0)
            return {};
        rest = rest.mid(path);
    }
    rest = rest.mid(rest.lastIndexOf(u'/') + 1);
    rest = rest.mid(rest.lastIndexOf(u'\\') + 1);
    QString name = rest.toString();
    if (const std::optional<QByteArray> bytes = percentDecoded(rest)) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(*bytes);
        if (!utf8.hasError())
            name = decoded;
    }
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') ||
        name.contains(u'\\') || hasControl(name))
        return {};
    return name;
}

QString hostOf(const QString &url)
{
    return bracketedHost(QUrl(url));
}

QString hostWithPort(const QString &url)
{
    const QUrl parsed(url); // parsed once: this runs for every file of a batch
    QString host = bracketedHost(parsed);
    if (!host.isEmpty() && parsed.port() >= 0)
        host += u':' + QString::number(parsed.port());
    return host;
}

QByteArray requestUrl(const QString &url)
{
    return url.toUtf8().replace(" ", "%20");
}

bool parseUrl(const QString &url, UrlParts &parts)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    const QByteArray bytes = url.trimmed().toUtf8();
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, bytes.constData(), 0) != CURLUE_OK)
        return false;
    parts.scheme = urlPart(handle.get(), CURLUPART_SCHEME).toLower();
    parts.host = urlPart(handle.get(), CURLUPART_HOST);
    parts.path = urlPart(handle.get(), CURLUPART_PATH);
    if (parts.path.isEmpty())
        parts.path = QStringLiteral("/");
    parts.port = urlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).toInt();
    parts.url = urlPart(handle.get(), CURLUPART_URL).toUtf8();
    return true;
}

} // namespace qs::net
