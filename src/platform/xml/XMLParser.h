#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <pugixml.hpp>

namespace qs::xml {

// Parses already-decoded text into `dom`, which must be empty.
//
// The text ends at its first NUL. It is read as lines split at CR, LF or CR LF; error line
// numbers count those lines from 1. Zero-length text leaves `dom` empty. A leading U+FEFF is
// taken as a byte-order mark, not as content; an encoding named in the XML declaration is
// not applied again. Comments, processing instructions, CDATA sections and the XML
// declaration are kept; whitespace-only text is not. A document type declaration is read
// past but never processed, so nothing is ever fetched and no declared entity is expanded.
//
// Throws Error("<reason>\r\nLine: <n>\r\n<first 40 characters of line n>") for text that is
// not well-formed, for a second top-level element, for a reference to an entity other than
// the five predefined ones, and for a character reference to a character XML does not allow.
// An '&' that does not start a reference is read as itself.
// pugixml parses in place: `buffer` receives the text, and the DOM's strings point into it,
// so it must live as long as `dom`.
void parseText(const QString &text, pugi::xml_document &dom, QByteArray &buffer);

// The same for text in UTF-8, as QString::toUtf8() would give it (a byte-order mark in front
// is skipped as one); `utf8` is not changed, `buffer` receives the copy the DOM points into.
void parseUtf8(const QByteArray &utf8, pugi::xml_document &dom, QByteArray &buffer);

// The same, parsing `utf8` itself when nothing else shares its bytes (else a copy of them), so
// that a large document is never held twice: `buffer` receives it. The parse rewrites it, so
// `written` gives the text as written again (whole, as `utf8` was) for the message of one that
// is not well-formed; it is called only then.
void parseUtf8InPlace(QByteArray utf8, pugi::xml_document &dom, QByteArray &buffer,
                      const std::function<QByteArray()> &written);

} // namespace qs::xml
