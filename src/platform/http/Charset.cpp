#include "platform/http/Charset.h"

#include <QList>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <optional>

namespace qs::http {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct MediaType
{
    QByteArray type;
    QByteArray subtype;
    std::optional<QByteArray> charset;
};

MediaType parseMediaType(const QByteArray &header)
{
    MediaType media;
    const QList<QByteArray> parts = header.split(';');
    const QByteArray full = parts.first().trimmed().toLower();
    const qsizetype slash = full.indexOf('/');
    media.type = slash < 0 ? full : full.left(slash).trimmed();
    media.subtype = slash < 0 ? QByteArray() : full.mid(slash + 1).trimmed();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2).trimmed();
        media.charset = value;
    }
    return media;
}

bool isXmlType(const MediaType &media)
{
    if (media.subtype.endsWith("+xml"))
        return true;
    if (media.type == "application")
        return media.subtype == "xml" || media.subtype == "xml-external-parsed-entity" ||
               media.subtype == "xml-dtd";
    if (media.type == "text")
        return media.subtype == "xml" || media.subtype == "xml-external-parsed-entity";
    return false;
}

QByteArray normalised(const QByteArray &name)
{
    return name.trimmed().toLower();
}

bool isUtf8(const QByteArray &name)
{
    return name == "utf-8" || name == "utf8";
}

bool isLatin1(const QByteArray &name)
{
    return name == "iso-8859-1" || name == "iso8859-1" || name == "latin1" || name == "l1";
}

bool isAscii(const QByteArray &name)
{
    return name == "us-ascii" || name == "ascii";
}

// Charset names come from the server: only plain names reach iconv, never suffixes such
// as "//IGNORE" that change how it converts.
bool isPlainName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 64)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' ||
                        c == '+';
        if (!ok)
            return false;
    }
    return true;
}

const char *utf16Host()
{
    return QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
}

QString decodeAscii(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = byte > 127 ? u'?' : byte;
    }
    return text;
}

size_t codeUnitSize(const QByteArray &name)
{
    if (name.startsWith("utf-16") || name.startsWith("utf16") || name.startsWith("ucs-2") ||
        name.startsWith("ucs2"))
        return 2;
    if (name.startsWith("utf-32") || name.startsWith("utf32") || name.startsWith("ucs-4") ||
        name.startsWith("ucs4"))
        return 4;
    return 1;
}

QString decodeIconv(const QByteArray &bytes, const QByteArray &name)
{
    iconv_t converter = iconv_open(utf16Host(), name.constData());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(bytes);
    const size_t unit = codeUnitSize(name);
    // Every charset iconv knows takes at most two UTF-16 units per input byte.
    std::u16string out(static_cast<size_t>(bytes.size()) * 2 + 2, u'\0');
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    size_t written = 0;
    while (inLeft > 0) {
        char *outPtr = reinterpret_cast<char *>(out.data() + written);
        size_t outLeft = (out.size() - written) * sizeof(char16_t);
        const size_t result = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        written = out.size() - outLeft / sizeof(char16_t);
        if (result != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (written == out.size())
            out.resize(out.size() * 2);
        out[written++] = kReplacement;
        if (errno == EINVAL) // the text ends inside a sequence
            break;
        // EILSEQ: skip the offending code unit and go on.
        const size_t skip = std::min(inLeft, unit);
        in += skip;
        inLeft -= skip;
    }
    iconv_close(converter);
    return QString(reinterpret_cast<const QChar *>(out.data()), static_cast<qsizetype>(written));
}

struct Bom
{
    QByteArray charset;
    int length = 0;
};

std::optional<Bom> byteOrderMark(const QByteArray &body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        return Bom{"utf-8", 3};
    if (body.startsWith("\xFF\xFE"))
        return Bom{"utf-16le", 2};
    if (body.startsWith("\xFE\xFF"))
        return Bom{"utf-16be", 2};
    return std::nullopt;
}

bool isXmlBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The encoding named by an XML declaration at the very start of single-byte text.
std::optional<QByteArray> declaredEncoding(const QByteArray &body)
{
    if (!body.startsWith("<?xml") || body.size() < 6 || !isXmlBlank(body[5]))
        return std::nullopt;
    const qsizetype end = body.indexOf("?>");
    if (end < 0 || end > 1024)
        return std::nullopt;
    const QByteArray declaration = body.left(end);
    qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return std::nullopt;
    at += 8;
    while (at < declaration.size() && isXmlBlank(declaration[at]))
        ++at;
    if (at >= declaration.size() || declaration[at] != '=')
        return std::nullopt;
    ++at;
    while (at < declaration.size() && isXmlBlank(declaration[at]))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return std::nullopt;
    const char quote = declaration[at];
    const qsizetype close = declaration.indexOf(quote, at + 1);
    if (close < 0)
        return std::nullopt;
    return declaration.mid(at + 1, close - at - 1);
}

// How a body is read: in `charset`, from byte `skip` on (past a byte-order mark).
struct Reading
{
    QByteArray charset;
    qsizetype skip = 0;
};

// The XML rules for text that carries no usable charset of its own.
Reading xmlReading(const QByteArray &body, const std::optional<QByteArray> &charset)
{
    if (const std::optional<Bom> bom = byteOrderMark(body))
        return {bom->charset, bom->length};
    if (charset && isKnownCharset(*charset))
        return {*charset};
    // UTF-16 without a byte-order mark shows in how "<?" is laid out.
    if (body.startsWith(QByteArray("<\0?\0", 4)))
        return {"utf-16le"};
    if (body.startsWith(QByteArray("\0<\0?", 4)))
        return {"utf-16be"};
    if (const std::optional<QByteArray> declared = declaredEncoding(body)) {
        // A declaration read byte by byte cannot name a multi-byte-unit encoding truthfully.
        const QByteArray name = normalised(*declared);
        const bool wide = name.startsWith("utf-16") || name.startsWith("utf-32") ||
                          name.startsWith("ucs-") || name.startsWith("utf16") ||
                          name.startsWith("utf32");
        if (!wide && isKnownCharset(name))
            return {name};
    }
    return {"utf-8"};
}

Reading bodyReading(const QByteArray &body, const QByteArray &contentType)
{
    // No type at all says no more than "application/octet-stream" would.
    const MediaType media = parseMediaType(contentType.trimmed().isEmpty()
                                               ? QByteArrayLiteral("application/octet-stream")
                                               : contentType);
    if (isXmlType(media))
        return xmlReading(body, media.charset);
    if (media.charset) {
        if (isKnownCharset(*media.charset))
            return {*media.charset};
        return {"iso-8859-1"};
    }
    if (media.type == "text")
        return {"iso-8859-1"};
    // Neither text nor XML by its label, yet about to be read as a catalogue: decode it as the
    // XML it should be rather than byte by byte.
    return xmlReading(body, std::nullopt);
}

// The bytes after a well-formed lead byte `lead` of a sequence of `length` bytes: the ranges
// of RFC 3629's table, which leave out overlong forms, surrogates and values above U+10FFFF.
bool validContinuation(unsigned char lead, const unsigned char *next, int length)
{
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    if (next[0] < low || next[0] > high)
        return false;
    for (int i = 1; i < length - 1; ++i) {
        if ((next[i] & 0xC0) != 0x80)
            return false;
    }
    return true;
}

} // namespace

bool isKnownCharset(const QByteArray &name)
{
    const QByteArray lower = normalised(name);
    if (isUtf8(lower) || isLatin1(lower) || isAscii(lower))
        return true;
    if (!isPlainName(lower))
        return false;
    iconv_t converter = iconv_open(utf16Host(), lower.constData());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    iconv_close(converter);
    return true;
}

QString decodeCharset(const QByteArray &bytes, const QByteArray &name)
{
    const QByteArray lower = normalised(name);
    if (isUtf8(lower)) {
        // QString::fromUtf8 drops a leading byte-order mark; a named charset keeps it as text.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return QChar(0xFEFF) + QString::fromUtf8(bytes.mid(3));
        return QString::fromUtf8(bytes);
    }
    if (isLatin1(lower))
        return QString::fromLatin1(bytes);
    if (isAscii(lower))
        return decodeAscii(bytes);
    if (!isPlainName(lower))
        return QString::fromLatin1(bytes);
    return decodeIconv(bytes, lower);
}

QString decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    const Reading reading = bodyReading(body, contentType);
    return decodeCharset(reading.skip > 0 ? body.mid(reading.skip) : body, reading.charset);
}

QByteArray decodeBodyToUtf8(const QByteArray &body, const QByteArray &contentType)
{
    const Reading reading = bodyReading(body, contentType);
    if (isUtf8(normalised(reading.charset)) &&
        isValidUtf8(body.constData() + reading.skip, body.size() - reading.skip)) {
        // The text is these bytes, past a byte-order mark. Where marks follow each other the
        // decoder below says how many the text keeps.
        if (reading.skip == 0)
            return body;
        if (!byteOrderMark(body.mid(reading.skip, 3)))
            return body.mid(reading.skip);
    }
    return decodeBody(body, contentType).toUtf8();
}

bool isValidUtf8(const char *bytes, qsizetype size)
{
    const auto *at = reinterpret_cast<const unsigned char *>(bytes);
    const unsigned char *const end = at + size;
    while (at < end) {
        // Plain ASCII, most of a catalogue, eight bytes at a time.
        while (end - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            at += 8;
        }
        if (at == end)
            break;
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const int length = lead >= 0xC2 && lead <= 0xDF   ? 2
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
        if (length == 0 || end - at < length || !validContinuation(lead, at + 1, length))
            return false;
        at += length;
    }
    return true;
}

} // namespace qs::http
