#include "catalogue/uXML.h"

#include "platform/xml/XMLDocument.h"

namespace qs {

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

void *TXMLModListType::queryInterface(xml::InterfaceId iid)
{
    if (xml::sameInterface(iid, IID_IXMLModListType))
        return static_cast<IXMLModListType *>(this);
    return XMLNodeCollection::queryInterface(iid);
}

// ---- TXMLModType ----

ModValues TXMLModType::Values()
{
    ModValues values;
    values.title = attribute("Title");
    std::vector<QStringList> texts = childTexts({{"ModType"},
                                                 {"Version"},
                                                 {"Description"},
                                                 {"FileName"},
                                                 {"URL"},
                                                 {"Mirror", true},
                                                 {"SHA256"},
                                                 {"SHA512"},
                                                 {"SHA1"},
                                                 {"MD5", true},
                                                 {"Size"},
                                                 {"Path", true},
                                                 {"Side", true},
                                                 {"Optional", true},
                                                 {"Preserve", true},
                                                 {"Requires", true}});
    auto first = [&texts](std::size_t i) { return texts[i].value(0); };
    values.modType = first(0);
    values.version = first(1);
    values.description = first(2);
    values.fileName = first(3);
    values.url = first(4);
    values.mirrors = std::move(texts[5]);
    values.sha256 = first(6);
    values.sha512 = first(7);
    values.sha1 = first(8);
    values.md5 = first(9);
    values.size = first(10);
    values.path = first(11);
    values.side = first(12);
    values.optional = first(13);
    values.preserve = first(14);
    values.needs = std::move(texts[15]);
    return values;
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
