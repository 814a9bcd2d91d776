#pragma once

#include <QByteArray>
#include <QString>

namespace qs::net {

// The local file name of a download: the URL path's last segment (after the last "/" and any
// "\"), query and fragment left out, percent-escapes decoded as UTF-8 (kept as they are when
// the decoded bytes are not UTF-8). "" when the name is unusable: empty, ".", "..", or holding
// a separator, NUL or another control character.
QString localFileName(const QString &url);

// The URL's host, an IPv6 address in brackets; "" when the URL has no host.
QString hostOf(const QString &url);

// The URL's host with ":port" when the URL names one; "" when the URL has no host.
QString hostWithPort(const QString &url);

// The URL as curl is given it: UTF-8, a blank written "%20" (curl refuses a URL with a blank
// in it; a catalogue may still list one).
QByteArray requestUrl(const QString &url);

// An http or https address taken apart by curl's URL parser.
struct UrlParts
{
    QString scheme; // lower case
    QString host;
    QString path;   // "/" when the URL has none
    int port = 0;   // the scheme's default port when the URL names none
    QByteArray url; // the address as curl normalised it
};

// Parses `url` (blanks around it ignored); false when curl cannot read it. `parts.scheme` is
// set whatever the scheme, so that a caller can refuse one it does not speak.
bool parseUrl(const QString &url, UrlParts &parts);

} // namespace qs::net
