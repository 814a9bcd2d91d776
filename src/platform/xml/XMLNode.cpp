#include "platform/xml/XMLNode.h"

#include "platform/Error.h"
#include "platform/xml/DocumentState.h"
#include "platform/xml/NodeNames.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace qs::xml {

namespace {

QString fromDom(const char *value)
{
    return QString::fromUtf8(value, qsizetype(std::strlen(value)));
}

[[noreturn]] void throwNotSingleTextNode(pugi::xml_node element)
{
    throw Error(QStringLiteral("Element \"%1\" does not contain a single text node")
                    .arg(fromDom(element.name())));
}

// The node that holds the single text of `element`: the element itself when the parser kept
// its text as the element's own value (see XMLParser), else its one text or CDATA child; an
// empty pugi node when it has no children and no text.
pugi::xml_node textNode(pugi::xml_node element)
{
    const pugi::xml_node child = element.first_child();
    if (*element.value()) {
        if (child)
            throwNotSingleTextNode(element); // the text and more after it
        return element;
    }
    if (!child)
        return {};
    const auto type = child.type();
    if (child.next_sibling() || (type != pugi::node_pcdata && type != pugi::node_cdata))
        throwNotSingleTextNode(element);
    return child;
}

QString readText(pugi::xml_node element)
{
    const pugi::xml_node holder = textNode(element);
    if (!holder) {
        // The empty element gains the text node a later write will fill.
        element.append_child(pugi::node_pcdata);
        return {};
    }
    return fromDom(holder.value());
}

void writeText(pugi::xml_node element, const QString &value)
{
    pugi::xml_node holder = textNode(element);
    const QByteArray utf8 = value.toUtf8();
    if (holder == element) {
        // pugixml sets an element's own value through its text only.
        element.text().set(utf8.constData(), std::size_t(utf8.size()));
        return;
    }
    if (!holder)
        holder = element.append_child(pugi::node_pcdata);
    holder.set_value(utf8.constData(), std::size_t(utf8.size()));
}

pugi::xml_attribute findOrAddAttribute(DocumentState &state, pugi::xml_node element,
                                       std::string_view name)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (names::nameMatches(a.name(), name))
            return a;
    }
    if (name.substr(0, 5) == "xmlns")
        state.noteNamespaceRewrite();
    return element.append_attribute(std::string(name).c_str());
}

// An element and the namespace its node object has, or would have: enough to read its children
// as that object reads them (see XMLNode::isChildNamed and XMLNode::childTexts), with or
// without one.
struct ElementInScope
{
    pugi::xml_node element;
    std::string_view namespaceURI;
    bool namespacesRewritten;

    std::string_view namespaceOfChild(pugi::xml_node child) const
    {
        return namespacesRewritten ? names::namespaceOf(child)
                                   : names::namespaceOfChild(child, element, namespaceURI);
    }

    bool isChildNamed(pugi::xml_node child, const char *name) const
    {
        if (child.type() != pugi::node_element || !names::nameMatches(child.name(), name))
            return false;
        return namespaceURI.empty() ||
               names::equalsIgnoringAsciiCase(namespaceOfChild(child), namespaceURI);
    }

    std::vector<QStringList> childTexts(std::span<const XMLNode::WantedChild> wanted) const
    {
        std::vector<std::vector<pugi::xml_node>> found(wanted.size());
        std::vector<std::string_view> names;
        names.reserve(wanted.size());
        for (const XMLNode::WantedChild &want : wanted)
            names.emplace_back(want.name);
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            const char *name = child.name();
            std::size_t i = 0;
            for (const XMLNode::WantedChild &want : wanted) {
                // The name first, cheaply; the namespace only for a child so named.
                if ((want.all || found[i].empty()) && names::nameMatches(name, names[i]) &&
                    isChildNamed(child, want.name))
                    found[i].push_back(child);
                ++i;
            }
        }
        std::vector<QStringList> texts(wanted.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            for (const pugi::xml_node child : found[i])
                texts[i].append(readText(child));
            if (texts[i].isEmpty() && !wanted[i].all)
                texts[i].append(QString());
        }
        return texts;
    }
};

} // namespace

void throwInterfaceNotSupported()
{
    throw Error(QStringLiteral("Interface not supported"));
}

// ---- XMLNode ----

XMLNode::XMLNode() = default;
XMLNode::~XMLNode() = default;

QString XMLNode::nodeName() const
{
    return fromDom(m_node.name());
}

QString XMLNode::localName() const
{
    const std::string_view local = names::localNameOf(m_node.name());
    return QString::fromUtf8(local.data(), qsizetype(local.size()));
}

QString XMLNode::namespaceURI() const
{
    const std::string_view uri = namespaceOfNode();
    return QString::fromUtf8(uri.data(), qsizetype(uri.size()));
}

IXMLNodePtr XMLNode::childNode(const char *name)
{
    return m_state->reference(childObject(findOrAddChildElement(name)));
}

QString XMLNode::childValue(const char *name)
{
    return readText(findOrAddChildElement(name));
}

void XMLNode::setChildValue(const char *name, const QString &value)
{
    writeText(findOrAddChildElement(name), value);
}

QString XMLNode::attribute(std::string_view name)
{
    return fromDom(findOrAddAttribute(*m_state, m_node, name).value());
}

void XMLNode::setAttribute(std::string_view name, const QString &value)
{
    if (name.substr(0, 5) == "xmlns")
        m_state->noteNamespaceRewrite();
    const QByteArray utf8 = value.toUtf8();
    findOrAddAttribute(*m_state, m_node, name)
        .set_value(utf8.constData(), std::size_t(utf8.size()));
}

QString XMLNode::text()
{
    return readText(m_node);
}

void XMLNode::setNodeValue(const QString &value)
{
    writeText(m_node, value);
}

void *XMLNode::queryInterface(InterfaceId iid)
{
    if (sameInterface(iid, IID_IXMLNode))
        return static_cast<IXMLNode *>(this);
    return nullptr;
}

void XMLNode::registerChildNode(std::string_view name, NodeFactory factory,
                                std::string_view namespaceURI)
{
    for (ChildBinding &binding : m_childBindings) {
        if (binding.name == name && binding.namespaceURI == namespaceURI) {
            binding.factory = factory;
            return;
        }
    }
    m_childBindings.push_back({std::string(name), std::string(namespaceURI), factory});
}

IXMLNodePtr XMLNode::selfReference()
{
    return m_state->reference(this);
}

XMLNode *XMLNode::childObject(pugi::xml_node child)
{
    if (child == m_lastChild)
        return m_lastChildObject;
    XMLNode *object = ownChildObject(child);
    if (!object)
        object = m_state->cachedObject(child);
    if (!object)
        object = m_state->makeObject(child, childFactory(child), namespaceOfChildElement(child),
                                     DocumentState::Keeping::Cached);
    m_lastChild = child;
    m_lastChildObject = object;
    return object;
}

NodeFactory XMLNode::childFactory(pugi::xml_node child) const
{
    for (const ChildBinding &binding : m_childBindings) {
        if (names::nameMatches(child.name(), binding.name) &&
            (binding.namespaceURI.empty() ||
             namespaceOfChildElement(child) == binding.namespaceURI))
            return binding.factory;
    }
    return nullptr;
}

std::string_view XMLNode::namespaceOfNode() const
{
    return m_state->namespacesRewritten() ? names::namespaceOf(m_node) : m_namespaceURI;
}

std::string_view XMLNode::namespaceOfChildElement(pugi::xml_node child) const
{
    return m_state->namespacesRewritten() ? names::namespaceOf(child)
                                          : names::namespaceOfChild(child, m_node, m_namespaceURI);
}

bool XMLNode::childNamesPlain() const
{
    if (m_childNames == ChildNames::Unknown) {
        bool plain = names::prefixOf(m_node.name()).empty();
        for (pugi::xml_node child = m_node.first_child(); child && plain;
             child = child.next_sibling()) {
            const auto type = child.type();
            if (type == pugi::node_element)
                plain = names::prefixOf(child.name()).empty();
            else
                plain = type == pugi::node_pcdata || type == pugi::node_cdata ||
                        type == pugi::node_comment;
        }
        // Stays so while this layer adds only unprefixed elements to unprefixed elements.
        m_childNames = plain ? ChildNames::Plain : ChildNames::Other;
    }
    return m_childNames == ChildNames::Plain && !m_state->prefixedChildOfPlainElement();
}

pugi::xml_node XMLNode::findChildElement(const char *name) const
{
    // Without namespaces and prefixes the qualified name is the local name, and pugixml's
    // own search finds the first match in one call.
    const std::string_view parentNamespace = namespaceOfNode();
    if (parentNamespace.empty() && childNamesPlain())
        return m_node.child(name);

    for (pugi::xml_node child = m_node.first_child(); child; child = child.next_sibling()) {
        if (isChildNamed(child, name))
            return child;
    }
    return {};
}

bool XMLNode::isChildNamed(pugi::xml_node child, const char *name) const
{
    return ElementInScope{m_node, namespaceOfNode(), m_state->namespacesRewritten()}.isChildNamed(
        child, name);
}

QStringList XMLNode::childValues(const char *name)
{
    QStringList values;
    for (pugi::xml_node child = m_node.first_child(); child; child = child.next_sibling()) {
        if (isChildNamed(child, name))
            values.append(readText(child));
    }
    return values;
}

std::vector<QStringList> XMLNode::childTexts(std::span<const WantedChild> wanted)
{
    return ElementInScope{m_node, namespaceOfNode(), m_state->namespacesRewritten()}.childTexts(
        wanted);
}

pugi::xml_node XMLNode::findOrAddChildElement(const char *name)
{
    if (pugi::xml_node found = findChildElement(name))
        return found;
    const pugi::xml_node added = insertChildElement(name, {});
    m_state->elementInserted(m_node, nullptr);
    return added;
}

pugi::xml_node XMLNode::insertChildElement(std::string_view localName, pugi::xml_node before)
{
    // With this element's prefix the new child resolves to this element's namespace through
    // the declarations already in scope, so none needs to be added.
    std::string qualified;
    const std::string_view prefix = names::prefixOf(m_node.name());
    if (!prefix.empty() && localName.find(':') == std::string_view::npos) {
        qualified.append(prefix);
        qualified += ':';
    }
    qualified.append(localName);
    if (prefix.empty() && qualified.find(':') != std::string::npos)
        m_state->notePrefixedChildOfPlainElement();
    pugi::xml_node child = before ? m_node.insert_child_before(pugi::node_element, before)
                                  : m_node.append_child(pugi::node_element);
    child.set_name(qualified.c_str());
    return child;
}

// ---- ItemReader ----

QString ItemReader::attribute(std::string_view name)
{
    return fromDom(findOrAddAttribute(m_state, m_item, name).value());
}

std::vector<QStringList> ItemReader::childTexts(std::span<const XMLNode::WantedChild> wanted)
{
    return ElementInScope{m_item, m_namespaceURI, m_state.namespacesRewritten()}.childTexts(wanted);
}

// ---- XMLNodeCollection ----

void XMLNodeCollection::afterConstruction()
{
    m_itemNamespace = namespaceOfNode();
    state().addCollection(this);
}

void *XMLNodeCollection::queryInterface(InterfaceId iid)
{
    if (sameInterface(iid, IID_IXMLNodeCollection))
        return static_cast<IXMLNodeCollection *>(this);
    return XMLNode::queryInterface(iid);
}

void XMLNodeCollection::buildList()
{
    std::vector<pugi::xml_node> items;
    for (pugi::xml_node child = domNode().first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element && isItem(child))
            items.push_back(child);
    }
    // Items made before keep their objects: the layer only adds elements, and takes removed
    // ones out of the old list as it removes them, so the old list is the new one with some
    // items missing.
    std::vector<XMLNode *> objects(items.size(), nullptr);
    for (std::size_t i = 0, j = 0; i < items.size() && j < m_items.size(); ++i) {
        if (items[i] == m_items[j])
            objects[i] = m_itemObjects[j++];
    }
    m_items = std::move(items);
    m_itemObjects = std::move(objects);
    m_listBuilt = true;
}

bool XMLNodeCollection::isItem(pugi::xml_node element) const
{
    return names::equals(names::localNameOf(element.name()), m_itemTag) &&
           (m_itemNamespace.empty() || namespaceOfChildElement(element) == m_itemNamespace);
}

XMLNode *XMLNodeCollection::ownChildObject(pugi::xml_node child)
{
    if (!isItem(child))
        return nullptr;
    // A lookup by name finds the first match, and the DOM search has already walked the
    // children before it, so this search costs no more than that one.
    const int itemCount = count();
    for (int i = 0; i < itemCount; ++i) {
        if (m_items[std::size_t(i)] == child)
            return itemObject(i);
    }
    return nullptr;
}

void XMLNodeCollection::readAndRemoveEach(
    const std::function<void(int index, ItemReader &item)> &read)
{
    const std::vector<const void *> kept = state().nodesWithObjects();
    pugi::xml_node parent = domNode();
    // However the pass ends, no item list may keep an item that has left the DOM.
    struct ListsUpdate
    {
        DocumentState &state;
        pugi::xml_node parent;
        ~ListsUpdate() { state.elementsRemoved(parent); }
    } update{state(), parent};
    int index = 0;
    for (pugi::xml_node child = parent.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element && isItem(child)) {
            ItemReader item(state(), child, namespaceOfChildElement(child));
            read(index++, item);
            if (!std::binary_search(kept.begin(), kept.end(), child.internal_object(),
                                    std::less<>()))
                parent.remove_child(child);
        }
        child = next;
    }
}

void XMLNodeCollection::forgetItemsWithoutObjects()
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_itemObjects[i]) {
            m_items[kept] = m_items[i];
            m_itemObjects[kept] = m_itemObjects[i];
            ++kept;
        }
    }
    m_items.resize(kept);
    m_itemObjects.resize(kept);
    m_listBuilt = false;
}

int XMLNodeCollection::count()
{
    if (!m_listBuilt)
        buildList();
    return int(m_items.size());
}

XMLNode *XMLNodeCollection::itemObject(int index)
{
    if (index < 0 || index >= count())
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    XMLNode *&object = m_itemObjects[std::size_t(index)];
    if (!object) {
        // Items are found through their collection only, so they stay out of the
        // document-wide cache.
        const pugi::xml_node item = m_items[std::size_t(index)];
        object = state().makeObject(item, childFactory(item), namespaceOfChildElement(item),
                                    DocumentState::Keeping::ByParent);
    }
    return object;
}

IXMLNodePtr XMLNodeCollection::node(int index)
{
    return state().reference(itemObject(index));
}

IXMLNodePtr XMLNodeCollection::addItem(int index)
{
    const int itemCount = count();
    if (index == -1)
        index = itemCount;
    if (index < 0 || index > itemCount)
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    const pugi::xml_node before =
        index < itemCount ? m_items[std::size_t(index)] : pugi::xml_node();
    const pugi::xml_node item = insertChildElement(m_itemTag, before);
    m_items.insert(m_items.begin() + index, item);
    m_itemObjects.insert(m_itemObjects.begin() + index, nullptr);
    state().elementInserted(domNode(), this);
    IXMLNodePtr added = node(index);
    if (!added->queryInterface(m_itemInterface))
        throwInterfaceNotSupported();
    return added;
}

} // namespace qs::xml
