#include "platform/PrintableText.h"
#include "platform/UrlText.h"

#include <gtest/gtest.h>

using qs::escapeControls;
using qs::shortenUrl;

TEST(UrlText, ShortensInTheMiddleKeepingHostAndFileName)
{
    struct Case
    {
        const char *name;
        QString url;
        qsizetype maxLength;
        QString shown;
    };
    const QString longPath = QStringLiteral("http://mods.example.org/") + QString(200, u'p') +
                             QStringLiteral("/lantern-lights-1.2.0.jar");
    const Case cases[] = {
        {"short stays whole", "http://h/mods.xml", 100, "http://h/mods.xml"},
        {"exactly the limit", "http://h/abcdef", 15, "http://h/abcdef"},
        {"middle of the path goes", longPath, 60,
         "http://mods.example.org/pppppppp.../lantern-lights-1.2.0.jar"},
        {"query stays with the file name", "http://h/aaaaaaaaaaaaaaaaaaaa/f.jar?x=1", 25,
         "http://h/aaa.../f.jar?x=1"},
        {"file name longer than half the room", "http://h/" + QString(40, u'f'), 23,
         "http://h/f..." + QString(10, u'f')},
        {"long host keeps its start", "http://" + QString(40, u'h') + "/f.jar", 23,
         "http://hhhhhhh.../f.jar"},
        {"no scheme", QString(30, u'x'), 11, "xxxxxxxx..."},
        {"tiny limit taken as five", "http://host/file", 1, "h...e"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = shortenUrl(c.url, c.maxLength);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), std::max<qsizetype>(c.maxLength, 5));
    }
}

TEST(UrlText, NeverSplitsASurrogatePair)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xB2"); // one character, two units
    QString url = QStringLiteral("http://h/");
    for (int i = 0; i < 30; ++i)
        url += pair;
    for (qsizetype max = 5; max < url.size(); ++max) {
        const QString shown = shortenUrl(url, max);
        SCOPED_TRACE(max);
        EXPECT_LE(shown.size(), max);
        const qsizetype dots = shown.indexOf(QLatin1String("..."));
        ASSERT_GE(dots, 0);
        EXPECT_FALSE(dots > 0 && shown.at(dots - 1).isHighSurrogate());
        EXPECT_FALSE(dots + 3 < shown.size() && shown.at(dots + 3).isLowSurrogate());
    }
}

TEST(PrintableText, EscapesControlsAsHex)
{
    struct Case
    {
        const char *name;
        QString text;
        QString keep;
        QString printed;
    };
    const Case cases[] = {
        {"plain text unchanged", "Lantern Lights \\ 1.2", "", "Lantern Lights \\ 1.2"},
        {"escape sequence", "\x1b]0;owned\x07title", "", "\\x1B]0;owned\\x07title"},
        {"NUL", QString(QChar(0)) + "x", "", "\\x00x"},
        {"DEL and C1", QString(QChar(0x7F)) + QChar(0x9B) + QChar(0xA0), "",
         QStringLiteral("\\x7F\\x9B") + QChar(0xA0)},
        {"kept characters", "a\tb\nc\rd", "\n", "a\\x09b\nc\\x0Dd"},
        {"empty", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeControls(c.text, c.keep), c.printed);
        EXPECT_EQ(qs::hasControl(c.text), c.text != c.printed);
    }
}
