#include "platform/xml/DocumentState.h"

namespace qs::xml {

XMLNode *DocumentState::cachedObject(pugi::xml_node node) const
{
    const auto found = m_cache.find(node.internal_object());
    return found == m_cache.end() ? nullptr : found->second;
}

XMLNode *DocumentState::makeObject(pugi::xml_node node, NodeFactory factory)
{
    std::unique_ptr<XMLNode> object = factory ? factory() : std::make_unique<XMLNode>();
    object->m_state = this;
    object->m_node = node;
    XMLNode *raw = object.get();
    m_objects.push_back(std::move(object));
    m_cache.emplace(node.internal_object(), raw);
    raw->afterConstruction();
    return raw;
}

void DocumentState::dropCachedObjects()
{
    m_cache.clear();
}

IXMLNodePtr DocumentState::reference(XMLNode *object)
{
    return IXMLNodePtr(shared_from_this(), static_cast<IXMLNode *>(object));
}

void DocumentState::elementInserted(pugi::xml_node parent, const XMLNodeCollection *except)
{
    for (XMLNodeCollection *collection : m_collections) {
        if (collection != except && collection->domNode() == parent)
            collection->invalidateList();
    }
}

} // namespace qs::xml
