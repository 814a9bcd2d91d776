#include "catalogue/CatalogueFetch.h"

#include "catalogue/SignedCatalogue.h"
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

IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text,
                              const std::optional<http::HttpClient::BodyCut> &cut)
{
    try {
        document.loadText(text);
        return BindModsDocument(document);
    } catch (const Error &) {
        if (!cut)
            throw;
        throw Error(cut->text());
    }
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

void CatalogueFetch::start(const QString &url, const QString &pinnedKey)
{
    if (isRunning())
        return;
    m_url = url;
    m_pinnedKey = pinnedKey;
    Job::start();
}

void CatalogueFetch::run()
{
    m_ok = false;
    m_fetchedComment.clear();
    try {
        FetchedCatalogue fetched = fetchCatalogueText(m_client, m_url, m_pinnedKey, &cancelFlag());
        m_text = std::move(fetched.text);
        m_fetchedComment = std::move(fetched.trustedComment);
        m_ok = true;
    } catch (const Error &error) {
        m_text = error.message();
    } catch (const std::exception &error) {
        m_text = QString::fromLocal8Bit(error.what());
    }
}

QString CatalogueFetch::trustedComment() const
{
    return m_trustedComment;
}

void CatalogueFetch::finish()
{
    m_trustedComment = m_fetchedComment;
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
