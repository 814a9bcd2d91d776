#include "platform/http/ClientFailure.h"

#include "platform/http/SocketError.h"

namespace qs::http {

QString closedGracefullyText()
{
    return QStringLiteral("Connection Closed Gracefully.");
}

QString maxLineLengthText()
{
    return QStringLiteral("Max line length exceeded.");
}

QString tooLargeText()
{
    return QStringLiteral("Response too large");
}

QString abortedText()
{
    return QStringLiteral("Operation aborted.");
}

Cause failureCause(CURLcode code, long osError, bool reading)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return Cause::UnknownHost;
    case CURLE_OPERATION_TIMEDOUT:
        return reading ? Cause::Stalled : Cause::NoAnswer;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return Cause::Closed;
    case CURLE_PEER_FAILED_VERIFICATION:
        return Cause::Untrusted;
    case CURLE_COULDNT_CONNECT:
        switch (socketErrorFromErrno(static_cast<int>(osError))) {
        case kConnectionRefused:
            return Cause::NothingListening;
        case kConnectionTimedOut:
            return Cause::NoAnswer;
        case kNetworkUnreachable:
        case 10050: // network is down
        case 10065: // no route to host
            return Cause::Unreachable;
        default:
            return Cause::Other;
        }
    default:
        return Cause::Other;
    }
}

QString failureText(CURLcode code, long osError, bool headersDone, const QString &curlText)
{
    const int mapped = socketErrorFromErrno(static_cast<int>(osError));
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return socketErrorMessage(kHostNotFound);
    case CURLE_OPERATION_TIMEDOUT:
        return socketErrorMessage(kConnectionTimedOut);
    case CURLE_GOT_NOTHING:
        return closedGracefullyText();
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        if (mapped != 0)
            return socketErrorMessage(mapped);
        if (code == CURLE_RECV_ERROR && !headersDone)
            return closedGracefullyText();
        break;
    case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a header line beyond its own limit, which is above ours.
        if (!headersDone)
            return maxLineLengthText();
        break;
    default:
        break;
    }
    return curlText;
}

} // namespace qs::http
