#include "platform/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QByteArray written(const QJsonValue &value, qs::JsonText::Style style)
{
    qs::JsonText text(style);
    text.value(value);
    return text.take();
}

QByteArray byQt(const QJsonValue &value, QJsonDocument::JsonFormat format)
{
    return value.isObject() ? QJsonDocument(value.toObject()).toJson(format)
                            : QJsonDocument(value.toArray()).toJson(format);
}

// The records are read back by QJsonDocument and compared with older copies of themselves:
// the text must be QJsonDocument's to the byte.
TEST(JsonText, WritesWhatQJsonDocumentWrites)
{
    QString halfPair = QStringLiteral("a");
    halfPair += QChar(0xD800);
    halfPair += QStringLiteral("b");
    QString lowAlone;
    lowAlone += QChar(0xDC00);
    const struct Case
    {
        const char *name;
        QJsonValue value;
    } cases[] = {
        {"empty object", QJsonObject()},
        {"empty array", QJsonArray()},
        {"nested empties", QJsonObject{{"a", QJsonArray()}, {"b", QJsonObject()}}},
        {"escapes", QJsonArray{QString::fromUtf16(u"q\"b\\s/\b\f\n\r\t\u0001\u001f\u007f")}},
        {"non-ASCII", QJsonArray{QString::fromUtf16(u"caf\u00e9 \u20ac \U0001F600 \uFFFD")}},
        {"half a surrogate pair", QJsonArray{halfPair, lowAlone}},
        {"integers", QJsonArray{0, 1, -1, 1000000, qint64(1) << 40, 1797550719518.0,
                                9007199254740992.0, 1e16, 4e18, 1e20, qint64(1) << 62}},
        {"fractions", QJsonArray{1.5, -0.25, 1e-7, 0.1, 123456.789}},
        {"not finite", QJsonArray{qInf(), qQNaN()}},
        {"other values", QJsonArray{true, false, QJsonValue()}},
        {"keys in QJsonObject's order",
         QJsonObject{{"b", 1}, {"B", 2}, {"_", 3}, {QString::fromUtf16(u"\u00e9"), 4}, {"a", 5}}},
        {"deep",
         QJsonObject{{"files", QJsonArray{QJsonObject{{"declared", QJsonObject{{"size", 3}}},
                                                      {"path", "mods/a.jar"}},
                                          QJsonObject{}}},
                     {"format", 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.value, qs::JsonText::Style::Indented),
                  byQt(c.value, QJsonDocument::Indented));
        EXPECT_EQ(written(c.value, qs::JsonText::Style::Compact),
                  byQt(c.value, QJsonDocument::Compact));
    }
}

TEST(JsonText, WritesMembersGivenOneByOne)
{
    qs::JsonText text;
    text.beginObject();
    text.key("files");
    text.beginArray();
    text.beginObject();
    text.key("modified");
    text.value(qint64(1797550719518));
    text.key("path");
    text.value(QStringLiteral("mods/f0.bin"));
    text.endObject();
    text.endArray();
    text.key("format");
    text.value(1);
    text.endObject();
    const QJsonObject same{
        {"files", QJsonArray{QJsonObject{{"modified", 1797550719518.0}, {"path", "mods/f0.bin"}}}},
        {"format", 1}};
    EXPECT_EQ(text.take(), QJsonDocument(same).toJson(QJsonDocument::Indented));
}

TEST(JsonText, WritesLatin1AsItsQString)
{
    const QByteArray latin1("\"etag\"\\ \x01\x7f caf\xe9 \xff", 17);
    qs::JsonText text(qs::JsonText::Style::Compact);
    text.beginArray();
    text.value(QLatin1StringView(latin1));
    text.endArray();
    EXPECT_EQ(
        text.take(),
        QJsonDocument(QJsonArray{QString::fromLatin1(latin1)}).toJson(QJsonDocument::Compact));
}

} // namespace
