#include "platform/UrlText.h"

#include <algorithm>

namespace qs {

namespace {

// Where scheme and host end: at the first "/", "?" or "#" after "//", else nothing of the
// text counts as host.
qsizetype hostEnd(const QString &url)
{
    const qsizetype slashes = url.indexOf(QLatin1String("//"));
    if (slashes < 0)
        return 0;
    for (qsizetype i = slashes + 2; i < url.size(); ++i) {
        const QChar c = url.at(i);
        if (c == u'/' || c == u'?' || c == u'#')
            return i;
    }
    return url.size();
}

// Where the file name starts: at the last "/" before any query or fragment.
qsizetype fileNameStart(const QString &url, qsizetype host)
{
    qsizetype pathEnd = url.size();
    for (qsizetype i = host; i < url.size(); ++i) {
        if (url.at(i) == u'?' || url.at(i) == u'#') {
            pathEnd = i;
            break;
        }
    }
    const qsizetype slash = pathEnd > host ? url.lastIndexOf(u'/', pathEnd - 1) : -1;
    return slash >= host ? slash : pathEnd;
}

} // namespace

QString shortenUrl(const QString &url, qsizetype maxLength)
{
    maxLength = std::max<qsizetype>(maxLength, 5);
    if (url.size() <= maxLength)
        return url;
    const QLatin1String ellipsis("...");
    const qsizetype room = maxLength - ellipsis.size();
    const qsizetype host = hostEnd(url);
    const qsizetype fileName = url.size() - fileNameStart(url, host);
    qsizetype tail = host + fileName <= room ? fileName : std::min(fileName, room / 2);
    qsizetype head = room - tail;
    // A cut never splits a surrogate pair; the character is left out instead.
    if (head > 0 && url.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && url.at(url.size() - tail).isLowSurrogate())
        --tail;
    return url.left(head) + ellipsis + url.right(tail);
}

} // namespace qs
