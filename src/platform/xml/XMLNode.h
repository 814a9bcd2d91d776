#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <memory_resource>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qs::xml {

class DocumentState;
class IXMLNode;
class IXMLNodeCollection;
class XMLNode;
using IXMLNodePtr = std::shared_ptr<IXMLNode>;
using IXMLNodeCollectionPtr = std::shared_ptr<IXMLNodeCollection>;

// Identifies an interface when a node reference is converted to it (see interfaceCast).
using InterfaceId = std::string_view;
inline constexpr InterfaceId IID_IXMLNode = "{7E774F9C-6F3F-445B-B9E4-BFFDAF03A73D}";
inline constexpr InterfaceId IID_IXMLNodeCollection = "{E00F7B17-AF86-4872-9076-8ED9DA683BF0}";

// Makes the node object of a binding class in `arena`, the memory of its document's node
// objects; the layer attaches it to its DOM node, runs its afterConstruction(), and destroys
// it with the document's DOM.
using NodeFactory = XMLNode *(*)(std::pmr::memory_resource &arena);
template <class T> XMLNode *makeNode(std::pmr::memory_resource &arena)
{
    return new (arena.allocate(sizeof(T), alignof(T))) T();
}

// An element of a loaded document. Node objects are made by the layer, one per DOM element,
// and every reference to one shares ownership of the whole DOM it came from, so a reference
// stays usable after its document has been reloaded or destroyed.
//
// Names are matched on the qualified name or the local name, case-sensitively. Lookups create
// what they do not find (see childNode), so reading changes the in-memory document.
class IXMLNode
{
public:
    static constexpr InterfaceId IID = IID_IXMLNode;

    virtual ~IXMLNode() = default;

    virtual QString nodeName() const = 0;     // qualified name, "p:Local" or "Local"
    virtual QString localName() const = 0;    // the part after the prefix
    virtual QString namespaceURI() const = 0; // "" when the element is in no namespace

    // Element names are NUL-terminated UTF-8.
    // The first child element named `name`; when the element has a namespace the child must
    // have the same one (ASCII letters compared without case). When there is none, an empty
    // element of that name with this element's prefix (hence its namespace) is appended.
    virtual IXMLNodePtr childNode(const char *name) = 0;
    // text() of childNode(name), without making a node object for the child.
    virtual QString childValue(const char *name) = 0;
    // setNodeValue() of childNode(name), without making a node object for the child.
    virtual void setChildValue(const char *name, const QString &value) = 0;

    // The value of the attribute named `name`; a missing one is added with the value "".
    virtual QString attribute(std::string_view name) = 0;
    virtual void setAttribute(std::string_view name, const QString &value) = 0;

    // The element's text: "" for an element without children (an empty text node is then
    // added), the unchanged value of a single text or CDATA child. Anything else throws
    // Error("Element "<qualified name>" does not contain a single text node").
    virtual QString text() = 0;
    // Sets the text under the same rule: adds a text node to an empty element, replaces the
    // value of a single text or CDATA child, throws the same error otherwise.
    virtual void setNodeValue(const QString &value) = 0;

    // The object as the interface `iid` names, or nullptr when it does not implement it.
    virtual void *queryInterface(InterfaceId iid) = 0;
};

// A node whose items are its child elements of one tag, in document order.
class IXMLNodeCollection : public virtual IXMLNode
{
public:
    static constexpr InterfaceId IID = IID_IXMLNodeCollection;

    // The item list is built on first use and kept up to date with items the layer adds.
    virtual int count() = 0;
    // Throws Error("List index out of bounds (<index>)") outside 0..count()-1.
    virtual IXMLNodePtr node(int index) = 0;
    // Inserts a new item before item `index`; -1 (or count()) appends it as the last child.
    virtual IXMLNodePtr addItem(int index) = 0;
};

// Converts a node reference to interface I; throws Error("Interface not supported") when the
// node's class does not implement it. An empty reference converts to an empty one.
template <class I> std::shared_ptr<I> interfaceCast(std::shared_ptr<IXMLNode> node);

// The generic node class; binding classes derive from it (or from XMLNodeCollection).
class XMLNode : public virtual IXMLNode
{
public:
    XMLNode();
    ~XMLNode() override;
    XMLNode(const XMLNode &) = delete;
    XMLNode &operator=(const XMLNode &) = delete;

    QString nodeName() const override;
    QString localName() const override;
    QString namespaceURI() const override;
    IXMLNodePtr childNode(const char *name) override;
    QString childValue(const char *name) override;
    void setChildValue(const char *name, const QString &value) override;
    // text() of every child element named `name` (matched as childNode matches), in document
    // order; adds nothing.
    QStringList childValues(const char *name);
    // Several values in one pass over the children, adding nothing: for each of `wanted`, in
    // its order, the text of the first child element so named ("" when none), as childValue()
    // reads it, or with `all` the texts of every one, as childValues() reads them. The texts
    // are read in the order of `wanted`: the first that is no single text node throws, as the
    // calls one after another would.
    struct WantedChild
    {
        const char *name;
        bool all = false;
    };
    std::vector<QStringList> childTexts(std::span<const WantedChild> wanted);
    QString attribute(std::string_view name) override;
    void setAttribute(std::string_view name, const QString &value) override;
    QString text() override;
    void setNodeValue(const QString &value) override;
    void *queryInterface(InterfaceId iid) override;

    pugi::xml_node domNode() const { return m_node; }

protected:
    // Runs once, right after the layer has attached the object to its DOM node.
    virtual void afterConstruction() {}

    // Child elements named `name` (qualified or local name; in `namespaceURI` when that is not
    // empty) get node objects made by `factory`. A later registration of the same name and
    // namespace replaces the earlier one.
    void registerChildNode(std::string_view name, NodeFactory factory,
                           std::string_view namespaceURI = {});

    // The object of `child` when this node keeps it itself (a collection its items), else
    // nullptr; such objects are not in the document-wide cache.
    virtual XMLNode *ownChildObject(pugi::xml_node) { return nullptr; }

    // A reference to this object that shares ownership of its DOM.
    IXMLNodePtr selfReference();
    // The node object of `child`, a child element of this node, made on first request.
    XMLNode *childObject(pugi::xml_node child);
    pugi::xml_node findChildElement(const char *name) const;
    // True when `child` is an element that childNode(name) may take.
    bool isChildNamed(pugi::xml_node child, const char *name) const;
    pugi::xml_node findOrAddChildElement(const char *name);
    // A new element `localName` with this element's prefix, inserted before `before` or, when
    // that is empty, appended as the last child.
    pugi::xml_node insertChildElement(std::string_view localName, pugi::xml_node before);

    DocumentState &state() const { return *m_state; }
    // The registered factory for `child`, nullptr for a plain node.
    NodeFactory childFactory(pugi::xml_node child) const;
    // This element's namespace, and that of one of its child elements.
    std::string_view namespaceOfNode() const;
    std::string_view namespaceOfChildElement(pugi::xml_node child) const;

private:
    friend class DocumentState;

    struct ChildBinding
    {
        std::string name;
        std::string namespaceURI;
        NodeFactory factory;
    };

    DocumentState *m_state = nullptr;
    pugi::xml_node m_node;
    std::string_view m_namespaceURI; // points into the DOM; see namespaceOfNode()
    std::vector<ChildBinding> m_childBindings;
    enum class ChildNames : unsigned char
    {
        Unknown,
        Plain, // this element and its child elements have no prefix, and no other child
               // node has a name (processing instructions do)
        Other,
    };
    bool childNamesPlain() const;

    mutable ChildNames m_childNames = ChildNames::Unknown;
    // The child object found last: callers ask for the same child again and again (the
    // catalogue's ModList for every value), and this spares the document-wide lookup.
    pugi::xml_node m_lastChild;
    XMLNode *m_lastChildObject = nullptr;
};

// One item of a collection as XMLNodeCollection::readAndRemoveEach() hands it over: read as
// the item's node object would read it, without one being made.
class ItemReader
{
public:
    ItemReader(const ItemReader &) = delete;
    ItemReader &operator=(const ItemReader &) = delete;

    // As XMLNode::attribute(): a missing attribute is added with the value "".
    QString attribute(std::string_view name);
    // As XMLNode::childTexts(), with the same values and the same first error.
    std::vector<QStringList> childTexts(std::span<const XMLNode::WantedChild> wanted);

private:
    friend class XMLNodeCollection;
    ItemReader(DocumentState &state, pugi::xml_node item, std::string_view namespaceURI)
        : m_state(state), m_item(item), m_namespaceURI(namespaceURI)
    {
    }

    DocumentState &m_state;
    pugi::xml_node m_item;
    std::string_view m_namespaceURI;
};

// The generic node-collection class. Subclasses set the item tag and item interface in their
// afterConstruction() and then call XMLNodeCollection::afterConstruction().
class XMLNodeCollection : public XMLNode, public virtual IXMLNodeCollection
{
public:
    int count() override;
    IXMLNodePtr node(int index) override;
    IXMLNodePtr addItem(int index) override;
    void *queryInterface(InterfaceId iid) override;

    // Reads the items one after another, in document order, and removes each from the document
    // once `read` has returned: for a document that is read once and then thrown away, whose
    // tree so gives back its memory while the reader's results grow (pugixml frees a page of
    // nodes once every node in it is gone, and the parse makes them in document order).
    // `read` gets each item's index, counted from 0 over the items the pass meets, and the item;
    // it must not use the document otherwise. An item for which a node object was ever made
    // (through node(), a lookup or an earlier binding) is read but stays, so that every node
    // reference stays valid. When `read` throws, the items before that one are gone, that one
    // and the rest stay, and the error goes on to the caller; either way the item lists of the
    // collections over this element hold only what remains.
    void readAndRemoveEach(const std::function<void(int index, ItemReader &item)> &read);

    const std::string &itemTag() const { return m_itemTag; }
    InterfaceId itemInterface() const { return m_itemInterface; }

protected:
    // Takes this node's namespace as the items' namespace.
    void afterConstruction() override;
    void setItemTag(std::string_view tag) { m_itemTag = tag; }
    void setItemInterface(InterfaceId iid) { m_itemInterface = iid; }

    // Typed access for subclasses: the item as the item interface.
    template <class I> std::shared_ptr<I> itemAs(int index)
    {
        return interfaceCast<I>(node(index));
    }

private:
    friend class DocumentState;

    XMLNode *ownChildObject(pugi::xml_node child) override;
    void buildList();
    bool isItem(pugi::xml_node element) const;
    void invalidateList() { m_listBuilt = false; }
    // Drops the items without node objects from the list (some of them have left the DOM) and
    // has it rebuilt on next use; the items kept carry their objects over.
    void forgetItemsWithoutObjects();
    XMLNode *itemObject(int index);

    std::string m_itemTag;
    std::string m_itemNamespace;
    InterfaceId m_itemInterface = IID_IXMLNode;
    bool m_listBuilt = false;
    std::vector<pugi::xml_node> m_items;
    std::vector<XMLNode *> m_itemObjects; // filled on first request of each item
};

[[noreturn]] void throwInterfaceNotSupported();

// True when `a` and `b` name the same interface; the constants compare by address first.
inline bool sameInterface(InterfaceId a, InterfaceId b)
{
    if (a.data() == b.data() && a.size() == b.size())
        return true;
    return a.size() == b.size() && !a.empty() && a.back() == b.back() && a[1] == b[1] && a == b;
}

template <class I> std::shared_ptr<I> interfaceCast(std::shared_ptr<IXMLNode> node)
{
    if (!node)
        return {};
    void *target = node->queryInterface(I::IID);
    if (!target)
        throwInterfaceNotSupported();
    return std::shared_ptr<I>(std::move(node), static_cast<I *>(target));
}

} // namespace qs::xml
