#include "catalogue/CatalogueFetch.h"

#include "catalogue/SignedCatalogue.h"
#include "platform/Error.h"
#include "platform/http/HttpClient.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"

#include <QMetaObject>

#include <atomic>
#include <thread>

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

struct CatalogueFetch::Impl
{
    http::HttpClient *client;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> cancelled{false};
    QString trustedComment; // set on the owner's thread just before finished()

    void join()
    {
        if (worker.joinable())
            worker.join();
    }
};

CatalogueFetch::CatalogueFetch(http::HttpClient &client, QObject *parent)
    : QObject(parent), m_impl(std::make_unique<Impl>())
{
    m_impl->client = &client;
}

CatalogueFetch::~CatalogueFetch()
{
    abort();
    m_impl->join();
}

void CatalogueFetch::start(const QString &url, const QString &pinnedKey)
{
    if (m_impl->running)
        return;
    m_impl->join(); // the previous worker has already delivered its result
    m_impl->running = true;
    m_impl->cancelled = false;
    m_impl->worker = std::thread([this, url, pinnedKey] {
        bool ok = false;
        QString text;
        QString comment;
        try {
            FetchedCatalogue fetched =
                fetchCatalogueText(*m_impl->client, url, pinnedKey, &m_impl->cancelled);
            text = std::move(fetched.text);
            comment = std::move(fetched.trustedComment);
            ok = true;
        } catch (const Error &error) {
            text = error.message();
        } catch (const std::exception &error) {
            text = QString::fromLocal8Bit(error.what());
        }
        // Queued to this object's thread; dropped with the object if it is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, ok, text, comment] {
                m_impl->trustedComment = comment;
                deliver(ok, text);
            },
            Qt::QueuedConnection);
    });
}

void CatalogueFetch::deliver(bool ok, const QString &textOrError)
{
    m_impl->join();
    m_impl->running = false;
    emit finished(ok, textOrError);
}

QString CatalogueFetch::trustedComment() const
{
    return m_impl->trustedComment;
}

bool CatalogueFetch::isRunning() const
{
    return m_impl->running;
}

void CatalogueFetch::abort()
{
    if (!m_impl->running)
        return;
    m_impl->cancelled = true;
    m_impl->client->abort();
}

} // namespace qs
