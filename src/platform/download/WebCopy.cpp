#include "platform/download/WebCopy.h"

#include "platform/Error.h"
#include "platform/fs/FileSystem.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace qs::download {

namespace {

using Clock = std::chrono::steady_clock;

// About 20 updates a second; more would only load the UI thread's event queue.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// Larger than curl's 16 KiB default: fewer write calls for big files; a cancel still
// lands within one chunk.
constexpr long kReceiveBuffer = 128 * 1024;
constexpr long kMaxRedirects = 20;

std::filesystem::path toFsPath(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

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

// The body of one item on its way to disk: a temporary file beside the target, created on the
// first byte (or at the end, for an empty body) and renamed over the target only on commit().
class FileSink
{
public:
    FileSink(QString folder, QString target)
        : m_folder(std::move(folder)), m_target(std::move(target))
    {
    }
    ~FileSink() { discard(); }

    // False with error() set when the file cannot be created or written.
    bool write(const char *data, qint64 size)
    {
        if (!m_file.isOpen() && !open())
            return false;
        // A disk that fills up first takes part of a write; only the next one tells why.
        for (qint64 left = size; left > 0;) {
            const qint64 done = m_file.write(data + (size - left), left);
            if (done <= 0) {
                m_error = QStringLiteral("Cannot write the file: %1").arg(m_file.errorString());
                return false;
            }
            left -= done;
        }
        m_written += size;
        return true;
    }

    bool commit()
    {
        if (!m_file.isOpen() && !open())
            return false;
        m_file.close();
        if (m_file.error() != QFileDevice::NoError) {
            m_error = QStringLiteral("Cannot write the file: %1").arg(m_file.errorString());
            return false;
        }
        std::error_code ec;
        std::filesystem::rename(toFsPath(m_file.fileName()), toFsPath(m_target), ec);
        if (ec) {
            m_error = QStringLiteral("Cannot replace the file: %1")
                          .arg(QString::fromLocal8Bit(ec.message()));
            return false;
        }
        m_committed = true;
        return true;
    }

    // Removes the temporary file; the target is left as it was.
    void discard()
    {
        if (m_committed || m_file.fileName().isEmpty())
            return;
        m_file.close();
        m_file.remove();
        m_file.setFileName({});
    }

    qint64 written() const { return m_written; }
    const QString &error() const { return m_error; }

private:
    bool open()
    {
        if (create())
            return true;
        // Most likely the folder is missing: make it and try once more.
        try {
            if (!fs::forceDirectories(m_folder)) {
                m_error = QStringLiteral("Cannot create the folder %1").arg(m_folder);
                return false;
            }
        } catch (const Error &error) {
            m_error = error.message();
            return false;
        }
        if (create())
            return true;
        m_error = QStringLiteral("Cannot create the file: %1").arg(m_file.errorString());
        m_file.setFileName({});
        return false;
    }

    // A fresh name each try; NewOnly never opens a file (or link) that is already there.
    bool create()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const quint64 tag = QRandomGenerator::global()->generate64();
            const QString name = QStringLiteral(".download-%1.part").arg(tag, 16, 16, QChar(u'0'));
            m_file.setFileName(joinPath(m_folder, name));
            if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                return true;
        }
        return false;
    }

    QString m_folder;
    QString m_target;
    QFile m_file;
    qint64 m_written = 0;
    QString m_error;
    bool m_committed = false;
};

// Runs one batch on the worker thread with one curl handle, so connections are reused.
class BatchRunner
{
public:
    using Report = std::function<void(const Progress &)>;

    BatchRunner(const std::atomic<bool> &cancelFlag, std::chrono::seconds readTimeout,
                Report report)
        : m_cancel(cancelFlag), m_readTimeout(readTimeout), m_report(std::move(report))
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
        for (int i = 0; i < items.size(); ++i) {
            if (m_cancel) {
                result.cancelled = true;
                break;
            }
            result.items.append(download(items[i], i + 1, int(items.size())));
            if (result.items.last().reason == cancelledReason()) {
                result.cancelled = true;
                break;
            }
        }
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
        return result;
    }

private:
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

    ItemResult download(const WebCopyItem &item, int number, int count)
    {
        ItemResult result{ItemResult::Status::Failed, item.URL, {}, {}};
        m_progress = Progress{number, count, localFileName(item.URL), hostWithPort(item.URL)};
        m_started = Clock::now();
        report(true);
        if (m_progress.fileName.isEmpty()) {
            result.reason = QStringLiteral("The URL names no file");
            return result;
        }
        if (item.TargetDir.isEmpty()) {
            result.reason = QStringLiteral("Unable to create directory");
            return result;
        }
        result.path = joinPath(item.TargetDir, m_progress.fileName);

        FileSink sink(item.TargetDir, result.path);
        m_sink = &sink;
        m_statusLine.clear();
        m_errorText[0] = '\0';
        const QByteArray url = requestUrl(item.URL);
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        const CURLcode code = curl_easy_perform(m_curl);
        m_sink = nullptr;

        result.reason = verdict(code, sink);
        if (result.reason.isEmpty() && !sink.commit())
            result.reason = sink.error();
        if (result.reason.isEmpty())
            result.status = ItemResult::Status::Installed;
        return result; // the sink's destructor removes an uncommitted temporary file
    }

    // Why the transfer cannot be committed; "" when it can.
    QString verdict(CURLcode code, const FileSink &sink) const
    {
        if (m_cancel && code != CURLE_OK)
            return cancelledReason();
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
        curl_off_t announced = -1;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0 && announced != sink.written())
            return QStringLiteral("The body ended after %1 of %2 bytes")
                .arg(sink.written())
                .arg(announced);
        return {};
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
        m_report(m_progress);
    }

    // The last status line seen is the final response's: redirects and proxy tunnels
    // come first.
    static size_t onHeader(char *data, size_t size, size_t count, void *self)
    {
        auto *runner = static_cast<BatchRunner *>(self);
        const QByteArray line(data, qsizetype(size * count));
        if (line.startsWith("HTTP/"))
            runner->m_statusLine = line.trimmed();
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
        if (!runner->m_sink->write(data, qint64(bytes)))
            return 0; // curl ends the transfer with a write error
        runner->m_progress.received = runner->m_sink->written();
        if (runner->m_progress.total < 0) {
            curl_off_t announced = -1;
            curl_easy_getinfo(runner->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            runner->m_progress.total = announced;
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
    Report m_report;
    CURL *m_curl = nullptr;
    FileSink *m_sink = nullptr;
    QByteArray m_statusLine;
    char m_errorText[CURL_ERROR_SIZE] = {};
    Progress m_progress;
    Clock::time_point m_started;
    Clock::time_point m_lastReport;
};

void throwWhileRunning(bool running)
{
    if (running)
        throw Error(QStringLiteral("The download list cannot change while a download runs"));
}

} // namespace

struct WebCopy::Impl
{
    QList<WebCopyItem> items;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> cancelRequested{false};
    std::chrono::seconds readTimeout{30};

    // Progress goes from the worker to this object's thread through a queue that a timer
    // empties: waking that thread once per small file would cost more than the file.
    std::mutex pendingMutex;
    QList<Progress> pending;
    QTimer *drainTimer = nullptr; // a child of the WebCopy, so it follows it between threads

    void join()
    {
        if (worker.joinable())
            worker.join();
    }

    void post(const Progress &progress)
    {
        std::lock_guard lock(pendingMutex);
        pending.append(progress);
    }

    QList<Progress> takePending()
    {
        std::lock_guard lock(pendingMutex);
        return std::exchange(pending, {});
    }
};

WebCopy::WebCopy(QObject *parent) : QObject(parent), m_impl(std::make_unique<Impl>())
{
    qRegisterMetaType<Progress>();
    qRegisterMetaType<BatchResult>();
    m_impl->drainTimer = new QTimer(this);
    m_impl->drainTimer->setInterval(kProgressInterval);
    connect(m_impl->drainTimer, &QTimer::timeout, this, &WebCopy::deliverProgress);
}

WebCopy::~WebCopy()
{
    // A result still on its way is dropped with this object's pending events.
    m_impl->cancelRequested = true;
    m_impl->join();
}

void WebCopy::clearItems()
{
    throwWhileRunning(isRunning());
    m_impl->items.clear();
}

void WebCopy::addItem(const WebCopyItem &item)
{
    throwWhileRunning(isRunning());
    m_impl->items.append(item);
}

const QList<WebCopyItem> &WebCopy::items() const
{
    return m_impl->items;
}

void WebCopy::ThreadExecute()
{
    if (isRunning())
        throw Error(QStringLiteral("A download is already running"));
    m_impl->join(); // the previous batch's thread has ended; release it
    m_impl->cancelRequested = false;
    m_impl->running = true;
    m_impl->takePending();
    emit started();
    m_impl->drainTimer->start();
    try {
        startWorker();
    } catch (...) {
        m_impl->drainTimer->stop();
        m_impl->running = false;
        throw;
    }
}

void WebCopy::startWorker()
{
    m_impl->worker = std::thread([this, items = m_impl->items, timeout = m_impl->readTimeout] {
        BatchRunner runner(m_impl->cancelRequested, timeout,
                           [this](const Progress &progress) { m_impl->post(progress); });
        const BatchResult result = runner.run(items);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_impl->join();
                m_impl->drainTimer->stop();
                deliverProgress();
                m_impl->running = false;
                emit finished(result);
            },
            Qt::QueuedConnection);
    });
}

void WebCopy::setReadTimeout(std::chrono::seconds timeout)
{
    m_impl->readTimeout = timeout;
}

void WebCopy::deliverProgress()
{
    for (const Progress &progress : m_impl->takePending())
        emit this->progress(progress);
}

bool WebCopy::isRunning() const
{
    return m_impl->running;
}

void WebCopy::cancel()
{
    if (m_impl->running)
        m_impl->cancelRequested = true;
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
    if (rest == u"." || rest == u"..")
        return {};
    return rest.toString();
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
