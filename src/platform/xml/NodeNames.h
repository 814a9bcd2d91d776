#pragma once

#include <pugixml.hpp>
#include <string_view>

// Name and namespace rules shared by the node layer. pugixml knows elements only by their
// qualified names; namespaces are resolved here from the xmlns attributes in scope.
namespace qs::xml::names {

inline std::string_view prefixOf(std::string_view qualifiedName)
{
    const auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qualifiedName.substr(0, colon);
}

inline std::string_view localNameOf(std::string_view qualifiedName)
{
    const auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// The same for DOM names, which pugixml keeps NUL-terminated: the overloads below look at
// the characters they need and never measure the whole name.
inline std::string_view prefixOf(const char *qualifiedName)
{
    for (const char *s = qualifiedName; *s; ++s) {
        if (*s == ':')
            return {qualifiedName, std::size_t(s - qualifiedName)};
    }
    return {};
}

inline const char *localNameOf(const char *qualifiedName)
{
    for (const char *s = qualifiedName; *s; ++s) {
        if (*s == ':')
            return s + 1;
    }
    return qualifiedName;
}

// True when the NUL-terminated `name` equals `other`.
inline bool equals(const char *name, std::string_view other)
{
    for (const char c : other) {
        if (*name++ != c)
            return false;
    }
    return *name == 0;
}

// True when `name` is the qualified name or the local name of `qualifiedName`.
inline bool nameMatches(std::string_view qualifiedName, std::string_view name)
{
    return qualifiedName == name || localNameOf(qualifiedName) == name;
}

inline bool nameMatches(const char *qualifiedName, std::string_view name)
{
    if (equals(qualifiedName, name))
        return true;
    const char *local = localNameOf(qualifiedName);
    return local != qualifiedName && equals(local, name);
}

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Finds the declaration of `prefix` ("" for the default namespace) on `element` itself.
inline bool findDeclaration(pugi::xml_node element, std::string_view prefix, std::string_view &uri)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        if (name.size() < 5 || name.compare(0, 5, "xmlns") != 0)
            continue;
        if (prefix.empty()
                ? name.size() == 5
                : name.size() == 6 + prefix.size() && name[5] == ':' && name.substr(6) == prefix) {
            uri = a.value();
            return true;
        }
    }
    return false;
}

// The namespace of `element`: the nearest declaration of its prefix (the default namespace
// for no prefix) on it or an ancestor; "" when none is in scope. The view points into the
// DOM and is valid until the declaring attribute changes.
inline std::string_view namespaceOf(pugi::xml_node element)
{
    const std::string_view prefix = prefixOf(element.name());
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    std::string_view uri;
    for (pugi::xml_node n = element; n.type() == pugi::node_element; n = n.parent()) {
        if (findDeclaration(n, prefix, uri))
            return uri;
    }
    return {};
}

// The same for a child element when its parent's namespace is known: without a declaration
// of its own, a child with its parent's prefix is in its parent's namespace. Spares walking
// up to the root for every element.
inline std::string_view namespaceOfChild(pugi::xml_node child, pugi::xml_node parent,
                                         std::string_view parentNamespace)
{
    const std::string_view prefix = prefixOf(child.name());
    std::string_view uri;
    if (prefix != "xml" && findDeclaration(child, prefix, uri))
        return uri;
    if (prefix == prefixOf(parent.name()))
        return parentNamespace;
    return namespaceOf(child);
}

} // namespace qs::xml::names
