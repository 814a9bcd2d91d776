#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace qs {

// JSON text written straight from the values, byte for byte as QJsonDocument::toJson() writes
// the same document: indented (four spaces a level, "key": value) or compact, members in
// QJsonObject's order. A large record written this way costs no QJsonObject of every entry and no
// second pass over them. The caller gives an object's members in QJsonObject's order (by key,
// UTF-16 code unit by code unit); a member may be left out as QJsonObject would never have held it.
class JsonText
{
public:
    enum class Style
    {
        Indented, // as QJsonDocument::Indented
        Compact,  // as QJsonDocument::Compact: no space, no line end
    };
    explicit JsonText(Style style = Style::Indented) : m_compact(style == Style::Compact) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // The next member's name, in an object; its value follows.
    void key(const char *name);
    void key(const QString &name);
    void key(QLatin1StringView name);

    void value(const QString &text);
    void value(QLatin1StringView text); // the same as value(QString(text)), without the QString
    void value(double number);          // as QJsonValue(double) is written
    void value(qint64 number) { value(double(number)); }
    void value(int number);
    void value(bool truth);
    // Any value QJsonObject or QJsonArray can hold, members in their order.
    void value(const QJsonValue &json);

    // The whole text; indented, with the line end QJsonDocument puts after the outermost value.
    QByteArray take();

private:
    void beforeValue();
    void startKey();
    void indent();
    void close(char bracket);

    struct Level
    {
        bool empty = true;
    };
    QByteArray m_text;
    std::vector<Level> m_levels;
    bool m_compact = false;
    bool m_afterKey = false;
};

} // namespace qs
