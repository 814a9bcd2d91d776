#include "catalogue/CatalogueFetch.h"

#include "platform/Error.h"
#include "platform/http/HttpClient.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"

#include <utility>

namespace qs {

QString defaultCatalogueUrl()
{
    return QStringLiteral(QUARRYSTONE_CATALOGUE_URL);
}

QString catalogueUrl(const QString &settingsFile)
{
    return catalogueUrl(ini::IniFile(settingsFile));
}

QString catalogueUrl(const ini::IniFile &settings)
{
    const QString configured =
        settings.readString(QStringLiteral("Settings"), QStringLiteral("CatalogueURL"), {})
            .trimmed();
    return configured.isEmpty() ? defaultCatalogueUrl() : configured;
}

IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text)
{
    document.loadText(text);
    return BindModsDocument(document);
}

CatalogueFetch::CatalogueFetch(http::HttpClient &client, QObject *parent)
    : Job(parent), m_client(client)
{
}

CatalogueFetch::~CatalogueFetch()
{
    abort();
    waitForWorker();
}

void CatalogueFetch::start(const QString &url)
{
    if (isRunning())
        return;
    m_url = url;
    Job::start();
}

void CatalogueFetch::run()
{
    m_ok = false;
    try {
        m_text = m_client.get(m_url, cancelFlag());
        m_ok = true;
    } catch (const Error &error) {
        m_text = error.message();
    } catch (const std::exception &error) {
        m_text = QString::fromLocal8Bit(error.what());
    }
}

void CatalogueFetch::finish()
{
    emit finished(m_ok, std::exchange(m_text, {}));
}

void CatalogueFetch::abort()
{
    if (!isRunning())
        return;
    cancel();
    m_client.abort();
}

} // namespace qs
