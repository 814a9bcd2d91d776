#include "platform/download/WebCopy.h"

#include "platform/Error.h"
#include "platform/PrintableText.h"
#include "platform/download/CommitQueue.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"

#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace qs::download {

namespace {

using Clock = std::chrono::steady_clock;

// About 20 updates a second; more would only load the UI thread's event queue.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// Larger than curl's 16 KiB default: fewer write calls for big files; a cancel still
// lands within one chunk.
constexpr long kReceiveBuffer = 128 * 1024;
constexpr long kMaxRedirects = 20;

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        return folder + name;
    return folder + u'/' + name;
}

// curl refuses a URL with a blank in it; a catalogue may still list one.
QByteArray requestUrl(const QString &url)
{
    return url.toUtf8().replace(" ", "%20");
}

void ensureCurlInitialised()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

QByteArray headerValue(const QByteArray &line, const char *name)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) != 0)
        return {};
    return line.mid(colon + 1).trimmed();
}

// Why a file name cannot be created in the folder; "" when it can.
QString nameProblem(const QString &folder, const QString &name)
{
    // The folder may not exist yet: ask the nearest one that does.
    QString existing = folder;
    while (!existing.isEmpty() && !fs::directoryExists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/', existing.size() - 2);
        existing = slash <= 0 ? QString() : existing.left(slash);
    }
    const qsizetype limit = fs::maxNameLength(existing.isEmpty() ? QStringLiteral(".") : existing);
    if (fs::encodedNameLength(name) > limit)
        return QStringLiteral("The file name is longer than the file system allows (%1 bytes)")
            .arg(limit);
    return {};
}

// Runs one batch with one curl handle, so connections are reused.
class BatchRunner
{
public:
    using Report = std::function<void(const Progress &)>;

    BatchRunner(const std::atomic<bool> &cancelFlag, std::chrono::seconds readTimeout,
                const Report &report)
        : m_cancel(cancelFlag), m_readTimeout(readTimeout), m_report(report)
    {
    }

    BatchResult run(const QList<WebCopyItem> &items)
    {
        BatchResult result;
        ensureCurlInitialised();
        m_curl = curl_easy_init();
        if (!m_curl) {
            for (const WebCopyItem &item : items)
                result.items.append({ItemResult::Status::Failed,
                                     item.URL,
                                     {},
                                     QStringLiteral("Cannot start the network library")});
            return result;
        }
        configure();
        m_batchStarted = Clock::now();
        for (const WebCopyItem &item : items)
            m_knownTotal += std::max<qint64>(item.expected.size, 0);
        for (int i = 0; i < items.size(); ++i) {
            if (m_cancel) {
                result.cancelled = true;
                break;
            }
            result.items.append(download(items[i], i + 1, int(items.size())));
            if (m_ready)
                goLiveLater(result, result.items.size() - 1, items[i].backupPath);
            m_receivedBefore += m_progress.received;
            ++m_filesDone;
            if (result.items.last().status == ItemResult::Status::Cancelled) {
                result.cancelled = true;
                break;
            }
        }
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
        m_commits.flush();
        // Each file was flushed before it went live; its folder's new entry is flushed here,
        // once per folder rather than once per file.
        for (const QString &folder : m_commits.touchedFolders())
            fs::syncFolder(folder);
        return result;
    }

private:
    // Hands the item's checked file to the commit queue; its result says Installed until the
    // file turns out not to go live.
    void goLiveLater(BatchResult &batch, qsizetype index, const QString &backup)
    {
        const QString target = batch.items[index].path;
        m_commits.add(
            std::move(m_ready), target, backup,
            [&batch, index, backup](const QString &error, bool backedUp) {
                ItemResult &item = batch.items[index];
                if (!error.isEmpty())
                    item = ItemResult{ItemResult::Status::Failed, item.url, item.path, error};
                else if (backedUp)
                    item.backup = backup;
            });
    }

    void configure()
    {
        curl_easy_setopt(m_curl, CURLOPT_USERAGENT, "WebCopy");
        curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Catalogue URLs are web addresses; never let one (or a redirect) read a local file or
        // speak another protocol. Proxies come from the environment, as curl reads it.
        curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // A server that accepts the connection and then sends nothing must not hold the
        // batch for ever: less than one byte a second over the whole period ends the file.
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, long(m_readTimeout.count()));
        curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L); // we are not the main thread
        curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, m_errorText);
        curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &BatchRunner::onHeader);
        curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &BatchRunner::onBody);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &BatchRunner::onTick);
        curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    }

    // Why the item cannot be fetched at all; "" when it can.
    static QString itemProblem(const WebCopyItem &item, const QString &name)
    {
        if (hasControl(item.URL))
            return QStringLiteral("The URL holds a control character");
        if (name.isEmpty())
            return QStringLiteral("The URL names no usable file");
        if (item.TargetDir.isEmpty())
            return QStringLiteral("Unable to create directory");
        return nameProblem(item.TargetDir, name);
    }

    ItemResult download(const WebCopyItem &item, int number, int count)
    {
        ItemResult result{ItemResult::Status::Failed, item.URL, {}, {}};
        m_progress = Progress{number, count, localFileName(item.URL), hostWithPort(item.URL)};
        m_progress.inFlight = {m_progress.fileName};
        m_sizeDeclared = item.expected.size >= 0;
        m_started = Clock::now();
        report(true);
        result.reason = itemProblem(item, m_progress.fileName);
        if (!result.reason.isEmpty())
            return result;
        result.path = joinPath(item.TargetDir, m_progress.fileName);

        auto sink = std::make_unique<FileSink>(item.TargetDir, result.path);
        ContentCheck check(item.expected);
        m_sink = sink.get();
        m_check = &check;
        m_statusLine.clear();
        m_refusal.clear();
        m_errorText[0] = '\0';
        const QByteArray url = requestUrl(item.URL);
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_slist *headers = conditionalHeaders(item);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
        const CURLcode code = curl_easy_perform(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        m_sink = nullptr;
        m_check = nullptr;

        if (m_cancel && code != CURLE_OK) {
            result.status = ItemResult::Status::Cancelled;
            result.reason = cancelledReason();
            return result;
        }
        result.etag = m_etag;
        result.lastModified = m_lastModified;
        if (code == CURLE_OK && headers && responseCode() == 304) {
            result.status = ItemResult::Status::UpToDate;
            return result;
        }
        result.reason = verdict(code, *sink);
        if (result.reason.isEmpty())
            result.reason = check.verdict();
        if (!result.reason.isEmpty())
            return result; // the sink's destructor removes the temporary file
        result.status = ItemResult::Status::Installed;
        result.size = sink->written();
        result.sha256 = check.sha256();
        m_ready = std::move(sink);
        return result;
    }

    static curl_slist *conditionalHeaders(const WebCopyItem &item)
    {
        curl_slist *headers = nullptr;
        if (!item.ifNoneMatch.isEmpty())
            headers = curl_slist_append(headers, "If-None-Match: " + item.ifNoneMatch);
        if (!item.ifModifiedSince.isEmpty())
            headers = curl_slist_append(headers, "If-Modified-Since: " + item.ifModifiedSince);
        return headers;
    }

    // Why the transfer cannot be committed; "" when it can.
    QString verdict(CURLcode code, const FileSink &sink) const
    {
        if (!m_refusal.isEmpty())
            return m_refusal;
        if (!sink.error().isEmpty())
            return sink.error();
        if (code == CURLE_OPERATION_TIMEDOUT && connected())
            return QStringLiteral("Read timed out.");
        if (code != CURLE_OK)
            return m_errorText[0] ? QString::fromUtf8(m_errorText)
                                  : QString::fromUtf8(curl_easy_strerror(code));
        if (responseCode() >= 300 || responseCode() < 200)
            return m_statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(responseCode())
                                          : QString::fromLatin1(m_statusLine);
        if (const QString coding = compression(); !coding.isEmpty())
            return coding;
        curl_off_t announced = -1;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0 && announced != sink.written())
            return QStringLiteral("The body ended after %1 of %2 bytes")
                .arg(sink.written())
                .arg(announced);
        return {};
    }

    // We never ask for a compressed body, so one that comes compressed anyway is refused
    // rather than saved as it came; "" for an uncompressed body.
    QString compression() const
    {
        if (m_contentEncoding.isEmpty() ||
            m_contentEncoding.compare("identity", Qt::CaseInsensitive) == 0)
            return {};
        return QStringLiteral("The server sent the file compressed (%1)")
            .arg(QString::fromLatin1(m_contentEncoding));
    }

    bool connected() const
    {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(m_curl, CURLINFO_CONNECT_TIME_T, &connectTime);
        return connectTime > 0;
    }

    long responseCode() const
    {
        long code = 0;
        curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    void report(bool force)
    {
        const Clock::time_point now = Clock::now();
        if (!force && now - m_lastReport < kProgressInterval)
            return;
        m_lastReport = now;
        const double seconds = std::chrono::duration<double>(now - m_started).count();
        m_progress.bytesPerSecond = seconds > 0 ? double(m_progress.received) / seconds : 0;
        m_progress.filesDone = m_filesDone;
        m_progress.batchReceived = m_receivedBefore + m_progress.received;
        m_progress.batchTotal = m_knownTotal > 0 ? m_knownTotal : -1;
        const double batchSeconds = std::chrono::duration<double>(now - m_batchStarted).count();
        m_progress.batchBytesPerSecond =
            batchSeconds > 0 ? double(m_progress.batchReceived) / batchSeconds : 0;
        m_report(m_progress);
    }

    // The headers kept are the final response's: redirects and proxy tunnels come first, and
    // each starts with its status line.
    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *runner = static_cast<BatchRunner *>(self);
        const QByteArray line(data, qsizetype(size * count));
        if (line.startsWith("HTTP/")) {
            runner->m_statusLine = line.trimmed();
            runner->m_etag.clear();
            runner->m_lastModified.clear();
            runner->m_contentEncoding.clear();
        } else if (QByteArray value = headerValue(line, "ETag"); !value.isEmpty()) {
            runner->m_etag = value;
        } else if (QByteArray value = headerValue(line, "Last-Modified"); !value.isEmpty()) {
            runner->m_lastModified = value;
        } else if (QByteArray value = headerValue(line, "Content-Encoding"); !value.isEmpty()) {
            runner->m_contentEncoding = value;
        }
        return size * count;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *self)
    {
        auto *runner = static_cast<BatchRunner *>(self);
        const size_t bytes = size * count;
        if (runner->m_cancel)
            return 0;
        // The body of an error status is read, so the connection stays usable, but not kept.
        const long code = runner->responseCode();
        if (code < 200 || code >= 300)
            return bytes;
        if (const QString coding = runner->compression(); !coding.isEmpty()) {
            runner->m_refusal = coding;
            return 0;
        }
        runner->m_check->add(data, qint64(bytes));
        if (runner->m_check->tooLong()) {
            runner->m_refusal = runner->m_check->verdict();
            return 0;
        }
        if (!runner->m_sink->write(data, qint64(bytes)))
            return 0; // curl ends the transfer with a write error
        runner->m_progress.received = runner->m_sink->written();
        if (runner->m_progress.total < 0) {
            curl_off_t announced = -1;
            curl_easy_getinfo(runner->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            runner->m_progress.total = announced;
            if (announced > 0 && !runner->m_sizeDeclared)
                runner->m_knownTotal += announced;
        }
        runner->report(false);
        return bytes;
    }

    // Called often by curl, also while no data arrives: the place where a cancel is noticed.
    static int onTick(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        auto *runner = static_cast<BatchRunner *>(self);
        if (runner->m_cancel)
            return 1;
        runner->report(false);
        return 0;
    }

    const std::atomic<bool> &m_cancel;
    const std::chrono::seconds m_readTimeout;
    const Report &m_report;
    CURL *m_curl = nullptr;
    FileSink *m_sink = nullptr;
    ContentCheck *m_check = nullptr;
    QByteArray m_statusLine;
    QByteArray m_etag;
    QByteArray m_lastModified;
    QByteArray m_contentEncoding;
    QString m_refusal; // why the body was refused while it arrived
    char m_errorText[CURL_ERROR_SIZE] = {};
    Progress m_progress;
    bool m_sizeDeclared = false;
    int m_filesDone = 0;
    qint64 m_receivedBefore = 0; // by the files that have ended
    qint64 m_knownTotal = 0;
    Clock::time_point m_batchStarted;
    Clock::time_point m_started;
    Clock::time_point m_lastReport;
    std::unique_ptr<FileSink> m_ready; // the last item's file, checked, to go live
    CommitQueue m_commits;
};

void throwWhileRunning(bool running)
{
    if (running)
        throw Error(QStringLiteral("The download list cannot change while a download runs"));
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

} // namespace

BatchResult runBatch(const QList<WebCopyItem> &items, const std::atomic<bool> &cancel,
                     std::chrono::seconds readTimeout,
                     const std::function<void(const Progress &)> &report)
{
    return BatchRunner(cancel, readTimeout, report).run(items);
}

WebCopy::WebCopy(QObject *parent) : Job(parent)
{
    qRegisterMetaType<Progress>();
    qRegisterMetaType<BatchResult>();
}

WebCopy::~WebCopy()
{
    waitForWorker();
}

void WebCopy::clearItems()
{
    throwWhileRunning(isRunning());
    m_items.clear();
}

void WebCopy::addItem(const WebCopyItem &item)
{
    throwWhileRunning(isRunning());
    m_items.append(item);
}

const QList<WebCopyItem> &WebCopy::items() const
{
    return m_items;
}

void WebCopy::ThreadExecute()
{
    if (isRunning())
        throw Error(QStringLiteral("A download is already running"));
    m_running = m_items;
    start();
}

void WebCopy::run()
{
    m_result = runBatch(m_running, cancelFlag(), m_readTimeout, [this](const Progress &progress) {
        post([this, progress] { emit this->progress(progress); });
    });
}

void WebCopy::finish()
{
    emit finished(std::exchange(m_result, {}));
}

void WebCopy::setReadTimeout(std::chrono::seconds timeout)
{
    m_readTimeout = timeout;
}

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

QString hostWithPort(const QString &url)
{
    const QUrl parsed(url);
    QString host = parsed.host();
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (!host.isEmpty() && parsed.port() >= 0)
        host += u':' + QString::number(parsed.port());
    return host;
}

QString cancelledReason()
{
    return QStringLiteral("Cancelled");
}

} // namespace qs::download
