#include "platform/download/Transfer.h"

#include "platform/PrintableText.h"
#include "platform/download/PartFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/net/Url.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace qs::download {

namespace {

// Why a file name cannot be created in the folder; "" when it can.
QString nameProblem(fs::NameLengthLimits &limits, const QString &folder, const QString &name)
{
    const qsizetype limit = limits.of(folder);
    if (fs::encodedNameLength(name) > limit)
        return QStringLiteral("The file name is longer than the file system allows (%1 bytes)")
            .arg(limit);
    return {};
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

Transfer::Transfer(const TransferContext &context, const Request &request, int index)
    : m_context(context), m_request(request), m_index(index), m_fileName(targetName(request)),
      m_folder(targetFolder(request)), m_addresses(addressesOf(request)),
      m_conditionalAddress(conditionalAddress(request)), m_result{ItemResult::Status::Failed,
                                                                  request.url,
                                                                  {},
                                                                  {}},
      m_check(request.expected)
{
}

const QString &Transfer::host() const
{
    if (!m_hostKnown) {
        m_host = net::hostWithPort(address());
        m_hostKnown = true;
    }
    return m_host;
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
            m_hostKnown = false;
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
    m_context.unreachable.note(failure, host());
    m_addressFailures.append({address(), failure.text});
    if (!takeAddress(m_address + 1))
        return failed(
            {failure.kind, everyAddressFailedReason(m_addressFailures), failure.httpStatus});
    startOver();
    m_retry = 0;
    m_startedOver = false;
    return Next::Again;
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
    // curl's limit, each transfer's share of the batch's, smooths the transfer between the
    // waits of the batch's RatePacer, which holds the batch to its limit (see bodyTaken). A
    // handle serves one file after another: it is set, or lifted, for each.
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
    // A large body's threads may still be writing and hashing it: where the verdict can lead
    // to no other try, it is left to settle(), so that the next file need not wait.
    if (!failure.failed() && m_lateVerdictAllowed && m_check.handedOver() &&
        !m_resume.fromEarlier && !hasUntriedAddress()) {
        m_verdict = Verdict::Late;
        return Next::Commit;
    }
    if (!failure.failed())
        failure = bodyVerdict();
    if (failure.kind == net::ErrorKind::Checksum && m_resume.fromEarlier && !m_startedOver &&
        m_retry < m_context.options.retries) {
        // The mismatch may come from the bytes kept from an earlier response.
        ++m_retry;
        m_startedOver = true;
        startOver();
        return Next::Again;
    }
    if (!failure.failed())
        return Next::Commit;
    if (!net::isTransient(failure) || m_retry >= m_context.options.retries ||
        m_context.unreachable.known(failure, host()))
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

bool Transfer::settle()
{
    if (m_verdict != Verdict::Late)
        return m_verdict != Verdict::Refused;
    // As finish() would have ended it: the address failed, and no other is left to try, so
    // the reason names every address tried.
    if (const net::Failure failure = bodyVerdict(); failure.failed()) {
        m_verdict = Verdict::Refused;
        addressFailed(failure);
        return false;
    }
    m_verdict = Verdict::Taken;
    return true;
}

// Every byte written first: the thread that writes a large body hashes it too. A mismatch is
// told before a failed write.
net::Failure Transfer::bodyVerdict()
{
    const bool wroteAll = m_sink->wroteAll();
    if (const QString mismatch = m_check.verdict(); !mismatch.isEmpty())
        return {net::ErrorKind::Checksum, mismatch};
    if (!wroteAll)
        return {net::ErrorKind::Write, m_sink->error()};
    return {};
}

bool Transfer::hasUntriedAddress() const
{
    return std::any_of(m_addresses.begin() + m_address + 1, m_addresses.end(),
                       [](const QString &address) { return !hasControl(address); });
}

bool Transfer::writeOut()
{
    if (!settle())
        return false;
    if (m_sink->prepare())
        return true;
    failed({net::ErrorKind::Write, m_sink->error()});
    return false;
}

void Transfer::markSynced()
{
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
    m_context.unreachable.note(failure, host());
    if (net::isTransient(failure))
        keepOrDiscard();
    else
        discardPart();
    m_result.status = ItemResult::Status::Failed;
    m_result.reason = failure.text;
    m_result.kind = failure.kind;
    m_result.httpStatus = failure.httpStatus;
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

} // namespace qs::download
