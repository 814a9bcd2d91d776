#include "catalogue/CatalogueFetch.h"

#include "platform/Error.h"
#include "platform/http/HttpClient.h"
#include "platform/http/RequestError.h"
#include "platform/ini/IniFile.h"
#include "platform/xml/XMLDocument.h"
#include "settings/Settings.h"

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
    const QString configured = settings::catalogueUrl(settings);
    return configured.isEmpty() ? fallback : configured;
}

namespace {

// Loads with `load` and binds; a failure is told as loadCatalogue() says. `text` gives the
// text when a failure needs a closer look.
template <class Load, class Text>
IXMLModsTypePtr loadAndBind(xml::XMLDocument &document, Load load, Text text,
                            const std::optional<http::HttpClient::BodyCut> &cut,
                            const QString &address)
{
    try {
        load();
        return BindModsDocument(document);
    } catch (const Error &error) {
        if (cut)
            throw http::RequestError(cut->text(), {http::Cause::CutBody, address});
        // A login page, a parked domain, a web server's index: an address that is not the
        // catalogue's, which the parser's words would not tell.
        if (http::looksLikeHtml(text()))
            throw http::RequestError(error.message(), {http::Cause::HtmlPage, address});
        if (error.explanation().isEmpty() && !http::hostAndPort(address).isEmpty())
            throw http::RequestError(error.message(), {http::Cause::NotCatalogue, address});
        throw;
    }
}

} // namespace

IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text,
                              const std::optional<http::HttpClient::BodyCut> &cut,
                              const QString &address)
{
    return loadAndBind(
        document, [&] { document.loadText(text); }, [&text] { return text; }, cut, address);
}

IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QByteArray &utf8,
                              const std::optional<http::HttpClient::BodyCut> &cut,
                              const QString &address)
{
    return loadAndBind(
        document, [&] { document.loadUtf8(utf8); }, [&utf8] { return QString::fromUtf8(utf8); },
        cut, address);
}

IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, QByteArray &&utf8,
                              const std::function<QByteArray()> &written,
                              const std::optional<http::HttpClient::BodyCut> &cut,
                              const QString &address)
{
    return loadAndBind(
        document, [&] { document.loadUtf8(std::move(utf8), written); },
        [&written] { return QString::fromUtf8(written()); }, cut, address);
}

} // namespace qs
