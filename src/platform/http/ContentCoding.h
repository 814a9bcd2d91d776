#pragma once

#include <QByteArray>

namespace qs::http {

// A response body with the content codings of its Content-Encoding value undone, the last
// listed first. "gzip" and "x-gzip" (gzip members), "deflate" (zlib data, or the bare deflate
// data some servers send under that name) are undone; "identity" and empty names are nothing
// to undo. Names match ignoring case. Throws Error:
//   "The catalogue came compressed (<coding>)" for any other coding, named as the server sent it
//   (at most 40 characters);
//   "The catalogue came compressed (<coding>) and could not be unpacked" for damaged data;
//   "Response too large" when the unpacked body would exceed maxSize bytes.
// An empty body stays empty whatever it claims.
QByteArray decodeContent(const QByteArray &body, const QByteArray &contentEncoding, qint64 maxSize);

} // namespace qs::http
