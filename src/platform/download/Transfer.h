#pragma once

#include "platform/download/ContentCheck.h"
#include "platform/download/DownloadTypes.h"
#include "platform/download/FileSink.h"
#include "platform/download/UnreachableHosts.h"
#include "platform/net/CurlTransfer.h"

#include <atomic>
#include <chrono>
#include <optional>

namespace qs::fs {
class NameLengthLimits;
}

namespace qs::download {

class LeftoverParts;

// What a transfer hears of while its body arrives.
class TransferListener
{
public:
    virtual ~TransferListener() = default;
    // Data arrived, or curl looked in while none did: a chance to report.
    virtual void progressed() = 0;
    // The response announced a length for a file whose size was not declared beforehand.
    virtual void totalAnnounced(qint64 bytes) = 0;
    // `bytes` of a file's body were taken: the batch's rate limit may hold it here, never past
    // the request's `deadline`.
    virtual void bodyTaken(qint64 bytes, std::chrono::steady_clock::time_point deadline)
    {
        Q_UNUSED(bytes);
        Q_UNUSED(deadline);
    }
};

// What the batch lends each of its transfers.
struct TransferContext
{
    const std::atomic<bool> &cancel;
    const BatchOptions &options;
    const LeftoverParts &leftovers;
    UnreachableHosts &unreachable;
    TransferListener &listener;
    fs::NameLengthLimits &nameLimits; // of the batch's folders, each asked once
};

// One file of a batch with its tries: its temporary file, its check and the state of its
// current request. The scheduler gives it a curl handle for each try. The file's addresses
// are tried one after another: each has its own tries, and a file that fails at one starts
// over at the next.
class Transfer : public net::CurlTransfer
{
public:
    enum class Next
    {
        Done,   // result() is final
        Again,  // try again after retryWait()
        Commit, // complete and checked: commit() makes it live
    };

    Transfer(const TransferContext &context, const Request &request, int index);
    ~Transfer() override;

    // Checks the request and takes up an earlier run's part file. False when the item ended
    // already, without a request.
    bool begin();
    // Sets `curl` up for the next request.
    void prepare(CURL *curl);
    // After the request ended with `code`.
    Next finish(CURLcode code);
    // Lets finish() leave the verdict on a large body to later: its Next::Commit then comes
    // before the threads that write and hash the body are done, and the batch can ask for the
    // next file meanwhile; settle() or writeOut() takes the verdict. Only where the verdict
    // cannot lead to another try: the last address, no bytes kept from an earlier response.
    // For a batch that runs one file after another, on its one thread.
    void allowLateVerdict() { m_lateVerdictAllowed = true; }
    // Takes a verdict left to later: waits for the body's writing and hashing, and ends the
    // file as failed (its mismatch told before a failed write) when it must not go live.
    // False then; true when it may go live, or had no verdict left.
    bool settle();
    // Ends a file that waits for its next try, or whose request was stopped, as cancelled.
    void cancelNow();
    // After Next::Commit: creates the temporary file if it does not exist yet and writes
    // every byte still held in memory. False, the result final (failed), when it cannot;
    // such a file must not be committed.
    bool writeOut();
    // Flushes the file to the disk and makes it live. Once the batch's thread got
    // Next::Commit, writeOut(), markSynced() and commit() may run on another thread: the
    // batch's thread leaves the transfer alone until its result is final.
    Next commit();
    // After writeOut(), before commit(): the file's data is on the disk already (a flush of
    // the whole file system came after its last write), so commit() need not flush it again.
    void markSynced();
    // The temporary file's folder, for flushing its file system.
    const QString &folder() const { return m_folder; }

    const ItemResult &result() const { return m_result; }
    std::chrono::milliseconds retryWait() const { return m_retryWait; }
    const QString &note() const { return m_note; }
    int index() const { return m_index; }
    const QString &fileName() const { return m_fileName; }
    // The host of the address being tried (with its port, when the address names one).
    const QString &host() const;
    qint64 received() const { return m_received; }
    qint64 total() const { return m_response.total; }
    std::chrono::steady_clock::time_point startedAt() const { return m_startedAt; }

private:
    using Clock = std::chrono::steady_clock;

    // Where the next request of a file starts, and what the server must still call the file.
    struct Resume
    {
        qint64 offset = 0;
        QByteArray validator;
        bool fromEarlier = false; // some bytes kept came from an earlier response
        QString sidecar;
    };

    // The headers of the response that came last: a redirect's, or an interim response's,
    // count until the next response's status line. The values are curl's, taken as the
    // headers end.
    struct Head
    {
        QByteArray statusLine = {};
        QByteArray etag = {};
        QByteArray lastModified = {};
        QByteArray contentEncoding = {};
        QByteArray retryAfter = {};
        QByteArray contentRange = {};
        qint64 contentLength = -1;
    };

    // What one request's response has told and what became of its body.
    struct Response
    {
        Clock::time_point started = {};
        qint64 bodyOffset = 0; // the bytes kept before this response's body
        Head head = {};
        qint64 total = -1;         // the file's whole length, once announced
        qint64 errorBodyBytes = 0; // of an error status's body, read but not kept
        QByteArray validator = {}; // of the response whose body is being written
        bool bodyStarted = false;
        bool sidecarDue = false;
        bool wrongRange = false;
        net::Failure refusal = {}; // why the body was refused while it arrived
    };

    size_t onHeaderLine(const char *data, size_t size) override;
    size_t onBodyBytes(const char *data, size_t size) override;
    int onTick() override;

    bool cancelled() const { return m_context.cancel; }
    QString problem() const;
    const QString &address() const { return m_addresses[m_address]; }
    bool takeAddress(qsizetype from);
    // Whether an address after the one being tried is left to try.
    bool hasUntriedAddress() const;
    // What the body came to once every byte is written and hashed: a mismatch, else a failed
    // write, else no failure.
    net::Failure bodyVerdict();
    Next addressFailed(const net::Failure &failure);
    net::Failure failureOf(CURLcode code) const;
    net::Failure statusFailure() const;
    void takeHead();
    bool bodyAnnouncedTooLong() const;
    Next retry(const net::Failure &failure);
    QString compression() const;
    bool overran() const;
    long responseCode() const { return CurlTransfer::responseCode(m_curl); }
    bool beginBody();
    void countBody();
    void resumeEarlierRun();
    void startOver();
    void removeSidecar();
    bool writeSidecar(const QByteArray &validator, qint64 bytes);
    void keepOrDiscard();
    void discardPart();
    Next done(ItemResult::Status status);
    Next failed(const net::Failure &failure);
    curl_slist *conditionalHeaders() const;
    curl_slist *rangeHeaders() const;

    const TransferContext m_context;
    const Request &m_request;
    const int m_index;
    const QString m_fileName;
    const QString m_folder;
    // The file's addresses in the order they are tried, the one being tried, and why each
    // one before it failed.
    QStringList m_addresses;
    qsizetype m_address = 0;
    QList<std::pair<QString, QString>> m_addressFailures;
    // The address whose validators the request carries; "" when it is not conditional.
    QString m_conditionalAddress;
    // host(), worked out when first asked: most files never need it (a failure, a progress
    // report do).
    mutable QString m_host;
    mutable bool m_hostKnown = false;
    ItemResult m_result;
    std::optional<FileSink> m_sink;
    ContentCheck m_check;
    Resume m_resume;
    int m_retry = 0;
    // A failure after bytes that came from an earlier response may come from those bytes:
    // such a file is tried once more from the start.
    bool m_startedOver = false;
    bool m_lateVerdictAllowed = false;
    // Whether finish() left the verdict to settle(), and what settle() made of it: a file
    // refused so must never go live.
    enum class Verdict
    {
        Taken,
        Late,
        Refused,
    };
    Verdict m_verdict = Verdict::Taken;
    std::chrono::milliseconds m_retryWait{0};
    QString m_note;
    qint64 m_received = 0;
    bool m_totalCounted = false;
    bool m_sidecarOnDisk = false;
    Clock::time_point m_startedAt = Clock::now();

    // The current request: its handle, and the address and headers curl sends while it runs.
    CURL *m_curl = nullptr;
    QByteArray m_url;
    curl_slist *m_headers = nullptr;
    // What the current request's response has told so far; prepare() starts it afresh.
    Response m_response;
};

} // namespace qs::download
