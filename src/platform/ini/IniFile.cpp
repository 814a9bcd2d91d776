#include "platform/ini/IniFile.h"

#include "platform/Error.h"
#include "platform/fs/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace qs::ini {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QStringView trimmedLeft(QStringView s)
{
    qsizetype begin = 0;
    while (begin < s.size() && isBlank(s[begin]))
        ++begin;
    return s.mid(begin);
}

QStringView trimmed(QStringView s)
{
    s = trimmedLeft(s);
    qsizetype end = s.size();
    while (end > 0 && isBlank(s[end - 1]))
        --end;
    return s.left(end);
}

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode()))
            return false;
    }
    return true;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// The name of the section a header line opens, or nothing when the line is no header.
std::optional<QStringView> sectionName(QStringView line)
{
    const QStringView rest = trimmedLeft(line);
    if (!rest.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = rest.lastIndexOf(u']');
    if (close < 0)
        return std::nullopt;
    return trimmed(rest.mid(1, close - 1));
}

// The position of the "=" of a key line, or -1 for headers, comments and other lines.
qsizetype keySeparator(QStringView line)
{
    const QStringView rest = trimmedLeft(line);
    if (rest.startsWith(u';') || rest.startsWith(u'['))
        return -1;
    return line.indexOf(u'=');
}

QString decodeOrEmpty(QStringConverter::Encoding encoding, QByteArrayView bytes, bool &ok)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    ok = !decoder.hasError();
    return ok ? text : QString();
}

// UTF-16 code units as they stand: an unpaired surrogate stays in the text, so that writing the
// file in UTF-16 again gives back the very same bytes.
QString utf16Units(QByteArrayView bytes, bool bigEndian)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        out[i / 2] = bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first);
    }
    return text;
}

QByteArray utf16Bytes(QStringView text, bool bigEndian)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        bytes[2 * i + (bigEndian ? 0 : 1)] = char(unit >> 8);
        bytes[2 * i + (bigEndian ? 1 : 0)] = char(unit & 0xFF);
    }
    return bytes;
}

// UTF-8 (a byte-order mark noted), UTF-16 after its byte-order mark, else Latin-1, which maps
// every byte to one character so that even a damaged file survives the next write.
QString decode(const QByteArray &bytes, IniFile::Encoding &encoding)
{
    bool ok = false;
    encoding = IniFile::Encoding::Utf8;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // The mark still says where the text starts when the rest is not UTF-8: read as
        // Latin-1 it would stand before the first line and hide a section header there.
        encoding = IniFile::Encoding::Utf8Bom;
        QString text = decodeOrEmpty(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3), ok);
        return ok ? text : QString::fromLatin1(bytes.sliced(3));
    } else if ((bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) &&
               bytes.size() % 2 == 0) {
        const bool bigEndian = bytes.at(0) == '\xFE';
        encoding = bigEndian ? IniFile::Encoding::Utf16BE : IniFile::Encoding::Utf16LE;
        return utf16Units(QByteArrayView(bytes).sliced(2), bigEndian);
    } else {
        QString text = decodeOrEmpty(QStringConverter::Utf8, bytes, ok);
        if (ok)
            return text;
    }
    return QString::fromLatin1(bytes);
}

QList<QString> splitLineEnds(const QString &text, QList<QString> &ends)
{
    QList<QString> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype newline = text.indexOf(u'\n', start);
        if (newline < 0) {
            lines.append(text.mid(start));
            ends.append(QString());
            break;
        }
        const bool crlf = newline > start && text.at(newline - 1) == u'\r';
        lines.append(text.mid(start, newline - start - (crlf ? 1 : 0)));
        ends.append(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n"));
        start = newline + 1;
    }
    return lines;
}

// The value of a key line as reading gives it: trimmed, without matching quotes.
QString valueOf(const QString &keyLine)
{
    QStringView value = trimmed(QStringView(keyLine).mid(keySeparator(keyLine) + 1));
    if (value.size() >= 2 && isQuote(value.front()) && value.front() == value.back())
        value = value.mid(1, value.size() - 2);
    return value.toString();
}

// Values that reading would change (blanks at either end trimmed, matching quotes removed)
// are written in double quotes, which reading removes again.
QString storedValue(const QString &value)
{
    if (value.isEmpty())
        return value;
    const bool blankAtEnd = isBlank(value.front()) || isBlank(value.back());
    const bool quoted =
        value.size() >= 2 && isQuote(value.front()) && value.front() == value.back();
    return blankAtEnd || quoted ? u'"' + value + u'"' : value;
}

bool hasLineBreak(QStringView s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

bool canStore(QStringView section, QStringView key, QStringView value)
{
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    if (section.contains(u']'))
        return false;
    const QStringView name = trimmed(key);
    return !name.isEmpty() && !name.contains(u'=') && !name.startsWith(u';') &&
           !name.startsWith(u'[');
}

QString defaultLineEnd()
{
#ifdef _WIN32
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path))
{
    load(m_path, m_content);
}

IniFile::Load IniFile::load(const QString &path, Content &content)
{
    content = Content();
    const QFileInfo info(path);
    if (!info.exists())
        return Load::Missing;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return Load::Unreadable;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Load::Unreadable;

    QList<QString> ends;
    const QList<QString> texts = splitLineEnds(decode(bytes, content.encoding), ends);
    content.lines.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        content.lines.append(Line{texts[i], ends[i]});
    return Load::Read;
}

qsizetype IniFile::findSection(const Content &content, const QString &section)
{
    const QStringView wanted = trimmed(section);
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        const auto name = sectionName(content.lines[i].text);
        if (name && sameName(*name, wanted))
            return i;
    }
    return -1;
}

qsizetype IniFile::findKey(const Content &content, qsizetype sectionLine, const QString &key,
                           qsizetype *lastKeyLine)
{
    const QStringView wanted = trimmed(key);
    if (lastKeyLine)
        *lastKeyLine = -1;
    for (qsizetype i = sectionLine + 1; i < content.lines.size(); ++i) {
        const QString &text = content.lines[i].text;
        if (sectionName(text))
            break;
        const qsizetype separator = keySeparator(text);
        if (separator < 0)
            continue;
        if (sameName(trimmed(QStringView(text).left(separator)), wanted))
            return i;
        if (lastKeyLine)
            *lastKeyLine = i;
    }
    return -1;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const qsizetype sectionLine = findSection(m_content, section);
    if (sectionLine < 0)
        return defaultValue;
    const qsizetype keyLine = findKey(m_content, sectionLine, key, nullptr);
    if (keyLine < 0)
        return defaultValue;
    return valueOf(m_content.lines[keyLine].text);
}

QList<IniFile::Entry> IniFile::entries() const
{
    QList<Entry> list;
    std::optional<QStringView> section;
    for (const Line &line : m_content.lines) {
        if (const auto name = sectionName(line.text)) {
            section = name;
            continue;
        }
        const qsizetype separator = keySeparator(line.text);
        if (!section || separator < 0)
            continue;
        list.append(Entry{section->toString(),
                          trimmed(QStringView(line.text).left(separator)).toString(),
                          valueOf(line.text)});
    }
    return list;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (!canStore(section, key, value))
        throwWriteError();
    Content content;
    if (load(m_path, content) == Load::Unreadable)
        throwWriteError();

    QString lineEnd = defaultLineEnd();
    for (const Line &line : content.lines) {
        if (!line.end.isEmpty()) {
            lineEnd = line.end;
            break;
        }
    }
    const QString keyText = trimmed(key).toString() + u'=' + storedValue(value);
    QList<Line> &lines = content.lines;

    const qsizetype sectionLine = findSection(content, section);
    qsizetype lastKeyLine = -1;
    const qsizetype keyLine =
        sectionLine < 0 ? -1 : findKey(content, sectionLine, key, &lastKeyLine);
    if (keyLine >= 0) {
        QString &text = lines[keyLine].text;
        qsizetype valueStart = keySeparator(text) + 1;
        while (valueStart < text.size() && isBlank(text.at(valueStart)))
            ++valueStart;
        text = text.left(valueStart) + storedValue(value);
    } else if (sectionLine >= 0) {
        const qsizetype at = (lastKeyLine >= 0 ? lastKeyLine : sectionLine) + 1;
        if (lines[at - 1].end.isEmpty())
            lines[at - 1].end = lineEnd;
        lines.insert(at, Line{keyText, lineEnd});
    } else {
        if (!lines.isEmpty()) {
            if (lines.back().end.isEmpty())
                lines.back().end = lineEnd;
            if (!trimmed(lines.back().text).isEmpty())
                lines.append(Line{QString(), lineEnd});
        }
        lines.append(Line{u'[' + trimmed(section).toString() + u']', lineEnd});
        lines.append(Line{keyText, lineEnd});
    }

    QByteArray bytes;
    const bool utf16 =
        content.encoding == Encoding::Utf16LE || content.encoding == Encoding::Utf16BE;
    const bool bigEndian = content.encoding == Encoding::Utf16BE;
    if (content.encoding == Encoding::Utf8Bom)
        bytes.append("\xEF\xBB\xBF");
    else if (utf16)
        bytes.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE");
    for (const Line &line : lines) {
        const QString text = line.text + line.end;
        bytes.append(utf16 ? utf16Bytes(text, bigEndian) : text.toUtf8());
    }
    if (!fs::writeFileAtomically(m_path, bytes).isEmpty())
        throwWriteError();
    m_content = std::move(content);
}

void IniFile::throwWriteError() const
{
    const QString fullPath = QDir::toNativeSeparators(QFileInfo(m_path).absoluteFilePath());
    throw Error(QStringLiteral("Unable to write to %1").arg(fullPath));
}

} // namespace qs::ini
