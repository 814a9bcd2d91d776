#pragma once

#include "platform/xml/XMLNode.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>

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

inline constexpr xml::InterfaceId IID_IXMLModsType = "{DD65ED9F-1BB5-4180-9A3C-1CB438E8FEEC}";
inline constexpr xml::InterfaceId IID_IXMLModListType = "{3A17117C-D1A1-4E0C-9D45-C6D3436A2E28}";
inline constexpr xml::InterfaceId IID_IXMLModType = "{C9B66FDB-0838-4529-A028-15D99B2E1F66}";

// The catalogue's root "Mods".
class IXMLModsType : public virtual xml::IXMLNode
{
public:
    static constexpr xml::InterfaceId IID = IID_IXMLModsType;
    // The child element "ModList", added empty when missing.
    virtual IXMLModListTypePtr ModList() = 0;
};

// Every value of one entry, as the calls of IXMLModType give them.
struct ModValues
{
    QString title, modType, version, description, fileName, url;
    QStringList mirrors;
    QString sha256, sha512, sha1, md5, size, path, side, optional, preserve;
    QStringList needs; // the Requires elements
};

// The elements of an entry that hold its values, in the order of ModValues' members.
enum class ModElement
{
    ModType,
    Version,
    Description,
    FileName,
    URL,
    Mirror,
    SHA256,
    SHA512,
    SHA1,
    MD5,
    Size,
    Path,
    Side,
    Optional,
    Preserve,
    Requires,
};

// The entries of a catalogue: the "Mod" children of "ModList", in document order. count(),
// node(), addItem() come from the collection.
class IXMLModListType : public virtual xml::IXMLNodeCollection
{
public:
    static constexpr xml::InterfaceId IID = IID_IXMLModListType;
    // Reads the entries one after another, in document order, and removes each from the
    // document once read (see XMLNodeCollection::readAndRemoveEach: an entry got through Mod()
    // stays): for a catalogue that is read once and then thrown away. `read` gets each entry's
    // index and its values: the title, and the values of the elements `wanted` names, read in
    // that order without making a node object, so with the same values and the same first
    // error as the calls of IXMLModType for them one after another in that order. The values
    // of the other elements stay "" and empty.
    virtual void ReadAndRemoveEach(std::span<const ModElement> wanted,
                                   const std::function<void(int, const ModValues &)> &read) = 0;
    // Throws Error("List index out of bounds (<index>)") outside 0..count()-1.
    virtual IXMLModTypePtr Mod(int index) = 0;
    // Appends a new "Mod" element.
    virtual IXMLModTypePtr Add() = 0;
    // Inserts a new "Mod" element before entry `index` (count() appends).
    virtual IXMLModTypePtr Insert(int index) = 0;
};

// One catalogue entry. Every call looks its node up afresh; a missing node is created
// empty and reads as "". Reads throw Error when a value is not a single text node.
class IXMLModType : public virtual xml::IXMLNode
{
public:
    static constexpr xml::InterfaceId IID = IID_IXMLModType;
    // Every value at once, in one pass over the entry's elements and without adding any: the
    // same values, and the same error, as the calls below one after another in the order of
    // ModValues' members.
    virtual ModValues Values() = 0;
    virtual QString Title() = 0;
    virtual QString ModType() = 0;
    virtual QString Version() = 0;
    virtual QString Description() = 0;
    virtual QString FileName() = 0;
    virtual QString URL() = 0;
    // Integrity data, optional: hex digits (either case) and a decimal byte count; "" when
    // the catalogue gives none.
    virtual QString SHA256() = 0;
    virtual QString SHA512() = 0;
    virtual QString SHA1() = 0;
    virtual QString Size() = 0;
    // Pack choices, optional: the side the entry is for ("both", "client" or "server"),
    // whether the player may leave it out ("no", "on" or "off"), and the titles of the
    // entries it needs (one Requires element each, in document order). Unlike the values
    // above, a missing element is not added; the first of several Side or Optional counts.
    virtual QString Side() = 0;
    virtual QString Optional() = 0;
    virtual QStringList Requires() = 0;
    // Other addresses of the file, optional: one Mirror element each, in document order,
    // tried after URL. Read without adding an element, like the choices.
    virtual QStringList Mirrors() = 0;
    // Placing, optional and read without adding an element: where the file goes relative to
    // the instance, its MD5 (hex digits, either case), and whether an existing file is kept
    // ("yes" or "no"). The first of several counts.
    virtual QString Path() = 0;
    virtual QString MD5() = 0;
    virtual QString Preserve() = 0;
    virtual void Title(const QString &value) = 0;
    virtual void ModType(const QString &value) = 0;
    virtual void Version(const QString &value) = 0;
    virtual void Description(const QString &value) = 0;
    virtual void FileName(const QString &value) = 0;
    virtual void URL(const QString &value) = 0;
    virtual void SHA256(const QString &value) = 0;
    virtual void SHA512(const QString &value) = 0;
    virtual void SHA1(const QString &value) = 0;
    virtual void Size(const QString &value) = 0;
};

class TXMLModsType : public xml::XMLNode, public IXMLModsType
{
public:
    IXMLModListTypePtr ModList() override;
    void *queryInterface(xml::InterfaceId iid) override;

protected:
    void afterConstruction() override;
};

class TXMLModListType : public xml::XMLNodeCollection, public IXMLModListType
{
public:
    IXMLModTypePtr Mod(int index) override;
    IXMLModTypePtr Add() override;
    IXMLModTypePtr Insert(int index) override;
    void ReadAndRemoveEach(std::span<const ModElement> wanted,
                           const std::function<void(int, const ModValues &)> &read) override;
    void *queryInterface(xml::InterfaceId iid) override;

protected:
    void afterConstruction() override;
};

class TXMLModType : public xml::XMLNode, public IXMLModType
{
public:
    ModValues Values() override;
    QString Title() override;
    QString ModType() override;
    QString Version() override;
    QString Description() override;
    QString FileName() override;
    QString URL() override;
    QString SHA256() override;
    QString SHA512() override;
    QString SHA1() override;
    QString Size() override;
    QString Side() override;
    QString Optional() override;
    QStringList Requires() override;
    QStringList Mirrors() override;
    QString Path() override;
    QString MD5() override;
    QString Preserve() override;
    void Title(const QString &value) override;
    void ModType(const QString &value) override;
    void Version(const QString &value) override;
    void Description(const QString &value) override;
    void FileName(const QString &value) override;
    void URL(const QString &value) override;
    void SHA256(const QString &value) override;
    void SHA512(const QString &value) override;
    void SHA1(const QString &value) override;
    void Size(const QString &value) override;
    void *queryInterface(xml::InterfaceId iid) override;
};

// Binds the document's root element; throws Error("Interface not supported") when the
// root is not "Mods". An empty document gets a root "Mods" and binds with no entries.
IXMLModsTypePtr BindModsDocument(xml::XMLDocument &doc);

} // namespace qs
