#include "platform/xml/XMLParser.h"

#include "platform/Error.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace qs::xml {

namespace {

// pugixml normalises every line end (CR LF, CR, LF) to LF in the text it keeps, so the lines
// need not be joined again before parsing: the DOM is the same as for the text rejoined with
// CR LF, and line numbers are counted below by the same rule.
//
// An element's leading text is kept as the element's own value, not as a child node of its
// own (parse_embed_pcdata): a catalogue is mostly elements holding one text each, and this
// halves its nodes, which take most of the memory of a large one. The node layer reads and
// writes such text as the single text child it stands for (see XMLNode).
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes |
                                   pugi::parse_wconv_attribute | pugi::parse_eol |
                                   pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_declaration | pugi::parse_embed_pcdata;

// The same parse with references left as written and every text a node of its own, so that
// each reference can be checked where it stands (text or attribute value; not CDATA, comments
// or processing instructions).
constexpr unsigned kReferenceScanOptions =
    kParseOptions & ~pugi::parse_escapes & ~pugi::parse_embed_pcdata;

constexpr int kSourceTextLength = 40;

struct SourceLine
{
    int number = 1;
    std::string_view text;
};

// The line holding byte `offset`; a line break belongs to the line it ends.
SourceLine lineAt(std::string_view source, std::size_t offset)
{
    if (source.empty())
        return {};
    if (offset >= source.size())
        offset = source.size() - 1;
    SourceLine line;
    std::size_t start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        const char c = source[i];
        if (c == '\r' && i + 1 < source.size() && source[i + 1] == '\n') {
            if (i + 1 == offset)
                break;
            ++i;
        } else if (c != '\r' && c != '\n') {
            continue;
        }
        ++line.number;
        start = i + 1;
    }
    const std::size_t end = source.find_first_of("\r\n", start);
    line.text = source.substr(start, end == std::string_view::npos ? source.npos : end - start);
    return line;
}

[[noreturn]] void throwParseError(const QString &reason, std::string_view source,
                                  std::size_t offset)
{
    const SourceLine line = lineAt(source, offset);
    QString text = QString::fromUtf8(line.text.data(), qsizetype(line.text.size()));
    if (line.number == 1 && text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    qsizetype length = qMin<qsizetype>(text.size(), kSourceTextLength);
    if (length > 0 && length < text.size() && text.at(length - 1).isHighSurrogate())
        --length; // never show half a character
    throw Error(QStringLiteral("%1\r\nLine: %2\r\n%3")
                    .arg(reason, QString::number(line.number), text.left(length)));
}

enum class Reference
{
    Text,         // an '&' that starts no reference; pugixml keeps it as written
    Known,        // a predefined entity or a character reference to an allowed character
    Undeclared,   // a reference to any other entity
    BadCharacter, // a malformed character reference, or one to a character XML forbids
};

bool isNameStart(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

Reference classifyCharacterReference(std::string_view s) // s starts after "&#"
{
    const bool hex = !s.empty() && s[0] == 'x';
    std::size_t i = hex ? 1 : 0;
    const std::size_t firstDigit = i;
    char32_t code = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        code = code * (hex ? 16 : 10) + char32_t(digit);
        if (code > 0x10FFFF)
            code = 0x110000; // stays out of range however many digits follow
    }
    if (i == firstDigit || i >= s.size() || s[i] != ';' || !isXmlChar(code))
        return Reference::BadCharacter;
    return Reference::Known;
}

// `s` starts at an '&'; `name` receives the entity name of an Undeclared reference.
Reference classifyReference(std::string_view s, std::string_view *name = nullptr)
{
    if (s.size() < 2)
        return Reference::Text;
    if (s[1] == '#')
        return classifyCharacterReference(s.substr(2));
    if (!isNameStart(static_cast<unsigned char>(s[1])))
        return Reference::Text;
    std::size_t end = 2;
    while (end < s.size() && isNameChar(static_cast<unsigned char>(s[end])))
        ++end;
    if (end >= s.size() || s[end] != ';')
        return Reference::Text;
    const std::string_view entity = s.substr(1, end - 1);
    if (entity == "amp" || entity == "lt" || entity == "gt" || entity == "quot" || entity == "apos")
        return Reference::Known;
    if (name)
        *name = entity;
    return Reference::Undeclared;
}

// A quick look over the raw text: true when some reference might be one we refuse. Most
// documents have none, and are then not scanned again.
bool mayHoldRefusedReference(std::string_view source)
{
    for (std::size_t at = source.find('&'); at != source.npos; at = source.find('&', at + 1)) {
        const Reference kind = classifyReference(source.substr(at));
        if (kind == Reference::Undeclared || kind == Reference::BadCharacter)
            return true;
    }
    return false;
}

// The offset of the `index`-th '&' at or after `from` in the source.
std::size_t nthAmpersand(std::string_view source, std::size_t from, int index)
{
    std::size_t at = source.find('&', from);
    while (index-- > 0 && at != source.npos)
        at = source.find('&', at + 1);
    return at == source.npos ? from : at;
}

// Checks the references of one text or attribute value. `ampersandsBefore` counts the '&'
// seen since `base`, the source offset the value's '&' are counted from.
void checkValue(std::string_view value, std::string_view source, std::size_t base,
                int &ampersandsBefore)
{
    for (std::size_t at = value.find('&'); at != value.npos; at = value.find('&', at + 1)) {
        std::string_view entity;
        const Reference kind = classifyReference(value.substr(at), &entity);
        if (kind == Reference::Undeclared || kind == Reference::BadCharacter) {
            const std::size_t offset = nthAmpersand(source, base, ampersandsBefore);
            const QString reason =
                kind == Reference::Undeclared
                    ? QStringLiteral("Reference to undeclared entity '%1'.")
                          .arg(QString::fromUtf8(entity.data(), qsizetype(entity.size())))
                    : QStringLiteral("Invalid character reference.");
            throwParseError(reason, source, offset);
        }
        ++ampersandsBefore;
    }
}

pugi::xml_node nextInDocumentOrder(pugi::xml_node node)
{
    if (pugi::xml_node child = node.first_child())
        return child;
    for (; node; node = node.parent()) {
        if (pugi::xml_node sibling = node.next_sibling())
            return sibling;
    }
    return {};
}

// Finds the first refused reference in text or attribute values, in document order.
void checkReferences(std::string_view source)
{
    pugi::xml_document scan;
    if (!scan.load_buffer(source.data(), source.size(), kReferenceScanOptions, pugi::encoding_utf8))
        return; // cannot happen: the same text has just parsed with references resolved
    for (pugi::xml_node n = scan.first_child(); n; n = nextInDocumentOrder(n)) {
        const std::ptrdiff_t base = n.offset_debug();
        if (base < 0)
            continue;
        int ampersands = 0;
        if (n.type() == pugi::node_element) {
            for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                checkValue(a.value(), source, std::size_t(base), ampersands);
        } else if (n.type() == pugi::node_pcdata) {
            checkValue(n.value(), source, std::size_t(base), ampersands);
        }
    }
}

// The text as the parser gets it: UTF-8, cut at the first NUL. U+0000, and only it, encodes
// as a zero byte.
QByteArray sourceOf(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0)
        utf8.truncate(nul);
    return utf8;
}

std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// The text as written, for messages: made again only when one is needed, since the parse
// rewrites its buffer (line ends, references).
using WrittenSource = std::function<QByteArray()>;

void checkSingleRoot(const pugi::xml_document &dom, const WrittenSource &written)
{
    bool seenRoot = false;
    for (pugi::xml_node n = dom.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (seenRoot) {
            const std::ptrdiff_t offset = n.offset_debug();
            const QByteArray source = written();
            throwParseError(QStringLiteral("Only one top level element is allowed."), view(source),
                            offset < 0 ? 0 : std::size_t(offset));
        }
        seenRoot = true;
    }
}

// Parses `buffer`, UTF-8 without a NUL, in place into `dom`.
void parseInPlace(QByteArray &buffer, pugi::xml_document &dom, const WrittenSource &source)
{
    if (buffer.isEmpty())
        return;
    const std::size_t size = std::size_t(buffer.size());

    // Looked at as written: the parse below rewrites the buffer (line ends, references).
    const bool refusedReference =
        mayHoldRefusedReference(std::string_view(buffer.constData(), size));

    const pugi::xml_parse_result result =
        dom.load_buffer_inplace(buffer.data(), size, kParseOptions, pugi::encoding_utf8);
    if (!result)
        throwParseError(QString::fromUtf8(result.description()), view(source()),
                        std::size_t(result.offset));
    checkSingleRoot(dom, source);
    if (refusedReference)
        checkReferences(view(source()));
}

// The UTF-8 text up to its first NUL, not copied.
QByteArray utf8Source(const QByteArray &utf8)
{
    const qsizetype nul = utf8.indexOf('\0');
    return QByteArray::fromRawData(utf8.constData(), nul < 0 ? utf8.size() : nul);
}

} // namespace

void parseText(const QString &text, pugi::xml_document &dom, QByteArray &buffer)
{
    buffer = sourceOf(text);
    parseInPlace(buffer, dom, [&text] { return sourceOf(text); });
}

void parseUtf8(const QByteArray &utf8, pugi::xml_document &dom, QByteArray &buffer)
{
    // A copy is parsed: the text as written stays for the messages of one that is not
    // well-formed, which name the line and show its start.
    const QByteArray source = utf8Source(utf8);
    buffer = QByteArray(source.constData(), source.size());
    parseInPlace(buffer, dom, [&utf8] { return utf8Source(utf8); });
}

void parseUtf8InPlace(QByteArray utf8, pugi::xml_document &dom, QByteArray &buffer,
                      const std::function<QByteArray()> &written)
{
    buffer = std::move(utf8);
    if (const qsizetype nul = buffer.indexOf('\0'); nul >= 0)
        buffer.truncate(nul);
    parseInPlace(buffer, dom, [&written] {
        QByteArray text = written();
        if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
            text.truncate(nul);
        return text;
    });
}

} // namespace qs::xml
