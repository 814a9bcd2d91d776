#include "platform/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace qs {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of an ASCII character that needs one.
void appendEscape(QByteArray &out, char16_t u)
{
    out.append('\\');
    switch (u) {
    case '"':
        out.append('"');
        break;
    case '\\':
        out.append('\\');
        break;
    case '\b':
        out.append('b');
        break;
    case '\f':
        out.append('f');
        break;
    case '\n':
        out.append('n');
        break;
    case '\r':
        out.append('r');
        break;
    case '\t':
        out.append('t');
        break;
    default:
        out.append("u00", 3);
        out.append(kHexDigits[u >> 4]);
        out.append(kHexDigits[u & 0xf]);
    }
}

bool needsEscape(char16_t u)
{
    return u < 0x20 || u == '"' || u == '\\';
}

void appendEscaped(QByteArray &out, QLatin1StringView text)
{
    const char *at = text.data();
    const char *const end = at + text.size();
    while (at != end) {
        // The run of characters that stand as they are, in one piece.
        const char *plain = at;
        while (at != end && uchar(*at) < 0x80 && !needsEscape(uchar(*at)))
            ++at;
        out.append(plain, at - plain);
        if (at == end)
            break;
        const uchar c = uchar(*at++);
        if (c < 0x80) {
            appendEscape(out, c);
        } else {
            out.append(char(0xc0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3f)));
        }
    }
}

void appendEscaped(QByteArray &out, const QString &text)
{
    const char16_t *at = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = at + text.size();
    while (at != end) {
        const char16_t u = *at++;
        if (u < 0x80) {
            if (needsEscape(u))
                appendEscape(out, u);
            else
                out.append(char(u));
        } else if (u < 0x800) {
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t c = QChar::surrogateToUcs4(u, *at++);
            out.append(char(0xf0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3f)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        } else if (QChar::isSurrogate(u)) {
            // Half a pair is no UTF-8: QJsonDocument writes it as an escape.
            out.append("\\u", 2);
            out.append(kHexDigits[u >> 12]);
            out.append(kHexDigits[(u >> 8) & 0xf]);
            out.append(kHexDigits[(u >> 4) & 0xf]);
            out.append(kHexDigits[u & 0xf]);
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
}

} // namespace

// A new line at the current level's depth; nothing in compact text.
void JsonText::indent()
{
    if (m_compact)
        return;
    m_text.append('\n');
    m_text.append(qsizetype(4 * m_levels.size()), ' ');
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
    key(QString::fromLatin1(name));
}

void JsonText::key(const QString &name)
{
    if (!m_levels.back().empty)
        m_text.append(',');
    m_levels.back().empty = false;
    indent();
    m_text.append('"');
    appendEscaped(m_text, name);
    m_text.append(m_compact ? "\":" : "\": ");
    m_afterKey = true;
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
