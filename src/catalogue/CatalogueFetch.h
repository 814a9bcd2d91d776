#pragma once

#include "catalogue/uXML.h"
#include "platform/http/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace qs {

namespace ini {
class IniFile;
}

// The catalogue address compiled into the program (QUARRYSTONE_CATALOGUE_URL).
QString defaultCatalogueUrl();

// The "CatalogueURL" key of section "Settings" in the settings file, or the default (else
// `fallback`) when the file, the key or its value is missing or blank.
QString catalogueUrl(const QString &settingsFile);
QString catalogueUrl(const ini::IniFile &settings);
QString catalogueUrl(const ini::IniFile &settings, const QString &fallback);

// Loads text into the document and binds it; throws Error on a parse or binding failure. When
// the text came from a body cut short of its Content-Length (http::HttpClient::lastCut()), a
// failure is told as "The catalogue ended after <received> of <expected> bytes." instead; a
// cut text that still loads and binds is used. A failure over a text that is a web page
// (http::looksLikeHtml) keeps the parser's or binding's message and is explained as
// http::Cause::HtmlPage. Given the `address` the text came from, the failures are explained
// naming its host: a cut as http::Cause::CutBody, a web page as HtmlPage, any other failure
// without an explanation of its own as NotCatalogue (each an http::RequestError).
IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QString &text,
                              const std::optional<http::HttpClient::BodyCut> &cut = {},
                              const QString &address = {});
// The same for text in UTF-8 (http::HttpClient::getUtf8()), which is never widened to a QString
// unless it fails to load.
IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, const QByteArray &utf8,
                              const std::optional<http::HttpClient::BodyCut> &cut = {},
                              const QString &address = {});
// The same, parsing `utf8` itself when nothing else holds its bytes, so that the text is not
// held twice beside the tree; `written` gives the text again, as it was, when a failure needs a
// closer look (and only then).
IXMLModsTypePtr loadCatalogue(xml::XMLDocument &document, QByteArray &&utf8,
                              const std::function<QByteArray()> &written,
                              const std::optional<http::HttpClient::BodyCut> &cut = {},
                              const QString &address = {});

} // namespace qs
