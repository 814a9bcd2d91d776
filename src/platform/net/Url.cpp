#include "platform/net/Url.h"

#include "platform/PrintableText.h"

#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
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

namespace {

// An IPv4 address as QUrl writes it back: four numbers of 0 to 255 without leading zeros. The
// other forms it reads ("127.1", "0x7f.0.0.1") it writes another way.
bool isPlainIpv4(QStringView host)
{
    int parts = 0;
    for (const QStringView part : host.split(u'.')) {
        bool number = false;
        const int value = part.toInt(&number);
        if (!number || part.isEmpty() || part.size() > 3 || value > 255 ||
            (part.size() > 1 && part.front() == u'0') || part.front() == u'+' ||
            part.front() == u'-')
            return false;
        ++parts;
    }
    return parts == 4;
}

// Whether `label` reads as a number in an IPv4 address: decimal digits, or "0x" and hex ones.
bool isNumberLabel(QStringView label)
{
    if (label.startsWith(u"0x"))
        label = label.mid(2);
    return std::all_of(label.begin(), label.end(), [](QChar c) { return c.isDigit(); }) ||
           std::all_of(label.begin(), label.end(),
                       [](QChar c) { return std::isxdigit(c.unicode()); });
}

// A host name QUrl keeps as it is: labels of lower-case letters, digits and '-' that start and
// end with a letter or digit, an empty last one allowed (a trailing dot); not an international
// name, and not an IPv4 address in any form but the plain one.
bool isPlainHost(QStringView host)
{
    if (host.isEmpty() || host.contains(u"xn--"))
        return false;
    const QList<QStringView> labels = host.split(u'.');
    bool numbers = true;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QStringView label = labels[i];
        if (label.isEmpty()) {
            if (i + 1 < labels.size() || i == 0)
                return false;
            continue;
        }
        if (label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label) {
            const char16_t u = c.unicode();
            if (!(u >= u'a' && u <= u'z') && !(u >= u'0' && u <= u'9') && u != u'-')
                return false;
        }
        numbers = numbers && isNumberLabel(label);
    }
    return !numbers || isPlainIpv4(host);
}

// hostWithPort() of the form nearly every address has, read without a URL parser (a parse per
// file costs more than the file's request): "http://" or "https://", a plain host (see
// isPlainHost), an optional ":port", then '/', '?', '#' or the end. Nothing for anything else,
// which QUrl reads.
std::optional<QString> plainHostWithPort(QStringView url)
{
    qsizetype at = url.startsWith(u"http://") ? 7 : url.startsWith(u"https://") ? 8 : -1;
    if (at < 0)
        return std::nullopt;
    const qsizetype hostStart = at;
    while (at < url.size() && url[at] != u':' && url[at] != u'/' && url[at] != u'?' &&
           url[at] != u'#')
        ++at;
    const QStringView host = url.mid(hostStart, at - hostStart);
    if (!isPlainHost(host))
        return std::nullopt;
    int port = -1;
    if (at < url.size() && url[at] == u':') {
        const qsizetype portStart = ++at;
        while (at < url.size() && url[at] >= u'0' && url[at] <= u'9')
            ++at;
        bool number = false;
        port = url.mid(portStart, at - portStart).toInt(&number);
        if (!number || at - portStart > 5 || port > 65535)
            return std::nullopt;
    }
    if (at < url.size() && url[at] != u'/' && url[at] != u'?' && url[at] != u'#')
        return std::nullopt;
    QString plain = host.toString();
    if (port >= 0)
        plain += u':' + QString::number(port);
    return plain;
}

} // namespace

QString hostWithPort(const QString &url)
{
    if (std::optional<QString> plain = plainHostWithPort(url))
        return *std::move(plain);
    const QUrl parsed(url);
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
