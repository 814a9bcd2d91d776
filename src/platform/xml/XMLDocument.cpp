#include "platform/xml/XMLDocument.h"

#include "platform/xml/DocumentState.h"
#include "platform/xml/NodeNames.h"
#include "platform/xml/XMLParser.h"

#include <pugixml.hpp>
#include <sstream>

namespace qs::xml {

XMLDocument::XMLDocument() : m_state(std::make_shared<DocumentState>()) {}
XMLDocument::~XMLDocument() = default;

void XMLDocument::loadText(const QString &text)
{
    load([&text](pugi::xml_document &dom, QByteArray &buffer) { parseText(text, dom, buffer); });
}

void XMLDocument::loadUtf8(const QByteArray &utf8)
{
    load([&utf8](pugi::xml_document &dom, QByteArray &buffer) { parseUtf8(utf8, dom, buffer); });
}

void XMLDocument::loadUtf8(QByteArray &&utf8, const std::function<QByteArray()> &written)
{
    load([&utf8, &written](pugi::xml_document &dom, QByteArray &buffer) {
        parseUtf8InPlace(std::move(utf8), dom, buffer, written);
    });
}

void XMLDocument::load(const std::function<void(pugi::xml_document &, QByteArray &)> &parse)
{
    m_active = false;
    // A new state, never the old one cleared: earlier references keep reading the old DOM.
    m_state = std::make_shared<DocumentState>();
    try {
        parse(m_state->dom(), m_state->source());
    } catch (...) {
        m_state = std::make_shared<DocumentState>(); // no partly parsed tree
        throw;
    }
    m_active = true;
}

void XMLDocument::registerDocBinding(std::string_view tagName, NodeFactory factory,
                                     std::string_view namespaceURI)
{
    bool replaced = false;
    for (DocBinding &binding : m_docBindings) {
        if (binding.tagName == tagName && binding.namespaceURI == namespaceURI) {
            binding.factory = factory;
            replaced = true;
        }
    }
    if (!replaced)
        m_docBindings.push_back({std::string(tagName), std::string(namespaceURI), factory});
    m_state->dropCachedObjects();
}

IXMLNodePtr XMLDocument::documentElement()
{
    pugi::xml_node root;
    for (pugi::xml_node n = m_state->dom().last_child(); n; n = n.previous_sibling()) {
        if (n.type() == pugi::node_element) {
            root = n;
            break;
        }
    }
    return root ? rootReference(root) : IXMLNodePtr();
}

IXMLNodePtr XMLDocument::appendDocumentElement(std::string_view name)
{
    pugi::xml_node root = m_state->dom().append_child(pugi::node_element);
    root.set_name(std::string(name).c_str());
    return rootReference(root);
}

IXMLNodePtr XMLDocument::rootReference(pugi::xml_node root)
{
    XMLNode *object = m_state->cachedObject(root);
    if (!object) {
        const std::string_view namespaceURI = names::namespaceOf(root);
        NodeFactory factory = nullptr;
        for (const DocBinding &binding : m_docBindings) {
            if (names::nameMatches(root.name(), binding.tagName) &&
                (binding.namespaceURI.empty() || namespaceURI == binding.namespaceURI)) {
                factory = binding.factory;
                break;
            }
        }
        object = m_state->makeObject(root, factory, namespaceURI, DocumentState::Keeping::Cached);
    }
    return m_state->reference(object);
}

QString XMLDocument::xml() const
{
    std::ostringstream out;
    m_state->dom().save(out, "", pugi::format_raw | pugi::format_no_declaration,
                        pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

QString libraryVersion()
{
    // PUGIXML_VERSION is major * 1000 + minor * 10 (1.13 is 1130) since 1.10.
    return QStringLiteral("pugixml %1.%2")
        .arg(PUGIXML_VERSION / 1000)
        .arg(PUGIXML_VERSION % 1000 / 10);
}

} // namespace qs::xml
