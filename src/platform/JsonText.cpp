#include "platform/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace qs {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of an ASCII character that needs one, written at `out`; returns its end.
char *writeEscape(char *out, char16_t u)
{
    *out++ = '\\';
    switch (u) {
    case '"':
        *out++ = '"';
        break;
    case '\\':
        *out++ = '\\';
        break;
    case '\b':
        *out++ = 'b';
        break;
    case '\f':
        *out++ = 'f';
        break;
    case '\n':
        *out++ = 'n';
        break;
    case '\r':
        *out++ = 'r';
        break;
    case '\t':
        *out++ = 't';
        break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = kHexDigits[u >> 4];
        *out++ = kHexDigits[u & 0xf];
    }
    return out;
}

bool needsEscape(char16_t u)
{
    return u < 0x20 || u == '"' || u == '\\';
}

// Room for `most` more bytes at the end of `text`, which grows as a list does; the caller
// cuts it back to what it wrote.
char *room(QByteArray &text, qsizetype most)
{
    const qsizetype size = text.size();
    if (text.capacity() < size + most)
        text.reserve(std::max(size + most, 2 * text.capacity()));
    text.resize(size + most);
    return text.data() + size;
}

void cutAt(QByteArray &text, const char *end)
{
    text.resize(end - text.constData());
}

void appendEscaped(QByteArray &text, QLatin1StringView latin1)
{
    // At most six bytes for a character: "\u00XX".
    char *out = room(text, 6 * latin1.size());
    for (const char c : latin1) {
        const uchar u = uchar(c);
        if (u >= 0x80) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (needsEscape(u)) {
            out = writeEscape(out, u);
        } else {
            *out++ = c;
        }
    }
    cutAt(text, out);
}

void appendEscaped(QByteArray &text, const QString &string)
{
    const char16_t *at = reinterpret_cast<const char16_t *>(string.constData());
    const char16_t *const end = at + string.size();
    // At most six bytes for a UTF-16 code unit: "\uXXXX", or three of UTF-8.
    char *out = room(text, 6 * string.size());
    while (at != end) {
        const char16_t u = *at++;
        if (u < 0x80) {
            if (needsEscape(u))
                out = writeEscape(out, u);
            else
                *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t c = QChar::surrogateToUcs4(u, *at++);
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isSurrogate(u)) {
            // Half a pair is no UTF-8: QJsonDocument writes it as an escape.
            *out++ = '\\';
            *out++ = 'u';
            *out++ = kHexDigits[u >> 12];
            *out++ = kHexDigits[(u >> 8) & 0xf];
            *out++ = kHexDigits[(u >> 4) & 0xf];
            *out++ = kHexDigits[u & 0xf];
        } else {
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        }
    }
    cutAt(text, out);
}

} // namespace

// A new line at the current level's depth; nothing in compact text.
void JsonText::indent()
{
    if (m_compact)
        return;
    const qsizetype spaces = qsizetype(4 * m_levels.size());
    char *out = room(m_text, 1 + spaces);
    *out = '\n';
    std::fill_n(out + 1, spaces, ' ');
}

void JsonText::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_levels.empty())
        return;
    if (!m_levels.back().empty)
        m_text.append(',');
    m_levels.back().empty = false;
    indent();
}

void JsonText::key(const char *name)
{
    key(QLatin1StringView(name));
}

void JsonText::key(const QString &name)
{
    startKey();
    appendEscaped(m_text, name);
    m_text.append(m_compact ? "\":" : "\": ");
    m_afterKey = true;
}

void JsonText::key(QLatin1StringView name)
{
    startKey();
    appendEscaped(m_text, name);
    m_text.append(m_compact ? "\":" : "\": ");
    m_afterKey = true;
}

void JsonText::startKey()
{
    if (!m_levels.back().empty)
        m_text.append(',');
    m_levels.back().empty = false;
    indent();
    m_text.append('"');
}

void JsonText::beginObject()
{
    beforeValue();
    m_text.append('{');
    m_levels.push_back({});
}

void JsonText::beginArray()
{
    beforeValue();
    m_text.append('[');
    m_levels.push_back({});
}

// An empty object or array is written as its brackets on two lines, as QJsonDocument does.
void JsonText::close(char bracket)
{
    m_levels.pop_back();
    indent();
    m_text.append(bracket);
}

void JsonText::endObject()
{
    close('}');
}

void JsonText::endArray()
{
    close(']');
}

void JsonText::value(const QString &text)
{
    beforeValue();
    m_text.append('"');
    appendEscaped(m_text, text);
    m_text.append('"');
}

void JsonText::value(QLatin1StringView text)
{
    beforeValue();
    m_text.append('"');
    appendEscaped(m_text, text);
    m_text.append('"');
}

void JsonText::value(double number)
{
    beforeValue();
    if (!std::isfinite(number)) {
        m_text.append("null", 4);
    } else if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0) {
        m_text.append(QByteArray::number(qint64(number)));
    } else {
        m_text.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
    }
}

void JsonText::value(int number)
{
    beforeValue();
    m_text.append(QByteArray::number(number));
}

void JsonText::value(bool truth)
{
    beforeValue();
    m_text.append(truth ? "true" : "false");
}

void JsonText::value(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        beforeValue();
        m_text.append("null", 4);
        break;
    case QJsonValue::Bool:
        value(json.toBool());
        break;
    case QJsonValue::Double:
        // An integer is kept as one, and written with all its digits.
        if (const QVariant number = json.toVariant(); number.typeId() == QMetaType::LongLong) {
            beforeValue();
            m_text.append(QByteArray::number(number.toLongLong()));
        } else {
            value(json.toDouble());
        }
        break;
    case QJsonValue::String:
        value(json.toString());
        break;
    case QJsonValue::Array: {
        beginArray();
        const QJsonArray array = json.toArray();
        for (const QJsonValue &item : array)
            value(item);
        endArray();
        break;
    }
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        endObject();
        break;
    }
    }
}

QByteArray JsonText::take()
{
    if (!m_compact)
        m_text.append('\n');
    return std::move(m_text);
}

} // namespace qs
