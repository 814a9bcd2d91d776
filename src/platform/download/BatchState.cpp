#include "platform/download/BatchState.h"

#include "platform/fs/FileSystem.h"
#include "platform/net/CurlTransfer.h"

#include <algorithm>

namespace qs::download {

namespace {

constexpr int kMaxJobs = 16;
// About 20 updates a second; more would only load the UI thread's event queue.
constexpr auto kProgressInterval = std::chrono::milliseconds(50);
// Larger than curl's 16 KiB default: fewer write calls for big files; a cancel still
// lands within one chunk.
constexpr long kReceiveBuffer = 128 * 1024;
constexpr long kMaxRedirects = 20;

BatchOptions clamped(BatchOptions options)
{
    options.retries = std::clamp(options.retries, 0, net::kMaxRetries);
    options.jobs = std::clamp(options.jobs, 1, kMaxJobs);
    options.checks = options.checks > 0 ? std::min(options.checks, kMaxJobs)
                                        : std::max(options.jobs, kDefaultChecks);
    options.timeout = std::max(options.timeout, std::chrono::milliseconds(0));
    return options;
}

} // namespace

BatchState::BatchState(const std::atomic<bool> &cancel, const BatchOptions &options,
                       const Report &report, const QList<Request> &requests)
    : m_cancel(cancel), m_options(clamped(options)), m_report(report)
{
    for (const Request &request : requests)
        m_leftovers.scan(targetFolder(request));
    m_batchStarted = Clock::now();
    m_fileCount = int(requests.size());
    for (const Request &request : requests)
        m_knownTotal += std::max<qint64>(request.expected.size, 0);
}

RatePacer::Clock::duration pacerHold(const BatchOptions &options)
{
    using namespace std::chrono;
    // One file at a time: the wait holds no other transfer, and the file pays all it owes
    // (within its own time limit), so that a small file that came at once keeps the cap too.
    if (options.jobs <= 1)
        return RatePacer::Clock::duration::max();
    const auto shared =
        duration_cast<milliseconds>(options.readTimeout) / (2 * std::max(1, options.jobs));
    return std::clamp<RatePacer::Clock::duration>(shared, milliseconds(20), seconds(1));
}

CURL *BatchState::newHandle() const
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return nullptr;
    net::setCommonOptions(curl);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "WebCopy");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Nor may a redirect lead to a local file or another protocol.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A server that accepts the connection and then sends nothing must not hold the
    // batch for ever: less than one byte a second over the whole period ends the file.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(m_options.readTimeout.count()));
    // Nor one that trickles a few bytes a second: every request ends within the limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_options.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    return curl;
}

BatchState::Clock::duration BatchState::scaled(std::chrono::milliseconds wait) const
{
    return std::chrono::duration_cast<Clock::duration>(wait * std::max(m_options.waitScale, 0.0));
}

void BatchState::itemEnded(qsizetype index, const ItemResult &result) const
{
    if (m_options.itemEnded)
        m_options.itemEnded(index, result);
}

void BatchState::endedFile(const Transfer &transfer)
{
    m_receivedDone += transfer.received();
    ++m_filesDone;
}

void BatchState::progressed()
{
    if (m_onProgress)
        m_onProgress();
    report(false);
}

void BatchState::report(bool force)
{
    const Clock::time_point now = Clock::now();
    if (!force && now - m_lastReport < kProgressInterval)
        return;
    m_lastReport = now;
    m_toldInFlight = m_inFlight.size();
    Progress progress;
    progress.fileCount = m_fileCount;
    qint64 inFlightBytes = 0;
    for (const Transfer *transfer : std::as_const(m_inFlight)) {
        progress.inFlight.append(transfer->fileName());
        inFlightBytes += transfer->received();
    }
    // The file told alone is the first of those in flight.
    if (!m_inFlight.isEmpty()) {
        const Transfer &first = *m_inFlight.first();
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

void BatchState::flushFolders(const QSet<QString> &folders)
{
    for (const QString &folder : folders)
        fs::syncFolder(folder);
}

} // namespace qs::download
