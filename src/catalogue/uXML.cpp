#include "catalogue/uXML.h"

#include "platform/xml/XMLDocument.h"

#include <iterator>
#include <utility>
#include <vector>

namespace qs {

namespace {

// Where the value of each element of an entry goes, in the order of ModElement. Values read from
// every element so named but kept as one text (MD5, Path, the choices) keep the first.
struct ModField
{
    xml::XMLNode::WantedChild child;
    QString ModValues::*text = nullptr;
    QStringList ModValues::*texts = nullptr;
};

const ModField kModFields[] = {
    {{"ModType"}, &ModValues::modType},
    {{"Version"}, &ModValues::version},
    {{"Description"}, &ModValues::description},
    {{"FileName"}, &ModValues::fileName},
    {{"URL"}, &ModValues::url},
    {{"Mirror", true}, nullptr, &ModValues::mirrors},
    {{"SHA256"}, &ModValues::sha256},
    {{"SHA512"}, &ModValues::sha512},
    {{"SHA1"}, &ModValues::sha1},
    {{"MD5", true}, &ModValues::md5},
    {{"Size"}, &ModValues::size},
    {{"Path", true}, &ModValues::path},
    {{"Side", true}, &ModValues::side},
    {{"Optional", true}, &ModValues::optional},
    {{"Preserve", true}, &ModValues::preserve},
    {{"Requires", true}, nullptr, &ModValues::needs},
};

static_assert(std::size(kModFields) == std::size_t(ModElement::Requires) + 1);

const ModField &modField(ModElement element)
{
    return kModFields[std::size_t(element)];
}

// An entry's values from its title and the texts childTexts() read for the elements `read`.
ModValues modValues(QString title, std::vector<QStringList> texts, std::span<const ModElement> read)
{
    ModValues values;
    values.title = std::move(title);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ModField &field = modField(read[i]);
        if (field.texts)
            values.*field.texts = std::move(texts[i]);
        else
            values.*field.text = texts[i].value(0);
    }
    return values;
}

} // namespace

// ---- TXMLModsType ----

void TXMLModsType::afterConstruction()
{
    registerChildNode("ModList", &xml::makeNode<TXMLModListType>);
    XMLNode::afterConstruction();
}

IXMLModListTypePtr TXMLModsType::ModList()
{
    return xml::interfaceCast<IXMLModListType>(childNode("ModList"));
}

void *TXMLModsType::queryInterface(xml::InterfaceId iid)
{
    if (xml::sameInterface(iid, IID_IXMLModsType))
        return static_cast<IXMLModsType *>(this);
    return XMLNode::queryInterface(iid);
}

// ---- TXMLModListType ----

void TXMLModListType::afterConstruction()
{
    registerChildNode("Mod", &xml::makeNode<TXMLModType>);
    setItemTag("Mod");
    setItemInterface(IID_IXMLModType);
    XMLNodeCollection::afterConstruction();
}

IXMLModTypePtr TXMLModListType::Mod(int index)
{
    return itemAs<IXMLModType>(index);
}

IXMLModTypePtr TXMLModListType::Add()
{
    return xml::interfaceCast<IXMLModType>(addItem(-1));
}

IXMLModTypePtr TXMLModListType::Insert(int index)
{
    return xml::interfaceCast<IXMLModType>(addItem(index));
}

void TXMLModListType::ReadAndRemoveEach(std::span<const ModElement> wanted,
                                        const std::function<void(int, const ModValues &)> &read)
{
    std::vector<WantedChild> children;
    children.reserve(wanted.size());
    for (const ModElement element : wanted)
        children.push_back(modField(element).child);
    readAndRemoveEach([&](int index, xml::ItemReader &item) {
        QString title = item.attribute("Title"); // first, as the calls read it
        read(index, modValues(std::move(title), item.childTexts(children), wanted));
    });
}

void *TXMLModListType::queryInterface(xml::InterfaceId iid)
{
    if (xml::sameInterface(iid, IID_IXMLModListType))
        return static_cast<IXMLModListType *>(this);
    return XMLNodeCollection::queryInterface(iid);
}

// ---- TXMLModType ----

ModValues TXMLModType::Values()
{
    static const std::vector<ModElement> elements = [] {
        std::vector<ModElement> all;
        for (std::size_t i = 0; i < std::size(kModFields); ++i)
            all.push_back(ModElement(i));
        return all;
    }();
    static const std::vector<WantedChild> wanted = [] {
        std::vector<WantedChild> children;
        for (const ModField &field : kModFields)
            children.push_back(field.child);
        return children;
    }();
    // The title first, as the calls read it.
    QString title = attribute("Title");
    return modValues(std::move(title), childTexts(wanted), elements);
}

QString TXMLModType::Title()
{
    return attribute("Title");
}

QString TXMLModType::ModType()
{
    return childValue("ModType");
}

QString TXMLModType::Version()
{
    return childValue("Version");
}

QString TXMLModType::Description()
{
    return childValue("Description");
}

QString TXMLModType::FileName()
{
    return childValue("FileName");
}

QString TXMLModType::URL()
{
    return childValue("URL");
}

QString TXMLModType::SHA256()
{
    return childValue("SHA256");
}

QString TXMLModType::SHA512()
{
    return childValue("SHA512");
}

QString TXMLModType::SHA1()
{
    return childValue("SHA1");
}

QString TXMLModType::Size()
{
    return childValue("Size");
}

// The choices are read without adding elements: a catalogue without them stays as it was.
QString TXMLModType::Side()
{
    return childValues("Side").value(0);
}

QString TXMLModType::Optional()
{
    return childValues("Optional").value(0);
}

QStringList TXMLModType::Requires()
{
    return childValues("Requires");
}

QStringList TXMLModType::Mirrors()
{
    return childValues("Mirror");
}

QString TXMLModType::Path()
{
    return childValues("Path").value(0);
}

QString TXMLModType::MD5()
{
    return childValues("MD5").value(0);
}

QString TXMLModType::Preserve()
{
    return childValues("Preserve").value(0);
}

void TXMLModType::Title(const QString &value)
{
    setAttribute("Title", value);
}

void TXMLModType::ModType(const QString &value)
{
    setChildValue("ModType", value);
}

void TXMLModType::Version(const QString &value)
{
    setChildValue("Version", value);
}

void TXMLModType::Description(const QString &value)
{
    setChildValue("Description", value);
}

void TXMLModType::FileName(const QString &value)
{
    setChildValue("FileName", value);
}

void TXMLModType::URL(const QString &value)
{
    setChildValue("URL", value);
}

void TXMLModType::SHA256(const QString &value)
{
    setChildValue("SHA256", value);
}

void TXMLModType::SHA512(const QString &value)
{
    setChildValue("SHA512", value);
}

void TXMLModType::SHA1(const QString &value)
{
    setChildValue("SHA1", value);
}

void TXMLModType::Size(const QString &value)
{
    setChildValue("Size", value);
}

void *TXMLModType::queryInterface(xml::InterfaceId iid)
{
    if (xml::sameInterface(iid, IID_IXMLModType))
        return static_cast<IXMLModType *>(this);
    return XMLNode::queryInterface(iid);
}

// ---- BindModsDocument ----

IXMLModsTypePtr BindModsDocument(xml::XMLDocument &doc)
{
    doc.registerDocBinding("Mods", &xml::makeNode<TXMLModsType>);
    xml::IXMLNodePtr root = doc.documentElement();
    if (!root)
        root = doc.appendDocumentElement("Mods");
    return xml::interfaceCast<IXMLModsType>(root);
}

} // namespace qs
