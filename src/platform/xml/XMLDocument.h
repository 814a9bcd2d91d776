#pragma once

#include "platform/xml/XMLNode.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qs::xml {

class DocumentState;

// An XML document over pugixml: loads text, reports parse errors, and makes the node object
// of its root element from document-level registrations of root names to binding classes.
//
// Each load makes a new DOM; node references taken from an earlier load keep that earlier
// DOM alive and readable. Nothing is ever saved.
class XMLDocument
{
public:
    XMLDocument();
    ~XMLDocument();
    XMLDocument(const XMLDocument &) = delete;
    XMLDocument &operator=(const XMLDocument &) = delete;

    // Deactivates the document, replaces its text and parses it. The text is taken as lines
    // split at CR, LF or CR LF and ending at the first NUL; zero-length text parses nothing
    // and leaves the document empty and active. Text that is not well-formed throws Error
    // with "<reason>\r\nLine: <n>\r\n<first 40 characters of line n>"; the document is then
    // empty and inactive.
    void loadText(const QString &text);
    // The same for text in UTF-8 (see parseUtf8()), for a large document that never has to
    // be widened to a QString. The document keeps its own copy; `utf8` can go once this returns.
    void loadUtf8(const QByteArray &utf8);
    // The same, parsing `utf8` itself rather than a copy when nothing else holds its bytes (see
    // parseUtf8InPlace()); `written` gives the text again, as it was, should a message need it.
    void loadUtf8(QByteArray &&utf8, const std::function<QByteArray()> &written);
    bool active() const { return m_active; }

    // Root elements named `tagName` (qualified or local name; in `namespaceURI` when that is
    // not empty) get node objects made by `factory`. A registration with the same name and
    // namespace replaces the earlier one. Drops the cached node objects, so the root's object
    // is made anew under the registrations; references already handed out stay valid.
    void registerDocBinding(std::string_view tagName, NodeFactory factory,
                            std::string_view namespaceURI = {});

    // The root element: the last element among the document's children; empty when there is
    // none (only an empty document has none).
    IXMLNodePtr documentElement();
    // Appends an element `name` to the document's children and returns it.
    IXMLNodePtr appendDocumentElement(std::string_view name);

    // The document as text, without indentation; "" when empty. For inspection only.
    QString xml() const;

private:
    struct DocBinding
    {
        std::string tagName;
        std::string namespaceURI;
        NodeFactory factory;
    };

    IXMLNodePtr rootReference(pugi::xml_node root);
    void load(const std::function<void(pugi::xml_document &, QByteArray &)> &parse);

    std::shared_ptr<DocumentState> m_state;
    std::vector<DocBinding> m_docBindings;
    bool m_active = false;
};

// The pugixml the program was built with, as "pugixml 1.13".
QString libraryVersion();

} // namespace qs::xml
