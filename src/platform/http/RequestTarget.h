#pragma once

#include <QByteArray>
#include <QString>

namespace qs::http {

// Where a request goes, taken apart once.
struct RequestTarget
{
    QByteArray url;
    QString host;
    QString path;
    bool secure = false;
    QByteArray hostHeader;
};

// The address taken apart. Throws Error for an address the catalogue client refuses: "Invalid URL,
// it holds a control character: ...", "Invalid URL: ...", "Unsupported protocol: ...".
RequestTarget requestTarget(const QString &url);

// A URL as error texts name it: controls visible, a long one shortened in the middle.
QString shownUrl(const QString &url);

} // namespace qs::http
