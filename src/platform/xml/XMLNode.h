#pragma once

#include <QString>
#include <memory>
#include <pugixml.hpp>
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

// Makes the node object of a binding class; the layer attaches it to its DOM node and then
// runs its afterConstruction().
using NodeFactory = std::unique_ptr<XMLNode> (*)();
template <class T> std::unique_ptr<XMLNode> makeNode()
{
    return std::make_unique<T>();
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

    // The first child element named `name`; when the element has a namespace the child must
    // have the same one (ASCII letters compared without case). When there is none, an empty
    // element of that name with this element's prefix (hence its namespace) is appended.
    virtual IXMLNodePtr childNode(std::string_view name) = 0;
    // text() of childNode(name), without making a node object for the child.
    virtual QString childValue(std::string_view name) = 0;
    // setNodeValue() of childNode(name), without making a node object for the child.
    virtual void setChildValue(std::string_view name, const QString &value) = 0;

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
template <class I> std::shared_ptr<I> interfaceCast(const std::shared_ptr<IXMLNode> &node);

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
    IXMLNodePtr childNode(std::string_view name) override;
    QString childValue(std::string_view name) override;
    void setChildValue(std::string_view name, const QString &value) override;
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

    // A reference to this object that shares ownership of its DOM.
    IXMLNodePtr selfReference();
    // The node object of `child`, a child element of this node, made on first request.
    XMLNode *childObject(pugi::xml_node child);
    pugi::xml_node findChildElement(std::string_view name) const;
    pugi::xml_node findOrAddChildElement(std::string_view name);
    // A new element `localName` with this element's prefix, inserted before `before` or, when
    // that is empty, appended as the last child.
    pugi::xml_node insertChildElement(std::string_view localName, pugi::xml_node before);

    DocumentState &state() const { return *m_state; }

private:
    friend class DocumentState;

    struct ChildBinding
    {
        std::string name;
        std::string namespaceURI;
        NodeFactory factory;
    };

    NodeFactory childFactory(pugi::xml_node child) const;

    DocumentState *m_state = nullptr;
    pugi::xml_node m_node;
    std::vector<ChildBinding> m_childBindings;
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

    void buildList();
    void invalidateList() { m_listBuilt = false; }
    XMLNode *itemObject(int index);

    std::string m_itemTag;
    std::string m_itemNamespace;
    InterfaceId m_itemInterface = IID_IXMLNode;
    bool m_listBuilt = false;
    std::vector<pugi::xml_node> m_items;
    std::vector<XMLNode *> m_itemObjects; // filled on first request of each item
};

[[noreturn]] void throwInterfaceNotSupported();

template <class I> std::shared_ptr<I> interfaceCast(const std::shared_ptr<IXMLNode> &node)
{
    if (!node)
        return {};
    void *target = node->queryInterface(I::IID);
    if (!target)
        throwInterfaceNotSupported();
    return std::shared_ptr<I>(node, static_cast<I *>(target));
}

} // namespace qs::xml
