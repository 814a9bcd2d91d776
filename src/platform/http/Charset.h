#pragma once

#include <QByteArray>
#include <QString>

namespace qs::http {

// Decodes a response body to text by the response's Content-Type header value (empty when the
// response had none):
// - XML media types (application/xml, application/xml-external-parsed-entity,
//   application/xml-dtd, text/xml, text/xml-external-parsed-entity, any type ending in "+xml"):
//   a byte-order mark selects the encoding and is removed; else a known charset parameter;
//   else the XML declaration's encoding; else UTF-8, the XML default.
// - other types with a charset parameter: that charset, a byte-order mark staying in the text;
//   an unknown charset maps each byte to the character of the same number.
// - other text types without one: ISO-8859-1; other types without one: as XML.
// - no Content-Type: as application/octet-stream, so as XML.
// Bytes that are not valid in their encoding become U+FFFD ("?" for US-ASCII). Never throws.
QString decodeBody(const QByteArray &body, const QByteArray &contentType);

// The same text in UTF-8, for a parser that reads UTF-8: decodeBody(body, contentType).toUtf8(),
// byte for byte. When the body is to be read as UTF-8, is valid UTF-8 and begins with no
// byte-order mark, the result is the body itself: its bytes are shared, not copied.
QByteArray decodeBodyToUtf8(const QByteArray &body, const QByteArray &contentType);

// True when `bytes` is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUtf8(const char *bytes, qsizetype size);

// True when the system can decode text in the named charset.
bool isKnownCharset(const QByteArray &name);

// Decodes bytes from the named charset, which must be known.
QString decodeCharset(const QByteArray &bytes, const QByteArray &name);

} // namespace qs::http
