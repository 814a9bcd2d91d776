#pragma once

#include "platform/xml/NodeNames.h"
#include "platform/xml/XMLNode.h"

#include <memory>
#include <pugixml.hpp>
#include <unordered_map>
#include <vector>

namespace qs::xml {

// One parsed DOM and the node objects made for it. Every node reference aliases the
// shared_ptr that owns this state, so the DOM and all its node objects live exactly as long
// as the last reference to any of them (or the document that loaded it).
class DocumentState : public std::enable_shared_from_this<DocumentState>
{
public:
    DocumentState() = default;
    DocumentState(const DocumentState &) = delete;
    DocumentState &operator=(const DocumentState &) = delete;

    pugi::xml_document &dom() { return m_dom; }

    // The namespace of `element` (see names::namespaceOf). Most catalogues declare none, and
    // then no element is walked up to its root to find that out.
    std::string_view namespaceOf(pugi::xml_node element) const
    {
        return m_declaresNamespaces ? names::namespaceOf(element) : std::string_view{};
    }
    // Call when the text or an attribute written later may declare a namespace.
    void noteNamespaceDeclarations() { m_declaresNamespaces = true; }

    // The node object cached for `node`, or nullptr.
    XMLNode *cachedObject(pugi::xml_node node) const;
    // Makes the node object of `node` with `factory` (a plain XMLNode when null), caches it
    // and runs its afterConstruction(). `node` must not have a cached object.
    XMLNode *makeObject(pugi::xml_node node, NodeFactory factory);
    // Later lookups make new node objects; the old ones stay alive for references to them.
    void dropCachedObjects();

    IXMLNodePtr reference(XMLNode *object);

    void addCollection(XMLNodeCollection *collection) { m_collections.push_back(collection); }
    // An element child was inserted under `parent` by someone other than `except`: item lists
    // of collections over `parent` are rebuilt on next use.
    void elementInserted(pugi::xml_node parent, const XMLNodeCollection *except);

private:
    // Declared first so that it is destroyed last: node objects hold handles into it.
    pugi::xml_document m_dom;
    std::vector<std::unique_ptr<XMLNode>> m_objects;
    std::unordered_map<pugi::xml_node_struct *, XMLNode *> m_cache;
    std::vector<XMLNodeCollection *> m_collections;
    bool m_declaresNamespaces = false;
};

} // namespace qs::xml
