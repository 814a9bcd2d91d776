// The XML document and node layer: loading text, parse errors, bad input, lookups and text.
#include "platform/Error.h"
#include "platform/xml/XMLDocument.h"

#include <gtest/gtest.h>

using qs::Error;
using qs::xml::IXMLNodePtr;
using qs::xml::XMLDocument;

void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// The message of the Error that `load` throws, or "" when it throws none.
template <class F> QString errorOf(F &&load)
{
    try {
        load();
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

IXMLNodePtr loadRoot(XMLDocument &doc, const QString &text)
{
    doc.loadText(text);
    IXMLNodePtr root = doc.documentElement();
    EXPECT_TRUE(root);
    return root;
}

} // namespace

TEST(XmlLoad, ZeroLengthTextParsesNothingAndLeavesTheDocumentEmpty)
{
    XMLDocument doc;
    doc.loadText(QString());
    EXPECT_TRUE(doc.active());
    EXPECT_FALSE(doc.documentElement());
    EXPECT_EQ(doc.xml(), QString());
}

TEST(XmlLoad, NulEndsTheText)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, QStringLiteral("<a>x</a>\n") + QChar(0) + "<<garbage");
    EXPECT_EQ(root->text(), "x");

    doc.loadText(QString(QChar(0)) + "<a/>");
    EXPECT_FALSE(doc.documentElement());
}

struct ParseErrorCase
{
    const char *name;
    QString text;
    QString message;
};

void PrintTo(const ParseErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class XmlParseError : public testing::TestWithParam<ParseErrorCase>
{
};

TEST_P(XmlParseError, ThrowsReasonLineAndSourceText)
{
    XMLDocument doc;
    EXPECT_EQ(errorOf([&] { doc.loadText(GetParam().text); }), GetParam().message);
    EXPECT_FALSE(doc.active());
    EXPECT_FALSE(doc.documentElement());
}

// The same text in UTF-8 gives the same message: the bytes as written are kept for it,
// although the parse rewrites its own copy.
TEST_P(XmlParseError, ThrowsTheSameForTheTextInUtf8)
{
    XMLDocument doc;
    const QByteArray utf8 = GetParam().text.toUtf8();
    EXPECT_EQ(errorOf([&] { doc.loadUtf8(utf8); }), GetParam().message);
    EXPECT_EQ(utf8, GetParam().text.toUtf8());
    EXPECT_FALSE(doc.active());
    EXPECT_FALSE(doc.documentElement());
}

// Parsed where it lies, the text is rewritten before the failure is found: the message is
// made from the text as written, given again, never from what the parse left.
TEST_P(XmlParseError, ThrowsTheSameForUtf8ParsedInPlace)
{
    XMLDocument doc;
    const QByteArray written = GetParam().text.toUtf8();
    QByteArray own(written.constData(), written.size()); // shared with nothing
    int asked = 0;
    EXPECT_EQ(errorOf([&] {
                  doc.loadUtf8(std::move(own), [&] {
                      ++asked;
                      return written;
                  });
              }),
              GetParam().message);
    EXPECT_GE(asked, 1);
    EXPECT_FALSE(doc.active());
    EXPECT_FALSE(doc.documentElement());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlParseError,
    testing::Values(
        ParseErrorCase{"MismatchedEndTagOnLine3", "<Mods>\n<ModList>\n</Mods>\n",
                       "Start-end tags mismatch\r\nLine: 3\r\n</Mods>"},
        ParseErrorCase{"LinesSplitAtCrLfAndCr", "<Mods>\r\n<ModList>\r</Mods>",
                       "Start-end tags mismatch\r\nLine: 3\r\n</Mods>"},
        ParseErrorCase{"OnlyLineBreaks", "\r\n\r\n", "No document element found\r\nLine: 2\r\n"},
        ParseErrorCase{"SourceTextCutAt40Characters",
                       "<Mods>\n<Mod Title=\"0123456789012345678901234567890123456789\" <",
                       "Error parsing start element tag\r\nLine: 2\r\n"
                       "<Mod Title=\"0123456789012345678901234567"},
        ParseErrorCase{"UndeclaredEntity", "<Mods>\n<Mod>AT&nbsp;T</Mod></Mods>",
                       "Reference to undeclared entity 'nbsp'.\r\nLine: 2\r\n"
                       "<Mod>AT&nbsp;T</Mod></Mods>"},
        ParseErrorCase{"UndeclaredEntityInAttribute",
                       "<Mods>\n<Mod T=\"&amp;\"\n U=\"&x;\"/></Mods>",
                       "Reference to undeclared entity 'x'.\r\nLine: 3\r\n U=\"&x;\"/></Mods>"},
        ParseErrorCase{"EntityDeclaredInDoctypeIsNotExpanded",
                       "<!DOCTYPE Mods [<!ENTITY e \"expanded\">]>\n<Mods>&e;</Mods>",
                       "Reference to undeclared entity 'e'.\r\nLine: 2\r\n<Mods>&e;</Mods>"},
        ParseErrorCase{"EntityExpansionBomb",
                       "<!DOCTYPE a [<!ENTITY b \"x\"><!ENTITY c \"&b;&b;&b;&b;\">]><a>&c;</a>",
                       "Reference to undeclared entity 'c'.\r\nLine: 1\r\n"
                       "<!DOCTYPE a [<!ENTITY b \"x\"><!ENTITY c \""},
        ParseErrorCase{"ReferenceToNul", "<a>x&#0;y</a>",
                       "Invalid character reference.\r\nLine: 1\r\n<a>x&#0;y</a>"},
        ParseErrorCase{"ReferenceToSurrogate", "<a>&#xD800;</a>",
                       "Invalid character reference.\r\nLine: 1\r\n<a>&#xD800;</a>"},
        ParseErrorCase{"ReferenceBeyondUnicode", "<a>&#99999999999;</a>",
                       "Invalid character reference.\r\nLine: 1\r\n<a>&#99999999999;</a>"},
        ParseErrorCase{"TwoTopLevelElements", "<Mods/>\n<Mods/>",
                       "Only one top level element is allowed.\r\nLine: 2\r\n<Mods/>"},
        ParseErrorCase{
            "UnclosedDeepNesting", QString("<d>").repeated(100000),
            "Start-end tags mismatch\r\nLine: 1\r\n<d><d><d><d><d><d><d><d><d><d><d><d><d>"
            "<"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ReadingCase
{
    const char *name;
    QString text;
    QString rootText;
};

void PrintTo(const ReadingCase &c, std::ostream *os)
{
    *os << c.name;
}

class XmlReading : public testing::TestWithParam<ReadingCase>
{
};

TEST_P(XmlReading, RootTextReadsAsExpected)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, GetParam().text);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(), GetParam().rootText);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReading,
    testing::Values(
        ReadingCase{"LeadingByteOrderMarkIsNotContent", QChar(0xFEFF) + QString("<a>x</a>"), "x"},
        ReadingCase{"DeclaredEncodingIsNotAppliedAgain",
                    QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1252\"?>"
                                      "<a>caf\xc3\xa9 \xe2\x82\xac</a>"),
                    QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac")},
        ReadingCase{"PredefinedAndCharacterReferences",
                    "<a>&lt;&amp;&gt;&quot;&apos;&#x41;&#66;</a>", "<&>\"'AB"},
        ReadingCase{"AmpersandWithoutReferenceIsKept", "<a>AT&T &amp</a>", "AT&T &amp"},
        ReadingCase{"ReferencesInCdataAreText", "<a><![CDATA[&nbsp; &#0; <b>]]></a>",
                    "&nbsp; &#0; <b>"},
        ReadingCase{"ReferencesInCommentsAndPisAreText", "<!-- &nbsp; --><?pi &#0;?><a>x</a>", "x"},
        ReadingCase{"ExternalDoctypeIsNeverFetched",
                    "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a>x</a>", "x"},
        ReadingCase{"LineBreaksInTextReadAsLf", "<a>1\r\n2\r3\n4</a>", "1\n2\n3\n4"},
        ReadingCase{"TextIsNotTrimmed", "<a>  x  </a>", "  x  "},
        ReadingCase{"ControlCharacterReadsAsWritten", "<a>x\x01y</a>", "x\x01y"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_P(XmlReading, RootTextReadsTheSameFromUtf8)
{
    XMLDocument doc;
    doc.loadUtf8(GetParam().text.toUtf8());
    const IXMLNodePtr root = doc.documentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(), GetParam().rootText);
}

TEST(XmlLoad, Utf8EndsAtNulAndKeepsNoReferenceToTheBytes)
{
    XMLDocument doc;
    QByteArray utf8("<a>x</a>\n\0<<garbage", 19);
    doc.loadUtf8(utf8);
    utf8.fill('?'); // the document keeps its own copy
    const IXMLNodePtr root = doc.documentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(), "x");
    EXPECT_EQ(doc.xml(), "<a>x</a>");

    QByteArray own("<a>y</a>\n\0<<garbage", 19);
    doc.loadUtf8(std::move(own), [] { return QByteArray("never asked"); });
    ASSERT_TRUE(doc.documentElement());
    EXPECT_EQ(doc.documentElement()->text(), "y");
    EXPECT_EQ(doc.xml(), "<a>y</a>");

    doc.loadUtf8(QByteArray());
    EXPECT_TRUE(doc.active());
    EXPECT_FALSE(doc.documentElement());
}

// The parser keeps an element's leading text as the element's own value; read and written
// through the layer it is the single text child it stands for, whatever follows it.
TEST(XmlNode, TextKeptInItsElementReadsAndWritesAsItsSingleTextChild)
{
    const QString notText = "Element \"%1\" does not contain a single text node";
    const struct
    {
        const char *name;
        const char *text;
        QString read;     // childValue("b"), or the error
        QString afterSet; // xml() after setChildValue("b", "new") (or its error)
    } cases[] = {
        {"text alone", "<a><b>old</b></a>", "old", "<a><b>new</b></a>"},
        {"text with a reference", "<a><b>x&amp;y</b></a>", "x&y", "<a><b>new</b></a>"},
        {"text then a comment", "<a><b>x<!--c--></b></a>", notText.arg("b"), notText.arg("b")},
        {"text then an element", "<a><b>x<c/></b></a>", notText.arg("b"), notText.arg("b")},
        {"text then CDATA", "<a><b>x<![CDATA[y]]></b></a>", notText.arg("b"), notText.arg("b")},
        {"CDATA alone", "<a><b><![CDATA[<y>]]></b></a>", "<y>", "<a><b><![CDATA[new]]></b></a>"},
        {"comment then text", "<a><b><!--c-->x</b></a>", notText.arg("b"), notText.arg("b")},
    };
    for (const auto &c : cases) {
        XMLDocument doc;
        IXMLNodePtr root = loadRoot(doc, QString::fromUtf8(c.text));
        const QString read = errorOf([&] { return root->childValue("b"); });
        EXPECT_EQ(read.isEmpty() ? root->childValue("b") : read, c.read) << c.name;
        const QString setError = errorOf([&] { root->setChildValue("b", "new"); });
        EXPECT_EQ(setError.isEmpty() ? doc.xml() : setError, c.afterSet) << c.name;
        if (setError.isEmpty()) {
            EXPECT_EQ(root->childValue("b"), "new") << c.name;
            EXPECT_EQ(root->childNode("b")->text(), "new") << c.name;
            root->childNode("b")->setNodeValue("");
            EXPECT_EQ(root->childValue("b"), "") << c.name;
            root->setChildValue("b", "again");
            EXPECT_EQ(root->childNode("b")->text(), "again") << c.name;
        }
    }
}

TEST(XmlReading, CommentBesideTextIsNotASingleTextNode)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, "<a><!-- &nbsp; -->x</a>");
    EXPECT_EQ(errorOf([&] { root->text(); }), "Element \"a\" does not contain a single text node");
}

TEST(XmlLoad, DeepNestingParsesAndReadsWithoutRecursion)
{
    const int depth = 200000;
    XMLDocument doc;
    IXMLNodePtr root =
        loadRoot(doc, QString("<d>").repeated(depth) + "x" + QString("</d>").repeated(depth));
    EXPECT_EQ(errorOf([&] { root->text(); }), "Element \"d\" does not contain a single text node");
    IXMLNodePtr node = root;
    for (int i = 1; i < depth; ++i)
        node = node->childNode("d");
    EXPECT_EQ(node->text(), "x");
}

TEST(XmlLoad, LargeValueReadsWhole)
{
    const QString value = QString("0123456789").repeated(1'000'000);
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, "<a>" + value + "</a>");
    EXPECT_EQ(root->text(), value);
}

TEST(XmlLoad, ReferenceFromAnEarlierLoadStaysReadable)
{
    XMLDocument doc;
    IXMLNodePtr first = loadRoot(doc, "<a><b>first</b></a>");
    IXMLNodePtr second = loadRoot(doc, "<a><b>second</b></a>");
    EXPECT_EQ(first->childValue("b"), "first");
    EXPECT_EQ(second->childValue("b"), "second");

    EXPECT_NE(errorOf([&] { doc.loadText("<a"); }), QString());
    EXPECT_EQ(first->childValue("b"), "first");
    EXPECT_EQ(second->childValue("b"), "second");
}

TEST(XmlLoad, ReferenceOutlivesItsDocument)
{
    IXMLNodePtr root;
    {
        XMLDocument doc;
        root = loadRoot(doc, "<a><b>kept</b></a>");
    }
    EXPECT_EQ(root->childValue("b"), "kept");
}

TEST(XmlNode, RepeatedLookupsReturnTheSameNodeObject)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, "<a><b/></a>");
    EXPECT_EQ(doc.documentElement().get(), root.get());
    EXPECT_EQ(root->childNode("b").get(), root->childNode("b").get());
}

struct LookupCase
{
    const char *name;
    QString text;
    const char *child;
    QString value;    // what the child reads as
    QString xmlAfter; // the document after the read
};

void PrintTo(const LookupCase &c, std::ostream *os)
{
    *os << c.name;
}

class XmlChildLookup : public testing::TestWithParam<LookupCase>
{
};

TEST_P(XmlChildLookup, FindsOrAppendsTheChild)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, GetParam().text);
    EXPECT_EQ(root->childValue(GetParam().child), GetParam().value);
    EXPECT_EQ(doc.xml(), GetParam().xmlAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlChildLookup,
    testing::Values(LookupCase{"FirstOfTwoInDocumentOrder", "<a><b>1</b><b>2</b></a>", "b", "1",
                               "<a><b>1</b><b>2</b></a>"},
                    LookupCase{"NamesAreCaseSensitive", "<a><B>1</B></a>", "b", "",
                               "<a><B>1</B><b></b></a>"},
                    LookupCase{"LocalNameMatchesWithoutNamespace", "<a><x:b>1</x:b></a>", "b", "1",
                               "<a><x:b>1</x:b></a>"},
                    LookupCase{"QualifiedNameMatches", "<a><x:b>1</x:b></a>", "x:b", "1",
                               "<a><x:b>1</x:b></a>"},
                    LookupCase{"SameNamespaceIgnoringCase",
                               "<p:a xmlns:p=\"urn:Q\"><q:b xmlns:q=\"URN:q\">1</q:b></p:a>", "b",
                               "1", "<p:a xmlns:p=\"urn:Q\"><q:b xmlns:q=\"URN:q\">1</q:b></p:a>"},
                    LookupCase{"OtherNamespaceIsSkippedAndChildAddedWithPrefix",
                               "<p:a xmlns:p=\"urn:p\"><b>1</b></p:a>", "b", "",
                               "<p:a xmlns:p=\"urn:p\"><b>1</b><p:b></p:b></p:a>"},
                    LookupCase{"DefaultNamespaceIsInherited", "<a xmlns=\"urn:d\"><b>1</b></a>",
                               "b", "1", "<a xmlns=\"urn:d\"><b>1</b></a>"},
                    LookupCase{"MissingChildIsAppendedLast", "<a><!--c--><c/></a>", "b", "",
                               "<a><!--c--><c/><b></b></a>"},
                    LookupCase{"SingleCdataChildReadsUnchanged", "<a><b><![CDATA[ <x> ]]></b></a>",
                               "b", " <x> ", "<a><b><![CDATA[ <x> ]]></b></a>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(XmlNode, QualifiedNameAddedByALookupIsFoundByItsLocalName)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, "<a><c/></a>");
    EXPECT_EQ(root->childValue("c"), "");
    root->setChildValue("x:b", "1");
    EXPECT_EQ(root->childValue("b"), "1");
    EXPECT_EQ(doc.xml(), "<a><c></c><x:b>1</x:b></a>");
}

TEST(XmlNode, EmptyElementGainsAnEmptyTextNodeThatAWriteFills)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, "<a><b>  </b></a>");
    EXPECT_EQ(root->childValue("b"), "");
    EXPECT_EQ(root->childNode("b")->text(), "");
    root->setChildValue("b", "v");
    EXPECT_EQ(doc.xml(), "<a><b>v</b></a>");
}

TEST(XmlNode, ValuesThatAreNotSingleTextNodesCannotBeReadOrWritten)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(
        doc, "<a><p:b xmlns:p=\"urn:p\">x<c/></p:b><d><?pi?></d><e>x<![CDATA[y]]></e></a>");
    const QString notText = "Element \"%1\" does not contain a single text node";
    EXPECT_EQ(errorOf([&] { root->childValue("b"); }), notText.arg("p:b"));
    EXPECT_EQ(errorOf([&] { root->childValue("d"); }), notText.arg("d"));
    EXPECT_EQ(errorOf([&] { root->childValue("e"); }), notText.arg("e"));
    EXPECT_EQ(errorOf([&] { root->setChildValue("e", "z"); }), notText.arg("e"));
    EXPECT_EQ(errorOf([&] { root->text(); }), notText.arg("a"));
}

TEST(XmlNode, AttributesMatchQualifiedOrLocalNameAndMissingOnesAreAdded)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, "<a x:T=\"1\" U=\"&lt;2\"/>");
    EXPECT_EQ(root->attribute("T"), "1");
    EXPECT_EQ(root->attribute("U"), "<2");
    EXPECT_EQ(root->attribute("V"), "");
    root->setAttribute("W", "w");
    EXPECT_EQ(doc.xml(), "<a x:T=\"1\" U=\"&lt;2\" V=\"\" W=\"w\"/>");
}

TEST(XmlNode, NamesAndNamespaces)
{
    XMLDocument doc;
    IXMLNodePtr root = loadRoot(doc, "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:b\"/></p:a>");
    EXPECT_EQ(root->nodeName(), "p:a");
    EXPECT_EQ(root->localName(), "a");
    EXPECT_EQ(root->namespaceURI(), "urn:p");
    // The inner declaration of the prefix wins, so the child is not root's "b".
    EXPECT_EQ(root->childNode("b")->namespaceURI(), "urn:p");
    EXPECT_EQ(doc.xml(), "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:b\"/><p:b/></p:a>");
    EXPECT_EQ(errorOf([&] { qs::xml::interfaceCast<qs::xml::IXMLNodeCollection>(root); }),
              "Interface not supported");

    // A declaration written later is seen by lookups made after it.
    IXMLNodePtr plain = loadRoot(doc, "<a><b/></a>");
    IXMLNodePtr b = plain->childNode("b");
    b->setAttribute("xmlns", "urn:later");
    EXPECT_EQ(b->namespaceURI(), "urn:later");
    EXPECT_EQ(plain->namespaceURI(), "");
}
