#include "platform/download/WebCopy.h"

#include "platform/Error.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <optional>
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

bool hasControlCharacter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f ||
               (c.unicode() >= 0x80 && c.unicode() < 0xa0);
    });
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

// The sidecar of a part file: enough to ask the server for the rest of the same file.
struct PartRecord
{
    QString url;
    QByteArray validator; // the ETag, else the Last-Modified, of the response it came from
    qint64 bytes = 0;
};

std::optional<PartRecord> readPartRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    PartRecord record{object.value(u"url").toString(),
                      object.value(u"validator").toString().toUtf8(),
                      qint64(object.value(u"bytes").toDouble(-1))};
    if (record.url.isEmpty() || record.validator.isEmpty() || record.bytes < 0)
        return std::nullopt;
    return record;
}

void writePartRecord(const QString &path, const PartRecord &record)
{
    QJsonObject object;
    object.insert(u"url", record.url);
    object.insert(u"validator", QString::fromUtf8(record.validator));
    object.insert(u"bytes", double(record.bytes));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// "bytes 100-999/1000" -> 100; -1 when the value is not a byte range.
qint64 rangeStart(const QByteArray &contentRange)
{
    if (!contentRange.startsWith("bytes "))
        return -1;
    const QByteArray range = contentRange.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    bool ok = false;
    const qint64 start = dash > 0 ? range.left(dash).toLongLong(&ok) : -1;
    return ok ? start : -1;
}

// "HTTP/1.1 503 Service Unavailable" -> "503 Service Unavailable".
QString statusText(const QByteArray &statusLine)
{
    const qsizetype space = statusLine.indexOf(' ');
    return QString::fromLatin1(space < 0 ? statusLine : statusLine.mid(space + 1));
}

double jitter()
{
    return 0.8 + 0.4 * QRandomGenerator::global()->generateDouble();
}

// Runs one batch with one curl handle, so connections are reused.
class BatchRunner
{
public:
    using Report = std::function<void(const Progress &)>;

    BatchRunner(const std::atomic<bool> &cancelFlag, const BatchOptions &options,
                const Report &report)
        : m_cancel(cancelFlag), m_options(options), m_report(report)
    {
        m_options.retries = std::clamp(m_options.retries, 0, net::kMaxRetries);
    }

    BatchResult run(const QList<WebCopyItem> &items)
    {
        BatchResult result;
        m_curl = net::initCurl() ? curl_easy_init() : nullptr;
        if (!m_curl) {
            for (const WebCopyItem &item : items) {
                result.items.append({ItemResult::Status::Failed,
                                     item.URL,
                                     {},
                                     QStringLiteral("Cannot start the network library")});
                result.items.last().kind = net::ErrorKind::Other;
            }
            return result;
        }
        configure();
        QSet<QString> folders;
        for (const WebCopyItem &item : items)
            if (!item.TargetDir.isEmpty() && !folders.contains(item.TargetDir)) {
                folders.insert(item.TargetDir);
                removeStaleTemporaryFiles(item.TargetDir);
            }
        m_batchStarted = Clock::now();
        for (const WebCopyItem &item : items)
            m_knownTotal += std::max<qint64>(item.expected.size, 0);
        for (int i = 0; i < items.size(); ++i) {
            if (m_cancel) {
                result.cancelled = true;
                break;
            }
            result.items.append(download(items[i], i + 1, int(items.size())));
            m_receivedBefore += m_progress.received;
            ++m_filesDone;
            if (result.items.last().status == ItemResult::Status::Cancelled) {
                result.cancelled = true;
                break;
            }
        }
        curl_easy_cleanup(m_curl);
        m_curl = nullptr;
        // Each file was flushed before it went live; its folder's new entry is flushed here,
        // once per folder rather than once per file.
        for (const QString &folder : std::as_const(m_touchedFolders))
            fs::syncFolder(folder);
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
        curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, long(m_options.readTimeout.count()));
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
        if (hasControlCharacter(item.URL))
            return QStringLiteral("The URL holds a control character");
        if (name.isEmpty())
            return QStringLiteral("The URL names no usable file");
        if (item.TargetDir.isEmpty())
            return QStringLiteral("Unable to create directory");
        return nameProblem(item.TargetDir, name);
    }

    // One file, with its retries.
    ItemResult download(const WebCopyItem &item, int number, int count)
    {
        ItemResult result{ItemResult::Status::Failed, item.URL, {}, {}};
        m_progress = Progress{number, count, localFileName(item.URL), hostWithPort(item.URL)};
        m_progress.inFlight = {m_progress.fileName};
        m_sizeDeclared = item.expected.size >= 0;
        m_totalCounted = false;
        m_started = Clock::now();
        report(true);
        result.reason = itemProblem(item, m_progress.fileName);
        if (!result.reason.isEmpty()) {
            result.kind = net::ErrorKind::Other;
            return result;
        }
        result.path = joinPath(item.TargetDir, m_progress.fileName);
        const QString sidecar = joinPath(item.TargetDir, partSidecarName(m_progress.fileName));

        FileSink sink(item.TargetDir, result.path, partFileName(m_progress.fileName));
        ContentCheck check(item.expected);
        m_sink = &sink;
        m_check = &check;
        Resume resume = resumeEarlierRun(item, sidecar, sink, check);
        // A failure after bytes that came from an earlier response may come from those bytes:
        // such a file is tried once more from the start.
        bool startedOver = false;
        for (int retry = 0;; ++retry) {
            const net::Failure failure = attempt(item, resume);
            if (failure.kind == net::ErrorKind::Cancelled || (m_cancel && failure.failed())) {
                keepOrDiscard(sink, sidecar, resume);
                result.status = ItemResult::Status::Cancelled;
                result.reason = cancelledReason();
                result.kind = net::ErrorKind::Cancelled;
                break;
            }
            result.etag = m_etag;
            result.lastModified = m_lastModified;
            if (!failure.failed() && m_notModified) {
                discardPart(sink, sidecar);
                result.status = ItemResult::Status::UpToDate;
                break;
            }
            if (m_wrongRange && !startedOver) {
                // The server answered a range request with other bytes: start over at once.
                startedOver = true;
                --retry;
                startOver(sink, check, resume);
                continue;
            }
            net::Failure verdict = failure;
            if (!verdict.failed()) {
                if (const QString mismatch = check.verdict(); !mismatch.isEmpty())
                    verdict = {net::ErrorKind::Checksum, mismatch};
            }
            if (verdict.kind == net::ErrorKind::Checksum && resume.fromEarlier && !startedOver &&
                retry < m_options.retries) {
                startedOver = true;
                startOver(sink, check, resume);
                continue;
            }
            if (!verdict.failed() && !sink.commit(item.backupPath))
                verdict = {net::ErrorKind::Write, sink.error()};
            if (!verdict.failed()) {
                QFile::remove(sidecar);
                result.status = ItemResult::Status::Installed;
                result.size = sink.written();
                result.sha256 = check.sha256();
                if (sink.backedUp()) {
                    result.backup = item.backupPath;
                    m_touchedFolders.insert(QFileInfo(item.backupPath).path());
                }
                m_touchedFolders.insert(item.TargetDir);
                break;
            }
            const bool again = net::isTransient(verdict) && retry < m_options.retries;
            if (!again) {
                if (net::isTransient(verdict))
                    keepOrDiscard(sink, sidecar, resume);
                else
                    discardPart(sink, sidecar);
                result.reason = verdict.text;
                result.kind = verdict.kind;
                break;
            }
            // Go on where the body stopped when the server can tell it is the same file.
            if (sink.written() > 0 && !m_validator.isEmpty() && sink.error().isEmpty()) {
                resume.offset = sink.written();
                resume.validator = m_validator;
                resume.fromEarlier = true;
            } else {
                startOver(sink, check, resume);
            }
            if (!waitBeforeRetry(retry + 1, verdict)) {
                keepOrDiscard(sink, sidecar, resume);
                result.status = ItemResult::Status::Cancelled;
                result.reason = cancelledReason();
                result.kind = net::ErrorKind::Cancelled;
                break;
            }
        }
        m_sink = nullptr;
        m_check = nullptr;
        return result;
    }

    // Where the next request starts, and what the server must still call the file.
    struct Resume
    {
        qint64 offset = 0;
        QByteArray validator;
        bool fromEarlier = false; // some bytes kept came from an earlier response
        QString sidecar;
    };

    // Takes up the part file an earlier run left, when its sidecar names this URL; any other
    // part file under the name is removed.
    Resume resumeEarlierRun(const WebCopyItem &item, const QString &sidecar, FileSink &sink,
                            ContentCheck &check)
    {
        Resume resume;
        resume.sidecar = sidecar;
        const QString part = joinPath(item.TargetDir, partFileName(m_progress.fileName));
        const std::optional<PartRecord> record = readPartRecord(sidecar);
        const qint64 size = QFileInfo(part).size();
        if (record && record->url == item.URL && size > 0) {
            // The bytes after the last count the sidecar was given may not have reached the
            // disk before a power cut; the file's own size is used when the count is older.
            const qint64 offset = record->bytes > 0 ? std::min(record->bytes, size) : size;
            if (sink.resume(offset) && feedCheck(check, part, offset)) {
                resume.offset = offset;
                resume.validator = record->validator;
                resume.fromEarlier = true;
                m_progress.received = offset;
                return resume;
            }
            sink.restart();
            check.reset();
            return resume;
        }
        if (record || QFileInfo::exists(sidecar))
            QFile::remove(sidecar);
        std::error_code ec;
        const auto status =
            std::filesystem::symlink_status(std::filesystem::path(part.toStdU16String()), ec);
        if (!ec && status.type() == std::filesystem::file_type::regular)
            QFile::remove(part);
        return resume;
    }

    // Hashes the kept bytes once, read back from the part file, before the rest arrives.
    static bool feedCheck(ContentCheck &check, const QString &part, qint64 bytes)
    {
        QFile file(part);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        qint64 left = bytes;
        while (left > 0) {
            const qint64 got = file.read(buffer.data(), std::min<qint64>(left, buffer.size()));
            if (got <= 0)
                return false;
            check.add(buffer.constData(), got);
            left -= got;
        }
        return true;
    }

    void startOver(FileSink &sink, ContentCheck &check, Resume &resume)
    {
        sink.restart();
        check.reset();
        QFile::remove(resume.sidecar);
        resume.offset = 0;
        resume.validator.clear();
        resume.fromEarlier = false;
        m_progress.received = 0;
    }

    // A file that broke off is kept for a later run when the server gave a validator to
    // resume it with; otherwise it goes.
    void keepOrDiscard(FileSink &sink, const QString &sidecar, const Resume &resume)
    {
        const QByteArray validator = m_validator.isEmpty() ? resume.validator : m_validator;
        // Only a file under its part name can be found again.
        if (sink.written() > 0 && !validator.isEmpty() && sink.error().isEmpty() &&
            sink.partPath().endsWith(u'/' + partFileName(m_progress.fileName))) {
            sink.keep();
            writePartRecord(sidecar, {m_itemUrl, validator, sink.written()});
            return;
        }
        discardPart(sink, sidecar);
    }

    static void discardPart(FileSink &sink, const QString &sidecar)
    {
        sink.discard();
        QFile::remove(sidecar);
    }

    // Waits before retry number `retry`, telling why; false when a cancel came meanwhile.
    bool waitBeforeRetry(int retry, const net::Failure &failure)
    {
        std::chrono::milliseconds wait =
            net::retryAfter(m_retryAfter, std::chrono::system_clock::now());
        if (wait.count() < 0)
            wait = net::backoff(retry, jitter());
        const QString why =
            failure.kind == net::ErrorKind::HttpStatus ? statusText(m_statusLine) : failure.text;
        const long long seconds = std::max<long long>(1, std::llround(wait.count() / 1000.0));
        m_progress.note =
            QStringLiteral("retrying in %1 s (%2)").arg(QString::number(seconds), why);
        report(true);
        const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              wait * std::max(m_options.waitScale, 0.0));
        while (!m_cancel && Clock::now() < until)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
        m_progress.note.clear();
        report(true);
        return !m_cancel;
    }

    // One request: the whole file, or the rest of it after `resume.offset` bytes.
    net::Failure attempt(const WebCopyItem &item, const Resume &resume)
    {
        m_itemUrl = item.URL;
        m_statusLine.clear();
        m_refusal = {};
        m_errorText[0] = '\0';
        m_retryAfter.clear();
        m_contentRange.clear();
        m_validator.clear();
        m_bodyStarted = false;
        m_sidecarDue = false;
        m_bodyOffset = resume.offset;
        m_wrongRange = false;
        m_notModified = false;
        m_resume = &resume;
        m_progress.total = -1;
        const QByteArray url = requestUrl(item.URL);
        curl_easy_setopt(m_curl, CURLOPT_URL, url.constData());
        curl_slist *headers = resume.offset > 0 ? rangeHeaders(resume) : conditionalHeaders(item);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, headers);
        const CURLcode code = curl_easy_perform(m_curl);
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);
        if (code == CURLE_OK && !m_bodyStarted && responseCode() >= 200 && responseCode() < 300)
            beginBody(); // an empty body
        m_resume = nullptr;
        if (m_cancel && code != CURLE_OK)
            return {net::ErrorKind::Cancelled, cancelledReason()};
        if (code == CURLE_OK && headers && resume.offset == 0 && responseCode() == 304) {
            m_notModified = true;
            return {};
        }
        if (responseCode() == 416 && resume.offset > 0)
            m_wrongRange = true;
        return failureOf(code);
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

    static curl_slist *rangeHeaders(const Resume &resume)
    {
        curl_slist *headers = nullptr;
        headers =
            curl_slist_append(headers, "Range: bytes=" + QByteArray::number(resume.offset) + "-");
        headers = curl_slist_append(headers, "If-Range: " + resume.validator);
        return headers;
    }

    // Why the transfer cannot be committed; no failure when it can.
    net::Failure failureOf(CURLcode code) const
    {
        using net::ErrorKind;
        if (m_refusal.failed())
            return m_refusal;
        if (!m_sink->error().isEmpty())
            return {ErrorKind::Write, m_sink->error()};
        if (m_wrongRange)
            return {ErrorKind::Other, QStringLiteral("The server sent another part of the file")};
        if (code == CURLE_OPERATION_TIMEDOUT && connected())
            return {ErrorKind::ReadTimeout, QStringLiteral("Read timed out.")};
        if (code != CURLE_OK)
            return {net::kindOfCurlCode(code, connected()),
                    m_errorText[0] ? QString::fromUtf8(m_errorText)
                                   : QString::fromUtf8(curl_easy_strerror(code))};
        const long status = responseCode();
        if (status >= 300 || status < 200)
            return {ErrorKind::HttpStatus,
                    m_statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                                           : QString::fromLatin1(m_statusLine),
                    int(status)};
        if (const QString coding = compression(); !coding.isEmpty())
            return {ErrorKind::Other, coding};
        curl_off_t announced = -1;
        curl_easy_getinfo(m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        const qint64 got = m_sink->written() - m_bodyOffset;
        if (announced >= 0 && announced != got)
            return {ErrorKind::CutBody, QStringLiteral("The body ended after %1 of %2 bytes")
                                            .arg(m_sink->written())
                                            .arg(announced + m_bodyOffset)};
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
            runner->m_retryAfter.clear();
            runner->m_contentRange.clear();
        } else if (QByteArray value = headerValue(line, "ETag"); !value.isEmpty()) {
            runner->m_etag = value;
        } else if (QByteArray value = headerValue(line, "Last-Modified"); !value.isEmpty()) {
            runner->m_lastModified = value;
        } else if (QByteArray value = headerValue(line, "Content-Encoding"); !value.isEmpty()) {
            runner->m_contentEncoding = value;
        } else if (QByteArray value = headerValue(line, "Retry-After"); !value.isEmpty()) {
            runner->m_retryAfter = value;
        } else if (QByteArray value = headerValue(line, "Content-Range"); !value.isEmpty()) {
            runner->m_contentRange = value;
        }
        return size * count;
    }

    // The first bytes of a successful response: decides whether they follow the kept ones.
    // False when the response must not be used.
    bool beginBody()
    {
        m_bodyStarted = true;
        const long code = responseCode();
        const qint64 offset = m_resume ? m_resume->offset : 0;
        if (code == 206) {
            if (offset == 0 || rangeStart(m_contentRange) != offset) {
                m_wrongRange = true;
                return false;
            }
        } else if (m_sink->written() > 0) {
            // The whole file came instead of the rest (the file changed, or ranges are not
            // served): it starts over.
            m_sink->restart();
            m_check->reset();
            QFile::remove(m_resume->sidecar);
        }
        m_bodyOffset = m_sink->written();
        m_validator = m_etag.isEmpty() ? m_lastModified : m_etag;
        // Written after the first bytes, once the folder surely exists.
        m_sidecarDue = !m_validator.isEmpty();
        return true;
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
            runner->m_refusal = {net::ErrorKind::Other, coding};
            return 0;
        }
        if (!runner->m_bodyStarted && !runner->beginBody())
            return 0;
        runner->m_check->add(data, qint64(bytes));
        if (runner->m_check->tooLong()) {
            runner->m_refusal = {net::ErrorKind::Checksum, runner->m_check->verdict()};
            return 0;
        }
        if (!runner->m_sink->write(data, qint64(bytes)))
            return 0; // curl ends the transfer with a write error
        if (runner->m_sidecarDue) {
            runner->m_sidecarDue = false;
            writePartRecord(runner->m_resume->sidecar,
                            {runner->m_itemUrl, runner->m_validator, runner->m_bodyOffset});
        }
        runner->m_progress.received = runner->m_sink->written();
        if (runner->m_progress.total < 0) {
            curl_off_t announced = -1;
            curl_easy_getinfo(runner->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            if (announced >= 0)
                announced += runner->m_bodyOffset;
            runner->m_progress.total = announced;
            if (announced > 0 && !runner->m_sizeDeclared && !runner->m_totalCounted) {
                runner->m_knownTotal += announced;
                runner->m_totalCounted = true;
            }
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
    BatchOptions m_options;
    const Report &m_report;
    CURL *m_curl = nullptr;
    FileSink *m_sink = nullptr;
    ContentCheck *m_check = nullptr;
    const Resume *m_resume = nullptr;
    QString m_itemUrl;
    QByteArray m_statusLine;
    QByteArray m_etag;
    QByteArray m_lastModified;
    QByteArray m_contentEncoding;
    QByteArray m_retryAfter;
    QByteArray m_contentRange;
    QByteArray m_validator;  // of the response whose body is being written
    qint64 m_bodyOffset = 0; // the bytes kept before this response's body
    bool m_bodyStarted = false;
    bool m_sidecarDue = false;
    bool m_wrongRange = false;
    bool m_notModified = false;
    bool m_totalCounted = false;
    net::Failure m_refusal; // why the body was refused while it arrived
    char m_errorText[CURL_ERROR_SIZE] = {};
    Progress m_progress;
    bool m_sizeDeclared = false;
    int m_filesDone = 0;
    qint64 m_receivedBefore = 0; // by the files that have ended
    qint64 m_knownTotal = 0;
    Clock::time_point m_batchStarted;
    Clock::time_point m_started;
    Clock::time_point m_lastReport;
    QSet<QString> m_touchedFolders;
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
                     const BatchOptions &options,
                     const std::function<void(const Progress &)> &report)
{
    return BatchRunner(cancel, options, report).run(items);
}

QString partFileName(const QString &name)
{
    return u'.' + name + QStringLiteral(".part");
}

QString partSidecarName(const QString &name)
{
    return partFileName(name) + QStringLiteral(".json");
}

void removeStaleTemporaryFiles(const QString &folder)
{
    constexpr qint64 kStaleDays = 7;
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-kStaleDays);
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral(".*.part"), QStringLiteral(".*.part.json")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        if (!entry.isSymLink() && entry.lastModified().toUTC() < before)
            QFile::remove(entry.filePath());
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
    m_result = runBatch(m_running, cancelFlag(), m_options, [this](const Progress &progress) {
        post([this, progress] { emit this->progress(progress); });
    });
}

void WebCopy::finish()
{
    emit finished(std::exchange(m_result, {}));
}

void WebCopy::setReadTimeout(std::chrono::seconds timeout)
{
    m_options.readTimeout = timeout;
}

void WebCopy::setRetries(int retries)
{
    m_options.retries = retries;
}

void WebCopy::setRetryWaitScale(double scale)
{
    m_options.waitScale = scale;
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
        name.contains(u'\\') || hasControlCharacter(name))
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
