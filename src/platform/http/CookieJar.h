#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ctime>
#include <vector>

namespace qs::http {

// The cookies of one run, in memory only. Fed with every response's Set-Cookie values; gives
// the Cookie header for a request. Domain, path, expiry and Secure are honoured.
class CookieJar
{
public:
    // Stores (or replaces, or with a past expiry removes) the cookie of one Set-Cookie value
    // received for a request to host and path. A value without "=" or with a Domain that does
    // not cover host is ignored.
    void store(const QByteArray &setCookie, const QString &host, const QString &path, bool secure,
               std::time_t now);

    // "name=value" of every cookie for host and path, joined by "; ", longer paths first, then
    // older cookies first; empty when none applies.
    QByteArray header(const QString &host, const QString &path, bool secure, std::time_t now) const;

    bool isEmpty() const { return m_cookies.empty(); }

private:
    struct Cookie
    {
        QByteArray name;
        QByteArray value;
        QString domain;
        QString path;
        bool hostOnly = true;
        bool secure = false;
        bool persistent = false;
        std::time_t expires = 0;
        std::uint64_t created = 0;
    };

    std::vector<Cookie> m_cookies;
    std::uint64_t m_nextCreated = 0;
};

} // namespace qs::http
