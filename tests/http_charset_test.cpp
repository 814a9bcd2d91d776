#include "platform/http/Charset.h"

#include <gtest/gtest.h>

using qs::http::decodeBody;

namespace {

struct CharsetCase
{
    const char *name;
    QByteArray contentType;
    QByteArray body;
    QString expected;
};

void PrintTo(const CharsetCase &c, std::ostream *out)
{
    *out << c.name;
}

class DecodeBody : public testing::TestWithParam<CharsetCase>
{
};

TEST_P(DecodeBody, GivesTheExpectedText)
{
    const CharsetCase &c = GetParam();
    EXPECT_EQ(decodeBody(c.body, c.contentType), c.expected);
}

const QString kCafe = QStringLiteral("<a>caf\u00e9</a>");
const QByteArray kCafeUtf8 = "<a>caf\xC3\xA9</a>";
const QByteArray kCafeLatin1 = "<a>caf\xE9</a>";

// UTF-16 bytes of s in the given byte order.
QByteArray utf16(const QString &s, bool littleEndian)
{
    QByteArray bytes;
    for (QChar c : s) {
        const char low = static_cast<char>(c.unicode() & 0xFF);
        const char high = static_cast<char>(c.unicode() >> 8);
        bytes += littleEndian ? QByteArray{&low, 1} + QByteArray{&high, 1}
                              : QByteArray{&high, 1} + QByteArray{&low, 1};
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeBody,
    testing::Values(
        // XML media types without a usable charset: BOM, then declaration, then UTF-8.
        CharsetCase{"TextXmlUtf8WithoutCharsetKeepsAccents", "text/xml", kCafeUtf8, kCafe},
        CharsetCase{"ApplicationXmlUtf8WithoutCharset", "application/xml", kCafeUtf8, kCafe},
        CharsetCase{"SuffixXmlUtf8", "application/rss+xml", kCafeUtf8, kCafe},
        CharsetCase{"TextSuffixXmlUtf8", "text/vnd.example+xml", kCafeUtf8, kCafe},
        CharsetCase{"ExternalParsedEntity", "text/xml-external-parsed-entity", kCafeUtf8, kCafe},
        CharsetCase{"XmlDtd", "application/xml-dtd", kCafeUtf8, kCafe},
        CharsetCase{"Utf8BomIsRemoved", "application/xml", "\xEF\xBB\xBF" + kCafeUtf8, kCafe},
        CharsetCase{"Utf16LittleEndianBom", "application/xml", "\xFF\xFE" + utf16(kCafe, true),
                    kCafe},
        CharsetCase{"Utf16BigEndianBom", "text/xml", "\xFE\xFF" + utf16(kCafe, false), kCafe},
        CharsetCase{"Utf16WithoutBom", "text/xml", utf16(QStringLiteral("<?xml?>") + kCafe, true),
                    QStringLiteral("<?xml?>") + kCafe},
        CharsetCase{"BomWinsOverCharset", "text/xml; charset=iso-8859-1",
                    "\xEF\xBB\xBF" + kCafeUtf8, kCafe},
        CharsetCase{"DeclarationLatin1", "application/xml",
                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kCafeLatin1,
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + kCafe},
        CharsetCase{
            "DeclarationSingleQuotesAndBlanks", "text/xml",
            "<?xml version='1.0' encoding = 'windows-1252' ?><a>\x80</a>",
            QStringLiteral("<?xml version='1.0' encoding = 'windows-1252' ?><a>\u20ac</a>")},
        CharsetCase{"DeclarationNamingUtf16InSingleBytesIsIgnored", "text/xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + kCafeUtf8,
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + kCafe},
        CharsetCase{"DeclarationUnknownEncodingFallsBackToUtf8", "text/xml",
                    "<?xml version=\"1.0\" encoding=\"no-such\"?>" + kCafeUtf8,
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"no-such\"?>") + kCafe},
        CharsetCase{"XmlCharsetParameterIsUsed", "application/xml; charset=ISO-8859-1", kCafeLatin1,
                    kCafe},
        CharsetCase{"XmlUnknownCharsetFallsBackToUtf8", "text/xml; charset=bogus", kCafeUtf8,
                    kCafe},
        CharsetCase{"XmlInvalidUtf8GivesReplacement", "text/xml",
                    "a\xFF"
                    "b",
                    QStringLiteral("a\ufffdb")},
        CharsetCase{"XmlEmptyBody", "text/xml", "", ""},
        CharsetCase{"MediaTypeIsCaseInsensitive", "Text/XML; Charset=\"UTF-8\"", kCafeUtf8, kCafe},
        // Other types: the charset parameter, ISO-8859-1 for text, bytes for no header.
        CharsetCase{"TextPlainWithoutCharsetIsLatin1", "text/plain", kCafeUtf8,
                    QStringLiteral("<a>caf\u00c3\u00a9</a>")},
        CharsetCase{"TextHtmlUtf8CharsetKeepsBom", "text/html; charset=utf-8",
                    "\xEF\xBB\xBF" + kCafeUtf8, QChar(0xFEFF) + kCafe},
        CharsetCase{"QuotedWindows1252", "text/plain; charset=\"windows-1252\"", "\x80",
                    QStringLiteral("\u20ac")},
        CharsetCase{"ShiftJisThroughIconv", "text/plain; charset=Shift_JIS", "\x82\xA0",
                    QStringLiteral("\u3042")},
        CharsetCase{"CutSequenceGivesReplacement", "text/plain; charset=Shift_JIS", "a\x82",
                    QStringLiteral("a\ufffd")},
        CharsetCase{"ExplicitUsAsciiTurnsHighBytesIntoQuestionMarks",
                    "text/plain; charset=us-ascii", "a\xE9", "a?"},
        CharsetCase{"UnknownCharsetGivesBytes", "text/plain; charset=bogus", kCafeUtf8,
                    QStringLiteral("<a>caf\u00c3\u00a9</a>")},
        CharsetCase{"CharsetWithConversionSuffixIsNotUsed", "text/plain; charset=utf-8//IGNORE",
                    kCafeUtf8, QStringLiteral("<a>caf\u00c3\u00a9</a>")},
        CharsetCase{"NoContentTypeReadsAsXml", "", kCafeUtf8, kCafe},
        CharsetCase{"NoContentTypeUtf16Bom", "", "\xFF\xFE" + utf16(kCafe, true), kCafe},
        CharsetCase{"NoContentTypeDeclaredLatin1", "",
                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kCafeLatin1,
                    QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + kCafe},
        CharsetCase{"OtherTypeWithoutCharsetReadsAsXml", "application/octet-stream", kCafeUtf8,
                    kCafe}),
    [](const testing::TestParamInfo<CharsetCase> &info) { return std::string(info.param.name); });

} // namespace
