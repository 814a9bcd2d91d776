#include "platform/http/Charset.h"

#include <gtest/gtest.h>

using qs::http::decodeBody;
using qs::http::decodeBodyToUtf8;
using qs::http::isValidUtf8;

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

// The UTF-8 for a parser is the decoded text in UTF-8, byte for byte: a parser given either
// reads the same document, byte-order marks included.
TEST_P(DecodeBody, GivesTheSameTextInUtf8)
{
    const CharsetCase &c = GetParam();
    EXPECT_EQ(decodeBodyToUtf8(c.body, c.contentType), c.expected.toUtf8());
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

namespace {

// A body that is UTF-8 already, read as UTF-8, is handed on as it is: the same bytes, not a
// copy. Any other body is decoded into new bytes.
TEST(DecodeBodyToUtf8, SharesTheBodyOnlyWhenItIsUtf8Already)
{
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray cafe = "<a>caf\xC3\xA9</a>";
    const struct
    {
        const char *name;
        QByteArray contentType;
        QByteArray body;
        bool shared;
        QByteArray utf8;
    } cases[] = {
        {"XML without charset", "application/xml", cafe, true, cafe},
        {"named UTF-8", "text/xml; charset=UTF-8", cafe, true, cafe},
        {"no Content-Type", "", cafe, true, cafe},
        {"byte-order mark", "application/xml", bom + cafe, false, cafe},
        {"two byte-order marks", "application/xml", bom + bom + cafe, false, bom + cafe},
        {"not valid UTF-8", "application/xml",
         "a\xFF"
         "b",
         false,
         "a\xEF\xBF\xBD"
         "b"},
        {"Latin-1", "text/xml; charset=iso-8859-1", "<a>caf\xE9</a>", false, cafe},
        {"text without charset", "text/plain", "\xC3\xA9", false, "\xC3\x83\xC2\xA9"},
    };
    for (const auto &c : cases) {
        const QByteArray utf8 = decodeBodyToUtf8(c.body, c.contentType);
        EXPECT_EQ(utf8, c.utf8) << c.name;
        EXPECT_EQ(utf8.constData() == c.body.constData(), c.shared) << c.name;
    }
}

TEST(IsValidUtf8, FollowsRfc3629)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII longer than a word", "0123456789abcdefghij", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"non-character U+FFFE", "\xEF\xBF\xBE", true},
        {"after eight ASCII bytes", "01234567\xC3\xA9", true},
        {"overlong two bytes", "\xC0\x80", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead byte F5", "\xF5\x80\x80\x80", false},
        {"lone continuation", "a\x80", false},
        {"cut sequence at the end", "abcdefgh\xE2\x82", false},
        {"ASCII where a continuation belongs", "\xE2\x41\x41", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes.constData(), c.bytes.size()), c.valid) << c.name;
}

} // namespace
