#pragma once

#include "platform/Error.h"

#include <QMetaType>
#include <QString>

#include <utility>

namespace qs::http {

// Why a request failed, told apart where a person can do something about it.
enum class Cause
{
    Other,            // nothing to add to the error's own text
    NothingListening, // the host refused the connection
    UnknownHost,      // the host name did not resolve
    NoAnswer,         // no connection within the time allowed
    Unreachable,      // no route to the host, or the network is down
    Untrusted,        // the server's certificate could not be verified
    NotFound,         // 404 or 410: the server has nothing at that path
    Redirect,         // 3xx: the server names another address (redirects are not followed)
    HtmlPage,         // a web page came where the catalogue should be
    Stalled,          // connected, then the server stopped sending (the read time-out)
    TooSlow,          // the request as a whole took longer than it may
    Closed,           // the connection closed or broke before the whole answer came
    ServerError,      // 5xx: the server failed
    Refused,          // another 4xx: the server refused the request
    TooLarge,         // more came than a catalogue may hold
    NotHttp,          // what answered did not speak HTTP
    CutBody,          // the answer ended before the length it announced
    NotCatalogue,     // a document came that is neither a catalogue nor a web page
};

// The cause an error status is told as: Redirect, NotFound, ServerError, Refused; Other for a
// status that is none of these (304 among them).
Cause statusCause(int status);

// What the front ends need to explain a failed request and offer a way out: the cause, the
// address asked for, and for a redirect the absolute address it points to.
struct Problem
{
    Problem() = default;
    Problem(Cause cause, QString url, QString location = {})
        : cause(cause), url(std::move(url)), location(std::move(location))
    {
    }

    Cause cause = Cause::Other;
    QString url;
    QString location; // a redirect's target; "" otherwise
    int status = 0;   // the reply's status code when it was an error status; 0 otherwise
};

// The second line of an error, in plain words, naming the address and the cause:
//   NothingListening  "Could not connect to localhost:80: nothing is listening there."
//   UnknownHost       "The host name mods.example.org is not known."
//   NoAnswer          "mods.example.org:443 did not answer in time."
//   Unreachable       "mods.example.org:443 cannot be reached from this network."
//   Untrusted         "The certificate of mods.example.org is not trusted here. If your network
//                      signs its own, name its bundle in SSL_CERT_FILE."
//   NotFound          "The server at mods.example.org:80 has nothing at /mods.xml."
//   Redirect          "The catalogue has moved to <location>."
//   HtmlPage          "mods.example.org:443 answered with a web page, not a catalogue: check
//                      the address."
//   Stalled           "mods.example.org:443 stopped sending. Try again later, or tell the
//                      pack's author."
// and the like for the other causes, each saying what to do. The advice where the pack's
// server is at fault is "tell the pack's author"; where the address may be wrong, "check the
// address". "" for Other, and for a cause whose address is missing (a web page's says "The
// address" instead).
QString explanation(const Problem &problem);

// The address's host and port as people name a server: "localhost:80", "[::1]:8080"; the
// scheme's port when the address names none. "" when the address has no host.
QString hostAndPort(const QString &url);

// True when the text starts (after blanks, a byte-order mark, an XML declaration or comments)
// with an HTML document type or an <html> element: what a web server sends for a page.
bool looksLikeHtml(const QString &text);

// A failed request: the text people see (the status line, the socket error, ...) as the message,
// explanation(problem) as its second line, and the problem for the front end to decide by.
class RequestError : public Error
{
public:
    RequestError(QString message, Problem problem);
    const Problem &problem() const noexcept { return m_problem; }

private:
    Problem m_problem;
};

} // namespace qs::http

Q_DECLARE_METATYPE(qs::http::Problem)
