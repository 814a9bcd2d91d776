// The catalogue binding: reading entries as the window and the command line do, its edge
// cases, its errors, and its write operations.
#include "catalogue/uXML.h"
#include "platform/Error.h"
#include "platform/xml/XMLDocument.h"

#include <QStringList>
#include <gtest/gtest.h>

using qs::Error;
using qs::IXMLModsTypePtr;
using qs::xml::XMLDocument;

// Gives test failures a readable form of a QString, wrapped in quotes so an empty value still
// shows as a visible pair of quotes.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Runs the action and returns the message of any qs::Error it throws, or an empty string when it
// finishes without one, so tests compare against QString() for success; exceptions of other types
// are not caught and pass through.
template <class F> QString errorOf(F &&action)
{
    try {
        action();
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

// One entry's six values, in the order the binding lists them.
struct Entry
{
    // Every field defaults to empty, so a brace list with fewer than six values leaves the rest
    // empty: {"b", "", "2"} means Title "b", Version "2" and the other four empty.
    QString Title = {}, ModType = {}, Version = {}, Description = {}, FileName = {}, URL = {};
    // The defaulted comparison checks all six fields in declaration order, which is what lets
    // EXPECT_EQ compare whole vectors of entries.
    bool operator==(const Entry &) const = default;
};

void PrintTo(const Entry &e, std::ostream *os)
{
    const QStringList values{e.Title, e.ModType, e.Version, e.Description, e.FileName, e.URL};
    *os << "{" << values.join('|').toStdString() << "}";
}

// Reads every entry the way the callers do: the count once, then every value through the
// catalogue's ModList afresh.
std::vector<Entry> readAll(const IXMLModsTypePtr &ModList)
{
    std::vector<Entry> entries;
    // The count is taken once, before any value is read, because reading can add elements to the
    // document.
    const int count = ModList->ModList()->count();
    for (int i = 0; i < count; ++i) {
        Entry e;
        // Each value goes back through ModList() and Mod(i) instead of keeping the entry object,
        // so every lookup is exercised on each call; the call order here (ModType, Version,
        // Description, FileName, URL) is also the order in which missing elements get appended to
        // the document.
        e.Title = ModList->ModList()->Mod(i)->Title();
        e.ModType = ModList->ModList()->Mod(i)->ModType();
        e.Version = ModList->ModList()->Mod(i)->Version();
        e.Description = ModList->ModList()->Mod(i)->Description();
        e.FileName = ModList->ModList()->Mod(i)->FileName();
        e.URL = ModList->ModList()->Mod(i)->URL();
        entries.push_back(e);
    }
    return entries;
}

// Loads the text into the caller's document, then binds its root; loadText can throw on malformed
// text, and BindModsDocument throws "Interface not supported" when the root is not Mods.
IXMLModsTypePtr bind(XMLDocument &doc, const QString &text)
{
    doc.loadText(text);
    return qs::BindModsDocument(doc);
}

// Title is an attribute of Mod, while the other five values are child elements holding text.
const QString kOneEntry = "<Mods><ModList><Mod Title=\"Example\"><ModType>Mod</ModType>"
                          "<Version>1.0</Version><Description>Adds examples.</Description>"
                          "<FileName>example-1.0.zip</FileName>"
                          "<URL>http://example.com/example-1.0.zip</URL></Mod></ModList></Mods>";
// The values kOneEntry must read as, in Entry's field order.
const Entry kExample{"Example",
                     "Mod",
                     "1.0",
                     "Adds examples.",
                     "example-1.0.zip",
                     "http://example.com/example-1.0.zip"};

} // namespace

struct CatalogueCase
{
    // Becomes the suffix of the generated test name through the lambda at the end of
    // INSTANTIATE_TEST_SUITE_P, so it must stay a valid test name with no spaces.
    const char *name;
    QString text;
    // What readAll must return for the text, compared whole, including order.
    std::vector<Entry> entries;
};

void PrintTo(const CatalogueCase &c, std::ostream *os)
{
    *os << c.name;
}

// Carries no state of its own; each test reads its text and expected entries from GetParam().
class XmlCatalogue : public testing::TestWithParam<CatalogueCase>
{
};

TEST_P(XmlCatalogue, ReadsTheEntries)
{
    // Each run gets a fresh document, so no case sees elements added by another case's reads.
    XMLDocument doc;
    IXMLModsTypePtr mods = bind(doc, GetParam().text);
    EXPECT_EQ(readAll(mods), GetParam().entries);
}

// Among the cases: a missing Title or value reads as empty, and so does a childless Mod. At list
// level, only elements named exactly Mod count; comments, text, processing instructions, CDATA, a
// lower-case mod and a nested Mods are skipped. When a value element appears twice, the first is
// used. Text is not trimmed, and entity references and CDATA are resolved. Names are matched by
// namespace, so an unprefixed Mod under a prefixed ModList is skipped. A ModList in another
// namespace is not the list. Top-level comments around the root are allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlCatalogue,
    testing::Values(
        CatalogueCase{"OneEntry", kOneEntry, {kExample}},
        CatalogueCase{"ElementOrderInsideModIsFree",
                      "<Mods><ModList><Mod><URL>u</URL><FileName>f</FileName>"
                      "<Description>d</Description><Version>v</Version><ModType>t</ModType>"
                      "</Mod></ModList></Mods>",
                      {{"", "t", "v", "d", "f", "u"}}},
        CatalogueCase{"EmptyModList", "<Mods><ModList/></Mods>", {}},
        CatalogueCase{"NoModList", "<Mods><Other/></Mods>", {}},
        CatalogueCase{"EmptyDocument", "", {}},
        CatalogueCase{
            "MissingValuesAndTitleReadEmpty", "<Mods><ModList><Mod/></ModList></Mods>", {{}}},
        CatalogueCase{"DocumentOrderSkippingOtherNodes",
                      "<?xml version=\"1.0\"?>\n<Mods>\n  <ModList>\n"
                      "    <Mod Title=\"1\"/>\n    <!-- a comment -->\n    loose text\n"
                      "    <mod Title=\"lower case\"/>\n    <?pi data?>\n    <Mods Title=\"x\"/>\n"
                      "    <Mod Title=\"2\"/>\n    <![CDATA[<Mod Title=\"cdata\"/>]]>\n"
                      "    <Mod Title=\"3\"/>\n  </ModList>\n</Mods>\n",
                      {{"1"}, {"2"}, {"3"}}},
        CatalogueCase{"ProcessingInstructionNamedLikeAValueIsSkipped",
                      "<Mods><ModList><Mod><?URL pi?><URL>u</URL></Mod></ModList></Mods>",
                      {{"", "", "", "", "", "u"}}},
        CatalogueCase{
            "TwoUrlElementsFirstIsUsed",
            "<Mods><ModList><Mod><URL>first</URL><URL>second</URL></Mod></ModList></Mods>",
            {{"", "", "", "", "", "first"}}},
        CatalogueCase{"ValuesAreNotTrimmedAndReferencesResolved",
                      "<Mods><ModList><Mod Title=\" A &amp; B \"><Description>  two\n lines "
                      "</Description><URL><![CDATA[http://h/?a=1&b=2]]></URL></Mod>"
                      "</ModList></Mods>",
                      {{" A & B ", "", "", "  two\n lines ", "", "http://h/?a=1&b=2"}}},
        CatalogueCase{"PrefixedNamespace",
                      "<m:Mods xmlns:m=\"urn:mods\"><m:ModList><m:Mod Title=\"n\">"
                      "<m:Version>2</m:Version></m:Mod><Mod Title=\"no namespace\"/>"
                      "</m:ModList></m:Mods>",
                      {{"n", "", "2"}}},
        CatalogueCase{"DefaultNamespace",
                      "<Mods xmlns=\"urn:mods\"><ModList><Mod Title=\"d\"><URL>u</URL></Mod>"
                      "</ModList></Mods>",
                      {{"d", "", "", "", "", "u"}}},
        CatalogueCase{
            "ModListInAnotherNamespaceIsNotTheList",
            "<Mods xmlns=\"urn:mods\"><ModList xmlns=\"urn:other\"><Mod/></ModList></Mods>",
            {}},
        CatalogueCase{
            "RootIsTheLastTopLevelElementAfterComments",
            "<!-- head --><Mods><ModList><Mod Title=\"t\"/></ModList></Mods><!-- tail -->",
            {{"t"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Reading a value whose element is absent appends an empty element to the Mod, after its existing
// children, and returns the empty string.
TEST(XmlCatalogue, MissingVersionIsAddedInMemory)
{
    XMLDocument doc;
    IXMLModsTypePtr mods =
        bind(doc, "<Mods><ModList><Mod Title=\"t\"><URL>u</URL></Mod></ModList></Mods>");
    EXPECT_EQ(mods->ModList()->Mod(0)->Version(), "");
    // The document text now contains the added Version element, placed after URL.
    EXPECT_EQ(doc.xml(), "<Mods><ModList><Mod Title=\"t\"><URL>u</URL><Version></Version></Mod>"
                         "</ModList></Mods>");
}

// Binding an empty document creates a bare Mods root, and asking for the count creates ModList as
// well.
TEST(XmlCatalogue, ReadingAddsMissingNodesToTheDocument)
{
    XMLDocument doc;
    IXMLModsTypePtr mods = bind(doc, "");
    EXPECT_EQ(doc.xml(), "<Mods/>");
    EXPECT_EQ(mods->ModList()->count(), 0);
    EXPECT_EQ(doc.xml(), "<Mods><ModList/></Mods>");

    IXMLModsTypePtr other =
        bind(doc, "<p:Mods xmlns:p=\"urn:p\"><p:ModList><p:Mod/></p:ModList></p:Mods>");
    readAll(other);
    // Title is added as an empty attribute, and the elements follow readAll's call order, which is
    // why that order is fixed.
    EXPECT_EQ(doc.xml(),
              "<p:Mods xmlns:p=\"urn:p\"><p:ModList><p:Mod Title=\"\"><p:ModType></p:ModType>"
              "<p:Version></p:Version><p:Description></p:Description>"
              "<p:FileName></p:FileName><p:URL></p:URL></p:Mod></p:ModList></p:Mods>");
}

TEST(XmlCatalogue, RootOfAnotherNameIsNotACatalogue)
{
    // The root name is compared case-sensitively, so "mods" fails just as an unrelated root does;
    // each text gets its own document.
    for (const char *text : {"<mods><ModList/></mods>", "<Catalogue/>"}) {
        XMLDocument doc;
        doc.loadText(text);
        EXPECT_EQ(errorOf([&] { qs::BindModsDocument(doc); }), "Interface not supported") << text;
    }
}

TEST(XmlCatalogue, CommentBesideDescriptionTextStopsTheReader)
{
    XMLDocument doc;
    // The first entry has no Description; the second's Description holds a text node followed by a
    // comment.
    IXMLModsTypePtr mods = bind(doc, "<Mods><ModList><Mod Title=\"ok\"/><Mod Title=\"t\">"
                                     "<Description>text<!-- note --></Description></Mod>"
                                     "</ModList></Mods>");
    // An absent Description reads as empty, as in the Version case above.
    EXPECT_EQ(mods->ModList()->Mod(0)->Description(), "");
    // The second entry's Title is an attribute, so the comment inside its Description does not
    // affect it.
    EXPECT_EQ(mods->ModList()->Mod(1)->Title(), "t");
    // readAll reaches entry 1's Description and throws there; an element with more than one child
    // node is rejected instead of being read in part.
    EXPECT_EQ(errorOf([&] { readAll(mods); }),
              "Element \"Description\" does not contain a single text node");
}

TEST(XmlCatalogue, IndexOutsideTheListIsAnError)
{
    XMLDocument doc;
    IXMLModsTypePtr mods = bind(doc, kOneEntry);
    // With one entry, only index 0 is valid for Mod; the message carries the index that was asked
    // for, negative ones included.
    EXPECT_EQ(errorOf([&] { mods->ModList()->Mod(1); }), "List index out of bounds (1)");
    EXPECT_EQ(errorOf([&] { mods->ModList()->Mod(-1); }), "List index out of bounds (-1)");
    // Insert(0) is accepted (see the node-object test), but Insert(2) on a one-entry list is
    // rejected.
    EXPECT_EQ(errorOf([&] { mods->ModList()->Insert(2); }), "List index out of bounds (2)");
}

TEST(XmlCatalogue, BindingSurvivesAReload)
{
    XMLDocument doc;
    // The first binding is made before the document is reloaded with other text.
    IXMLModsTypePtr first = bind(doc, kOneEntry);
    IXMLModsTypePtr second = bind(doc, "<Mods><ModList><Mod Title=\"new\"/></ModList></Mods>");
    // After the reload, the earlier binding still reads the entries of the text it was bound to,
    // while the new binding reads the new text.
    EXPECT_EQ(readAll(first), std::vector<Entry>{kExample});
    EXPECT_EQ(second->ModList()->Mod(0)->Title(), "new");

    // Unclosed text makes loadText throw a qs::Error with a non-empty message.
    EXPECT_NE(errorOf([&] { doc.loadText("<Mods>"); }), QString());
    // A failed load leaves the existing binding reading what it read before.
    EXPECT_EQ(readAll(first), std::vector<Entry>{kExample});
}

TEST(XmlCatalogue, NodeObjectsAreMadeOncePerElement)
{
    XMLDocument doc;
    IXMLModsTypePtr mods = bind(doc, kOneEntry);
    // Repeated calls return the same object, so a node object is made once per element and then
    // reused.
    EXPECT_EQ(mods->ModList().get(), mods->ModList().get());
    EXPECT_EQ(mods->ModList()->Mod(0).get(), mods->ModList()->Mod(0).get());
    // Looking up the first Mod child by name and casting it gives the same object that Mod(0)
    // gives.
    EXPECT_EQ(qs::xml::interfaceCast<qs::IXMLModType>(mods->ModList()->childNode("Mod")).get(),
              mods->ModList()->Mod(0).get());

    // Elements added to the list keep the objects of the entries already there.
    qs::IXMLModType *first = mods->ModList()->Mod(0).get();
    // childNode with a name that is not present adds that element to the list, as the comment
    // above says; the existing Mod keeps its object.
    mods->ModList()->childNode("Other");
    EXPECT_EQ(mods->ModList()->Mod(0).get(), first);
    // Inserting at index 0 moves the existing entry to index 1, still with the same object and
    // values.
    mods->ModList()->Insert(0);
    EXPECT_EQ(mods->ModList()->Mod(1).get(), first);
    EXPECT_EQ(mods->ModList()->Mod(1)->Title(), "Example");
}

TEST(XmlCatalogue, RebindingMakesNewNodeObjectsOverTheSameDocument)
{
    XMLDocument doc;
    IXMLModsTypePtr first = bind(doc, kOneEntry);
    // Binding the same document again, without reloading it, gives a new root object.
    IXMLModsTypePtr again = qs::BindModsDocument(doc);
    EXPECT_NE(first.get(), again.get());
    // An entry added through one root is visible through the other, so both roots work on the same
    // tree.
    again->ModList()->Add()->Title("added");
    EXPECT_EQ(first->ModList()->count(), 2);
    EXPECT_EQ(first->ModList()->Mod(1)->Title(), "added");
}

TEST(XmlCatalogue, AddInsertAndWrites)
{
    XMLDocument doc;
    // The trailing comment shows where Add places a new entry.
    IXMLModsTypePtr mods =
        bind(doc, "<Mods><ModList><Mod Title=\"b\"/><!--end--></ModList></Mods>");
    // Add appends its Mod after every existing child of ModList, including the comment.
    qs::IXMLModTypePtr added = mods->ModList()->Add();
    added->Title("c");
    added->URL("u");
    // Insert(0) places the new Mod before the existing "b".
    qs::IXMLModTypePtr inserted = mods->ModList()->Insert(0);
    inserted->Title("a");
    inserted->ModType("Config");
    inserted->Version("1");
    inserted->Description("d");
    inserted->FileName("f");
    // Setters write elements in the order they are called, and the '&' is escaped when the
    // document is written out.
    inserted->URL("http://x/a&b");
    // After the insert, index 1 is the original "b" entry.
    mods->ModList()->Mod(1)->Version("2");

    // readAll runs before the document text is checked, so the expected text includes the empty
    // elements it appended to "b" and "c" after the ones each already had.
    EXPECT_EQ(readAll(mods), (std::vector<Entry>{{"a", "Config", "1", "d", "f", "http://x/a&b"},
                                                 {"b", "", "2"},
                                                 {"c", "", "", "", "", "u"}}));
    EXPECT_EQ(doc.xml(),
              "<Mods><ModList><Mod Title=\"a\"><ModType>Config</ModType><Version>1</Version>"
              "<Description>d</Description><FileName>f</FileName><URL>http://x/a&amp;b</URL></Mod>"
              "<Mod Title=\"b\"><Version>2</Version><ModType></ModType><Description></Description>"
              "<FileName></FileName><URL></URL></Mod><!--end-->"
              "<Mod Title=\"c\"><URL>u</URL><ModType></ModType><Version></Version>"
              "<Description></Description><FileName></FileName></Mod></ModList></Mods>");
}

TEST(XmlCatalogue, ItemAddedByNameLookupJoinsTheList)
{
    XMLDocument doc;
    IXMLModsTypePtr mods = bind(doc, "<Mods><ModList/></Mods>");
    EXPECT_EQ(mods->ModList()->count(), 0);
    // Looking up "Mod" by name on an empty list creates a Mod element, and the list's count
    // includes it.
    mods->ModList()->childNode("Mod");
    EXPECT_EQ(mods->ModList()->count(), 1);
}

TEST(XmlCatalogue, ManyEntriesKeepTheirOrder)
{
    QString text = "<Mods><ModList>";
    for (int i = 0; i < 5000; ++i)
        text += QString("<Mod Title=\"%1\"><URL>u%1</URL></Mod>").arg(i);
    text += "</ModList></Mods>";
    XMLDocument doc;
    IXMLModsTypePtr mods = bind(doc, text);
    const std::vector<Entry> entries = readAll(mods);
    // ASSERT stops the test before index 4999 is used if fewer entries were read.
    ASSERT_EQ(entries.size(), 5000u);
    EXPECT_EQ(entries[4999].Title, "4999");
    EXPECT_EQ(entries[4999].URL, "u4999");
}

// Every value of an entry read at once gives what the calls one after another give: the same
// values, and the same error where an element holds more than a single text.
TEST(XmlCatalogue, ValuesAtOnceReadAsTheCallsOneAfterAnother)
{
    // Calls each getter in ModValues field order; if one throws, the partly filled values are
    // dropped, so the first failing getter in this order decides the error.
    const auto oneByOne = [](qs::IXMLModType &mod) {
        qs::ModValues v;
        v.title = mod.Title();
        v.modType = mod.ModType();
        v.version = mod.Version();
        v.description = mod.Description();
        v.fileName = mod.FileName();
        v.url = mod.URL();
        // Mirrors() and Requires() return lists; the Requires values go into the field named
        // needs.
        v.mirrors = mod.Mirrors();
        v.sha256 = mod.SHA256();
        v.sha512 = mod.SHA512();
        v.sha1 = mod.SHA1();
        v.md5 = mod.MD5();
        v.size = mod.Size();
        v.path = mod.Path();
        v.side = mod.Side();
        v.optional = mod.Optional();
        v.preserve = mod.Preserve();
        v.needs = mod.Requires();
        return v;
    };
    // Flattens the values into one string so they can be compared at once: fields are separated by
    // ';' and list items by '|', so mirrors m1 and m2 become "m1|m2".
    const auto joined = [](const qs::ModValues &v) {
        return QStringList{v.title,
                           v.modType,
                           v.version,
                           v.description,
                           v.fileName,
                           v.url,
                           v.mirrors.join(u'|'),
                           v.sha256,
                           v.sha512,
                           v.sha1,
                           v.md5,
                           v.size,
                           v.path,
                           v.side,
                           v.optional,
                           v.preserve,
                           v.needs.join(u'|')}
            .join(u';');
    };
    const char *const mods[] = {
        "<Mod Title=\"t\"><ModType>Mod</ModType><URL>u</URL><SHA256>ab</SHA256>"
        "<Size>3</Size></Mod>",
        "<Mod/>",
        "<Mod Title=\"t\"><URL>first</URL><URL>second</URL><Mirror>m1</Mirror><Side>client</Side>"
        "<Mirror>m2</Mirror><Side>server</Side><Requires>a</Requires><Requires>b</Requires>"
        "<Path>config/x.cfg</Path><MD5>cd</MD5><Preserve>yes</Preserve><!-- note --></Mod>",
        "<Mod><Version><![CDATA[1.0]]></Version><Description></Description></Mod>",
        // Errors: the first, in the order of the calls, is the one told.
        "<Mod><URL>u<b/></URL><ModType><x/></ModType></Mod>",
        "<Mod><URL>first</URL><URL>second<b/></URL><Side>both</Side><Side>x<b/></Side></Mod>",
        "<Mod><Requires>a<b/></Requires><Preserve>no<c/></Preserve></Mod>",
        "<Mod><Mirror>m</Mirror><Mirror><b/></Mirror><SHA256><c/></SHA256></Mod>",
    };
    // Each text is bound into two separate documents, because reading adds missing elements, and
    // the second reader must start from the unchanged text.
    for (const char *mod : mods) {
        SCOPED_TRACE(mod);
        const QString text = QStringLiteral("<Mods><ModList>%1</ModList></Mods>").arg(mod);
        XMLDocument first;
        const IXMLModsTypePtr a = bind(first, text);
        QString expected;
        const QString expectedError =
            errorOf([&] { expected = joined(oneByOne(*a->ModList()->Mod(0))); });
        XMLDocument second;
        const IXMLModsTypePtr b = bind(second, text);
        QString got;
        // Values() reads every field in one call; it must raise the same message that the
        // one-by-one order raises first.
        const QString error = errorOf([&] { got = joined(b->ModList()->Mod(0)->Values()); });
        EXPECT_EQ(error, expectedError);
        EXPECT_EQ(got, expected);
    }
    // Prefixed elements in a namespace match as the calls match them.
    const QString prefixed = "<p:Mods xmlns:p=\"urn:p\"><p:ModList><p:Mod Title=\"t\">"
                             "<p:URL>u</p:URL><p:Side>client</p:Side></p:Mod></p:ModList></p:Mods>";
    XMLDocument first;
    XMLDocument second;
    // The same namespace check for Values(), using two fresh documents over the prefixed text.
    EXPECT_EQ(joined(bind(second, prefixed)->ModList()->Mod(0)->Values()),
              joined(oneByOne(*bind(first, prefixed)->ModList()->Mod(0))));
}

namespace {

// The value of one element of an entry as its own call reads it, and as ModValues holds it.
QString callFor(qs::IXMLModType &mod, qs::ModElement element)
{
    using E = qs::ModElement;
    // Maps each element kind to its own getter, joining list values with '|' as heldFor does, so
    // the two results compare equal; Title is not an element kind and is read apart.
    switch (element) {
    case E::ModType:
        return mod.ModType();
    case E::Version:
        return mod.Version();
    case E::Description:
        return mod.Description();
    case E::FileName:
        return mod.FileName();
    case E::URL:
        return mod.URL();
    case E::Mirror:
        return mod.Mirrors().join(u'|');
    case E::SHA256:
        return mod.SHA256();
    case E::SHA512:
        return mod.SHA512();
    case E::SHA1:
        return mod.SHA1();
    case E::MD5:
        return mod.MD5();
    case E::Size:
        return mod.Size();
    case E::Path:
        return mod.Path();
    case E::Side:
        return mod.Side();
    case E::Optional:
        return mod.Optional();
    case E::Preserve:
        return mod.Preserve();
    case E::Requires:
        return mod.Requires().join(u'|');
    }
    // Reached only for a value outside the listed kinds.
    return {};
}

QString heldFor(const qs::ModValues &v, qs::ModElement element)
{
    using E = qs::ModElement;
    // The same mapping as callFor, taken from the values already read instead of from calls.
    switch (element) {
    case E::ModType:
        return v.modType;
    case E::Version:
        return v.version;
    case E::Description:
        return v.description;
    case E::FileName:
        return v.fileName;
    case E::URL:
        return v.url;
    case E::Mirror:
        return v.mirrors.join(u'|');
    case E::SHA256:
        return v.sha256;
    case E::SHA512:
        return v.sha512;
    case E::SHA1:
        return v.sha1;
    case E::MD5:
        return v.md5;
    case E::Size:
        return v.size;
    case E::Path:
        return v.path;
    case E::Side:
        return v.side;
    case E::Optional:
        return v.optional;
    case E::Preserve:
        return v.preserve;
    case E::Requires:
        return v.needs.join(u'|');
    }
    return {};
}

} // namespace

// Reading the entries one after another while removing them gives what the calls give in the
// order asked for, entry by entry: the same values and the same first error. What was read
// leaves the document; an entry with a node object, and the entry that failed and those after
// it, stay.
TEST(XmlCatalogue, EntriesReadAndRemovedInTurnReadAsTheCalls)
{
    using E = qs::ModElement;
    // Not the ModValues field order, so the test checks that reading follows the order asked for.
    const std::vector<E> listed{E::Version, E::FileName, E::ModType,  E::Description, E::URL,
                                E::Side,    E::Optional, E::Requires, E::Mirror,      E::Path};
    // Puts hashes and Size ahead of URL, so an error in URL is only reached after the MD5 error
    // would be.
    const std::vector<E> hashesFirst{E::SHA256, E::MD5, E::Size, E::URL, E::Preserve};
    struct Case
    {
        const char *list;
        std::vector<E> order;
        // Index of an entry whose object is taken before the pass; -1 means none is held.
        int heldEntry = -1; // taken through Mod() before the pass
    };
    const Case cases[] = {
        {"<Mod Title=\"a\"><ModType>Mod</ModType><Version>1</Version><URL>u</URL></Mod>"
         "<!-- note --><Other/><Mod/><Mod Title=\"c\"><Mirror>m1</Mirror><Side>client</Side>"
         "<Mirror>m2</Mirror><Requires>a</Requires><Requires>b</Requires><Path>p</Path></Mod>",
         listed},
        {"<Mod Title=\"a\"/><Mod Title=\"b\"><URL>u</URL></Mod><Mod Title=\"c\"/>", listed, 1},
        // The first error in the order asked for is told, whichever element comes first.
        {"<Mod Title=\"a\"/><Mod><ModType><x/></ModType><Version>v<y/></Version></Mod><Mod/>",
         listed},
        {"<Mod Title=\"a\"><Path><x/></Path><Side>s<y/></Side><SHA256><z/></SHA256></Mod>", listed},
        {"<Mod Title=\"a\"><URL>u<b/></URL><SHA256>ab</SHA256><MD5>c<d/></MD5></Mod>", hashesFirst},
        {"<Mod><Version>1</Version><Version>2<b/></Version><Side>x</Side><Side><c/></Side></Mod>",
         listed},
    };
    const QString namespaced = "<p:Mods xmlns:p=\"urn:p\"><p:ModList>%1</p:ModList></p:Mods>";
    const QString plain = "<Mods><ModList>%1</ModList></Mods>";
    // Only p:URL, p:Side and p:Path match here: the unprefixed URL, the Version in urn:P, which
    // differs from urn:p in case, and the unprefixed Mod are all outside the namespace.
    const char *const prefixed =
        "<p:Mod Title=\"t\"><p:URL>u</p:URL><URL>other</URL><q:Version xmlns:q=\"urn:P\">9"
        "</q:Version><p:Side>client</p:Side></p:Mod><Mod Title=\"elsewhere\"/>"
        "<p:Mod Title=\"t2\"><p:Path>a</p:Path></p:Mod>";
    std::vector<std::pair<QString, Case>> documents;
    for (const Case &c : cases)
        documents.emplace_back(plain.arg(c.list), c);
    documents.emplace_back(namespaced.arg(prefixed), Case{prefixed, listed});

    for (const auto &document : documents) {
        const QString &text = document.first;
        const Case &c = document.second; // a name of its own: lambdas below capture it
        SCOPED_TRACE(text.toStdString());
        XMLDocument first;
        // The first document gives the expected result through the per-element calls, entry by
        // entry.
        const IXMLModsTypePtr a = bind(first, text);
        QStringList expected;
        // Taken before either pass, since the second pass removes entries.
        const int count = a->ModList()->count();
        const QString expectedError = errorOf([&] {
            for (int i = 0; i < count; ++i) {
                const qs::IXMLModTypePtr mod = a->ModList()->Mod(i);
                QStringList values{QString::number(i), mod->Title()};
                for (const E element : c.order)
                    values.append(callFor(*mod, element));
                // A row is added only after all of an entry's calls succeed, so a failing entry
                // adds nothing and expected.size() is the index of the failed entry.
                expected.append(values.join(u';'));
            }
        });

        XMLDocument second;
        const IXMLModsTypePtr b = bind(second, text);
        // Taken before the pass, so this entry already has a node object, which keeps it in the
        // document.
        const qs::IXMLModTypePtr held = c.heldEntry < 0 ? nullptr : b->ModList()->Mod(c.heldEntry);
        QStringList got;
        const QString error = errorOf([&] {
            // The callback gets each entry's original index, which is what lets its rows be
            // compared with those from the calls.
            b->ModList()->ReadAndRemoveEach(c.order, [&](int i, const qs::ModValues &v) {
                QStringList values{QString::number(i), v.title};
                for (const E element : c.order)
                    values.append(heldFor(v, element));
                got.append(values.join(u';'));
            });
        });
        EXPECT_EQ(error, expectedError);
        EXPECT_EQ(got, expected);
        // Left: the entry that failed and those after it, and the one held.
        const int failed = expectedError.isEmpty() ? count : int(expected.size());
        // The held entry adds one to what is left only when it would otherwise have been removed,
        // that is, when it comes before the failure.
        const int heldLeft = c.heldEntry >= 0 && c.heldEntry < failed ? 1 : 0;
        EXPECT_EQ(b->ModList()->count(), count - failed + heldLeft);
        if (held) {
            // Everything before the held entry was removed, so it is now at index 0, and its
            // object still reads the same values.
            EXPECT_EQ(b->ModList()->Mod(0)->Title(), held->Title());
            EXPECT_EQ(held->URL(), "u");
        }
    }
}
