#include "platform/xml/DocumentState.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace qs::xml {

std::size_t NodeObjectMap::home(const void *key) const
{
    // Fibonacci hashing: the high bits of the product spread aligned addresses evenly.
    const std::uint64_t product =
        std::uint64_t(reinterpret_cast<std::uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return std::size_t(product >> (64 - m_bits));
}

XMLNode *NodeObjectMap::find(const void *key) const
{
    if (m_slots.empty())
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = home(key);; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.key == key)
            return slot.object;
        if (!slot.key)
            return nullptr;
    }
}

void NodeObjectMap::insert(const void *key, XMLNode *object)
{
    if ((m_size + 1) * 2 > m_slots.size())
        rehash(m_slots.empty() ? 4 : m_bits + 1);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = home(key);
    while (m_slots[i].key)
        i = (i + 1) & mask;
    m_slots[i] = {key, object};
    ++m_size;
}

void NodeObjectMap::clear()
{
    m_slots.clear();
    m_size = 0;
    m_bits = 0;
}

void NodeObjectMap::rehash(int bits)
{
    std::vector<Slot> old = std::move(m_slots);
    m_bits = bits;
    m_slots.assign(std::size_t(1) << m_bits, Slot{});
    m_size = 0;
    for (const Slot &slot : old) {
        if (slot.key)
            insert(slot.key, slot.object);
    }
}

DocumentState::~DocumentState()
{
    for (XMLNode *object : m_objects) {
        if (object)
            object->~XMLNode();
    }
}

XMLNode *DocumentState::cachedObject(pugi::xml_node node) const
{
    return m_cache.find(node.internal_object());
}

XMLNode *DocumentState::makeObject(pugi::xml_node node, NodeFactory factory,
                                   std::string_view namespaceURI, Keeping keeping)
{
    m_objects.push_back(nullptr); // first, so that a failure cannot lose a made object
    XMLNode *object = (factory ? factory : &makeNode<XMLNode>)(m_arena);
    m_objects.back() = object;
    object->m_state = this;
    object->m_node = node;
    object->m_namespaceURI = namespaceURI;
    if (keeping == Keeping::Cached)
        m_cache.insert(node.internal_object(), object);
    object->afterConstruction();
    return object;
}

void DocumentState::dropCachedObjects()
{
    m_cache.clear();
}

IXMLNodePtr DocumentState::reference(XMLNode *object)
{
    return IXMLNodePtr(std::shared_ptr<DocumentState>(shared_from_this()),
                       static_cast<IXMLNode *>(object));
}

void DocumentState::elementInserted(pugi::xml_node parent, const XMLNodeCollection *except)
{
    for (XMLNodeCollection *collection : m_collections) {
        if (collection != except && collection->domNode() == parent)
            collection->invalidateList();
    }
}

void DocumentState::elementsRemoved(pugi::xml_node parent)
{
    for (XMLNodeCollection *collection : m_collections) {
        if (collection->domNode() == parent)
            collection->forgetItemsWithoutObjects();
    }
}

std::vector<const void *> DocumentState::nodesWithObjects() const
{
    std::vector<const void *> nodes;
    nodes.reserve(m_objects.size());
    for (const XMLNode *object : m_objects) {
        if (object)
            nodes.push_back(object->m_node.internal_object());
    }
    std::sort(nodes.begin(), nodes.end(), std::less<>());
    return nodes;
}

} // namespace qs::xml
