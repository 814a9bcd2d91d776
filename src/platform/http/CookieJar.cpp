#include "platform/http/CookieJar.h"

#include <QList>

#include <curl/curl.h>

#include <algorithm>
#include <limits>

namespace qs::http {

namespace {

bool isIpAddress(const QString &host)
{
    if (host.startsWith(u'['))
        return true;
    for (QChar c : host) {
        if (!c.isDigit() && c != u'.')
            return false;
    }
    return !host.isEmpty();
}

bool domainMatches(const QString &host, const QString &domain)
{
    if (host == domain)
        return true;
    return !isIpAddress(host) && host.endsWith(domain) &&
           host.at(host.size() - domain.size() - 1) == u'.';
}

bool pathMatches(const QString &requestPath, const QString &cookiePath)
{
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    return cookiePath.endsWith(u'/') || requestPath.at(cookiePath.size()) == u'/';
}

// The folder of the request path: what a cookie without a Path attribute is scoped to.
QString defaultPath(const QString &requestPath)
{
    if (!requestPath.startsWith(u'/'))
        return QStringLiteral("/");
    const qsizetype slash = requestPath.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : requestPath.left(slash);
}

// Control characters would end or split the Cookie header line of later requests.
bool isHeaderSafe(const QByteArray &text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

} // namespace

void CookieJar::store(const QByteArray &setCookie, const QString &host, const QString &path,
                      bool secure, std::time_t now)
{
    const QList<QByteArray> parts = setCookie.split(';');
    const QByteArray pair = parts.first();
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0)
        return;
    Cookie cookie;
    cookie.name = pair.left(equals).trimmed();
    cookie.value = pair.mid(equals + 1).trimmed();
    if (cookie.name.isEmpty() || !isHeaderSafe(cookie.name) || !isHeaderSafe(cookie.value))
        return;
    const QString requestHost = host.toLower();
    cookie.domain = requestHost;
    cookie.path = defaultPath(path);

    bool expired = false;
    bool haveMaxAge = false;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray attribute = parts[i].trimmed();
        const qsizetype eq = attribute.indexOf('=');
        const QByteArray name = (eq < 0 ? attribute : attribute.left(eq)).trimmed().toLower();
        const QByteArray value = eq < 0 ? QByteArray() : attribute.mid(eq + 1).trimmed();
        if (name == "max-age") {
            bool ok = false;
            const qlonglong seconds = value.toLongLong(&ok);
            if (!ok)
                continue;
            haveMaxAge = true;
            cookie.persistent = true;
            expired = seconds <= 0;
            const qlonglong limit = std::numeric_limits<std::time_t>::max() - now;
            cookie.expires = now + static_cast<std::time_t>(std::min(seconds, limit));
        } else if (name == "expires" && !haveMaxAge) {
            const std::time_t when = curl_getdate(value.constData(), nullptr);
            if (when == -1)
                continue;
            cookie.persistent = true;
            cookie.expires = when;
            expired = when <= now;
        } else if (name == "domain" && !value.isEmpty()) {
            QString domain = QString::fromLatin1(value).toLower();
            if (domain.startsWith(u'.'))
                domain.remove(0, 1);
            if (!domainMatches(requestHost, domain))
                return;
            cookie.domain = domain;
            cookie.hostOnly = domain == requestHost;
        } else if (name == "path") {
            if (value.startsWith('/'))
                cookie.path = QString::fromLatin1(value);
        } else if (name == "secure") {
            cookie.secure = true;
        }
    }
    if (cookie.secure && !secure)
        return;

    const auto same = std::find_if(m_cookies.begin(), m_cookies.end(), [&](const Cookie &c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != m_cookies.end()) {
        cookie.created = same->created; // a replaced cookie keeps its place in the order
        m_cookies.erase(same);
    } else {
        cookie.created = m_nextCreated++;
    }
    if (!expired)
        m_cookies.push_back(std::move(cookie));
}

QByteArray CookieJar::header(const QString &host, const QString &path, bool secure,
                             std::time_t now) const
{
    const QString requestHost = host.toLower();
    const QString requestPath = path.isEmpty() ? QStringLiteral("/") : path;
    std::vector<const Cookie *> chosen;
    for (const Cookie &cookie : m_cookies) {
        if (cookie.persistent && cookie.expires <= now)
            continue;
        if (cookie.secure && !secure)
            continue;
        const bool hostOk = cookie.hostOnly ? requestHost == cookie.domain
                                            : domainMatches(requestHost, cookie.domain);
        if (hostOk && pathMatches(requestPath, cookie.path))
            chosen.push_back(&cookie);
    }
    std::sort(chosen.begin(), chosen.end(), [](const Cookie *a, const Cookie *b) {
        if (a->path.size() != b->path.size())
            return a->path.size() > b->path.size();
        return a->created < b->created;
    });
    QByteArray header;
    for (const Cookie *cookie : chosen) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie->name + '=' + cookie->value;
    }
    return header;
}

} // namespace qs::http
