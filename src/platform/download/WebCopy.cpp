#include "platform/download/WebCopy.h"

#include "platform/Error.h"
#include "platform/download/FileSink.h"
#include "platform/fs/FileSystem.h"
#include "platform/net/Net.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qs::download {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxJobs = 16;
constexpr qint64 kSidecarAfter = 64 * 1024;

// About 20 updates a second; more would only load the UI thread's event queue.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// Larger than curl's 16 KiB default: fewer write calls for big files; a cancel still
// lands within one chunk.
constexpr long kReceiveBuffer = 128 * 1024;
constexpr long kMaxRedirects = 20;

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
    qint64 bytes = 0;     // how many are surely on the disk
    QString boot = {};    // the system start it was written in
    QString part = {};    // the part file's name in its folder
};

// Removes the file unless it is a link or folder: a name in the download folder that this
// program did not make is left alone.
void removeRegularFile(const QString &path)
{
    std::error_code ec;
    const auto status =
        std::filesystem::symlink_status(std::filesystem::path(path.toStdU16String()), ec);
    if (!ec && status.type() == std::filesystem::file_type::regular)
        QFile::remove(path);
}

// A part file name a sidecar may name: a plain hidden name of this program's.
bool isPartName(const QString &name)
{
    return isTemporaryName(name) && name.endsWith(QLatin1String(".part")) &&
           !name.contains(u'/') && !name.contains(u'\\');
}

// Tells one system start from another; "" where the system does not say.
QString bootId()
{
    static const QString id = [] {
        QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                              : QString();
    }();
    return id;
}

std::optional<PartRecord> readPartRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    PartRecord record{
        object.value(u"url").toString(), object.value(u"validator").toString().toUtf8(),
        qint64(object.value(u"bytes").toDouble(-1)), object.value(u"boot").toString(),
        object.value(u"part").toString()};
    if (!record.part.isEmpty() && !isPartName(record.part))
        return std::nullopt;
    if (record.url.isEmpty() || record.validator.isEmpty() || record.bytes < 0)
        return std::nullopt;
    return record;
}

// True when the sidecar is on the disk whole. One that cannot be written only means the part
// file cannot be resumed: the download goes on, and no older sidecar is left to mislead.
bool writePartRecord(const QString &path, const PartRecord &record)
{
    QJsonObject object;
    object.insert(u"url", record.url);
    object.insert(u"validator", QString::fromUtf8(record.validator));
    object.insert(u"bytes", double(record.bytes));
    object.insert(u"boot", bootId());
    object.insert(u"part", record.part);
    if (fs::writeFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact))
            .isEmpty())
        return true;
    QFile::remove(path);
    return false;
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

class BatchRunner;

// Where the next request of a file starts, and what the server must still call the file.
struct Resume
{
    qint64 offset = 0;
    QByteArray validator;
    bool fromEarlier = false; // some bytes kept came from an earlier response
    QString sidecar;
};

// One file of a batch with its tries: its temporary file, its check and the state of its
// current request. The runner gives it a curl handle for each try.
class ItemTransfer
{
public:
    enum class Next
    {
        Done,   // result() is final
        Again,  // try again after retryWait()
        Commit, // complete and checked: commit() makes it live
    };

    ItemTransfer(BatchRunner &runner, const WebCopyItem &item, int index);
    ~ItemTransfer() { curl_slist_free_all(m_headers); }
    ItemTransfer(const ItemTransfer &) = delete;
    ItemTransfer &operator=(const ItemTransfer &) = delete;

    // Checks the item and takes up an earlier run's part file. False when the item ended
    // already, without a request.
    bool begin();
    // Sets `curl` up for the next request.
    void prepare(CURL *curl);
    // After the request ended with `code`.
    Next finish(CURLcode code);
    // Ends a file that waits for its next try, or whose request was stopped, as cancelled.
    void cancelNow();
    // Flushes the file to the disk and makes it live; may run on another thread.
    Next commit();
    // Before commit(): the file exists, and its data is on the disk already (a flush of the
    // whole file system came after its last write), so commit() need not flush it again.
    void markSynced();
    // The temporary file's folder, for flushing its file system.
    QString folder() const { return m_item.TargetDir; }

    const ItemResult &result() const { return m_result; }
    std::chrono::milliseconds retryWait() const { return m_retryWait; }
    const QString &note() const { return m_note; }
    int index() const { return m_index; }
    const QString &fileName() const { return m_fileName; }
    const QString &host() const { return m_host; }
    qint64 received() const { return m_received; }
    qint64 total() const { return m_total; }
    Clock::time_point startedAt() const { return m_startedAt; }

private:
    bool cancelled() const;
    net::Failure failureOf(CURLcode code) const;
    QString compression() const;
    bool connected() const;
    bool overran() const;
    long responseCode() const;
    bool beginBody();
    void resumeEarlierRun();
    static bool feedCheck(ContentCheck &check, const QString &part, qint64 bytes);
    void startOver();
    void removeSidecar();
    void keepOrDiscard();
    void discardPart();
    Next done(ItemResult::Status status);
    Next failed(const net::Failure &failure);
    curl_slist *conditionalHeaders() const;
    curl_slist *rangeHeaders() const;

    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static int onTick(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    BatchRunner &m_runner;
    const WebCopyItem &m_item;
    const int m_index;
    const QString m_fileName;
    const QString m_host;
    ItemResult m_result;
    std::optional<FileSink> m_sink;
    ContentCheck m_check;
    Resume m_resume;
    int m_retry = 0;
    // A failure after bytes that came from an earlier response may come from those bytes:
    // such a file is tried once more from the start.
    bool m_startedOver = false;
    std::chrono::milliseconds m_retryWait{0};
    QString m_note;
    qint64 m_received = 0;
    qint64 m_total = -1;
    bool m_totalCounted = false;
    Clock::time_point m_startedAt = Clock::now();

    // The current request.
    CURL *m_curl = nullptr;
    Clock::time_point m_requestStarted;
    QByteArray m_url;
    curl_slist *m_headers = nullptr;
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
    bool m_sidecarOnDisk = false;
    bool m_wrongRange = false;
    net::Failure m_refusal; // why the body was refused while it arrived
    char m_errorText[CURL_ERROR_SIZE] = {};
};

// Runs one batch: one file after another over one connection-reusing curl handle, or up to N
// at once on a curl multi handle.
class BatchRunner
{
public:
    using Report = std::function<void(const Progress &)>;

    BatchRunner(const std::atomic<bool> &cancelFlag, const BatchOptions &options,
                const Report &report)
        : m_cancel(cancelFlag), m_options(options), m_report(report)
    {
        m_options.retries = std::clamp(m_options.retries, 0, net::kMaxRetries);
        m_options.jobs = std::clamp(m_options.jobs, 1, kMaxJobs);
        m_options.timeout = std::max(m_options.timeout, std::chrono::milliseconds(0));
    }

    BatchResult run(const QList<WebCopyItem> &items)
    {
        BatchResult result;
        if (!net::initCurl()) {
            for (const WebCopyItem &item : items) {
                result.items.append({ItemResult::Status::Failed,
                                     item.URL,
                                     {},
                                     QStringLiteral("Cannot start the network library")});
                result.items.last().kind = net::ErrorKind::Other;
            }
            return result;
        }
        QSet<QString> folders;
        for (const WebCopyItem &item : items)
            if (!item.TargetDir.isEmpty() && !folders.contains(item.TargetDir)) {
                folders.insert(item.TargetDir);
                for (const QString &name : removeStaleTemporaryFiles(item.TargetDir))
                    m_leftovers.insert(joinPath(item.TargetDir, name));
            }
        m_batchStarted = Clock::now();
        m_fileCount = int(items.size());
        for (const WebCopyItem &item : items)
            m_knownTotal += std::max<qint64>(item.expected.size, 0);
        result = m_options.jobs > 1 ? runParallel(items) : runSequential(items);
        // Each file was flushed before it went live; its folder's new entry is flushed here,
        // once per folder rather than once per file.
        for (const QString &folder : std::as_const(m_touchedFolders))
            fs::syncFolder(folder);
        return result;
    }

    bool cancelled() const { return m_cancel; }
    const BatchOptions &options() const { return m_options; }
    // A host that could not be reached even after the retries of one file is not waited for
    // again by the next: with a mirror down, a pack of hundreds of files would otherwise
    // spend minutes per file before it fails.
    void noteFailure(const net::Failure &failure, const QString &host)
    {
        if (failure.kind != net::ErrorKind::Connect && failure.kind != net::ErrorKind::Timeout)
            return;
        std::lock_guard lock(m_touchedMutex);
        m_unreachableHosts.insert(host);
    }
    bool unreachable(const net::Failure &failure, const QString &host)
    {
        if (failure.kind != net::ErrorKind::Connect && failure.kind != net::ErrorKind::Timeout)
            return false;
        std::lock_guard lock(m_touchedMutex);
        return m_unreachableHosts.contains(host);
    }
    void addKnownTotal(qint64 bytes) { m_knownTotal += bytes; }
    void touch(const QString &folder)
    {
        std::lock_guard lock(m_touchedMutex);
        m_touchedFolders.insert(folder);
    }
    void tick()
    {
        // A file waiting to go live does not wait for a long download after it.
        if (m_ready && m_ready->waitedTooLong())
            m_ready->goLive(*m_sequentialResult);
        report(false);
    }
    // True when the batch began with this temporary file in place.
    bool leftover(const QString &path) const { return m_leftovers.contains(path); }

    CURL *newHandle() const
    {
        CURL *curl = curl_easy_init();
        if (!curl)
            return nullptr;
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "WebCopy");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Catalogue URLs are web addresses; never let one (or a redirect) read a local file or
        // speak another protocol. Proxies come from the environment, as curl reads it.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        net::useEnvironment(curl);
        // A server that accepts the connection and then sends nothing must not hold the
        // batch for ever: less than one byte a second over the whole period ends the file.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_options.readTimeout.count()));
        // Nor one that trickles a few bytes a second: every request ends within the limit.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_options.timeout.count()));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // we are not the main thread
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        return curl;
    }

private:
    BatchResult runSequential(const QList<WebCopyItem> &items)
    {
        BatchResult result;
        CURL *curl = newHandle();
        ReadyFiles ready(*this);
        m_ready = &ready;
        m_sequentialResult = &result;
        for (int i = 0; i < items.size(); ++i) {
            if (m_cancel) {
                result.cancelled = true;
                break;
            }
            auto transfer = std::make_unique<ItemTransfer>(*this, items[i], i);
            m_inFlight = {transfer.get()};
            report(true);
            bool checked = false;
            if (!curl) {
                result.items.append({ItemResult::Status::Failed,
                                     items[i].URL,
                                     {},
                                     QStringLiteral("Cannot start the network library")});
            } else if (transfer->begin()) {
                for (;;) {
                    transfer->prepare(curl);
                    const ItemTransfer::Next next = transfer->finish(curl_easy_perform(curl));
                    checked = next == ItemTransfer::Next::Commit;
                    if (next != ItemTransfer::Next::Again)
                        break;
                    if (!waitFor(*transfer)) {
                        transfer->cancelNow();
                        break;
                    }
                }
            }
            m_inFlight.clear();
            if (curl)
                result.items.append(transfer->result());
            m_receivedDone += transfer->received();
            ++m_filesDone;
            if (checked)
                ready.add(std::move(transfer), result.items.size() - 1, result);
            else
                itemEnded(result.items.size() - 1, result.items.last());
            if (result.items.last().status == ItemResult::Status::Cancelled) {
                result.cancelled = true;
                break;
            }
        }
        ready.goLive(result);
        m_ready = nullptr;
        m_sequentialResult = nullptr;
        if (curl)
            curl_easy_cleanup(curl);
        return result;
    }

    void itemEnded(qsizetype index, const ItemResult &item) const
    {
        if (m_options.itemEnded)
            m_options.itemEnded(index, item);
    }

    // Complete, checked files waiting to go live together. Flushing each small file to the
    // disk on its own costs more than fetching it; a group costs one flush of the file system,
    // after which each file is renamed over its target in list order. Nothing goes live
    // before its data is on the disk: where the file system cannot be flushed whole, each
    // file's commit flushes it.
    class ReadyFiles
    {
    public:
        explicit ReadyFiles(const BatchRunner &runner) : m_runner(runner) {}

        void add(std::unique_ptr<ItemTransfer> transfer, qsizetype index, BatchResult &result)
        {
            m_bytes += transfer->received();
            if (m_files.empty())
                m_since = Clock::now();
            m_files.emplace_back(std::move(transfer), index);
            if (m_files.size() >= kMaxFiles || m_bytes >= kMaxBytes || waitedTooLong())
                goLive(result);
        }

        // True once the first waiting file has waited long enough to be told as done.
        bool waitedTooLong() const
        {
            return !m_files.empty() && Clock::now() - m_since >= kMaxWait;
        }

        // Makes every waiting file live and puts its final result in place.
        void goLive(BatchResult &result)
        {
            if (m_files.empty())
                return;
            if (fs::syncFileSystem(m_files.front().first->folder()).isEmpty()) {
                for (auto &[transfer, index] : m_files)
                    transfer->markSynced();
            }
            for (auto &[transfer, index] : m_files) {
                transfer->commit();
                result.items[index] = transfer->result();
                m_runner.itemEnded(index, result.items[index]);
            }
            m_files.clear();
            m_bytes = 0;
        }

    private:
        // A group this large goes live without waiting for more: a cancel or a crash loses
        // little work, and a file does not wait long before it is in place.
        static constexpr size_t kMaxFiles = 64;
        static constexpr qint64 kMaxBytes = 64LL << 20;
        static constexpr auto kMaxWait = std::chrono::milliseconds(500);
        Clock::time_point m_since;
        const BatchRunner &m_runner;
        std::vector<std::pair<std::unique_ptr<ItemTransfer>, qsizetype>> m_files;
        qint64 m_bytes = 0;
    };

    // The wait before a file's next try, telling why; false when a cancel came meanwhile.
    bool waitFor(const ItemTransfer &transfer)
    {
        if (transfer.retryWait().count() <= 0)
            return !m_cancel;
        m_note = transfer.note();
        report(true);
        const auto until = Clock::now() + scaled(transfer.retryWait());
        while (!m_cancel && Clock::now() < until)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
        m_note.clear();
        report(true);
        return !m_cancel;
    }

    Clock::duration scaled(std::chrono::milliseconds wait) const
    {
        return std::chrono::duration_cast<Clock::duration>(wait *
                                                           std::max(m_options.waitScale, 0.0));
    }

    BatchResult runParallel(const QList<WebCopyItem> &items)
    {
        BatchResult result;
        CURLM *multi = curl_multi_init();
        if (!multi) {
            for (const WebCopyItem &item : items)
                result.items.append({ItemResult::Status::Failed,
                                     item.URL,
                                     {},
                                     QStringLiteral("Cannot start the network library")});
            return result;
        }
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(m_options.jobs));
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
        std::vector<std::unique_ptr<ItemTransfer>> transfers;
        std::vector<CURL *> idle;
        std::map<CURL *, ItemTransfer *> running;
        std::vector<std::pair<Clock::time_point, ItemTransfer *>> waiting;
        // Checked files waiting to go live together, as one after another (ReadyFiles); their
        // places in `active` are free already.
        std::vector<ItemTransfer *> ready;
        qint64 readyBytes = 0;
        Clock::time_point readySince;
        int active = 0; // running or waiting for its next try

        const auto launch = [&](ItemTransfer &transfer) {
            CURL *curl = nullptr;
            if (!idle.empty()) {
                curl = idle.back();
                idle.pop_back();
            } else {
                curl = newHandle();
            }
            if (!curl)
                return false;
            transfer.prepare(curl);
            running[curl] = &transfer;
            curl_multi_add_handle(multi, curl);
            return true;
        };
        const auto finishEnd = [&](ItemTransfer &transfer) {
            itemEnded(transfer.index(), transfer.result());
            m_inFlight.removeOne(&transfer); // a file that waited to go live left it before
            m_receivedDone += transfer.received();
            ++m_filesDone;
            report(true);
        };
        const auto end = [&](ItemTransfer &transfer) {
            --active;
            finishEnd(transfer);
        };
        const auto goLive = [&] {
            if (ready.empty())
                return;
            if (fs::syncFileSystem(ready.front()->folder()).isEmpty()) {
                for (ItemTransfer *transfer : ready)
                    transfer->markSynced();
            }
            for (ItemTransfer *transfer : ready) {
                transfer->commit();
                finishEnd(*transfer);
            }
            ready.clear();
            readyBytes = 0;
        };

        while (!m_cancel) {
            while (active < m_options.jobs && transfers.size() < size_t(items.size())) {
                const int index = int(transfers.size());
                // A file whose target another file in flight (or waiting to go live) has too
                // waits for that one: both would write the same part file.
                const QString target =
                    joinPath(items[index].TargetDir, localFileName(items[index].URL));
                const auto sameTarget = [&](const ItemTransfer *other) {
                    return !other->result().path.isEmpty() && other->result().path == target;
                };
                if (std::any_of(m_inFlight.begin(), m_inFlight.end(), sameTarget) ||
                    std::any_of(ready.begin(), ready.end(), sameTarget))
                    break;
                transfers.push_back(std::make_unique<ItemTransfer>(*this, items[index], index));
                ItemTransfer &transfer = *transfers.back();
                ++active;
                m_inFlight.append(&transfer);
                report(true);
                if (!transfer.begin()) {
                    end(transfer);
                } else if (!launch(transfer)) {
                    transfer.cancelNow();
                    end(transfer);
                }
            }
            const Clock::time_point now = Clock::now();
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (it->first > now) {
                    ++it;
                    continue;
                }
                ItemTransfer &transfer = *it->second;
                it = waiting.erase(it);
                if (!launch(transfer)) {
                    transfer.cancelNow();
                    end(transfer);
                }
            }
            if (active == 0 && transfers.size() == size_t(items.size()))
                break;

            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int queued = 0;
            bool ended = false;
            while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
                ended = true;
                if (message->msg != CURLMSG_DONE)
                    continue;
                CURL *curl = message->easy_handle;
                const CURLcode code = message->data.result;
                ItemTransfer &transfer = *running.at(curl);
                running.erase(curl);
                curl_multi_remove_handle(multi, curl);
                idle.push_back(curl);
                const ItemTransfer::Next next = transfer.finish(code);
                if (next == ItemTransfer::Next::Done) {
                    end(transfer);
                } else if (next == ItemTransfer::Next::Commit) {
                    --active; // the next file may start while this one waits to go live
                    m_inFlight.removeOne(&transfer);
                    if (ready.empty())
                        readySince = Clock::now();
                    ready.push_back(&transfer);
                    readyBytes += transfer.received();
                } else {
                    waiting.emplace_back(Clock::now() + scaled(transfer.retryWait()), &transfer);
                    if (transfer.retryWait().count() > 0) {
                        m_note = transfer.note();
                        report(true);
                    }
                }
            }
            // Go live when nothing else runs, or the group is large or has waited long.
            if (!ready.empty() &&
                (active == 0 || ready.size() >= 64 || readyBytes >= (64LL << 20) ||
                 Clock::now() - readySince >= std::chrono::milliseconds(500))) {
                goLive();
                ended = true;
            }
            if (waiting.empty())
                m_note.clear();
            if (ended)
                continue; // the next files start at once
            auto timeout = std::chrono::milliseconds(50);
            for (const auto &entry : waiting)
                timeout =
                    std::min(timeout, std::chrono::ceil<std::chrono::milliseconds>(std::max(
                                          entry.first - Clock::now(), Clock::duration::zero())));
            if (!running.empty() || !ready.empty() || timeout.count() > 0)
                curl_multi_poll(multi, nullptr, 0, int(timeout.count()), nullptr);
            report(false);
        }

        // Files that arrived whole go live, also after a cancel; whatever runs or waits ends.
        goLive();
        for (auto &[curl, transfer] : running) {
            curl_multi_remove_handle(multi, curl);
            idle.push_back(curl);
            transfer->cancelNow();
        }
        for (auto &entry : waiting)
            entry.second->cancelNow();
        for (CURL *curl : idle)
            curl_easy_cleanup(curl);
        curl_multi_cleanup(multi);

        for (const auto &transfer : transfers)
            result.items.append(transfer->result());
        result.cancelled =
            m_cancel &&
            (transfers.size() < size_t(items.size()) ||
             std::any_of(result.items.begin(), result.items.end(), [](const ItemResult &item) {
                 return item.status == ItemResult::Status::Cancelled;
             }));
        return result;
    }

    void report(bool force)
    {
        const Clock::time_point now = Clock::now();
        if (!force && now - m_lastReport < kProgressInterval)
            return;
        m_lastReport = now;
        Progress progress;
        progress.fileCount = m_fileCount;
        qint64 inFlightBytes = 0;
        for (const ItemTransfer *transfer : std::as_const(m_inFlight)) {
            progress.inFlight.append(transfer->fileName());
            inFlightBytes += transfer->received();
        }
        // The file told alone is the first of those in flight.
        if (!m_inFlight.isEmpty()) {
            const ItemTransfer &first = *m_inFlight.first();
            progress.fileNumber = first.index() + 1;
            progress.fileName = first.fileName();
            progress.host = first.host();
            progress.received = first.received();
            progress.total = first.total();
            const double seconds = std::chrono::duration<double>(now - first.startedAt()).count();
            progress.bytesPerSecond = seconds > 0 ? double(progress.received) / seconds : 0;
        } else {
            progress.fileNumber = std::min(m_filesDone + 1, m_fileCount);
        }
        progress.filesDone = m_filesDone;
        progress.batchReceived = m_receivedDone + inFlightBytes;
        progress.batchTotal = m_knownTotal > 0 ? m_knownTotal : -1;
        const double batchSeconds = std::chrono::duration<double>(now - m_batchStarted).count();
        progress.batchBytesPerSecond =
            batchSeconds > 0 ? double(progress.batchReceived) / batchSeconds : 0;
        progress.note = m_note;
        m_report(progress);
    }

    const std::atomic<bool> &m_cancel;
    BatchOptions m_options;
    const Report &m_report;
    QList<const ItemTransfer *> m_inFlight; // in catalogue order
    QString m_note;
    int m_fileCount = 0;
    int m_filesDone = 0;
    qint64 m_receivedDone = 0; // by the files that have ended
    qint64 m_knownTotal = 0;
    Clock::time_point m_batchStarted;
    Clock::time_point m_lastReport;
    QSet<QString> m_leftovers; // temporary files in the folders when the batch began
    std::mutex m_touchedMutex; // commits run on threads of their own
    class ReadyFiles;
    ReadyFiles *m_ready = nullptr;             // one file at a time: the files waiting to go live
    BatchResult *m_sequentialResult = nullptr; // and the results they go into
    QSet<QString> m_unreachableHosts;          // guarded by m_touchedMutex too
    QSet<QString> m_touchedFolders;
};

ItemTransfer::ItemTransfer(BatchRunner &runner, const WebCopyItem &item, int index)
    : m_runner(runner), m_item(item), m_index(index), m_fileName(localFileName(item.URL)),
      m_host(hostWithPort(item.URL)), m_result{ItemResult::Status::Failed, item.URL, {}, {}},
      m_check(item.expected)
{
}

bool ItemTransfer::cancelled() const
{
    return m_runner.cancelled();
}

bool ItemTransfer::begin()
{
    QString problem;
    if (hasControlCharacter(m_item.URL))
        problem = QStringLiteral("The URL holds a control character");
    else if (m_fileName.isEmpty())
        problem = QStringLiteral("The URL names no usable file");
    else if (m_item.TargetDir.isEmpty())
        problem = QStringLiteral("Unable to create directory");
    else
        problem = nameProblem(m_item.TargetDir, m_fileName);
    if (!problem.isEmpty()) {
        m_result.reason = problem;
        m_result.kind = net::ErrorKind::Other;
        return false;
    }
    m_result.path = joinPath(m_item.TargetDir, m_fileName);
    m_resume.sidecar = joinPath(m_item.TargetDir, partSidecarName(m_fileName));
    m_sink.emplace(m_item.TargetDir, m_result.path, u'.' + m_fileName);
    resumeEarlierRun();
    return true;
}

// Takes up the part file an earlier run left, when its sidecar names this URL; a sidecar that
// names another URL goes, with its part file.
void ItemTransfer::resumeEarlierRun()
{
    // Most files have nothing left from an earlier run; the folder was listed once.
    m_sidecarOnDisk = m_runner.leftover(m_resume.sidecar);
    if (!m_sidecarOnDisk) {
        // An older version's part file under the fixed name, without its sidecar: no use.
        if (const QString legacy = joinPath(m_item.TargetDir, partFileName(m_fileName));
            m_runner.leftover(legacy))
            removeRegularFile(legacy);
        return;
    }
    const std::optional<PartRecord> record = readPartRecord(m_resume.sidecar);
    // A sidecar without a part name is an older version's: its part file had a fixed name.
    const QString partName =
        !record ? QString() : record->part.isEmpty() ? partFileName(m_fileName) : record->part;
    const QString part = partName.isEmpty() ? QString() : joinPath(m_item.TargetDir, partName);
    const qint64 size = part.isEmpty() ? 0 : QFileInfo(part).size();
    if (record && record->url == m_item.URL && size > 0) {
        // A program that was killed left all it wrote with the system; a power cut since may
        // have lost what was not flushed yet: after a new start only the bytes the sidecar
        // counts (flushed before it was written) are kept.
        const bool sameStart = !bootId().isEmpty() && record->boot == bootId();
        const qint64 offset = sameStart ? size : std::min(record->bytes, size);
        if (offset > 0 && m_sink->resume(partName, offset) && feedCheck(m_check, part, offset) &&
            m_sink->flush()) {
            m_resume.offset = offset;
            m_resume.validator = record->validator;
            m_resume.fromEarlier = true;
            m_received = offset;
            return;
        }
        m_sink->restart();
        m_check.reset();
        return;
    }
    removeSidecar();
    if (!part.isEmpty())
        removeRegularFile(part);
}

// Hashes the kept bytes once, read back from the part file, before the rest arrives.
bool ItemTransfer::feedCheck(ContentCheck &check, const QString &part, qint64 bytes)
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

void ItemTransfer::prepare(CURL *curl)
{
    m_curl = curl;
    m_requestStarted = Clock::now();
    m_statusLine.clear();
    m_etag.clear();
    m_lastModified.clear();
    m_contentEncoding.clear();
    m_refusal = {};
    m_errorText[0] = '\0';
    m_retryAfter.clear();
    m_contentRange.clear();
    m_validator.clear();
    m_bodyStarted = false;
    m_sidecarDue = false;
    m_bodyOffset = m_resume.offset;
    m_wrongRange = false;
    m_total = -1;
    m_url = requestUrl(m_item.URL);
    curl_slist_free_all(m_headers);
    m_headers = m_resume.offset > 0 ? rangeHeaders() : conditionalHeaders();
    curl_easy_setopt(curl, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ItemTransfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &ItemTransfer::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &ItemTransfer::onTick);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
}

curl_slist *ItemTransfer::conditionalHeaders() const
{
    curl_slist *headers = nullptr;
    if (!m_item.ifNoneMatch.isEmpty())
        headers = curl_slist_append(headers, "If-None-Match: " + m_item.ifNoneMatch);
    if (!m_item.ifModifiedSince.isEmpty())
        headers = curl_slist_append(headers, "If-Modified-Since: " + m_item.ifModifiedSince);
    return headers;
}

curl_slist *ItemTransfer::rangeHeaders() const
{
    curl_slist *headers = nullptr;
    headers =
        curl_slist_append(headers, "Range: bytes=" + QByteArray::number(m_resume.offset) + "-");
    headers = curl_slist_append(headers, "If-Range: " + m_resume.validator);
    return headers;
}

ItemTransfer::Next ItemTransfer::finish(CURLcode code)
{
    const bool conditional = m_resume.offset == 0 && m_headers;
    if (code == CURLE_OK && !m_bodyStarted && responseCode() >= 200 && responseCode() < 300)
        beginBody(); // an empty body
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    m_note.clear();
    m_retryWait = std::chrono::milliseconds(0);

    if (cancelled() && code != CURLE_OK) {
        m_curl = nullptr;
        cancelNow();
        return Next::Done;
    }
    m_result.etag = m_etag;
    m_result.lastModified = m_lastModified;
    if (code == CURLE_OK && conditional && responseCode() == 304) {
        m_curl = nullptr;
        discardPart();
        return done(ItemResult::Status::UpToDate);
    }
    if (responseCode() == 416 && m_resume.offset > 0)
        m_wrongRange = true;
    net::Failure failure = failureOf(code);
    m_curl = nullptr;
    if (m_wrongRange && !m_startedOver) {
        // The server answered a range request with other bytes: start over at once.
        m_startedOver = true;
        startOver();
        return Next::Again;
    }
    if (!failure.failed()) {
        if (const QString mismatch = m_check.verdict(); !mismatch.isEmpty())
            failure = {net::ErrorKind::Checksum, mismatch};
    }
    if (failure.kind == net::ErrorKind::Checksum && m_resume.fromEarlier && !m_startedOver &&
        m_retry < m_runner.options().retries) {
        ++m_retry;
        m_startedOver = true;
        startOver();
        return Next::Again;
    }
    if (!failure.failed())
        return Next::Commit;
    if (!net::isTransient(failure) || m_retry >= m_runner.options().retries ||
        m_runner.unreachable(failure, m_host))
        return failed(failure);

    ++m_retry;
    // Go on where the body stopped when the server can tell it is the same file; a try
    // that got no body keeps the range it asked for.
    const bool resumable =
        m_bodyStarted ? m_sink->written() > 0 && !m_validator.isEmpty() : m_resume.offset > 0;
    if (!resumable || !m_sink->error().isEmpty()) {
        startOver();
    } else if (m_bodyStarted) {
        m_resume.offset = m_sink->written();
        m_resume.validator = m_validator;
        m_resume.fromEarlier = true;
    }
    m_retryWait = net::retryAfter(m_retryAfter, std::chrono::system_clock::now());
    if (m_retryWait.count() < 0)
        m_retryWait = net::backoff(m_retry, jitter());
    const QString why =
        failure.kind == net::ErrorKind::HttpStatus ? statusText(m_statusLine) : failure.text;
    const long long seconds = std::max<long long>(1, std::llround(m_retryWait.count() / 1000.0));
    m_note = QStringLiteral("retrying in %1 s (%2)").arg(QString::number(seconds), why);
    return Next::Again;
}

void ItemTransfer::markSynced()
{
    if (m_sink && m_sink->prepare())
        m_sink->markSynced();
}

ItemTransfer::Next ItemTransfer::commit()
{
    if (!m_sink->commit(m_item.backupPath))
        return failed({net::ErrorKind::Write, m_sink->error()});
    removeSidecar();
    m_result.size = m_sink->written();
    m_result.sha256 = m_check.sha256();
    if (m_sink->backedUp()) {
        m_result.backup = m_sink->backupPath();
        m_runner.touch(QFileInfo(m_result.backup).path());
    }
    m_runner.touch(m_item.TargetDir);
    return done(ItemResult::Status::Installed);
}

ItemTransfer::Next ItemTransfer::done(ItemResult::Status status)
{
    m_result.status = status;
    m_result.reason.clear();
    m_result.kind = net::ErrorKind::None;
    return Next::Done;
}

ItemTransfer::Next ItemTransfer::failed(const net::Failure &failure)
{
    m_runner.noteFailure(failure, m_host);
    if (net::isTransient(failure))
        keepOrDiscard();
    else
        discardPart();
    m_result.status = ItemResult::Status::Failed;
    m_result.reason = failure.text;
    m_result.kind = failure.kind;
    return Next::Done;
}

void ItemTransfer::cancelNow()
{
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    if (m_sink)
        keepOrDiscard();
    m_result.status = ItemResult::Status::Cancelled;
    m_result.reason = cancelledReason();
    m_result.kind = net::ErrorKind::Cancelled;
}

void ItemTransfer::removeSidecar()
{
    if (std::exchange(m_sidecarOnDisk, false))
        QFile::remove(m_resume.sidecar);
}

void ItemTransfer::startOver()
{
    m_sink->restart();
    m_check.reset();
    removeSidecar();
    m_resume.offset = 0;
    m_resume.validator.clear();
    m_resume.fromEarlier = false;
    m_received = 0;
}

// A file that broke off is kept for a later run when the server gave a validator to resume
// it with; otherwise it goes.
void ItemTransfer::keepOrDiscard()
{
    const QByteArray validator = m_validator.isEmpty() ? m_resume.validator : m_validator;
    if (m_sink->written() > 0 && !validator.isEmpty() && m_sink->error().isEmpty()) {
        m_sink->keep();
        m_sidecarOnDisk =
            writePartRecord(m_resume.sidecar, {m_item.URL, validator, m_sink->written(), {},
                                               QFileInfo(m_sink->partPath()).fileName()});
        // Without its sidecar the part file could never be resumed.
        if (!m_sidecarOnDisk)
            QFile::remove(m_sink->partPath());
        return;
    }
    discardPart();
}

void ItemTransfer::discardPart()
{
    m_sink->discard();
    removeSidecar();
}

// Why the transfer cannot be committed; no failure when it can.
net::Failure ItemTransfer::failureOf(CURLcode code) const
{
    using net::ErrorKind;
    if (m_refusal.failed())
        return m_refusal;
    if (!m_sink->error().isEmpty())
        return {ErrorKind::Write, m_sink->error()};
    if (m_wrongRange)
        return {ErrorKind::Other, QStringLiteral("The server sent another part of the file")};
    if (code == CURLE_OPERATION_TIMEDOUT && overran())
        return {ErrorKind::Deadline, net::overrunText(m_runner.options().timeout)};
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

// We never ask for a compressed body, so one that comes compressed anyway is refused rather
// than saved as it came; "" for an uncompressed body.
QString ItemTransfer::compression() const
{
    if (m_contentEncoding.isEmpty() ||
        m_contentEncoding.compare("identity", Qt::CaseInsensitive) == 0)
        return {};
    return QStringLiteral("The server sent the file compressed (%1)")
        .arg(QString::fromLatin1(m_contentEncoding));
}

bool ItemTransfer::connected() const
{
    curl_off_t connectTime = 0;
    curl_easy_getinfo(m_curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    return connectTime > 0;
}

// True when the request has run as long as it may: curl's time-out then comes from the limit,
// not from silence. curl counts a timer that is due within the next millisecond as due.
bool ItemTransfer::overran() const
{
    const std::chrono::milliseconds limit = m_runner.options().timeout;
    return limit.count() > 0 &&
           Clock::now() - m_requestStarted + std::chrono::milliseconds(1) >= limit;
}

long ItemTransfer::responseCode() const
{
    long code = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// The headers kept are the final response's: redirects and proxy tunnels come first, and each
// starts with its status line.
size_t ItemTransfer::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<ItemTransfer *>(self);
    const QByteArray line(data, qsizetype(size * count));
    if (line.startsWith("HTTP/")) {
        transfer->m_statusLine = line.trimmed();
        transfer->m_etag.clear();
        transfer->m_lastModified.clear();
        transfer->m_contentEncoding.clear();
        transfer->m_retryAfter.clear();
        transfer->m_contentRange.clear();
    } else if (QByteArray value = headerValue(line, "ETag"); !value.isEmpty()) {
        transfer->m_etag = value;
    } else if (QByteArray value = headerValue(line, "Last-Modified"); !value.isEmpty()) {
        transfer->m_lastModified = value;
    } else if (QByteArray value = headerValue(line, "Content-Encoding"); !value.isEmpty()) {
        transfer->m_contentEncoding = value;
    } else if (QByteArray value = headerValue(line, "Retry-After"); !value.isEmpty()) {
        transfer->m_retryAfter = value;
    } else if (QByteArray value = headerValue(line, "Content-Range"); !value.isEmpty()) {
        transfer->m_contentRange = value;
    }
    return size * count;
}

// The first bytes of a successful response: decides whether they follow the kept ones. False
// when the response must not be used.
bool ItemTransfer::beginBody()
{
    m_bodyStarted = true;
    const long code = responseCode();
    if (code == 206) {
        if (m_resume.offset == 0 || rangeStart(m_contentRange) != m_resume.offset) {
            m_wrongRange = true;
            return false;
        }
    } else if (m_sink->written() > 0) {
        // The whole file came instead of the rest (the file changed, or ranges are not
        // served): it starts over.
        m_sink->restart();
        m_check.reset();
        removeSidecar();
        m_received = 0;
    }
    m_bodyOffset = m_sink->written();
    // If-Range takes only a strong ETag; a server ignores a weak one and sends everything.
    const bool strongEtag = !m_etag.isEmpty() && !m_etag.startsWith("W/");
    m_validator = strongEtag ? m_etag : m_lastModified;
    if (m_validator.isEmpty() && code == 206)
        m_validator = m_resume.validator; // the rest of the same file
    // Written after the first bytes, once the folder surely exists.
    m_sidecarDue = !m_validator.isEmpty();
    return true;
}

size_t ItemTransfer::onBody(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<ItemTransfer *>(self);
    const size_t bytes = size * count;
    if (transfer->cancelled())
        return 0;
    // The body of an error status is read, so the connection stays usable, but not kept.
    const long code = transfer->responseCode();
    if (code < 200 || code >= 300)
        return bytes;
    if (const QString coding = transfer->compression(); !coding.isEmpty()) {
        transfer->m_refusal = {net::ErrorKind::Other, coding};
        return 0;
    }
    if (!transfer->m_bodyStarted && !transfer->beginBody())
        return 0;
    transfer->m_check.add(data, qint64(bytes));
    if (transfer->m_check.tooLong()) {
        transfer->m_refusal = {net::ErrorKind::Checksum, transfer->m_check.verdict()};
        return 0;
    }
    if (!transfer->m_sink->write(data, qint64(bytes)))
        return 0; // curl ends the transfer with a write error
    // A small file is quicker fetched again than kept: its sidecar waits for 64 KiB. (A
    // cancel or a failure writes it anyway.)
    if (transfer->m_sidecarDue &&
        transfer->m_sink->written() - transfer->m_bodyOffset >= kSidecarAfter) {
        transfer->m_sidecarDue = false;
        transfer->m_sidecarOnDisk =
            writePartRecord(transfer->m_resume.sidecar,
                            {transfer->m_item.URL, transfer->m_validator, transfer->m_bodyOffset,
                             {}, QFileInfo(transfer->m_sink->partPath()).fileName()});
    }
    transfer->m_received = transfer->m_sink->written();
    if (transfer->m_total < 0) {
        curl_off_t announced = -1;
        curl_easy_getinfo(transfer->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced >= 0)
            announced += transfer->m_bodyOffset;
        transfer->m_total = announced;
        if (announced > 0 && transfer->m_item.expected.size < 0 && !transfer->m_totalCounted) {
            transfer->m_runner.addKnownTotal(announced);
            transfer->m_totalCounted = true;
        }
    }
    transfer->m_runner.tick();
    return bytes;
}

// Called often by curl, also while no data arrives: the place where a cancel is noticed.
int ItemTransfer::onTick(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *transfer = static_cast<ItemTransfer *>(self);
    if (transfer->cancelled())
        return 1;
    transfer->m_runner.tick();
    return 0;
}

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

bool isTemporaryName(const QString &name)
{
    return name.startsWith(u'.') &&
           (name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".part.json")));
}

QString partFileName(const QString &name)
{
    return u'.' + name + QStringLiteral(".part");
}

QString partSidecarName(const QString &name)
{
    return partFileName(name) + QStringLiteral(".json");
}

void removeOrphanedTemporaryFiles(const QString &folder)
{
    const QDir dir(folder);
    const QFileInfoList sidecars =
        dir.entryInfoList({QStringLiteral(".*.part.json")}, QDir::Files | QDir::Hidden);
    QSet<QString> named;
    for (const QFileInfo &sidecar : sidecars) {
        if (sidecar.isSymLink())
            continue;
        const std::optional<PartRecord> record = readPartRecord(sidecar.filePath());
        // ".a.jar.part.json" of an older version names ".a.jar.part".
        const QString part = record && !record->part.isEmpty() ? record->part
                                                                : sidecar.fileName().chopped(5);
        if (record && QFileInfo(dir.filePath(part)).isFile()) {
            named.insert(part);
            continue;
        }
        QFile::remove(sidecar.filePath());
    }
    // A sidecar half written when its run was killed.
    for (const QFileInfo &torn :
         dir.entryInfoList({QStringLiteral(".*.part.json.*")}, QDir::Files | QDir::Hidden))
        if (!torn.isSymLink())
            QFile::remove(torn.filePath());
    static const QRegularExpression ours(QStringLiteral(R"(^\..*\.[0-9a-f]{16}\.part$)"));
    for (const QFileInfo &part :
         dir.entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden)) {
        if (!part.isSymLink() && !named.contains(part.fileName()) &&
            ours.match(part.fileName()).hasMatch())
            QFile::remove(part.filePath());
    }
}

QStringList removeStaleTemporaryFiles(const QString &folder)
{
    QStringList kept;
    constexpr qint64 kStaleDays = 7;
    const QDateTime before = QDateTime::currentDateTimeUtc().addDays(-kStaleDays);
    const QFileInfoList entries = QDir(folder).entryInfoList(
        {QStringLiteral(".*.part"), QStringLiteral(".*.part.json")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &entry : entries)
        if (!entry.isSymLink() && entry.lastModified().toUTC() < before)
            QFile::remove(entry.filePath());
        else
            kept.append(entry.fileName());
    return kept;
}

WebCopy::WebCopy(QObject *parent) : Job(parent)
{
    qRegisterMetaType<Progress>();
    qRegisterMetaType<BatchResult>();
}

WebCopy::~WebCopy() {}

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

job::Job::Work WebCopy::work()
{
    return [items = m_running, options = m_options, self = this](job::Worker &worker) {
        BatchResult result = runBatch(items, worker.cancelFlag(), options,
                                      [&worker](const Progress &p) { worker.progress(p); });
        return std::function<void()>([self, result] { emit self->finished(result); });
    };
}

void WebCopy::setReadTimeout(std::chrono::seconds timeout)
{
    m_options.readTimeout = timeout;
}

void WebCopy::setTimeout(std::chrono::milliseconds timeout)
{
    m_options.timeout = timeout;
}

void WebCopy::setRetries(int retries)
{
    m_options.retries = retries;
}

void WebCopy::setRetryWaitScale(double scale)
{
    m_options.waitScale = scale;
}

void WebCopy::setJobs(int jobs)
{
    m_options.jobs = jobs;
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
