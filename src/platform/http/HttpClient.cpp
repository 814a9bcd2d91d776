#include "platform/http/HttpClient.h"

#include "platform/Error.h"
#include "platform/http/Charset.h"
#include "platform/http/ClientFailure.h"
#include "platform/http/ContentCoding.h"
#include "platform/http/CookieJar.h"
#include "platform/http/RequestError.h"
#include "platform/http/RequestTarget.h"
#include "platform/net/CurlTransfer.h"
#include "platform/net/Net.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <optional>

namespace qs::http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr qsizetype kMaxLineLength = 16384;
constexpr auto kIdlePoll = std::chrono::milliseconds(1000);

QByteArray withoutLineEnd(const char *data, size_t size)
{
    QByteArray line(data, static_cast<qsizetype>(size));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when the line carries no status code.
int statusCode(const QByteArray &statusLine)
{
    const qsizetype space = statusLine.indexOf(' ');
    if (space < 0)
        return 0;
    bool ok = false;
    const int code = statusLine.mid(space + 1, 3).toInt(&ok);
    return ok ? code : 0;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

bool isRedirect(int status)
{
    return status >= 300 && status <= 399;
}

struct HeaderList
{
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
};

} // namespace

struct HttpClient::Impl : net::CurlTransfer
{
    // What one transfer has received so far; reset by every get().
    struct Transfer
    {
        RequestTarget target;
        bool expectStatus = true;
        QByteArray statusLine;
        int status = 0;
        bool headersDone = false;
        QByteArray contentType;
        QByteArray contentEncoding;
        QByteArray location;
        QByteArray etag;
        QByteArray lastModified;
        QByteArray body;
        qint64 received = 0;
        QByteArray stray; // the start of a reply that has no status line
        std::optional<QString> failure;
        Cause failureCause = Cause::Other; // what `failure` is explained as
        bool reading = false;
        Clock::time_point lastData;
    };

    CURL *easy = nullptr;
    CURLM *multi = nullptr;
    CookieJar cookies;
    std::atomic<bool> abortRequested{false};
    std::chrono::milliseconds readTimeout = kReadTimeout;
    std::chrono::milliseconds timeout = kTimeout;
    Transfer transfer;
    std::optional<BodyCut> lastCut;

    Impl();
    ~Impl() override;
    void configure();
    // Makes the request; the body, its content coding undone, is then in transfer.body.
    void run(const QString &url, const std::atomic<bool> *cancelled);
    CURLcode perform(const std::atomic<bool> *cancelled);
    QString statusError() const;
    QString redirectLocation() const;

    size_t onHeaderLine(const char *data, size_t size) override;
    size_t onBodyBytes(const char *data, size_t size) override;
    static int onConnected(void *self, char *, char *, int, int);
    size_t header(const QByteArray &line, size_t size);
    void takeHeaders();
    size_t bodyBytes(const char *data, size_t size);
    size_t strayBytes(const char *data, size_t size);
};

HttpClient::Impl::Impl()
{
    net::initCurl();
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi) {
        curl_multi_cleanup(multi);
        curl_easy_cleanup(easy);
        throw Error(QStringLiteral("Out of memory"));
    }
    configure();
}

HttpClient::Impl::~Impl()
{
    curl_multi_cleanup(multi);
    curl_easy_cleanup(easy);
}

void HttpClient::Impl::configure()
{
    // No signals for name look-up time-outs on worker threads, and the proxy the environment
    // names (http_proxy, https_proxy, no_proxy), as for the download batch: behind a company
    // proxy the catalogue must come the same way as the mods.
    net::setCommonOptions(easy);
    // Whatever the host resolves to, IPv6 included: an IPv6-only network must reach it.
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_WHATEVER);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Only "identity" is asked for; a server that compresses anyway is undone by run(), which
    // can name a coding it does not know.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // A reply without a status line reaches onBody, which reports its first line.
    curl_easy_setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
    // An aborted look-up must not keep the caller waiting for the resolver thread.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    attach(easy, false);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
}

int HttpClient::Impl::onConnected(void *self, char *, char *, int, int)
{
    // Connected (or reusing a connection): from here on every wait is a read.
    auto *impl = static_cast<Impl *>(self);
    impl->transfer.reading = true;
    impl->transfer.lastData = Clock::now();
    return CURL_PREREQFUNC_OK;
}

size_t HttpClient::Impl::onHeaderLine(const char *data, size_t size)
{
    return header(withoutLineEnd(data, size), size);
}

size_t HttpClient::Impl::onBodyBytes(const char *data, size_t size)
{
    return bodyBytes(data, size);
}

size_t HttpClient::Impl::header(const QByteArray &line, size_t size)
{
    Transfer &t = transfer;
    t.lastData = Clock::now();
    if (t.headersDone)
        return size; // trailers of a chunked body
    if (line.size() > kMaxLineLength) {
        t.failure = maxLineLengthText();
        t.failureCause = Cause::NotHttp;
        return 0;
    }
    if (t.expectStatus) {
        t.expectStatus = false;
        t.statusLine = line;
        t.status = statusCode(line);
        return size;
    }
    if (line.isEmpty()) {
        if (t.status >= 100 && t.status <= 199) {
            t.expectStatus = true; // an interim reply; the real one follows
            return size;
        }
        t.headersDone = true;
        takeHeaders();
        const qint64 length = announcedLength(easy);
        if (length > kMaxBodySize) {
            t.failure = isSuccess(t.status) ? tooLargeText() : QString::fromLatin1(t.statusLine);
            t.failureCause = isSuccess(t.status) ? Cause::TooLarge : statusCause(t.status);
            return 0;
        }
        if (length > 0 && isSuccess(t.status))
            t.body.reserve(static_cast<qsizetype>(length)); // below the cap, checked above
        return size;
    }
    // A cookie is stored as its line arrives, also from an interim reply or one that breaks
    // off later; the other headers are curl's, taken once the final reply's headers end.
    const std::optional<net::HeaderField> field = net::headerField(line);
    if (field && field->name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
        cookies.store(field->value, t.target.host, t.target.path, t.target.secure,
                      std::time(nullptr));
    return size;
}

// The final reply's headers that get() hands out or acts on: of each the value sent last,
// and every content coding in the order they were applied.
void HttpClient::Impl::takeHeaders()
{
    Transfer &t = transfer;
    const auto last = [this](const char *name) {
        const QList<QByteArray> values = net::headerValues(easy, name);
        return values.isEmpty() ? QByteArray() : values.last();
    };
    t.contentType = last("Content-Type");
    t.location = last("Location");
    t.etag = last("ETag");
    t.lastModified = last("Last-Modified");
    for (const QByteArray &coding : net::headerValues(easy, "Content-Encoding"))
        t.contentEncoding += (t.contentEncoding.isEmpty() ? "" : ",") + coding;
}

size_t HttpClient::Impl::bodyBytes(const char *data, size_t size)
{
    Transfer &t = transfer;
    t.lastData = Clock::now();
    if (t.statusLine.isEmpty())
        return strayBytes(data, size);
    t.received += static_cast<qint64>(size);
    if (t.received > kMaxBodySize) {
        t.failure = isSuccess(t.status) ? tooLargeText() : QString::fromLatin1(t.statusLine);
        t.failureCause = isSuccess(t.status) ? Cause::TooLarge : statusCause(t.status);
        return 0;
    }
    // An error reply's body is read to keep the connection usable, but not kept.
    if (isSuccess(t.status))
        t.body.append(data, static_cast<qsizetype>(size));
    return size;
}

// Bytes of a reply that did not begin with a status line. Its first line stands where the
// status line should be, and the request fails with it as it would with any other status.
size_t HttpClient::Impl::strayBytes(const char *data, size_t size)
{
    Transfer &t = transfer;
    t.stray.append(data, static_cast<qsizetype>(size));
    for (qsizetype end = t.stray.indexOf('\n'); end >= 0; end = t.stray.indexOf('\n')) {
        const QByteArray line = withoutLineEnd(t.stray.constData(), end);
        if (line.isEmpty()) {
            // Blank lines (CRs at most) before a status line are tolerated.
            t.stray.remove(0, end + 1);
            continue;
        }
        t.failure = line.size() > kMaxLineLength ? maxLineLengthText() : QString::fromLatin1(line);
        t.failureCause = Cause::NotHttp;
        return 0;
    }
    if (t.stray.size() > kMaxLineLength) {
        t.failure = maxLineLengthText();
        t.failureCause = Cause::NotHttp;
        return 0;
    }
    return size;
}

CURLcode HttpClient::Impl::perform(const std::atomic<bool> *cancelled)
{
    const Clock::time_point started = Clock::now();
    curl_multi_add_handle(multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || transfer.failure)
            break;
        if (abortRequested || (cancelled && *cancelled)) {
            transfer.failure = abortedText();
            break;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kIdlePoll);
        if (timeout.count() > 0) {
            const auto elapsed = Clock::now() - started;
            if (elapsed >= timeout) {
                transfer.failure = net::overrunText(timeout);
                transfer.failureCause = Cause::TooSlow;
                break;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(timeout - elapsed);
            wait = std::clamp(left, std::chrono::milliseconds(1), wait);
        }
        if (transfer.reading) {
            const auto idle = Clock::now() - transfer.lastData;
            if (idle >= readTimeout) {
                transfer.failure = QStringLiteral("Read timed out.");
                transfer.failureCause = Cause::Stalled;
                break;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(readTimeout - idle);
            wait = std::clamp(left, std::chrono::milliseconds(1), wait);
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // Removing an unfinished transfer closes its connection; a finished one stays for reuse.
    curl_multi_remove_handle(multi, easy);
    return result;
}

void HttpClient::Impl::run(const QString &url, const std::atomic<bool> *cancelled)
{
    transfer = Transfer{};
    lastCut.reset();
    transfer.target = requestTarget(url);
    clearErrorText();
    if (abortRequested || (cancelled && *cancelled))
        throw Error(abortedText());

    const RequestTarget &target = transfer.target;
    HeaderList headers;
    headers.add("Host: " + target.hostHeader);
    headers.add("Accept: text/html, */*");
    headers.add("Accept-Encoding: identity");
    headers.add("User-Agent: Mozilla/3.0 (compatible; Indy Library)");
    // Through a proxy curl would add its own "Proxy-Connection: Keep-Alive", which HTTP/1.1
    // does not need: the request stays ours, only its first line names the whole address. (An
    // empty header only removes curl's; without a proxy there is nothing to remove.)
    headers.add("Proxy-Connection:");
    const QByteArray cookie =
        cookies.header(target.host, target.path, target.secure, std::time(nullptr));
    if (!cookie.isEmpty())
        headers.add("Cookie: " + cookie);
    curl_easy_setopt(easy, CURLOPT_URL, target.url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    const CURLcode result = perform(cancelled);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);

    if (transfer.failure) {
        if (transfer.failureCause == Cause::Other)
            throw Error(*transfer.failure);
        Problem problem{transfer.failureCause, url};
        if (!isSuccess(transfer.status))
            problem.status = transfer.status;
        throw RequestError(*transfer.failure, std::move(problem));
    }
    if (result != CURLE_OK && result != CURLE_PARTIAL_FILE)
        throw RequestError(
            failureText(result, osErrno(easy), transfer.headersDone, errorText(result)),
            {failureCause(result, osErrno(easy), transfer.reading), url});
    if (transfer.statusLine.isEmpty()) {
        // Closed before a whole line arrived: a partial line still stands for the status.
        const QByteArray partial =
            withoutLineEnd(transfer.stray.constData(), transfer.stray.size());
        if (partial.isEmpty())
            throw RequestError(closedGracefullyText(), {Cause::Closed, url});
        throw RequestError(QString::fromLatin1(partial), {Cause::NotHttp, url});
    }
    if (!transfer.headersDone)
        throw RequestError(closedGracefullyText(), {Cause::Closed, url});
    if (!isSuccess(transfer.status)) {
        Problem problem{Cause::Other, url};
        problem.status = transfer.status;
        if (isRedirect(transfer.status)) {
            problem.cause = Cause::Redirect;
            problem.location = redirectLocation();
        } else if (transfer.status != 304) {
            problem.cause = statusCause(transfer.status);
        }
        throw RequestError(statusError(), std::move(problem));
    }
    // A body cut short (CURLE_PARTIAL_FILE) is returned as received; the caller may ask.
    if (result == CURLE_PARTIAL_FILE) {
        const qint64 length = announcedLength(easy);
        if (length > transfer.received)
            lastCut = BodyCut{transfer.received, length};
    }
    try {
        // From here on the body is the resource's bytes, as lastBody() hands them out: a
        // signature is made over the file, not over how it travelled.
        transfer.body = decodeContent(transfer.body, transfer.contentEncoding, kMaxBodySize);
    } catch (const Error &) {
        // Compressed data cut short cannot be unpacked; the cut is the news.
        if (lastCut)
            throw RequestError(lastCut->text(), {Cause::CutBody, url});
        throw;
    }
}

// The status line, and for a redirect where it points (the address made absolute).
QString HttpClient::Impl::statusError() const
{
    const QString statusLine = QString::fromLatin1(transfer.statusLine);
    const QString location = redirectLocation();
    if (location.isEmpty())
        return statusLine;
    return statusLine + QStringLiteral(" -> ") + shownUrl(location);
}

// Where a redirect points, made absolute; "" for any other reply.
QString HttpClient::Impl::redirectLocation() const
{
    if (!isRedirect(transfer.status) || transfer.location.isEmpty())
        return {};
    char *absolute = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &absolute) == CURLE_OK && absolute)
        return QString::fromUtf8(absolute);
    return QString::fromLatin1(transfer.location);
}

QByteArray hostHeaderFor(const QString &url)
{
    return requestTarget(url).hostHeader;
}

HttpClient::HttpClient() : m_impl(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

QString HttpClient::get(const QString &url)
{
    m_impl->abortRequested = false;
    m_impl->run(url, nullptr);
    return decodeBody(m_impl->transfer.body, m_impl->transfer.contentType);
}

QString HttpClient::get(const QString &url, const std::atomic<bool> &cancelled)
{
    m_impl->abortRequested = false;
    m_impl->run(url, &cancelled);
    return decodeBody(m_impl->transfer.body, m_impl->transfer.contentType);
}

QByteArray HttpClient::getUtf8(const QString &url, const std::atomic<bool> *cancelled)
{
    m_impl->abortRequested = false;
    m_impl->run(url, cancelled);
    return decodeBodyToUtf8(m_impl->transfer.body, m_impl->transfer.contentType);
}

QByteArray HttpClient::lastBody() const
{
    return m_impl->transfer.body;
}

QByteArray HttpClient::takeLastBody()
{
    return std::exchange(m_impl->transfer.body, QByteArray());
}

void HttpClient::abort()
{
    m_impl->abortRequested = true;
    curl_multi_wakeup(m_impl->multi);
}

QString HttpClient::BodyCut::text() const
{
    return QStringLiteral("The catalogue ended after %1 of %2 bytes.").arg(received).arg(expected);
}

QByteArray HttpClient::lastContentType() const
{
    return m_impl->transfer.contentType;
}

QByteArray HttpClient::lastETag() const
{
    return m_impl->transfer.etag;
}

QByteArray HttpClient::lastModified() const
{
    return m_impl->transfer.lastModified;
}

std::optional<HttpClient::BodyCut> HttpClient::lastCut() const
{
    return m_impl->lastCut;
}

void HttpClient::setReadTimeout(std::chrono::milliseconds timeout)
{
    m_impl->readTimeout = timeout;
}

void HttpClient::setTimeout(std::chrono::milliseconds timeout)
{
    m_impl->timeout = std::max(timeout, std::chrono::milliseconds(0));
}

QString libraryVersion()
{
    return QStringLiteral("libcurl ") +
           QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version);
}

} // namespace qs::http
