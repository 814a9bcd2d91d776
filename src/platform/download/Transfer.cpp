#include "platform/download/Transfer.h"

#include "platform/PrintableText.h"
#include "platform/download/PartFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/net/Url.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace qs::download {

namespace {

// A part file's sidecar is written once this much of a body has arrived: a small file is
// quicker fetched again than kept. (A cancel or a failure writes it anyway.)
constexpr qint64 kSidecarAfter = 64 * 1024;

// Why a file name cannot be created in the folder; "" when it can.
QString nameProblem(fs::NameLengthLimits &limits, const QString &folder, const QString &name)
{
    const qsizetype limit = limits.of(folder);
    if (fs::encodedNameLength(name) > limit)
        return QStringLiteral("The file name is longer than the file system allows (%1 bytes)")
            .arg(limit);
    return {};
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

QString controlCharacterText()
{
    return QStringLiteral("The URL holds a control character");
}

// A request's addresses in the order they are tried: the URL, then its mirrors, except that
// a conditional request asks the address its validators came from first.
QStringList addressesOf(const Request &request)
{
    QStringList addresses{request.url};
    addresses += request.mirrors;
    const qsizetype from =
        addresses.indexOf(request.validatorsFrom.isEmpty() ? request.url : request.validatorsFrom);
    if (from > 0 && (!request.ifNoneMatch.isEmpty() || !request.ifModifiedSince.isEmpty()))
        addresses.move(from, 0);
    return addresses;
}

// The address a request may ask conditionally; "" when it is not conditional.
QString conditionalAddress(const Request &request)
{
    if (request.ifNoneMatch.isEmpty() && request.ifModifiedSince.isEmpty())
        return {};
    const QString &from = request.validatorsFrom.isEmpty() ? request.url : request.validatorsFrom;
    return from == request.url || request.mirrors.contains(from) ? from : QString();
}

} // namespace

void UnreachableHosts::note(const net::Failure &failure, const QString &host)
{
    if (failure.kind == net::ErrorKind::Connect || failure.kind == net::ErrorKind::Timeout)
        m_hosts.insert(host);
}

bool UnreachableHosts::known(const net::Failure &failure, const QString &host) const
{
    return (failure.kind == net::ErrorKind::Connect || failure.kind == net::ErrorKind::Timeout) &&
           m_hosts.contains(host);
}

Transfer::Transfer(const TransferContext &context, const Request &request, int index)
    : m_context(context), m_request(request), m_index(index), m_fileName(targetName(request)),
      m_folder(targetFolder(request)), m_addresses(addressesOf(request)),
      m_conditionalAddress(conditionalAddress(request)),
      m_host(net::hostWithPort(address())), m_result{ItemResult::Status::Failed,
                                                     request.url,
                                                     {},
                                                     {}},
      m_check(request.expected)
{
}

Transfer::~Transfer()
{
    curl_slist_free_all(m_headers);
}

// Why the request cannot be tried; "" when it can.
QString Transfer::problem() const
{
    if (std::all_of(m_addresses.begin(), m_addresses.end(),
                    [](const QString &address) { return hasControl(address); })) {
        QList<std::pair<QString, QString>> failures;
        for (const QString &address : m_addresses)
            failures.append({address, controlCharacterText()});
        return everyAddressFailedReason(failures);
    }
    if (!m_request.refusal.isEmpty())
        return m_request.refusal;
    if (m_request.path.isEmpty())
        return QStringLiteral("The URL names no usable file");
    return nameProblem(m_context.nameLimits, m_folder, m_fileName);
}

bool Transfer::begin()
{
    if (const QString why = problem(); !why.isEmpty()) {
        m_result.reason = why;
        m_result.kind = net::ErrorKind::Other;
        return false;
    }
    m_result.path = m_request.path;
    m_resume.sidecar = joinPath(m_folder, partSidecarName(m_fileName));
    m_sink.emplace(m_folder, m_result.path, u'.' + m_fileName);
    takeAddress(0);
    resumeEarlierRun();
    return true;
}

// Takes the first address from `from` on that can be asked, noting why those passed over
// cannot; false, keeping the address tried last, when none is left.
bool Transfer::takeAddress(qsizetype from)
{
    for (qsizetype next = from; next < m_addresses.size(); ++next) {
        if (!hasControl(m_addresses[next])) {
            m_address = next;
            m_host = net::hostWithPort(address());
            return true;
        }
        m_addressFailures.append({m_addresses[next], controlCharacterText()});
    }
    return false;
}

// The address failed for good: the next one is tried from the start, its part file and
// tries its own. A file that cannot be written fails at once, wherever its bytes come from.
Transfer::Next Transfer::addressFailed(const net::Failure &failure)
{
    if (failure.kind == net::ErrorKind::Write)
        return failed(failure);
    m_context.unreachable.note(failure, m_host);
    m_addressFailures.append({address(), failure.text});
    if (!takeAddress(m_address + 1))
        return failed(
            {failure.kind, everyAddressFailedReason(m_addressFailures), failure.httpStatus});
    startOver();
    m_retry = 0;
    m_startedOver = false;
    return Next::Again;
}

// Takes up the part file an earlier run left, when its sidecar names the address tried first; a
// sidecar that names another address goes, with its part file: bytes from one address are
// never continued from another.
void Transfer::resumeEarlierRun()
{
    // Most files have nothing left from an earlier run; the folder was listed once.
    m_sidecarOnDisk = m_context.leftovers.contains(m_resume.sidecar);
    if (!m_sidecarOnDisk) {
        // An older version's part file under the fixed name, without its sidecar: no use.
        if (const QString legacy = joinPath(m_folder, partFileName(m_fileName));
            m_context.leftovers.contains(legacy))
            removeRegularFile(legacy);
        return;
    }
    const std::optional<PartRecord> record = readPartRecord(m_resume.sidecar);
    // A sidecar without a part name is an older version's: its part file had a fixed name.
    const QString partName = !record                  ? QString()
                             : record->part.isEmpty() ? partFileName(m_fileName)
                                                      : record->part;
    const QString part = partName.isEmpty() ? QString() : joinPath(m_folder, partName);
    const qint64 size = part.isEmpty() ? 0 : QFileInfo(part).size();
    if (record && record->url == address() && size > 0) {
        // A program that was killed left all it wrote with the system; a power cut since may
        // have lost what was not flushed yet: after a new start only the bytes the sidecar
        // counts (flushed before it was written) are kept.
        const bool sameStart = !bootId().isEmpty() && record->boot == bootId();
        const qint64 offset = sameStart ? size : std::min(record->bytes, size);
        if (offset > 0 && m_sink->resume(partName, offset) &&
            checkKeptBytes(m_check, part, offset) && m_sink->flush()) {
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

void Transfer::prepare(CURL *curl)
{
    m_curl = curl;
    m_response = {.started = Clock::now(), .bodyOffset = m_resume.offset};
    clearErrorText();
    m_url = net::requestUrl(address());
    curl_slist_free_all(m_headers);
    m_headers = m_resume.offset > 0 ? rangeHeaders() : conditionalHeaders();
    curl_easy_setopt(curl, CURLOPT_URL, m_url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers);
    // A handle serves one file after another: the limit is set, or lifted, for each.
    const qint64 cap = m_context.options.maxBytesPerSecond;
    curl_easy_setopt(
        curl, CURLOPT_MAX_RECV_SPEED_LARGE,
        curl_off_t(cap > 0 ? std::max<qint64>(1, cap / std::max(1, m_context.options.jobs)) : 0));
    attach(curl, true);
}

// Only the address the validators came from knows them: another one is asked for the file.
curl_slist *Transfer::conditionalHeaders() const
{
    curl_slist *headers = nullptr;
    if (address() != m_conditionalAddress)
        return headers;
    if (!m_request.ifNoneMatch.isEmpty())
        headers = curl_slist_append(headers, "If-None-Match: " + m_request.ifNoneMatch);
    if (!m_request.ifModifiedSince.isEmpty())
        headers = curl_slist_append(headers, "If-Modified-Since: " + m_request.ifModifiedSince);
    return headers;
}

curl_slist *Transfer::rangeHeaders() const
{
    curl_slist *headers = nullptr;
    headers =
        curl_slist_append(headers, "Range: bytes=" + QByteArray::number(m_resume.offset) + "-");
    headers = curl_slist_append(headers, "If-Range: " + m_resume.validator);
    return headers;
}

Transfer::Next Transfer::finish(CURLcode code)
{
    const bool conditional = m_resume.offset == 0 && m_headers;
    if (code == CURLE_OK && !m_response.bodyStarted && responseCode() >= 200 &&
        responseCode() < 300)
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
    m_result.etag = m_response.head.etag;
    m_result.lastModified = m_response.head.lastModified;
    if (code == CURLE_OK && conditional && responseCode() == 304) {
        m_curl = nullptr;
        discardPart();
        m_result.servedFrom = address();
        return done(ItemResult::Status::NotModified);
    }
    if (responseCode() == 416 && m_resume.offset > 0)
        m_response.wrongRange = true;
    net::Failure failure = failureOf(code);
    m_curl = nullptr;
    if (m_response.wrongRange && !m_startedOver) {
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
        m_retry < m_context.options.retries) {
        // The mismatch may come from the bytes kept from an earlier response.
        ++m_retry;
        m_startedOver = true;
        startOver();
        return Next::Again;
    }
    if (!failure.failed() && !m_sink->wroteAll())
        failure = {net::ErrorKind::Write, m_sink->error()};
    if (!failure.failed())
        return Next::Commit;
    if (!net::isTransient(failure) || m_retry >= m_context.options.retries ||
        m_context.unreachable.known(failure, m_host))
        return addressFailed(failure);
    return retry(failure);
}

// Sets up the next try after a transient failure and says how long to wait for it, and why.
Transfer::Next Transfer::retry(const net::Failure &failure)
{
    ++m_retry;
    // Go on where the body stopped when the server can tell it is the same file; a try
    // that got no body keeps the range it asked for.
    const bool resumable = m_response.bodyStarted
                               ? m_sink->written() > 0 && !m_response.validator.isEmpty()
                               : m_resume.offset > 0;
    if (!resumable || !m_sink->error().isEmpty()) {
        startOver();
    } else if (m_response.bodyStarted) {
        m_resume.offset = m_sink->written();
        m_resume.validator = m_response.validator;
        m_resume.fromEarlier = true;
    }
    m_retryWait = net::retryAfter(m_response.head.retryAfter, std::chrono::system_clock::now());
    if (m_retryWait.count() < 0)
        m_retryWait = net::backoff(m_retry, jitter());
    const QString why = failure.kind == net::ErrorKind::HttpStatus
                            ? statusText(m_response.head.statusLine)
                            : failure.text;
    const long long seconds = std::max<long long>(1, std::llround(m_retryWait.count() / 1000.0));
    m_note = QStringLiteral("retrying in %1 s (%2)").arg(QString::number(seconds), why);
    return Next::Again;
}
void Transfer::markSynced()
{
    if (m_sink && m_sink->prepare())
        m_sink->markSynced();
}

Transfer::Next Transfer::commit()
{
    if (!m_sink->commit(m_request.backupPath, m_request.backupBelow))
        return failed({net::ErrorKind::Write, m_sink->error()});
    removeSidecar();
    m_result.size = m_sink->written();
    m_result.sha256 = m_check.sha256();
    m_result.servedFrom = address();
    if (m_sink->backedUp())
        m_result.backup = m_sink->backupPath();
    return done(ItemResult::Status::Downloaded);
}

Transfer::Next Transfer::done(ItemResult::Status status)
{
    m_result.status = status;
    m_result.reason.clear();
    m_result.kind = net::ErrorKind::None;
    return Next::Done;
}

Transfer::Next Transfer::failed(const net::Failure &failure)
{
    m_context.unreachable.note(failure, m_host);
    if (net::isTransient(failure))
        keepOrDiscard();
    else
        discardPart();
    m_result.status = ItemResult::Status::Failed;
    m_result.reason = failure.text;
    m_result.kind = failure.kind;
    return Next::Done;
}

void Transfer::cancelNow()
{
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    if (m_sink)
        keepOrDiscard();
    m_result.status = ItemResult::Status::Cancelled;
    m_result.reason = cancelledReason();
    m_result.kind = net::ErrorKind::Cancelled;
}

void Transfer::removeSidecar()
{
    if (std::exchange(m_sidecarOnDisk, false))
        QFile::remove(m_resume.sidecar);
}

bool Transfer::writeSidecar(const QByteArray &validator, qint64 bytes)
{
    return writePartRecord(
        m_resume.sidecar,
        {address(), validator, bytes, {}, QFileInfo(m_sink->partPath()).fileName()});
}

void Transfer::startOver()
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
void Transfer::keepOrDiscard()
{
    const QByteArray validator =
        m_response.validator.isEmpty() ? m_resume.validator : m_response.validator;
    if (m_sink->written() > 0 && !validator.isEmpty() && m_sink->error().isEmpty()) {
        if (m_sink->keep()) {
            m_sidecarOnDisk = writeSidecar(validator, m_sink->written());
            // Without its sidecar the part file could never be resumed.
            if (!m_sidecarOnDisk)
                QFile::remove(m_sink->partPath());
            return;
        }
    }
    discardPart();
}

void Transfer::discardPart()
{
    m_sink->discard();
    removeSidecar();
}

// Why the transfer cannot be committed; no failure when it can.
net::Failure Transfer::failureOf(CURLcode code) const
{
    using net::ErrorKind;
    if (m_response.refusal.failed())
        return m_response.refusal;
    if (!m_sink->error().isEmpty())
        return {ErrorKind::Write, m_sink->error()};
    if (m_response.wrongRange)
        return {ErrorKind::Other, QStringLiteral("The server sent another part of the file")};
    if (code == CURLE_OPERATION_TIMEDOUT && overran())
        return {ErrorKind::Deadline, net::overrunText(m_context.options.timeout)};
    if (code == CURLE_OPERATION_TIMEDOUT && connected(m_curl))
        return {ErrorKind::ReadTimeout, QStringLiteral("Read timed out.")};
    if (code != CURLE_OK)
        return curlFailure(code, connected(m_curl));
    const long status = responseCode();
    if (status >= 300 || status < 200)
        return statusFailure();
    if (const QString coding = compression(); !coding.isEmpty())
        return {ErrorKind::Other, coding};
    const qint64 announced = announcedLength(m_curl);
    const qint64 got = m_sink->written() - m_response.bodyOffset;
    if (announced >= 0 && announced != got)
        return {ErrorKind::CutBody, QStringLiteral("The body ended after %1 of %2 bytes")
                                        .arg(m_sink->written())
                                        .arg(announced + m_response.bodyOffset)};
    return {};
}

// The failure an error status is.
net::Failure Transfer::statusFailure() const
{
    const long status = responseCode();
    return {net::ErrorKind::HttpStatus,
            m_response.head.statusLine.isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                                                 : QString::fromLatin1(m_response.head.statusLine),
            int(status)};
}

// We never ask for a compressed body, so one that comes compressed anyway is refused rather
// than saved as it came; "" for an uncompressed body.
QString Transfer::compression() const
{
    if (m_response.head.contentEncoding.isEmpty() ||
        m_response.head.contentEncoding.compare("identity", Qt::CaseInsensitive) == 0)
        return {};
    return QStringLiteral("The server sent the file compressed (%1)")
        .arg(QString::fromLatin1(m_response.head.contentEncoding));
}

// True when the request has run as long as it may: curl's time-out then comes from the limit,
// not from silence. curl counts a timer that is due within the next millisecond as due.
bool Transfer::overran() const
{
    const std::chrono::milliseconds limit = m_context.options.timeout;
    return limit.count() > 0 &&
           Clock::now() - m_response.started + std::chrono::milliseconds(1) >= limit;
}

// Each response starts with its status line: redirects and proxy tunnels come before the
// final one. Its headers are curl's to take apart; they are taken when they end.
size_t Transfer::onHeaderLine(const char *data, size_t size)
{
    const QByteArray line(data, qsizetype(size));
    if (line.startsWith("HTTP/")) {
        m_response.head = {.statusLine = line.trimmed()};
    } else if (line.trimmed().isEmpty()) {
        takeHead();
        // A body announced longer than the declared size is not read at all.
        if (bodyAnnouncedTooLong()) {
            m_response.refusal = {net::ErrorKind::Checksum, m_check.tooLongText()};
            return 0;
        }
    }
    return size;
}

// The headers of the response whose header lines just ended. An empty value says nothing: the
// last one given counts.
void Transfer::takeHead()
{
    const auto last = [this](const char *name) {
        const QList<QByteArray> values = net::headerValues(m_curl, name);
        const auto given = std::find_if(values.rbegin(), values.rend(),
                                        [](const QByteArray &value) { return !value.isEmpty(); });
        return given == values.rend() ? QByteArray() : *given;
    };
    Head &head = m_response.head;
    head.etag = last("ETag");
    head.lastModified = last("Last-Modified");
    head.contentEncoding = last("Content-Encoding");
    // Not CURLINFO_RETRY_AFTER: it reads "0" and no header alike, and counts a date in whole
    // seconds; net::retryAfter tells them apart.
    head.retryAfter = last("Retry-After");
    head.contentRange = last("Content-Range");
    bool ok = false;
    const qint64 length = last("Content-Length").toLongLong(&ok);
    head.contentLength = ok && length >= 0 ? length : -1;
}

// At the end of a response's headers: true when the success it announces would end beyond
// the declared size. A partial response's length counts from where its range starts.
bool Transfer::bodyAnnouncedTooLong() const
{
    const QList<QByteArray> status = m_response.head.statusLine.split(' ');
    const int code = status.value(1).toInt();
    if (code < 200 || code >= 300 || m_response.head.contentLength < 0)
        return false;
    const qint64 start = code == 206 ? rangeStart(m_response.head.contentRange) : 0;
    return start >= 0 && m_check.wouldBeTooLong(start + m_response.head.contentLength);
}

// The first bytes of a successful response: decides whether they follow the kept ones. False
// when the response must not be used.
bool Transfer::beginBody()
{
    m_response.bodyStarted = true;
    const long code = responseCode();
    if (code == 206) {
        if (m_resume.offset == 0 || rangeStart(m_response.head.contentRange) != m_resume.offset) {
            m_response.wrongRange = true;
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
    m_response.bodyOffset = m_sink->written();
    // If-Range takes only a strong ETag; a server ignores a weak one and sends everything.
    const bool strongEtag =
        !m_response.head.etag.isEmpty() && !m_response.head.etag.startsWith("W/");
    m_response.validator = strongEtag ? m_response.head.etag : m_response.head.lastModified;
    if (m_response.validator.isEmpty() && code == 206)
        m_response.validator = m_resume.validator; // the rest of the same file
    // Written after the first bytes, once the folder surely exists.
    m_response.sidecarDue = !m_response.validator.isEmpty();
    return true;
}

size_t Transfer::onBodyBytes(const char *data, size_t size)
{
    if (cancelled())
        return 0;
    // The body of an error status is read, so the connection stays usable, but not kept; no
    // more of it than the file's declared size, though.
    const long code = responseCode();
    if (code < 200 || code >= 300) {
        m_response.errorBodyBytes += qint64(size);
        if (!m_check.wouldBeTooLong(m_response.errorBodyBytes))
            return size;
        m_response.refusal = statusFailure();
        return 0;
    }
    if (const QString coding = compression(); !coding.isEmpty()) {
        m_response.refusal = {net::ErrorKind::Other, coding};
        return 0;
    }
    if (!m_response.bodyStarted && !beginBody())
        return 0;
    m_check.add(data, qint64(size));
    if (m_check.tooLong()) {
        m_response.refusal = {net::ErrorKind::Checksum, m_check.verdict()};
        return 0;
    }
    if (!m_sink->write(data, qint64(size)))
        return 0; // curl ends the transfer with a write error
    if (m_response.sidecarDue && m_sink->written() - m_response.bodyOffset >= kSidecarAfter) {
        m_response.sidecarDue = false;
        m_sidecarOnDisk = writeSidecar(m_response.validator, m_response.bodyOffset);
    }
    countBody();
    m_context.listener.progressed();
    const std::chrono::milliseconds limit = m_context.options.timeout;
    m_context.listener.bodyTaken(qint64(size), limit.count() > 0 ? m_response.started + limit
                                                                 : Clock::time_point::max());
    // The rate limit held the request to its time limit: it ends here, as curl would end it,
    // even when these were its last bytes.
    if (overran()) {
        m_response.refusal = {net::ErrorKind::Deadline, net::overrunText(limit)};
        return 0;
    }
    return size;
}

// Counts what has arrived, and the announced length once it is known.
void Transfer::countBody()
{
    m_received = m_sink->written();
    if (m_response.total >= 0)
        return;
    qint64 announced = announcedLength(m_curl);
    if (announced >= 0)
        announced += m_response.bodyOffset;
    m_response.total = announced;
    if (announced > 0 && m_request.expected.size < 0 && !m_totalCounted) {
        m_context.listener.totalAnnounced(announced);
        m_totalCounted = true;
    }
}

// Called often by curl, also while no data arrives: the place where a cancel is noticed.
int Transfer::onTick()
{
    if (cancelled())
        return 1;
    m_context.listener.progressed();
    return 0;
}

} // namespace qs::download
