#include "platform/http/RequestTarget.h"

#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/UrlText.h"
#include "platform/net/Url.h"

namespace qs::http {

QString shownUrl(const QString &url)
{
    return shortenUrl(escapeControls(url));
}

RequestTarget requestTarget(const QString &url)
{
    // A NUL would cut the address where curl reads it; other controls have no place in one.
    if (hasControl(url))
        throw Error(
            QStringLiteral("Invalid URL, it holds a control character: %1").arg(shownUrl(url)));
    net::UrlParts parts;
    if (!net::parseUrl(url, parts))
        throw Error(QStringLiteral("Invalid URL: %1").arg(shownUrl(url)));
    if (parts.scheme != u"http" && parts.scheme != u"https")
        throw Error(QStringLiteral("Unsupported protocol: %1").arg(parts.scheme));
    RequestTarget target;
    target.secure = parts.scheme == u"https";
    target.host = parts.host;
    target.path = parts.path;
    const int defaultPort = target.secure ? 443 : 80;
    target.hostHeader = target.host.toUtf8();
    if (parts.port != defaultPort)
        target.hostHeader += ':' + QByteArray::number(parts.port);
    target.url = parts.url;
    return target;
}

} // namespace qs::http
