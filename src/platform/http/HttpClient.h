#pragma once

#include "platform/net/Net.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace qs::http {

// The catalogue's HTTP client: one connection kept for the run, an in-memory cookie store,
// and the exact request the catalogue server expects:
//   GET <path and query> HTTP/1.1
//   Host: <host, with ":port" unless the scheme's default port>
//   Accept: text/html, */*
//   Accept-Encoding: identity
//   User-Agent: Mozilla/3.0 (compatible; Indy Library)
//   Cookie: <the cookies held for host and path>     (only when there are some)
// IPv4 and IPv6, through the proxy the environment names (http_proxy, https_proxy, no_proxy;
// the request line then carries the whole address), certificates checked against the bundle
// CURL_CA_BUNDLE or SSL_CERT_FILE names, redirects not followed; a body a server compressed
// although only "identity" was asked for is unpacked (gzip, deflate).
class HttpClient
{
public:
    // A body longer than this fails with "Response too large".
    static constexpr qint64 kMaxBodySize = 64 * 1024 * 1024;
    // A read that gets no data for this long fails with "Read timed out.".
    static constexpr std::chrono::milliseconds kReadTimeout{30000};
    // A request still running after this long fails with net::overrunText(): a server that
    // trickles never falls silent for kReadTimeout.
    static constexpr std::chrono::milliseconds kTimeout{net::kCatalogueTimeout};

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // GETs url (http or https) and returns the body decoded to text. Any 2xx status is success
    // (204 gives ""); a body cut short is returned as received (see lastCut()). Throws Error
    // with the text a person is shown: the status line as received for any other status (a
    // redirect adds " -> " and its Location, shortened), "Socket Error # ..."
    // for connection errors, "Connection Closed Gracefully.", "Max line length exceeded.",
    // "Read timed out.", "The request took longer than 60 seconds.", "Response too large",
    // "Operation aborted.", "Invalid URL..." (a control character or NUL in url is refused), "The
    // catalogue came compressed (...)" (see decodeContent; for a compressed body cut short,
    // BodyCut::text() instead). A status other than success and a connection that could not be
    // made throw RequestError, whose problem says why and, for a redirect, where to. One call at a
    // time; it may run on any thread.
    QString get(const QString &url);

    // As get(url), and also fails with "Operation aborted." when cancelled is true as it starts
    // or turns true while it runs (abort() makes a running call notice at once). Lets a caller
    // on another thread cancel without racing the call's start.
    QString get(const QString &url, const std::atomic<bool> &cancelled);

    // As get(), the text as UTF-8 (see decodeBodyToUtf8): a body that is UTF-8 already is handed
    // out as it is, sharing its bytes with lastBody() instead of being copied or widened.
    QByteArray getUtf8(const QString &url, const std::atomic<bool> *cancelled = nullptr);

    // The body of the last get() as bytes, before it was decoded to text (with any content
    // coding undone): the served file itself, which a signature covers. Read it after get()
    // has returned, from the same thread; "" before any get().
    QByteArray lastBody() const;
    // The same, and the client lets go of it (lastBody() is "" then): bytes the caller holds
    // alone can be rewritten in place without a copy.
    QByteArray takeLastBody();
    // The Content-Type, ETag and Last-Modified of the last get()'s reply, as sent ("" when it
    // sent none); read them as lastBody().
    QByteArray lastContentType() const;
    QByteArray lastETag() const;
    QByteArray lastModified() const;

    // Safe from any thread: makes a running get() fail promptly with "Operation aborted.".
    // With no get() running it does nothing.
    void abort();

    // How much of a body announced by Content-Length arrived.
    struct BodyCut
    {
        qint64 received = 0;
        qint64 expected = 0;
        // "The catalogue ended after <received> of <expected> bytes."
        QString text() const;
    };
    // After a get() that returned a body shorter than its Content-Length: how much of it came;
    // nothing after any other get(). Read it from the thread that made the call, or after it.
    std::optional<BodyCut> lastCut() const;

    // How long a read may wait for data before failing with "Read timed out.".
    void setReadTimeout(std::chrono::milliseconds timeout);
    // How long one get() may take as a whole (each request on its own, the signature's too);
    // 0 for no limit. kTimeout unless set.
    void setTimeout(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The Host header value a request to url carries: the host alone on the scheme's default port
// (80 for http, 443 for https), else "host:port". Throws Error for an address get() refuses.
QByteArray hostHeaderFor(const QString &url);

// The libcurl the program runs with, as "libcurl 7.88.1".
QString libraryVersion();

} // namespace qs::http
