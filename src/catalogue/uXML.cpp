#include "catalogue/uXML.h"

#include "platform/Error.h"

namespace qs {

// Placeholder implementation; the binding work replaces it.
IXMLModsTypePtr BindModsDocument(xml::XMLDocument &)
{
    throw Error(QStringLiteral("Interface not supported"));
}

} // namespace qs
