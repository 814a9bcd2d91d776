#include "catalogue/CatalogueFetch.h"

#include "catalogue/SignedCatalogue.h"
#include "platform/Error.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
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
    return catalogueUrl(settings, defaultCatalogueUrl());
}

QString catalogueUrl(const ini::IniFile &settings, const QString &fallback)
{
    const QString configured =
        settings.readString(QStringLiteral("Settings"), QStringLiteral("CatalogueURL"), {})
            .trimmed();
    return configured.isEmpty() ? fallback : configured;
}

IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text,
                              const std::optional<http::HttpClient::BodyCut> &cut)
{
    try {
        document.loadText(text);
        return BindModsDocument(document);
    } catch (const Error &error) {
        if (cut)
            throw Error(cut->text());
        // A login page, a parked domain, a web server's index: an address that is not the
        // catalogue's, which the parser's words would not tell.
        if (http::looksLikeHtml(text))
            throw http::RequestError(error.message(), {http::Cause::HtmlPage, {}});
        throw;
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
    m_problem = {};
    try {
        FetchedCatalogue fetched = fetchCatalogueText(m_client, m_url, m_pinnedKey, &cancelFlag());
        m_text = std::move(fetched.text);
        m_fetchedComment = std::move(fetched.trustedComment);
        m_ok = true;
    } catch (const http::RequestError &error) {
        m_text = error.message();
        m_problem = error.problem();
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
    emit finished(m_ok, std::exchange(m_text, {}), std::exchange(m_problem, {}));
}

void CatalogueFetch::abort()
{
    if (!isRunning())
        return;
    cancel();
    m_client.abort();
}

} // namespace qs
