#pragma once

#include <QString>
#include <memory>

namespace qs::xml {

// An XML document over pugixml. Placeholder shape: the node layer work fills it in
// (registrations, node objects, lookups) and may add to this class freely.
class XMLDocument
{
public:
    XMLDocument();
    ~XMLDocument();

    // Deactivates the document, replaces its text and parses it. Zero-length text parses
    // nothing and leaves the document empty. Throws Error with the parse message when the
    // text is not well-formed; the document is then inactive.
    void loadText(const QString &text);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qs::xml
