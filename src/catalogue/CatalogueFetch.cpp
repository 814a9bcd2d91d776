#include "catalogue/CatalogueFetch.h"

#include "platform/Error.h"
#include "platform/http/HttpClient.h"
#include "platform/xml/XMLDocument.h"

namespace qs {

// Placeholder implementation; the fetch work replaces it.
QString defaultCatalogueUrl()
{
    return QStringLiteral(QUARRYSTONE_CATALOGUE_URL);
}

QString catalogueUrl(const QString &)
{
    return defaultCatalogueUrl();
}

IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text)
{
    document.loadText(text);
    return BindModsDocument(document);
}

struct CatalogueFetch::Impl
{
    http::HttpClient *client;
};

CatalogueFetch::CatalogueFetch(http::HttpClient &client, QObject *parent)
    : QObject(parent), m_impl(std::make_unique<Impl>(Impl{&client}))
{
}

CatalogueFetch::~CatalogueFetch() = default;

void CatalogueFetch::start(const QString &) {}
bool CatalogueFetch::isRunning() const { return false; }
void CatalogueFetch::abort() {}

} // namespace qs
