#pragma once

#include <QString>
#include <memory>

namespace qs {

namespace xml {
class XMLDocument;
}

class IXMLModType;
class IXMLModListType;
class IXMLModsType;
using IXMLModTypePtr = std::shared_ptr<IXMLModType>;
using IXMLModListTypePtr = std::shared_ptr<IXMLModListType>;
using IXMLModsTypePtr = std::shared_ptr<IXMLModsType>;

// One catalogue entry. Every call looks its node up afresh; a missing node is created
// empty and reads as "". Reads throw Error when a value is not a single text node.
class IXMLModType
{
public:
    virtual ~IXMLModType() = default;
    virtual QString Title() = 0;
    virtual QString ModType() = 0;
    virtual QString Version() = 0;
    virtual QString Description() = 0;
    virtual QString FileName() = 0;
    virtual QString URL() = 0;
    virtual void Title(const QString &value) = 0;
    virtual void ModType(const QString &value) = 0;
    virtual void Version(const QString &value) = 0;
    virtual void Description(const QString &value) = 0;
    virtual void FileName(const QString &value) = 0;
    virtual void URL(const QString &value) = 0;
};

// The entries of a catalogue, in document order.
class IXMLModListType
{
public:
    virtual ~IXMLModListType() = default;
    virtual int count() = 0;
    // Throws Error("List index out of bounds (<index>)") outside 0..count()-1.
    virtual IXMLModTypePtr Mod(int index) = 0;
    virtual IXMLModTypePtr Add() = 0;
    virtual IXMLModTypePtr Insert(int index) = 0;
};

// The catalogue's root "Mods".
class IXMLModsType
{
public:
    virtual ~IXMLModsType() = default;
    virtual IXMLModListTypePtr ModList() = 0;
};

// Binds the document's root element; throws Error("Interface not supported") when the
// root is not "Mods". An empty document gets a root "Mods" and binds with no entries.
IXMLModsTypePtr BindModsDocument(xml::XMLDocument &doc);

} // namespace qs
