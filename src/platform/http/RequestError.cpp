#include "platform/http/RequestError.h"

#include "platform/PrintableText.h"
#include "platform/UrlText.h"
#include "platform/net/Url.h"

#include <QUrl>

namespace qs::http {

namespace {

QString shown(const QString &text)
{
    return shortenUrl(escapeControls(text));
}

QString hostOf(const QString &url)
{
    return escapeControls(net::hostOf(url.trimmed()));
}

QString pathOf(const QString &url)
{
    const QUrl parsed(url.trimmed());
    const QString path = parsed.path(QUrl::FullyEncoded);
    return shown(path.isEmpty() ? QStringLiteral("/") : path);
}

} // namespace

QString hostAndPort(const QString &url)
{
    const QUrl parsed(url.trimmed());
    const QString host = hostOf(url);
    if (host.isEmpty())
        return {};
    const int defaultPort = parsed.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    return host + u':' + QString::number(parsed.port(defaultPort));
}

Cause statusCause(int status)
{
    if (status >= 300 && status <= 399 && status != 304)
        return Cause::Redirect;
    if (status == 404 || status == 410)
        return Cause::NotFound;
    if (status >= 500 && status <= 599)
        return Cause::ServerError;
    if (status >= 400 && status <= 499)
        return Cause::Refused;
    return Cause::Other;
}

QString explanation(const Problem &problem)
{
    const QString server = hostAndPort(problem.url);
    switch (problem.cause) {
    case Cause::Other:
        return {};
    case Cause::HtmlPage:
        return QStringLiteral("%1 answered with a web page, not a catalogue: check the address.")
            .arg(server.isEmpty() ? QStringLiteral("The address") : server);
    case Cause::Redirect:
        if (problem.location.isEmpty())
            return {};
        return QStringLiteral("The catalogue has moved to %1.").arg(shown(problem.location));
    default:
        break;
    }
    if (server.isEmpty())
        return {};
    const QString status = QString::number(problem.status);
    switch (problem.cause) {
    case Cause::NothingListening:
        return QStringLiteral("Could not connect to %1: nothing is listening there.").arg(server);
    case Cause::UnknownHost:
        return QStringLiteral("The host name %1 is not known.").arg(hostOf(problem.url));
    case Cause::NoAnswer:
        return QStringLiteral("%1 did not answer in time.").arg(server);
    case Cause::Unreachable:
        return QStringLiteral("%1 cannot be reached from this network.").arg(server);
    case Cause::Untrusted:
        return QStringLiteral("The certificate of %1 is not trusted here. If your network signs "
                              "its own, name its bundle in SSL_CERT_FILE.")
            .arg(hostOf(problem.url));
    case Cause::NotFound:
        return QStringLiteral("The server at %1 has nothing at %2.")
            .arg(server, pathOf(problem.url));
    case Cause::Stalled:
        return QStringLiteral("%1 stopped sending. Try again later, or tell the pack's author.")
            .arg(server);
    case Cause::TooSlow:
        return QStringLiteral("%1 sent too slowly to finish in time. Try again later, or tell the "
                              "pack's author.")
            .arg(server);
    case Cause::Closed:
        return QStringLiteral("%1 closed the connection before its answer was complete. Try again "
                              "later, or tell the pack's author.")
            .arg(server);
    case Cause::ServerError:
        return QStringLiteral("The server at %1 failed (status %2). Try again later, or tell the "
                              "pack's author.")
            .arg(server, status);
    case Cause::Refused:
        return QStringLiteral("The server at %1 refused the request (status %2). Check the "
                              "address, or tell the pack's author.")
            .arg(server, status);
    case Cause::TooLarge:
        return QStringLiteral("%1 sent more than a catalogue may hold: check the address.")
            .arg(server);
    case Cause::NotHttp:
        return QStringLiteral("What answered at %1 is not a web server: check the address.")
            .arg(server);
    case Cause::CutBody:
        return QStringLiteral("%1 stopped before the end of the catalogue. Try again later, or "
                              "tell the pack's author.")
            .arg(server);
    case Cause::NotCatalogue:
        return QStringLiteral("What %1 sent is not a catalogue: check the address, or tell the "
                              "pack's author.")
            .arg(server);
    default:
        return {};
    }
}

bool looksLikeHtml(const QString &text)
{
    QStringView rest(text);
    auto skipBlanks = [&rest] {
        while (!rest.isEmpty() && (rest.front().isSpace() || rest.front() == QChar(0xFEFF)))
            rest = rest.mid(1);
    };
    // What may stand before the root element: a declaration, comments, processing instructions.
    for (;;) {
        skipBlanks();
        QStringView end;
        if (rest.startsWith(u"<?"))
            end = u"?>";
        else if (rest.startsWith(u"<!--"))
            end = u"-->";
        else
            break;
        const qsizetype at = rest.indexOf(end);
        if (at < 0)
            return false;
        rest = rest.mid(at + end.size());
    }
    for (QStringView start : {QStringView(u"<!doctype html"), QStringView(u"<html")}) {
        if (!rest.startsWith(start, Qt::CaseInsensitive))
            continue;
        const QStringView after = rest.mid(start.size());
        if (after.isEmpty() || after.front().isSpace() || after.front() == u'>')
            return true;
    }
    return false;
}

RequestError::RequestError(QString message, Problem problem)
    : Error(ErrorCode::Request, QVariant::fromValue(problem), std::move(message),
            http::explanation(problem)),
      m_problem(std::move(problem))
{
}

} // namespace qs::http
