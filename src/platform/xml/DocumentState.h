#pragma once

#include "platform/xml/NodeNames.h"
#include "platform/xml/XMLNode.h"

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <pugixml.hpp>
#include <vector>

namespace qs::xml {

// DOM node -> node object, open addressing: one lookup per new node object and no
// allocation per entry, which matters for catalogues of many thousand entries.
class NodeObjectMap
{
public:
    XMLNode *find(const void *key) const;
    // `key` must not be present yet.
    void insert(const void *key, XMLNode *object);
    void clear();

private:
    struct Slot
    {
        const void *key = nullptr;
        XMLNode *object = nullptr;
    };
    std::size_t home(const void *key) const;
    void rehash(int bits);

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    int m_bits = 0;
};

// One parsed DOM and the node objects made for it. Every node reference aliases the
// shared_ptr that owns this state, so the DOM and all its node objects live exactly as long
// as the last reference to any of them (or the document that loaded it).
class DocumentState : public std::enable_shared_from_this<DocumentState>
{
public:
    DocumentState() = default;
    ~DocumentState();
    DocumentState(const DocumentState &) = delete;
    DocumentState &operator=(const DocumentState &) = delete;

    pugi::xml_document &dom() { return m_dom; }
    // The parsed text, which the DOM's strings point into.
    QByteArray &source() { return m_source; }

    // Node objects keep the namespace found when they were made. Once a namespace
    // declaration has been written, they look it up afresh instead.
    bool namespacesRewritten() const { return m_namespacesRewritten; }
    void noteNamespaceRewrite() { m_namespacesRewritten = true; }

    // Set once a prefixed element has been added under an unprefixed one (a lookup asked for
    // a qualified name that was missing); node objects then stop trusting that the children
    // of such elements are all unprefixed.
    bool prefixedChildOfPlainElement() const { return m_prefixedChildOfPlainElement; }
    void notePrefixedChildOfPlainElement() { m_prefixedChildOfPlainElement = true; }

    // The node object cached for `node`, or nullptr.
    XMLNode *cachedObject(pugi::xml_node node) const;
    enum class Keeping
    {
        Cached,   // found again through cachedObject()
        ByParent, // the parent's object keeps it (a collection its items)
    };
    // Makes the node object of `node`, in `namespaceURI`, with `factory` (a plain XMLNode when
    // null) and runs its afterConstruction(). `node` must have no object yet.
    XMLNode *makeObject(pugi::xml_node node, NodeFactory factory, std::string_view namespaceURI,
                        Keeping keeping);
    // Later lookups make new node objects; the old ones stay alive for references to them.
    void dropCachedObjects();

    IXMLNodePtr reference(XMLNode *object);

    void addCollection(XMLNodeCollection *collection) { m_collections.push_back(collection); }
    // An element child was inserted under `parent` by someone other than `except`: item lists
    // of collections over `parent` are rebuilt on next use.
    void elementInserted(pugi::xml_node parent, const XMLNodeCollection *except);
    // Child elements of `parent` that had no node objects were removed: the collections over
    // `parent` drop them from their item lists.
    void elementsRemoved(pugi::xml_node parent);

    // The DOM nodes (their internal_object()) for which a node object was ever made, sorted by
    // std::less: those objects live as long as this state, so these nodes must stay in the DOM.
    std::vector<const void *> nodesWithObjects() const;

private:
    // Declared first so that they are destroyed last: node objects hold handles into the DOM,
    // and the DOM points into the text.
    QByteArray m_source;
    pugi::xml_document m_dom;
    std::pmr::monotonic_buffer_resource m_arena;
    std::vector<XMLNode *> m_objects; // made in m_arena, destroyed by ~DocumentState
    NodeObjectMap m_cache;
    std::vector<XMLNodeCollection *> m_collections;
    bool m_namespacesRewritten = false;
    bool m_prefixedChildOfPlainElement = false;
};

} // namespace qs::xml
