// A transfer's side of the response: its headers, its body as it arrives, and why it cannot be
// used.
#include "platform/download/Transfer.h"

#include <algorithm>

namespace qs::download {

namespace {

// A part file's sidecar is written once this much of a body has arrived: a small file is
// quicker fetched again than kept. (A cancel or a failure writes it anyway.)
constexpr qint64 kSidecarAfter = 64 * 1024;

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

} // namespace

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
    // A body large enough to be written by a thread of its own is hashed there too, so that
    // the bytes this thread receives are copied once, not once for each. Only a body from the
    // file's start: what a resumed or continued one kept was hashed already.
    const qint64 announced =
        m_request.expected.size >= 0 ? m_request.expected.size : m_response.head.contentLength;
    if (m_sink->written() == 0 && announced >= FileSink::kWriteBlock)
        m_sink->tapWith(m_check.handOverHashing());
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
        m_response.refusal = {net::ErrorKind::Checksum, m_check.tooLongText()};
        return 0;
    }
    if (!m_sink->write(data, qint64(size)))
        return 0; // curl ends the transfer with a write error
    if (m_response.sidecarDue && m_sink->written() - m_response.bodyOffset >= kSidecarAfter) {
        m_response.sidecarDue = false;
        // The sidecar names the part file: it is created now.
        if (!m_sink->createFile())
            return 0;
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
