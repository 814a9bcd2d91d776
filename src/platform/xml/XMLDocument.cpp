#include "platform/xml/XMLDocument.h"

namespace qs::xml {

struct XMLDocument::Impl
{
};

XMLDocument::XMLDocument() : m_impl(std::make_unique<Impl>()) {}
XMLDocument::~XMLDocument() = default;

void XMLDocument::loadText(const QString &) {}

} // namespace qs::xml
